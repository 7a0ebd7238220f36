// What an operation that can fail gives back: its value, or its failure. Every layer but the board
// link reports failures so: the program's own carry the exit status they stand for and their whole
// message, so that whoever reports one needs to know nothing more; the platform's and the library
// loader's carry their reason, which their caller words into a failure of its own. It includes
// only the standard library, so that the lowest layer may use it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

struct failure {
    int status = 0;
    // Every line of it, "ERROR: ..." or "ERROR: ...\n...", no line feed at the end.
    std::string message;
};

// Why an operation of a layer that knows no exit status failed: one line, such as the system's
// error text or the symbol that a library lacks.
struct failure_reason {
    std::string text;
};

template <typename T, typename E = failure>
class result {
public:
    result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    result(E why) : held_(std::in_place_index<1>, std::move(why)) {}

    bool ok() const { return std::holds_alternative<T>(held_); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() { return std::get<0>(held_); }
    const T& value() const { return std::get<0>(held_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when not ok().
    const E& error() const { return std::get<1>(held_); }

private:
    std::variant<T, E> held_;
};

// An operation that gives nothing back: done, or its failure.
template <typename E>
class result<void, E> {
public:
    result() = default;
    result(E why) : failed_(std::move(why)) {}

    bool ok() const { return !failed_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when not ok().
    const E& error() const { return *failed_; }

private:
    std::optional<E> failed_;
};

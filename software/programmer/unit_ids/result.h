// What an operation that can fail gives back: its value, or the failure with the exit status it
// stands for and its whole message, so that whoever reports it needs to know nothing more.
#pragma once

#include <string>
#include <utility>
#include <variant>

struct failure {
    int status = 0;
    std::string
        message;  // every line of it, "ERROR: ..." or "ERROR: ...\n...", no line feed at the end
};

template <typename T>
class result {
public:
    result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    result(failure why) : held_(std::in_place_index<1>, std::move(why)) {}

    bool ok() const { return held_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() { return std::get<0>(held_); }
    const T& value() const { return std::get<0>(held_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when not ok().
    const failure& error() const { return std::get<1>(held_); }

private:
    std::variant<T, failure> held_;
};

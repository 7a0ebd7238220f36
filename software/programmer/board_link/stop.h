// A stop that threads can wait on: requested once, it runs every callback registered on it, so
// that each wait ends at once rather than at its next look. Built on a mutex rather than on
// std::stop_token, whose callback removal waits on a semaphore that MinGW's runtime can leave
// asleep for ever after the callback has run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class stop_callback;

namespace stop_detail {

struct state {
    std::mutex mutex;  // held while callbacks run, and while they are added or removed
    std::atomic<bool> requested{false};
    std::vector<stop_callback*> callbacks;
};

}  // namespace stop_detail

// What a wait observes: whether its stop was requested. A default token is never stopped.
class stop_token {
public:
    stop_token() = default;
    bool stop_requested() const { return state_ != nullptr && state_->requested.load(); }

private:
    friend class stop_source;
    friend class stop_callback;
    explicit stop_token(std::shared_ptr<stop_detail::state> state) : state_(std::move(state)) {}

    std::shared_ptr<stop_detail::state> state_;
};

class stop_source {
public:
    stop_source() : state_(std::make_shared<stop_detail::state>()) {}

    // The first request runs every callback, on the calling thread, before it returns.
    void request_stop();
    bool stop_requested() const { return state_->requested.load(); }
    stop_token get_token() const { return stop_token(state_); }

private:
    std::shared_ptr<stop_detail::state> state_;
};

// Runs `callback` when the stop is requested, or at once when it was already. The callback runs
// under the stop's lock: it must be short, and take no lock that a thread holds while it adds or
// removes a callback of the same stop. Once the destructor returns, the callback does not run.
class stop_callback {
public:
    stop_callback(const stop_token& token, std::function<void()> callback);
    ~stop_callback();
    stop_callback(const stop_callback&) = delete;
    stop_callback& operator=(const stop_callback&) = delete;

private:
    friend class stop_source;

    std::shared_ptr<stop_detail::state> state_;
    std::function<void()> callback_;
};

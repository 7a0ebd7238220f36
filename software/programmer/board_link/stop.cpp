// The stop's requests and callbacks, all under its one lock.
#include "board_link/stop.h"

#include <algorithm>

// Request and registration share one lock, so a callback is either in the list when the request
// walks it or finds the flag set and runs in its constructor.
void stop_source::request_stop() {
    const std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->requested.exchange(true)) {
        return;
    }
    for (stop_callback* callback : state_->callbacks) {
        callback->callback_();
    }
}

stop_callback::stop_callback(const stop_token& token, std::function<void()> callback)
    : state_(token.state_), callback_(std::move(callback)) {
    if (state_ == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->requested.load()) {
        callback_();
        return;
    }
    state_->callbacks.push_back(this);
}

stop_callback::~stop_callback() {
    if (state_ == nullptr) {
        return;
    }
    // Waits out a request that is running callbacks; a callback that was never listed is simply
    // not found.
    const std::lock_guard<std::mutex> hold(state_->mutex);
    std::erase(state_->callbacks, this);
}

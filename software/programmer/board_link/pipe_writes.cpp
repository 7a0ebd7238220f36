// OUT pipe writes: the bridge may take fewer bytes than offered, or none for a while.
#include "board_link/pipe_writes.h"

#include <chrono>

#include "board_link/pause.h"

namespace {

// A bridge that takes nothing is asked again after this, not at once: a board that has stopped
// draining must not cost a processor.
constexpr std::chrono::milliseconds RETRY_AFTER_NOTHING{10};

class watched_write {
public:
    watched_write(write_watchdog* watchdog, uint8_t pipe) : watchdog_(watchdog) {
        if (watchdog_ != nullptr) {
            watchdog_->begin(pipe);
        }
    }
    ~watched_write() {
        if (watchdog_ != nullptr) {
            watchdog_->end();
        }
    }
    watched_write(const watched_write&) = delete;
    watched_write& operator=(const watched_write&) = delete;

    void call_starts() {
        if (watchdog_ != nullptr) {
            watchdog_->call_starts();
        }
    }
    void call_returned(bool took_bytes) {
        if (watchdog_ != nullptr) {
            watchdog_->call_returned(took_bytes);
        }
    }
    write_watchdog::verdict aborted() {
        return watchdog_ != nullptr ? watchdog_->aborted() : write_watchdog::verdict::none;
    }

private:
    write_watchdog* watchdog_;
};

}  // namespace

link_status write_pipe_fully(board_connection& conn, uint8_t pipe, const uint8_t* bytes,
                             uint32_t length) {
    watched_write watched(conn.watchdog.get(), pipe);
    auto last_progress = std::chrono::steady_clock::now();
    uint32_t sent = 0;
    while (sent < length) {
        watched.call_starts();
        // Checked once the watchdog knows of the call, so that a stop cannot slip in between.
        if (conn.stop.stop_requested()) {
            return {link_error::stopped, FT_OK};
        }
        uint32_t transferred = 0;
        const FT_STATUS status = noted(
            conn, d3xx_write_pipe(conn.handle, pipe, bytes + sent, length - sent, &transferred));
        watched.call_returned(transferred > 0);
        switch (watched.aborted()) {
            case write_watchdog::verdict::stopped:
                return {link_error::stopped, FT_OK};
            case write_watchdog::verdict::stalled:
                return {link_error::stalled, status};
            case write_watchdog::verdict::none:
                break;
        }
        if (status != FT_OK) {
            return {link_error::bridge, status};
        }
        if (transferred > 0) {
            sent += transferred < length - sent ? transferred : length - sent;
            last_progress = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - last_progress >= conn.stall_limit) {
            return {link_error::stalled, FT_OK};
        }
        if (!pause_unless_stopped(conn.stop, RETRY_AFTER_NOTHING)) {
            return {link_error::stopped, FT_OK};
        }
    }
    return {};
}

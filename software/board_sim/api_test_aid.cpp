// What tests of the simulation ask of it and no host program calls: never traced, so that a test
// may ask as often as it likes without changing the record it checks.
#include <memory>
#include <mutex>

#include "exports.h"
#include "sim.h"

FT_STATUS board_sim_waiting_calls(FT_HANDLE handle, uint32_t* count) {
    if (count == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    std::shared_ptr<board_sim::Session> session = board_sim::sim().find(handle, false);
    if (!session) {
        return FT_INVALID_HANDLE;
    }
    std::lock_guard lock(session->mutex);
    *count = session->waiting_calls();
    return FT_OK;
}

FT_STATUS board_sim_kept_boards(uint32_t* count) {
    if (count == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    auto lock = board_sim::sim().enter();
    *count = static_cast<uint32_t>(board_sim::sim().kept_boards());
    return FT_OK;
}

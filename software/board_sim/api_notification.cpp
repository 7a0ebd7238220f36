// Registering and clearing the host's notification callback.
#include "exports.h"
#include "sim.h"

using board_sim::Call;
using board_sim::Clock;
using board_sim::HandleCall;
using board_sim::Sim;

FT_STATUS FT_SetNotificationCallback(FT_HANDLE handle, FT_NOTIFICATION_CALLBACK callback,
                                     void* context) {
    Sim& s = board_sim::sim();
    HandleCall entry =
        s.on_handle(Call::SetNotificationCallback, handle, callback != nullptr, std::nullopt, true);
    FT_STATUS status = entry.admission.status;
    if (status != FT_OK) {
        s.record(entry, Call::SetNotificationCallback, "", status);
        return status;
    }
    std::lock_guard lock(entry.session->mutex);
    // A close that began meanwhile has joined the thread, or is joining it: start no other.
    if (entry.session->closing) {
        status = FT_INVALID_HANDLE;
    } else if (entry.session->left(Clock::now())) {
        status = FT_DEVICE_NOT_CONNECTED;
    }
    // Traced before the thread starts, so that no notification comes first in the trace.
    s.record(entry, Call::SetNotificationCallback, "", status);
    if (status == FT_OK) {
        entry.session->notifier.set(callback, context);
    }
    return status;
}

// Takes no faults: it has no status to return one with.
void FT_ClearNotificationCallback(FT_HANDLE handle) {
    Sim& s = board_sim::sim();
    HandleCall entry;
    entry.session = s.find(handle, false);
    if (!entry.session) {
        s.record(entry, Call::ClearNotificationCallback, "", FT_INVALID_HANDLE);
        return;
    }
    std::unique_lock lock(entry.session->mutex);
    FT_STATUS status = entry.session->left(Clock::now()) ? FT_DEVICE_NOT_CONNECTED : FT_OK;
    s.record(entry, Call::ClearNotificationCallback, "", status);
    if (status == FT_OK) {
        entry.session->notifier.clear(lock);
    }
}

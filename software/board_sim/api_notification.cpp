// Registering and clearing the host's notification callback.
#include "exports.h"
#include "sim.h"

using board_sim::Admission;
using board_sim::Call;
using board_sim::call_name;
using board_sim::Sim;

FT_STATUS FT_SetNotificationCallback(FT_HANDLE handle, FT_NOTIFICATION_CALLBACK callback,
                                     void* context) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    Admission admission = s.admit(Call::SetNotificationCallback, s.is_open(handle) && !s.closing,
                                  callback != nullptr);
    s.trace.call(call_name(Call::SetNotificationCallback), "", admission.status);
    if (admission.status == FT_OK) {
        s.notifier.set(callback, context, s.board_config.notify_max);
    }
    return admission.status;
}

// Takes no faults: it has no status to return one with.
void FT_ClearNotificationCallback(FT_HANDLE handle) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    FT_STATUS status = s.is_open(handle) ? FT_OK : FT_INVALID_HANDLE;
    s.trace.call(call_name(Call::ClearNotificationCallback), "", status);
    if (status == FT_OK) {
        s.notifier.clear(lock);
    }
}

// Listing, opening and closing the simulated bridges.
#include <algorithm>
#include <cstring>
#include <string>

#include "exports.h"
#include "sim.h"

using board_sim::Admission;
using board_sim::Call;
using board_sim::call_name;
using board_sim::DeviceConfig;
using board_sim::HandleCall;
using board_sim::Session;
using board_sim::Sim;

namespace {

constexpr uint32_t kType = 600;
constexpr uint32_t kId = 0x0403601E;

// Fixed-size field, zero-padded, with no terminator when the text fills it.
template <size_t N>
void copy_field(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

FT_DEVICE_LIST_INFO_NODE describe(const Sim& s, size_t index) {
    const DeviceConfig& device = s.devices[index];
    auto ours = s.session_of(index);
    const bool opened = device.opened || ours;
    FT_DEVICE_LIST_INFO_NODE node{};
    node.Flags = opened ? FT_FLAGS_OPENED : 0;
    // The list tells a bridge's speed by one flag each for a USB 2 and a USB 3 link.
    node.Flags |= device.usb == 3 ? FT_FLAGS_USB3 : device.usb == 2 ? FT_FLAGS_USB2 : 0;
    node.Type = kType;
    node.ID = kId;
    node.LocId = device.location;
    // As the vendor's library may, an open device is listed without its strings, whoever holds it.
    if (!opened || device.keep_strings) {
        copy_field(node.SerialNumber, device.serial);
        copy_field(node.Description, device.description);
    }
    node.ftHandle = ours ? ours->handle : nullptr;
    return node;
}

std::optional<size_t> openable(const Sim& s, const char* serial) {
    for (size_t i = 0; i < s.devices.size(); ++i) {
        if (s.present(i) && !s.devices[i].opened && !s.session_of(i) &&
            s.devices[i].serial == serial) {
            return i;
        }
    }
    return std::nullopt;
}

// Joins the handle's notification thread, which ends any read its callback is blocked in.
FT_STATUS close_session(Session& session) {
    std::unique_lock lock(session.mutex);
    // Joining the notification thread from itself cannot work; refuse rather than hang.
    if (session.notifier.on_own_thread()) {
        return FT_OTHER_ERROR;
    }
    if (session.closing.exchange(true)) {
        return FT_INVALID_HANDLE;
    }
    session.wake();
    session.notifier.stop(lock);
    return FT_OK;
}

}  // namespace

FT_STATUS FT_CreateDeviceInfoList(uint32_t* count) {
    Sim& s = board_sim::sim();
    std::unique_lock lock(s.mutex);
    s.begin_listing();
    Admission admission = s.admit(Call::CreateDeviceInfoList, true, count != nullptr);
    uint32_t listed = 0;
    if (admission.status == FT_OK) {
        s.take_list();
        listed = static_cast<uint32_t>(s.listed.size());
        *count = listed;
    }
    s.trace.call(call_name(Call::CreateDeviceInfoList), "count=" + std::to_string(listed),
                 admission.status);
    return admission.status;
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    Admission admission =
        s.admit(Call::GetDeviceInfoList, true, nodes != nullptr && count != nullptr);
    uint32_t copied = 0;
    if (admission.status == FT_OK) {
        copied = std::min(*count, static_cast<uint32_t>(s.listed.size()));
        for (uint32_t i = 0; i < copied; ++i) {
            nodes[i] = describe(s, s.listed[i]);
        }
        *count = copied;
    }
    s.trace.call(call_name(Call::GetDeviceInfoList), "count=" + std::to_string(copied),
                 admission.status);
    return admission.status;
}

FT_STATUS FT_Create(void* arg, uint32_t flags, FT_HANDLE* handle) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    if (handle != nullptr) {
        *handle = nullptr;
    }
    bool by_serial = flags == FT_OPEN_BY_SERIAL_NUMBER && arg != nullptr;
    const std::string serial = by_serial ? static_cast<const char*>(arg) : "";
    Admission admission =
        s.admit(Call::Create, true, by_serial && handle != nullptr, std::nullopt, &serial);
    std::string arguments = "serial=" + serial + " flags=" + std::to_string(flags);
    if (admission.status == FT_OK) {
        auto index = openable(s, serial.c_str());
        if (index) {
            *handle = s.open(*index)->handle;
            // Where the handle's lines, tagged with its number, come from.
            if (s.timed()) {
                arguments += " handle=" + std::to_string(s.opens) +
                             " location=" + std::to_string(s.devices[*index].location);
            }
        } else {
            admission.status = FT_DEVICE_NOT_FOUND;
        }
    }
    s.trace.call(call_name(Call::Create), arguments, admission.status);
    return admission.status;
}

FT_STATUS FT_Close(FT_HANDLE handle) {
    Sim& s = board_sim::sim();
    HandleCall entry = s.on_handle(Call::Close, handle, true, std::nullopt, true);
    FT_STATUS status = entry.admission.status;
    if (status == FT_OK) {
        status = close_session(*entry.session);
    }
    // Traced before the handle is forgotten, so that a departure its close causes comes after.
    s.record(entry, Call::Close, "", status);
    if (status == FT_OK) {
        s.release(*entry.session);
    }
    s.trace.flush();
    return status;
}

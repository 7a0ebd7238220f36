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
    FT_DEVICE_LIST_INFO_NODE node{};
    bool ours = s.open_device == index;
    node.Flags = device.opened || ours ? FT_FLAGS_OPENED : 0;
    node.Type = kType;
    node.ID = kId;
    node.LocId = static_cast<uint32_t>(index + 1);
    if (!device.opened || device.keep_strings) {
        copy_field(node.SerialNumber, device.serial);
        copy_field(node.Description, device.description);
    }
    node.ftHandle = ours ? s.handle : nullptr;
    return node;
}

std::optional<size_t> openable(const Sim& s, const char* serial) {
    if (s.handle != nullptr) {
        return std::nullopt;
    }
    for (size_t i = 0; i < s.devices.size(); ++i) {
        if (!s.devices[i].opened && s.devices[i].serial == serial) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

FT_STATUS FT_CreateDeviceInfoList(uint32_t* count) {
    Sim& s = board_sim::sim();
    std::unique_lock lock(s.mutex);
    // Listing is how a run starts, so it starts the simulation afresh unless a device is open.
    if (!s.loaded || s.handle == nullptr) {
        s.load();
    }
    Admission admission = s.admit(Call::CreateDeviceInfoList, true, count != nullptr);
    uint32_t listed = 0;
    if (admission.status == FT_OK) {
        listed = static_cast<uint32_t>(s.devices.size());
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
        copied = std::min(*count, static_cast<uint32_t>(s.devices.size()));
        for (uint32_t i = 0; i < copied; ++i) {
            nodes[i] = describe(s, i);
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
    const char* serial = by_serial ? static_cast<const char*>(arg) : "";
    Admission admission = s.admit(Call::Create, true, by_serial && handle != nullptr);
    if (admission.status == FT_OK) {
        auto index = openable(s, serial);
        if (index) {
            s.open_device = index;
            s.handle = reinterpret_cast<FT_HANDLE>(++s.opens << 4);
            *handle = s.handle;
        } else {
            admission.status = FT_DEVICE_NOT_FOUND;
        }
    }
    s.trace.call(call_name(Call::Create),
                 "serial=" + std::string(serial) + " flags=" + std::to_string(flags),
                 admission.status);
    return admission.status;
}

FT_STATUS FT_Close(FT_HANDLE handle) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    Admission admission = s.admit(Call::Close, s.is_open(handle) && !s.closing, true);
    // Joining the notification thread from itself cannot work; refuse rather than hang.
    if (admission.status == FT_OK && s.notifier.on_own_thread()) {
        admission.status = FT_OTHER_ERROR;
    }
    if (admission.status == FT_OK) {
        s.closing = true;
        s.notifier.stop(lock);
        s.closing = false;
        s.handle = nullptr;
        s.open_device.reset();
    }
    s.trace.call(call_name(Call::Close), "", admission.status);
    s.trace.flush();
    return admission.status;
}

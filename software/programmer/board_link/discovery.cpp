// Device discovery: lists the bridges and picks the board by description, opened flag and index,
// or by serial number.
#include "board_link/discovery.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "board_link/bridge_access.h"

namespace {

template <size_t N>
std::string field_text(const char (&field)[N]) {
    // The field may be full, with no zero byte: memchr then returns null and the length is N. A
    // serial number of 16 characters in its 16-byte field comes back whole, and nothing past the
    // field is read.
    const void* end = std::memchr(field, 0, N);
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - field) : N;
    return std::string(field, length);
}

bool describes_board(const FT_DEVICE_LIST_INFO_NODE& node) {
    // Both strings must end together, so a longer description that merely begins with the board's
    // name does not match. The bound keeps the comparison inside a field that has no zero byte.
    return std::strncmp(node.Description, BOARD_DESCRIPTION, sizeof node.Description) == 0;
}

void copy_serial(const FT_DEVICE_LIST_INFO_NODE& node, char (&serial_out)[SERIAL_BUFFER_SIZE]) {
    const std::string serial = serial_of(node);
    std::memcpy(serial_out, serial.data(), serial.size());
    // serial_of gives at most SERIAL_LENGTH characters and the buffer has one more place, so the
    // zero byte fits even after a full field.
    serial_out[serial.size()] = '\0';
}

void choose(const std::vector<listed_device>& devices, int32_t board_index,
            char (&serial_out)[SERIAL_BUFFER_SIZE], uint32_t* location_out) {
    for (const listed_device& device : devices) {
        // An open board is passed over but keeps its index. With board 0 open and board 1 free, a
        // negative index picks board 1, while index 0 picks nothing and leaves serial_out empty.
        if (device.board_index < 0 || is_open_elsewhere(device.node)) {
            continue;
        }
        if (board_index < 0 || board_index == device.board_index) {
            copy_serial(device.node, serial_out);
            if (location_out != nullptr) {
                *location_out = device.node.LocId;
            }
            return;
        }
    }
}

}  // namespace

std::string serial_of(const FT_DEVICE_LIST_INFO_NODE& node) {
    return field_text(node.SerialNumber);
}

std::string description_of(const FT_DEVICE_LIST_INFO_NODE& node) {
    return field_text(node.Description);
}

bool is_open_elsewhere(const FT_DEVICE_LIST_INFO_NODE& node) {
    return (node.Flags & FT_FLAGS_OPENED) != 0;
}

device_listing list_devices(std::vector<listed_device>& out) {
    out.clear();
    // The lock spans both library calls, so no other holder can rebuild the list between the count
    // and the read.
    const std::lock_guard<std::mutex> hold(bridge_access());
    uint32_t count = 0;
    if (d3xx().FT_CreateDeviceInfoList(&count) != FT_OK) {
        return device_listing::create_failed;
    }
    if (count == 0) {
        return device_listing::empty;
    }
    // Only a 32-bit build can overflow here.
    if (uint64_t{count} * sizeof(FT_DEVICE_LIST_INFO_NODE) > SIZE_MAX) {
        return device_listing::no_memory;
    }
    auto* nodes = new (std::nothrow) FT_DEVICE_LIST_INFO_NODE[count]();
    if (nodes == nullptr) {
        return device_listing::no_memory;
    }
    uint32_t listed = count;
    if (d3xx().FT_GetDeviceInfoList(nodes, &listed) != FT_OK) {
        delete[] nodes;
        return device_listing::read_failed;
    }
    // The library reports how many entries it filled; never walk past what was allocated.
    const uint32_t filled = listed < count ? listed : count;
    int32_t match_index = 0;
    for (uint32_t i = 0; i < filled; ++i) {
        const bool board = describes_board(nodes[i]);
        // Only matching entries advance the index: a board, another device and a second board get
        // 0, -1 and 1.
        out.push_back({nodes[i], board ? match_index++ : -1});
    }
    delete[] nodes;
    return device_listing::listed;
}

board_selection select_board(int32_t board_index, char (&serial_out)[SERIAL_BUFFER_SIZE],
                             uint32_t* location_out) {
    // An empty string is the mark for no choice: choose writes only on a match, and the last line
    // tests this byte.
    serial_out[0] = '\0';
    std::vector<listed_device> devices;
    switch (list_devices(devices)) {
        case device_listing::create_failed:
        case device_listing::empty:
            return board_selection::no_devices;
        case device_listing::no_memory:
            return board_selection::no_memory;
        case device_listing::read_failed:
            return board_selection::list_failed;
        case device_listing::listed:
            break;
    }
    choose(devices, board_index, serial_out, location_out);
    return serial_out[0] != '\0' ? board_selection::chosen : board_selection::not_found;
}

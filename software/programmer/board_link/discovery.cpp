// Device discovery: lists the bridges and picks the board by description, opened flag and index.
#include "board_link/discovery.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "d3xx/d3xx.h"

namespace {

bool describes_board(const FT_DEVICE_LIST_INFO_NODE& node) {
    return std::strncmp(node.Description, BOARD_DESCRIPTION, sizeof node.Description) == 0;
}

void copy_serial(const FT_DEVICE_LIST_INFO_NODE& node, char (&serial_out)[SERIAL_BUFFER_SIZE]) {
    const void* end = std::memchr(node.SerialNumber, 0, sizeof node.SerialNumber);
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - node.SerialNumber)
                       : sizeof node.SerialNumber;
    std::memcpy(serial_out, node.SerialNumber, length);
    serial_out[length] = '\0';
}

void choose(const FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t count, int32_t board_index,
            char (&serial_out)[SERIAL_BUFFER_SIZE]) {
    int32_t match_index = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
        if (!describes_board(node)) {
            continue;
        }
        if ((node.Flags & FT_FLAGS_OPENED) == 0 &&
            (board_index < 0 || board_index == match_index)) {
            copy_serial(node, serial_out);
            return;
        }
        ++match_index;
    }
}

}  // namespace

board_selection select_board(int32_t board_index, char (&serial_out)[SERIAL_BUFFER_SIZE]) {
    serial_out[0] = '\0';
    uint32_t count = 0;
    if (d3xx().FT_CreateDeviceInfoList(&count) != FT_OK || count == 0) {
        return board_selection::no_devices;
    }
    // Only a 32-bit build can overflow here.
    if (uint64_t{count} * sizeof(FT_DEVICE_LIST_INFO_NODE) > SIZE_MAX) {
        return board_selection::no_memory;
    }
    auto* nodes = new (std::nothrow) FT_DEVICE_LIST_INFO_NODE[count]();
    if (nodes == nullptr) {
        return board_selection::no_memory;
    }
    uint32_t listed = count;
    if (d3xx().FT_GetDeviceInfoList(nodes, &listed) != FT_OK) {
        delete[] nodes;
        return board_selection::list_failed;
    }
    // The library reports how many entries it filled; never walk past what was allocated.
    choose(nodes, listed < count ? listed : count, board_index, serial_out);
    delete[] nodes;
    return serial_out[0] != '\0' ? board_selection::chosen : board_selection::not_found;
}

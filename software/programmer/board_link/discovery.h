// Finds the board among the bridges that the D3XX library lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3xx/d3xx.h"

inline constexpr char BOARD_DESCRIPTION[] = "Vornelikon FT600 USB board";
// A serial number has at most as many characters as the list entry holds, kept with a zero byte.
inline constexpr size_t SERIAL_LENGTH = sizeof(FT_DEVICE_LIST_INFO_NODE::SerialNumber);
inline constexpr size_t SERIAL_BUFFER_SIZE = SERIAL_LENGTH + 1;

enum class board_selection {
    chosen,       // serial_out holds the board's serial number
    no_devices,   // the list could not be made, or it is empty
    no_memory,    // the list array could not be allocated
    list_failed,  // the list could not be read
    not_found,    // no matching free board (at the index), or its serial number is empty
};

// Picks the first free matching board when `board_index` is negative, else the matching board at
// that index counted in list order (boards open elsewhere count but are never chosen). Its
// location id goes to `location_out`, when given.
board_selection select_board(int32_t board_index, char (&serial_out)[SERIAL_BUFFER_SIZE],
                             uint32_t* location_out = nullptr);

// One entry of the device list as the library filled it, with the index that chooses it.
struct listed_device {
    FT_DEVICE_LIST_INFO_NODE node;
    // As board_index counts matching entries; -1 for an entry that is no board.
    int32_t board_index;
};

enum class device_listing {
    listed,         // `out` holds every entry
    empty,          // the library lists no device at all
    create_failed,  // the list could not be made
    no_memory,      // the list array could not be allocated
    read_failed,    // the list could not be read
};

// Reads the device list with the same calls that board selection makes, one reading at a time
// in the process and never during an open or a close.
device_listing list_devices(std::vector<listed_device>& out);

// The entry's strings up to their first zero byte (16 and 32 bytes at most).
std::string serial_of(const FT_DEVICE_LIST_INFO_NODE& node);
std::string description_of(const FT_DEVICE_LIST_INFO_NODE& node);

// Whether the entry is flagged as open, in another program (or, as some libraries list it, in
// this one).
bool is_open_elsewhere(const FT_DEVICE_LIST_INFO_NODE& node);

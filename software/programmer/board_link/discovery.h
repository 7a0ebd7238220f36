// Finds the board among the bridges that the D3XX library lists.
#pragma once

#include <cstdint>

inline constexpr char BOARD_DESCRIPTION[] = "Vornelikon FT600 USB board";
inline constexpr int SERIAL_BUFFER_SIZE = 17;

enum class board_selection {
    chosen,       // serial_out holds the board's serial number
    no_devices,   // the list could not be made, or it is empty
    no_memory,    // the list array could not be allocated
    list_failed,  // the list could not be read
    not_found,    // no matching free board (at the index), or its serial number is empty
};

// Picks the first free matching board when `board_index` is negative, else the matching board at
// that index counted in list order (boards open elsewhere count but are never chosen).
board_selection select_board(int32_t board_index, char (&serial_out)[SERIAL_BUFFER_SIZE]);

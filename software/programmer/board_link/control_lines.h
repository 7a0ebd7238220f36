// The two GPIO lines that restart the board and choose the image it starts.
#pragma once

#include "board_link.h"

// Each returns FT_OK, or the status of the first D3XX call that failed (nothing after it is done).
// A requested stop ends the restart into the bootloader at its next wait, with FT_OK.
FT_STATUS configure_board_lines(board_connection& conn);
FT_STATUS reboot_to_bootloader(board_connection& conn);
FT_STATUS reboot_to_working_image(board_connection& conn);

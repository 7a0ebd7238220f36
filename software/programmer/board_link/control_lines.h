// The two GPIO lines that restart the board and choose the image it starts.
#pragma once

#include "board_link/connection.h"
#include "board_link/link_status.h"

// Each ends ok, or with the first D3XX call that failed (nothing after it is done).
link_status configure_board_lines(board_connection& conn);

// A requested stop ends the restart at its next wait, leaving the board held in restart or in
// its bootloader: it then runs no half-written image.
link_status reboot_to_bootloader(board_connection& conn);

// How a restart into the working image ended, and whether a stop cut short the wait for the image
// to start.
struct working_image_restart {
    link_status status;
    bool start_cut_short = false;
};

// A stop does not cut the restart short, since the image is complete by then; it only ends the
// wait for the working image to start.
working_image_restart reboot_to_working_image(board_connection& conn);

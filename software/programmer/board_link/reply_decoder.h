// Finds reply words in the byte stream that the bridge notifies, and hands their bytes to the reply
// queue.
#pragma once

#include <cstdint>

#include "board_link/connection.h"

// Runs the decoder over `length` notified bytes, carrying its position inside a frame over to the
// next call. Only value bytes of reply words reach the queue.
void decode_reply_bytes(board_connection& conn, const uint8_t* bytes, uint32_t length);

// The notification callback; `context` is the board_connection. Runs on the library's thread.
void on_bridge_notification(void* context, int type, void* info);

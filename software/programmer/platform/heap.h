// The C library's heap, which a station that runs for a whole shift keeps from growing with the
// boards it has seen.
#pragma once

// Has every thread allocate from the one heap: a heap per thread, as many as threads ever ran at
// once, each keeps pages that no call gives back. Called before any thread starts.
void share_one_heap();

// Gives back to the system the pages that only freed memory holds, as a station does after a
// board's end.
void give_back_free_memory();

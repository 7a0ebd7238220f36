// The C runtime's heap on Windows, one for the process already, which decommits what is freed.
#include "platform/heap.h"

void share_one_heap() {}

void give_back_free_memory() {}

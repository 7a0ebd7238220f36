// The C runtime's heap on Windows: the process's one heap already. Neither _heapmin nor
// HeapCompact gave back a page a station had freed under wine, so nothing is asked of it.
#include "platform/heap.h"

void share_one_heap() {}

void give_back_free_memory() {}

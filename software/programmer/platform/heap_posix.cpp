// glibc's heaps: one arena for every thread, trimmed on request.
#include "platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's other macros
#ifdef __GLIBC__
#include <malloc.h>
#endif

void share_one_heap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void give_back_free_memory() {
#ifdef __GLIBC__
    // Frees the unused pages of every arena, but the top of the first alone: why there is one.
    malloc_trim(0);
#endif
}

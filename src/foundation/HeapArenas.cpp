/*
 * Caps glibc's malloc at one arena; elsewhere it does nothing.
 */
#include "foundation/HeapArenas.h"

#include <malloc.h>

namespace lk {

void useOneHeapArena()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace lk

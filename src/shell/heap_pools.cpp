/*
 * Caps glibc's malloc arenas at the reported core count, or at two when that is lower or unknown
 * (0).
 */
#include "shell/heap_pools.hpp"

#include <algorithm>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void bound_heap_pools()
{
#if defined(__GLIBC__)
    const unsigned cores = std::max(2U, std::thread::hardware_concurrency());
    mallopt(M_ARENA_MAX, static_cast<int>(cores));
#endif
}

// Large zeroed memory blocks for tables that are read at random (the transposition table):
// blocks of 2 MiB and more are aligned to 2 MiB and offered to the kernel for transparent
// huge pages, so that a probe costs fewer address-translation misses. Where the kernel
// declines, the block works all the same with normal pages.
#pragma once

#include <cstddef>

// A block of at least `bytes` zero bytes; nullptr when the memory is not there.
void* AllocateLargeBlock(size_t bytes);
// Gives back a block of AllocateLargeBlock (nullptr is ignored).
void FreeLargeBlock(void* block);

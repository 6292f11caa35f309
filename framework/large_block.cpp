// Large zeroed memory blocks: 2 MiB alignment and the huge-page advice.
#include "framework/large_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes >= kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = nullptr;
    if (rounded < bytes || posix_memalign(&block, kHugePage, rounded) != 0) return nullptr;
    // Advice before the first touch, so that the zeroing below already faults in huge
    // pages; a kernel without them refuses, and the block keeps normal pages.
    madvise(block, rounded, MADV_HUGEPAGE);
    memset(block, 0, rounded);
    return block;
  }
  return calloc(1, bytes);
}

void FreeLargeBlock(void* block) { free(block); }

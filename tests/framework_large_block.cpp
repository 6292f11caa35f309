// Large blocks: zero bytes, usable to their last byte, 2 MiB aligned from 2 MiB on, and a
// size that wraps when rounded answered with nullptr rather than a tiny block.
#include "framework/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

TEST(LargeBlock, BlocksOfEverySizeStartZeroedAndHoldTheirLastByte) {
  const size_t sizes[] = {0, 1, 4096, (size_t{2} << 20) - 1, size_t{2} << 20,
                          (size_t{5} << 20) + 17};
  for (size_t bytes : sizes) {
    uint8_t* p = static_cast<uint8_t*>(AllocateLargeBlock(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    for (size_t i = 0; i < bytes; i += 4093) {
      ASSERT_EQ(p[i], 0) << bytes << " at " << i;
    }
    if (bytes > 0) {
      EXPECT_EQ(p[bytes - 1], 0) << bytes;
      memset(p, 0xa5, bytes);  // the whole block is writable
    }
    if (bytes >= (size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t{2} << 20), 0u) << bytes;
    }
    FreeLargeBlock(p);
  }
  FreeLargeBlock(nullptr);
}

// Rounding up to whole huge pages must not wrap around to a small block.
TEST(LargeBlock, ASizeThatWrapsWhenRoundedGivesNullptr) {
  EXPECT_EQ(AllocateLargeBlock(std::numeric_limits<size_t>::max()), nullptr);
  EXPECT_EQ(AllocateLargeBlock(std::numeric_limits<size_t>::max() - 4096), nullptr);
}

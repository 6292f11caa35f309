// Transposition table: key mixing, bucket addressing and wrap, depth-preferred
// replacement, stale marking, and what a probe reports.
#include <gtest/gtest.h>

#include "chess/hash.h"

namespace {

struct Probe {
  bool hit = false;
  int16_t value = 0, depth = 0;
  int type = 0;
  Move_t move = {NO_MOVE, 0, 0};
};

Probe Query(Hashtable& t, int64_t key, char castling = 0, char ep = 0, char side = 1) {
  int16_t value = -1, depth = -1, extAmount = -1;
  char type = 0, extFlag = 0;
  Move_t move = {NO_MOVE, 0, 0}, extMove = {NO_MOVE, 0, 0};
  t.SendQuery(key, castling, ep, side, 1, 0, &value, &depth, &type, &move, &extFlag, &extMove,
              &extAmount, 0);
  Probe p;
  p.hit = type != 0;
  p.value = value;
  p.depth = depth;
  p.type = type;
  p.move = move;
  return p;
}

void Store(Hashtable& t, int64_t key, int16_t value, int16_t depth, char type = 1,
           char castling = 0, char ep = 0, char side = 1, Move_t move = {0x64, 0x44, 0x80}) {
  t.PushHash(&move, type, value, depth, 1, key, castling, ep, side);
}

uint64_t Halves(const Hashtable& t, int64_t key, char castling, char ep, char side) {
  uint32_t lo = 0, hi = 0;
  t.MixKey(key, castling, ep, side, &lo, &hi);
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

TEST(Table, KeyMixingFoldsRightsEnPassantAndSide) {
  Hashtable t(nullptr, 1009);
  const int64_t key = 0x0123456789ABCDEFLL;
  struct Case {
    char castling, ep, side;
    uint64_t expected;
  } cases[] = {
      {0, 0, 1, 0x0123456789ABCDEFULL},
      {15, 'e', 1, 0x0123456789A4CD8AULL},  // low ^= 15 << 16 ^ 'e'
      {15, 'e', 0, 0xFEDCBA98765B3275ULL},  // black: both halves complemented
      {0, 0, 0, 0xFEDCBA9876543210ULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Halves(t, key, c.castling, c.ep, c.side), c.expected)
        << int(c.castling) << " " << int(c.ep) << " " << int(c.side);
}

TEST(Table, ProbeFindsOnlyTheSamePositionWithTheSameRightsAndSide) {
  Hashtable t(nullptr, 1009);
  const int64_t key = 0x5555AAAA12345678LL;
  Store(t, key, 77, 4, 1, 15, 'c', 1);
  Probe p = Query(t, key, 15, 'c', 1);
  ASSERT_TRUE(p.hit);
  EXPECT_EQ(p.value, 77);
  EXPECT_EQ(p.depth, 4);
  EXPECT_EQ(p.type, 1);
  EXPECT_EQ(p.move.from, 0x64);
  EXPECT_EQ(p.move.to, 0x44);
  EXPECT_EQ(p.move.flags, 0x80);
  EXPECT_FALSE(Query(t, key, 15, 'c', 0).hit);  // other side to move
  EXPECT_FALSE(Query(t, key, 14, 'c', 1).hit);  // other castling rights
  EXPECT_FALSE(Query(t, key, 15, 0, 1).hit);    // no en-passant file
  EXPECT_FALSE(Query(t, key ^ 1, 15, 'c', 1).hit);
}

TEST(Table, MissLeavesTheOutputsAsTheCallerSetThem) {
  Hashtable t(nullptr, 101);
  int16_t value = 123, depth = 45, extAmount = 6;
  char type = 0, extFlag = 7;
  Move_t move = {NO_MOVE, 1, 2}, extMove = {NO_MOVE, 3, 4};
  EXPECT_EQ(t.SendQuery(42, 0, 0, 1, 1, 0, &value, &depth, &type, &move, &extFlag, &extMove,
                        &extAmount, 0),
            0);
  EXPECT_EQ(value, 123);
  EXPECT_EQ(depth, 45);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(move.from, NO_MOVE);
  EXPECT_EQ(extMove.from, NO_MOVE);
  EXPECT_EQ(extAmount, 6);
  EXPECT_EQ(extFlag, 7);
}

TEST(Table, BucketAtTheLastSlotWrapsToTheFirstSlots) {
  Hashtable t(nullptr, 7);
  // White to move, no rights: the mixed low half is the key's low half, so keys 6, 13, 20
  // and 27 all have home slot 6 (= count - 1).
  Store(t, 6, 1, 5);
  Store(t, 13, 2, 5);
  Store(t, 20, 3, 5);
  EXPECT_EQ(t.entries[6].keyLow, 6u);
  EXPECT_EQ(t.entries[0].keyLow, 13u);
  EXPECT_EQ(t.entries[1].keyLow, 20u);
  EXPECT_EQ(Query(t, 6).value, 1);
  EXPECT_EQ(Query(t, 13).value, 2);
  EXPECT_EQ(Query(t, 20).value, 3);
  // A deeper fourth position takes the first of the equally shallow slots (the home slot).
  Store(t, 27, 4, 6);
  EXPECT_EQ(t.entries[6].keyLow, 27u);
  EXPECT_FALSE(Query(t, 6).hit);
  EXPECT_EQ(Query(t, 13).value, 2);
}

TEST(Table, DeeperFreshEntryIsKeptUntilMarkedStale) {
  Hashtable t(nullptr, 1009);
  Store(t, 99, 10, 7);
  Store(t, 99, 20, 5);  // same position, shallower: dropped
  EXPECT_EQ(Query(t, 99).value, 10);
  EXPECT_EQ(Query(t, 99).depth, 7);
  Store(t, 99, 30, 7);  // equal depth replaces
  EXPECT_EQ(Query(t, 99).value, 30);

  t.ClearHash(0);
  Probe stale = Query(t, 99);  // stale entries still answer
  ASSERT_TRUE(stale.hit);
  EXPECT_EQ(stale.value, 30);
  EXPECT_EQ(stale.depth, 7);
  EXPECT_EQ(stale.type, 1);
  Store(t, 99, 40, 5, 2);
  Probe after = Query(t, 99);
  EXPECT_EQ(after.value, 40);
  EXPECT_EQ(after.depth, 5);
  EXPECT_EQ(after.type, 2);
  EXPECT_EQ(t.entries[99 % 1009].flags & Hashtable::STALE, 0);  // a store makes it fresh
}

TEST(Table, ReplacementPrefersShallowThenStaleSlots) {
  // Foreign occupants of depths 4, 2, 2 in the bucket of key 100 (slots 100, 101, 102).
  {
    Hashtable t(nullptr, 1009);
    Store(t, 100, 1, 4);
    Store(t, 101, 2, 2);
    Store(t, 102, 3, 2);
    Store(t, 100 + 1009, 9, 3);  // same home slot, new position
    EXPECT_EQ(t.entries[101].keyLow, 100u + 1009u);
    EXPECT_EQ(t.entries[102].keyLow, 102u);
  }
  // Depths 4, 4, 4 where only the third is stale.
  {
    Hashtable t(nullptr, 1009);
    Store(t, 102, 3, 4);
    t.ClearHash(0);
    Store(t, 100, 1, 4);
    Store(t, 101, 2, 4);
    Store(t, 100 + 1009, 9, 4);
    EXPECT_EQ(t.entries[102].keyLow, 100u + 1009u);
    EXPECT_EQ(Query(t, 100).value, 1);
    EXPECT_EQ(Query(t, 101).value, 2);
  }
  // A bucket of deeper fresh entries drops the store.
  {
    Hashtable t(nullptr, 1009);
    Store(t, 100, 1, 6);
    Store(t, 101, 2, 6);
    Store(t, 102, 3, 6);
    Store(t, 100 + 1009, 9, 5);
    EXPECT_FALSE(Query(t, 100 + 1009).hit);
  }
}

TEST(Table, DepthsCompareSignedAndKeepTheirSign) {
  Hashtable t(nullptr, 1009);
  Store(t, 5, 10, -2);  // an unused fresh slot has depth 0, which is deeper
  EXPECT_FALSE(Query(t, 5).hit);
  t.ClearHash(0);
  Store(t, 5, 11, -2);  // quiescence stores negative depths
  EXPECT_EQ(Query(t, 5).depth, -2);
  Store(t, 5, 12, -1);
  EXPECT_EQ(Query(t, 5).value, 12);
  Store(t, 5, 13, -3);
  EXPECT_EQ(Query(t, 5).value, 12);
}

TEST(Table, FullClearErasesAndExtensionStoreDoesNothing) {
  Hashtable t(nullptr, 1009);
  Store(t, 77, 5, 3);
  Move_t m = {1, 2, 0};
  t.PushExt(3, 1, 77, 0, 0, 1, &m, 1);
  EXPECT_EQ(t.entries[77].extKeyLow, 0u);
  EXPECT_EQ(t.entries[77].extKeyHigh, 0u);
  t.ClearHash(1);
  EXPECT_FALSE(Query(t, 77).hit);
  EXPECT_EQ(t.entries[77].keyLow, 0u);
  EXPECT_EQ(t.entries[77].depth, 0);
  EXPECT_EQ(t.entries[77].flags, 0);
}

}  // namespace

// Transposition table: key mixing, the key check, bucket addressing and wrap, the slot a
// store takes in each search mode, stale marking, mate values across plies, the static
// evaluation field and the table's size per megabyte.
#include <gtest/gtest.h>

#include <vector>

#include "chess/hash.h"
#include "chess/root_prep.h"
#include "tests/support/test_engine.h"

namespace {

constexpr Move_t kMoveA = {0x64, 0x44, 0x80};
constexpr Move_t kMoveB = {0x15, 0x35, 0x00};

struct Probe {
  bool hit = false;
  int16_t value = 0, depth = 0, eval = 0;
  int type = 0;
  Move_t move = {NO_MOVE, 0, 0};
};

Probe Query(Hashtable& t, int64_t key, char castling = 0, char ep = 0, char side = 1) {
  int16_t value = -1, depth = -1, extAmount = -1, eval = -1;
  char type = 0, extFlag = 0;
  Move_t move = {NO_MOVE, 0, 0}, extMove = {NO_MOVE, 0, 0};
  t.SendQuery(key, castling, ep, side, 1, 0, &value, &depth, &type, &move, &extFlag, &extMove,
              &extAmount, 0, &eval);
  Probe p;
  p.hit = type != 0;
  p.value = value;
  p.depth = depth;
  p.eval = eval;
  p.type = type;
  p.move = move;
  return p;
}

void Store(Hashtable& t, int64_t key, int16_t value, int16_t depth, char type = 1,
           Move_t move = kMoveA, int16_t eval = TABLE_NO_EVAL) {
  t.PushHash(&move, type, value, depth, 1, key, 0, 0, 1, eval);
}

// A key for White to move without rights (the mixed key is the key itself): `low` decides
// the home slot, `tag` goes to the high half and names the position in the slot.
int64_t Key(uint32_t tag, uint32_t low) {
  return static_cast<int64_t>((static_cast<uint64_t>(tag) << 32) | low);
}

// The tag of the position in slot i, 0 for an empty slot.
uint32_t TagAt(const Hashtable& t, uint32_t i) {
  const Hashtable::Entry& e = t.entries[i];
  return (e.flags & Hashtable::BOUND_TYPE) != 0 ? e.keyHigh : 0;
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
  for (TableMode mode : {TableMode::kFullSearch, TableMode::kPlainSearch}) {
    Hashtable t(nullptr, 1009, mode);
    const int64_t key = 0x5555AAAA12345678LL;
    Move_t m = kMoveA;
    t.PushHash(&m, 1, 77, 4, 1, key, 15, 'c', 1);
    int16_t value = 0, depth = 0, extAmount = 6;
    char type = 0, extFlag = 7;
    Move_t move = {NO_MOVE, 0, 0}, extMove = {NO_MOVE, 3, 4};
    t.SendQuery(key, 15, 'c', 1, 1, 0, &value, &depth, &type, &move, &extFlag, &extMove,
                &extAmount, 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(depth, 4);
    EXPECT_EQ(move.from, 0x64);
    EXPECT_EQ(move.to, 0x44);
    EXPECT_EQ(move.flags, 0x80);
    // A hit reports no extension record: those outputs stay as the caller set them.
    EXPECT_EQ(extMove.from, NO_MOVE);
    EXPECT_EQ(extAmount, 6);
    EXPECT_EQ(extFlag, 7);
    EXPECT_FALSE(Query(t, key, 15, 'c', 0).hit);  // other side to move
    EXPECT_FALSE(Query(t, key, 14, 'c', 1).hit);  // other castling rights
    EXPECT_FALSE(Query(t, key, 15, 0, 1).hit);    // no en-passant file
    EXPECT_FALSE(Query(t, key ^ 1, 15, 'c', 1).hit);
  }
}

TEST(Table, MissLeavesTheOutputsAsTheCallerSetThem) {
  Hashtable t(nullptr, 101);
  Store(t, Key(9, 42), 5, 3);  // the same home slot, another position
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

// Positions that share a slot or a bucket without being the same position: the check of the
// high half, of the rest of the low half beyond the home slot, and of the slot's distance
// from its home slot each tell them apart.
TEST(Table, KeyCollisionsAreRejected) {
  constexpr uint32_t kCount = 1009;
  struct Case {
    const char* what;
    int64_t stored, probed;
  } cases[] = {
      {"same low half, other high half", Key(1, 500), Key(2, 500)},
      {"same home slot and high half, other low half", Key(1, 500), Key(1, 500 + kCount)},
      // Stored in its own home slot 501, probed from home 500 where 501 is the second slot.
      {"neighbouring home slot, same high half and quotient", Key(1, 501), Key(1, 500)},
  };
  for (const Case& c : cases) {
    for (TableMode mode : {TableMode::kFullSearch, TableMode::kPlainSearch}) {
      Hashtable t(nullptr, kCount, mode);
      Store(t, c.stored, 33, 4);
      EXPECT_TRUE(Query(t, c.stored).hit) << c.what;
      EXPECT_FALSE(Query(t, c.probed).hit) << c.what;
      // Both can live in the bucket at once.
      Store(t, c.probed, 44, 4);
      EXPECT_EQ(Query(t, c.stored).value, 33) << c.what;
      EXPECT_EQ(Query(t, c.probed).value, 44) << c.what;
    }
  }
}

TEST(Table, BucketAtTheLastSlotWrapsToTheFirstSlots) {
  for (TableMode mode : {TableMode::kFullSearch, TableMode::kPlainSearch}) {
    Hashtable t(nullptr, 7, mode);
    // Low halves 6, 13, 20 and 27 all have home slot 6 (= count - 1).
    Store(t, Key(1, 6), 1, 5);
    Store(t, Key(2, 13), 2, 5);
    Store(t, Key(3, 20), 3, 5);
    EXPECT_EQ(TagAt(t, 6), 1u);
    EXPECT_EQ(TagAt(t, 0), 2u);
    EXPECT_EQ(TagAt(t, 1), 3u);
    EXPECT_EQ(Query(t, Key(1, 6)).value, 1);
    EXPECT_EQ(Query(t, Key(2, 13)).value, 2);
    EXPECT_EQ(Query(t, Key(3, 20)).value, 3);
    // A deeper fourth position takes the first of the equally shallow slots (the home slot).
    Store(t, Key(4, 27), 4, 6);
    EXPECT_EQ(TagAt(t, 6), 4u);
    EXPECT_FALSE(Query(t, Key(1, 6)).hit);
    EXPECT_EQ(Query(t, Key(2, 13)).value, 2);
    EXPECT_EQ(Query(t, Key(4, 27)).value, 4);
  }
}

// A store, or the mark of a new search, in a sequence of them.
struct Step {
  int16_t depth;  // kNewSearch: ClearHash(0) instead of a store
  char type;
  Move_t move;
  int16_t value;
};
constexpr int16_t kNewSearch = -100;
constexpr Move_t kNone = {NO_MOVE, 0, 0};

// What the full search's table keeps of one position after a sequence of its results.
TEST(Table, FullSearchKeepsTheBestKnownOfOnePosition) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int16_t depth, value;
    int type;
    uint8_t from;  // of the move reported
  } cases[] = {
      {"a fail low keeps the stored move", {{5, 1, kMoveA, 10}, {6, 3, kMoveB, -20}}, 6, -20, 3,
       kMoveA.from},
      {"a fail low of a new position keeps its best try", {{4, 3, kMoveB, -20}}, 4, -20, 3,
       kMoveB.from},
      {"a result without a move keeps the stored move", {{5, 2, kMoveA, 30}, {5, 1, kNone, 7}},
       5, 7, 1, kMoveA.from},
      {"a much shallower exact result replaces", {{8, 2, kMoveA, 50}, {2, 1, kMoveB, 9}}, 2, 9,
       1, kMoveB.from},
      {"a bound up to three plies shallower replaces", {{7, 2, kMoveA, 50}, {4, 2, kMoveB, 60}},
       4, 60, 2, kMoveB.from},
      {"a bound four plies shallower is dropped", {{8, 2, kMoveA, 50}, {4, 2, kMoveB, 60}}, 8,
       50, 2, kMoveA.from},
      {"a dropped result still gives a move the entry lacks",
       {{8, 3, kNone, -50}, {3, 2, kMoveB, 60}}, 8, -50, 3, kMoveB.from},
      {"a dropped fail low still fills a missing move", {{8, 3, kNone, -50}, {3, 3, kMoveB, -60}},
       8, -50, 3, kMoveB.from},
      {"a dropped fail low displaces no move", {{8, 3, kMoveA, -50}, {3, 3, kMoveB, -60}}, 8,
       -50, 3, kMoveA.from},
      {"a fail low fills a stored result without a move", {{5, 2, kNone, 30}, {5, 3, kMoveB, -9}},
       5, -9, 3, kMoveB.from},
      {"a stale entry gives way to any result, its move kept over a fail low",
       {{9, 1, kMoveA, 40}, {kNewSearch, 0, kNone, 0}, {1, 3, kMoveB, -5}}, 1, -5, 3,
       kMoveA.from},
      {"a deeper result replaces", {{3, 1, kMoveA, 40}, {9, 2, kMoveB, 70}}, 9, 70, 2,
       kMoveB.from},
  };
  for (const Case& c : cases) {
    Hashtable t(nullptr, 1009);
    const int64_t key = Key(7, 300);
    for (const Step& s : c.steps) {
      if (s.depth == kNewSearch)
        t.ClearHash(0);
      else
        Store(t, key, s.value, s.depth, s.type, s.move);
    }
    const Probe p = Query(t, key);
    ASSERT_TRUE(p.hit) << c.what;
    EXPECT_EQ(p.depth, c.depth) << c.what;
    EXPECT_EQ(p.value, c.value) << c.what;
    EXPECT_EQ(p.type, c.type) << c.what;
    EXPECT_EQ(p.move.from, c.from) << c.what;
    // One position has one entry.
    int held = 0;
    for (uint32_t i = 300; i < 303; ++i) held += TagAt(t, i) == 7u;
    EXPECT_EQ(held, 1) << c.what;
  }
}

// Which slot of a full bucket a new position takes in the full search.
TEST(Table, FullSearchEvictsEmptyThenStaleThenShallowSlots) {
  constexpr int kEmpty = -1;
  struct Slot {
    int depth;  // kEmpty: nothing stored
    bool stale;
  };
  struct Case {
    const char* what;
    Slot slots[3];
    int16_t depth;
    int taken;  // slot of the bucket the new position takes, -1: the store is dropped
  } cases[] = {
      {"the first of the shallowest", {{4, false}, {2, false}, {2, false}}, 3, 1},
      {"an empty slot before a shallower entry", {{5, false}, {kEmpty, false}, {1, false}}, 3, 1},
      {"a stale entry before a shallower fresh one", {{2, false}, {9, true}, {9, true}}, 5, 1},
      {"a stale entry even deeper than the new one", {{4, false}, {4, false}, {6, true}}, 3, 2},
      {"the shallowest of the stale entries", {{7, true}, {3, true}, {1, false}}, 2, 1},
      {"an equally deep fresh entry gives way", {{6, false}, {6, false}, {6, false}}, 6, 0},
      {"deeper fresh entries keep their slots", {{6, false}, {7, false}, {6, false}}, 5, -1},
  };
  for (const Case& c : cases) {
    Hashtable t(nullptr, 1009);
    // Occupants in their own home slots 100, 101 and 102, the stale ones stored first.
    for (int pass = 0; pass < 2; ++pass) {
      for (int s = 0; s < 3; ++s)
        if (c.slots[s].depth != kEmpty && c.slots[s].stale == (pass == 0))
          Store(t, Key(10 + s, 100 + s), static_cast<int16_t>(s), static_cast<int16_t>(c.slots[s].depth));
      if (pass == 0) t.ClearHash(0);
    }
    Store(t, Key(99, 100), 55, c.depth);
    EXPECT_EQ(Query(t, Key(99, 100)).hit, c.taken >= 0) << c.what;
    for (int s = 0; s < 3; ++s) {
      const uint32_t expected = s == c.taken ? 99u : c.slots[s].depth == kEmpty ? 0u : 10u + s;
      EXPECT_EQ(TagAt(t, 100 + s), expected) << c.what << ", slot " << s;
    }
  }
}

// The plain search keeps its first rules: a deeper fresh entry is never replaced, not even
// by the same position; the shallowest slot is taken, a stale one over a fresh one on the
// way; the move is stored whatever the bound.
TEST(Table, PlainSearchKeepsItsReplacementRules) {
  {
    Hashtable t(nullptr, 1009, TableMode::kPlainSearch);
    Store(t, 99, 10, 7);
    Store(t, 99, 20, 5, 1);  // same position, shallower exact: dropped
    EXPECT_EQ(Query(t, 99).value, 10);
    EXPECT_EQ(Query(t, 99).depth, 7);
    Store(t, 99, 30, 7, 3, kMoveB);  // equal depth replaces, a fail low with its move
    EXPECT_EQ(Query(t, 99).value, 30);
    EXPECT_EQ(Query(t, 99).move.from, kMoveB.from);
    t.ClearHash(0);
    const Probe stale = Query(t, 99);  // stale entries still answer
    ASSERT_TRUE(stale.hit);
    EXPECT_EQ(stale.value, 30);
    EXPECT_EQ(stale.depth, 7);
    EXPECT_EQ(stale.type, 3);
    Store(t, 99, 40, 5, 2);
    const Probe after = Query(t, 99);
    EXPECT_EQ(after.value, 40);
    EXPECT_EQ(after.depth, 5);
    EXPECT_EQ(after.type, 2);
    EXPECT_EQ(t.entries[99].flags & Hashtable::STALE, 0);  // a store makes it fresh
  }
  // Foreign occupants of depths 4, 2, 2 in the bucket of slots 100, 101, 102.
  {
    Hashtable t(nullptr, 1009, TableMode::kPlainSearch);
    Store(t, Key(1, 100), 1, 4);
    Store(t, Key(2, 101), 2, 2);
    Store(t, Key(3, 102), 3, 2);
    Store(t, Key(9, 100), 9, 3);
    EXPECT_EQ(TagAt(t, 101), 9u);
    EXPECT_EQ(TagAt(t, 102), 3u);
  }
  // Depths 4, 4, 4 where only the third is stale.
  {
    Hashtable t(nullptr, 1009, TableMode::kPlainSearch);
    Store(t, Key(3, 102), 3, 4);
    t.ClearHash(0);
    Store(t, Key(1, 100), 1, 4);
    Store(t, Key(2, 101), 2, 4);
    Store(t, Key(9, 100), 9, 4);
    EXPECT_EQ(TagAt(t, 102), 9u);
    EXPECT_EQ(Query(t, Key(1, 100)).value, 1);
    EXPECT_EQ(Query(t, Key(2, 101)).value, 2);
  }
  // A bucket of deeper fresh entries drops the store; an unused fresh slot counts as depth
  // 0, so a quiescence store (negative depth) into an empty table is dropped too.
  {
    Hashtable t(nullptr, 1009, TableMode::kPlainSearch);
    Store(t, Key(1, 100), 1, 6);
    Store(t, Key(2, 101), 2, 6);
    Store(t, Key(3, 102), 3, 6);
    Store(t, Key(9, 100), 9, 5);
    EXPECT_FALSE(Query(t, Key(9, 100)).hit);
    Store(t, 5, 10, -2);
    EXPECT_FALSE(Query(t, 5).hit);
    t.ClearHash(0);
    Store(t, 5, 11, -2);
    EXPECT_EQ(Query(t, 5).depth, -2);
    Store(t, 5, 12, -1);
    EXPECT_EQ(Query(t, 5).value, 12);
    Store(t, 5, 13, -3);
    EXPECT_EQ(Query(t, 5).value, 12);
  }
}

TEST(Table, FullSearchStoresNegativeDepthsInEmptySlots) {
  Hashtable t(nullptr, 1009);
  Store(t, 5, 11, -2);
  EXPECT_EQ(Query(t, 5).depth, -2);
  Store(t, 5, 12, -3);  // within the margin of the same position
  EXPECT_EQ(Query(t, 5).value, 12);
  EXPECT_EQ(Query(t, 5).depth, -3);
}

// A mate score goes in relative to the node that stores it and comes out relative to the
// node that probes the same position at another ply.
TEST(Table, MateScoresKeepTheirDistanceFromTheNodeAcrossPlies) {
  struct Case {
    int value, storePly, probePly, expected;
  } cases[] = {
      {MATE_VALUE - 7, 3, 5, MATE_VALUE - 9},     // mates in 4 plies from the node
      {MATE_VALUE - 7, 3, 1, MATE_VALUE - 5},
      {-(MATE_VALUE - 6), 2, 6, -(MATE_VALUE - 10)},  // is mated in 4 plies
      {-(MATE_VALUE - 6), 2, 0, -(MATE_VALUE - 4)},
      {MATE_BOUND - 1, 3, 9, MATE_BOUND - 1},      // not a mate score: unchanged
      {-250, 4, 1, -250},
  };
  for (const Case& c : cases) {
    Hashtable t(nullptr, 1009);
    Store(t, Key(4, 4), ValueToTable(c.value, c.storePly), 5);
    const Probe p = Query(t, Key(4, 4));
    ASSERT_TRUE(p.hit);
    EXPECT_EQ(ValueFromTable(p.value, c.probePly), c.expected)
        << c.value << " stored at ply " << c.storePly << ", probed at ply " << c.probePly;
  }
}

TEST(Table, StaticEvaluationIsKeptUntilAnotherIsKnown) {
  Hashtable t(nullptr, 1009);
  Store(t, Key(1, 8), 20, 3, 2, kMoveA);
  EXPECT_EQ(Query(t, Key(1, 8)).eval, TABLE_NO_EVAL);
  Store(t, Key(1, 8), 20, 3, 2, kMoveA, -37);
  EXPECT_EQ(Query(t, Key(1, 8)).eval, -37);
  Store(t, Key(1, 8), 25, 4, 1, kMoveB);  // no evaluation with this result
  EXPECT_EQ(Query(t, Key(1, 8)).eval, -37);
  Store(t, Key(1, 8), 25, 4, 1, kMoveB, 12);
  EXPECT_EQ(Query(t, Key(1, 8)).eval, 12);
}

TEST(Table, FullClearErasesAndExtensionStoreDoesNothing) {
  Hashtable t(nullptr, 1009);
  Store(t, 77, 5, 3);
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(t.entries),
                                    reinterpret_cast<const uint8_t*>(t.entries + t.count));
  Move_t m = {1, 2, 0};
  t.PushExt(3, 1, 77, 0, 0, 1, &m, 1);
  EXPECT_EQ(before, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(t.entries),
                                         reinterpret_cast<const uint8_t*>(t.entries + t.count)));
  Store(t, 78, 6, 9, 2);
  t.ClearHash(0);
  t.ClearHash(1);
  for (int64_t key : {77, 78}) {
    EXPECT_FALSE(Query(t, key).hit);
    EXPECT_EQ(t.entries[key].depth, 0);  // what an unused slot has for the plain search
    EXPECT_EQ(t.entries[key].flags, 0);  // neither a bound nor stale
  }
}

// The full search's entries take half the memory of the plain search's, so a megabyte
// holds twice as many; the plain search's count stays what it always was.
TEST(Table, FullSearchHoldsTwiceTheEntriesPerMegabyte) {
  struct Case {
    uint64_t bytes;
    uint32_t full, plain;
  } cases[] = {
      {1u << 20, 65536, 32768},
      {15u << 20, 983040, 491520},
      {400000 * 32, 800000, 400000},
      {8, 1, 1},  // never an empty table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hashtable::EntriesFor(c.bytes, TableMode::kFullSearch), c.full) << c.bytes;
    EXPECT_EQ(Hashtable::EntriesFor(c.bytes, TableMode::kPlainSearch), c.plain) << c.bytes;
  }
  Hashtable full(nullptr, 65536, TableMode::kFullSearch);
  Hashtable plain(nullptr, 32768, TableMode::kPlainSearch);
  EXPECT_EQ(full.SizeBytes(), 1u << 20);
  EXPECT_EQ(plain.SizeBytes(), 1u << 20);
}

// A search started from a job's root brings the table to the searching engine's mode.
TEST(Table, SearchStartGivesTheTableTheEnginesMode) {
  TestEngine engine;
  Hashtable t(nullptr, 1009);
  for (bool plain : {true, false, true}) {
    engine.plainSearch = plain;
    ClearSearchMemory(&engine, &t, TableClear::kStale);
    EXPECT_EQ(t.mode, plain ? TableMode::kPlainSearch : TableMode::kFullSearch);
  }
}

}  // namespace

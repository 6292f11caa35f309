// Repetition and fifty-move rule: the look-back over search frames, the moves made since
// setup (SHV) and the game history, with its stops at irreversible moves.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "chess/quorchess.h"

namespace {

const Move_t kQuiet{0x71, 0x52, 0};        // b1c3
const Move_t kCapture{0x52, 0x33, MV_CAPTURE};
const Move_t kNull{NULL_MOVE, 0, 0};

// An engine with a search stack of frames; frame data and records are set by the cases.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e.reset(new QUORchess);
    e->SetupBoard(nullptr, nullptr, nullptr, nullptr, "", hist);
    e->stack = &stack;
  }
  void TearDown() override {
    while (!stack.Empty()) delete stack.Pop();
  }
  // Pushes a frame for a position (key, castling 15, no en passant, side) and its move.
  void Frame(uint64_t key, int8_t sd, Move_t move, int8_t castling = 15) {
    LocalVariables* f = new LocalVariables;
    f->entryKey = key;
    f->savedCastling = castling;
    f->savedEpFile = 0;
    f->side = sd;
    f->currentMove = move;
    stack.Push(f);
  }
  void Record(GameHistory* r, uint64_t key, char sd, Move_t move) {
    r->move = move;
    r->key = key;
    r->castling = 15;
    r->epFile = 0;
    r->side = sd;
  }
  void Shv(uint64_t key, char sd, Move_t move) { Record(&e->SHV[e->SHVCount++], key, sd, move); }
  void Hist(uint64_t key, char sd, Move_t move) {
    Record(&hist[e->historyCount++], key, sd, move);
  }
  int DrawAt(uint64_t key, char sd, char castling = 15) {
    return e->Draw(static_cast<int64_t>(key), castling, 0, sd);
  }

  GameHistory hist[GAMEHIST_SIZE];
  ParStack<LocalVariables> stack;
  std::unique_ptr<QUORchess> e;
};

TEST_F(DrawTest, RootFrameRepeatsTheChildsPosition) {
  Frame(111, 1, kQuiet);  // root, n = 1
  Frame(111, 1, kQuiet);  // the current node itself, n = 0: passed over
  EXPECT_EQ(DrawAt(111, 1), 1);
  EXPECT_EQ(DrawAt(111, 1, 14), 0);  // same placement, other rights
  EXPECT_EQ(DrawAt(111, 0), 0);      // other side to move
  EXPECT_EQ(DrawAt(222, 1), 0);
}

TEST_F(DrawTest, CurrentFrameIsPassedOver) {
  Frame(111, 1, kCapture);  // n = 0: neither compared nor stopping at its capture
  Shv(111, 1, kQuiet);      // n = 1
  EXPECT_EQ(DrawAt(111, 1), 1);
}

TEST_F(DrawTest, LookBackReachesSetupMovesAndGameHistory) {
  Frame(1, 0, kQuiet);  // root
  Frame(2, 1, kQuiet);  // current
  Shv(3, 1, kQuiet);    // n = 2
  Hist(4, 0, kQuiet);   // n = 3 (newest history record)
  EXPECT_EQ(DrawAt(3, 1), 1);
  EXPECT_EQ(DrawAt(4, 0), 1);
  EXPECT_EQ(DrawAt(5, 0), 0);
}

TEST_F(DrawTest, NullMoveHidesEverythingBefore) {
  Frame(1, 0, kNull);  // root played the null move
  Frame(2, 1, kQuiet);
  Shv(2, 1, kQuiet);
  EXPECT_EQ(DrawAt(2, 1), 0);
}

TEST_F(DrawTest, CaptureOnThePathStopsTheLookBack) {
  Frame(7, 1, kQuiet);    // root: same position as the current node ...
  Frame(8, 0, kCapture);  // ... but a capture was made in between
  Frame(7, 1, kQuiet);    // current
  EXPECT_EQ(DrawAt(7, 1), 0);
}

TEST_F(DrawTest, IrreversibleSetupMoveStopsTheLookBack) {
  Frame(1, 0, kQuiet);
  Frame(2, 1, kQuiet);
  Shv(3, 1, {0x64, 0x44, MV_PAWN});  // n = 2: not equal, irreversible
  Hist(2, 1, kQuiet);
  EXPECT_EQ(DrawAt(2, 1), 0);
}

TEST_F(DrawTest, HundredReversibleHalfMovesDraw) {
  Frame(1, 0, kQuiet);  // root, n = 1
  Frame(2, 1, kQuiet);  // current
  for (int i = 0; i < 100; ++i) Hist(1000 + i, static_cast<char>(i & 1), kQuiet);
  EXPECT_EQ(DrawAt(2, 1), 1);  // the 100th record is at n = 101
  e->historyCount = 99;
  EXPECT_EQ(DrawAt(2, 1), 0);
  // Text replays carry no pawn flag: a pushed pawn does not stop the count; castling does.
  e->historyCount = 100;
  hist[50].move = {0x64, 0x54, 0};
  EXPECT_EQ(DrawAt(2, 1), 1);
  hist[50].move = {0x74, 0x76, MV_CASTLE};
  EXPECT_EQ(DrawAt(2, 1), 0);
}

// The position's own look-back (no frames): `plies` half-moves are taken as already behind
// the newest record, so it is compared from plies 1 on and the fifty-move count starts
// there.
TEST_F(DrawTest, RecordsAloneCountFromTheGivenPlies) {
  for (int i = 0; i < 99; ++i) Hist(1000 + i, static_cast<char>(i & 1), kQuiet);
  Hist(5, 1, kQuiet);  // the newest record
  const struct {
    uint64_t key;
    int plies;
    int historyCount;
    int draw;
  } cases[] = {
      {5, 0, 100, 0},   // the newest record is the position itself
      {5, 1, 100, 1},   // one frame above it: the record repeats
      {2, 0, 100, 0},   // 100 records, the last at n = 99
      {2, 1, 100, 0},   // the last at n = 100
      {2, 2, 100, 1},   // the last at n = 101
      {2, 3, 99, 1},
      {2, 2, 99, 0},
  };
  for (const auto& c : cases) {
    e->historyCount = c.historyCount;
    EXPECT_EQ(e->DrawInRecords(c.key, 15, 0, 1, c.plies), c.draw)
        << "key " << c.key << " plies " << c.plies << " records " << c.historyCount;
  }
}

TEST_F(DrawTest, WithoutStackOnlyRecordsAreRead) {
  e->stack = nullptr;
  Hist(9, 1, kCapture);  // older record, n = 1
  Hist(5, 1, kQuiet);    // newest record, n = 0: passed over
  EXPECT_EQ(DrawAt(5, 1), 0);
  EXPECT_EQ(DrawAt(9, 1), 1);
}

}  // namespace

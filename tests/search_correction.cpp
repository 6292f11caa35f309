// The correction history of the static evaluation: which searched values move an entry and
// how far, the corrected value the pruning reads, and its clearing and ageing with the rest
// of the search's memory.
#include <gtest/gtest.h>

#include "chess/correction.h"
#include "chess/quorchess.h"
#include "tests/support/test_engine.h"

namespace {

class Correction : public ::testing::Test {
 protected:
  void SetUp() override {
    e.SetupBoard("4k3/pp3ppp/8/8/8/8/PP3PPP/4K3 w - - 0 1", "", hist);
    e.Ctx().ClearHistory();
  }
  int Entry(char side) { return CorrectionEntry(e.Ctx(), e, side); }
  TestEngine e;
  GameHistory hist[GAMEHIST_SIZE];
};

// Exact values always teach; a lower bound only above the corrected evaluation and an
// upper bound only below it; mate scores never. The entry moves toward the value's distance
// from the evaluation as it came.
TEST_F(Correction, OnlyValuesThatTellMoreThanTheirBoundMoveTheEntry) {
  const struct {
    int corrected, best, type, sign;
    const char* why;
  } cases[] = {
      {0, 40, 1, 1, "exact above"},
      {0, -40, 1, -1, "exact below"},
      {0, 40, 2, 1, "lower bound above"},
      {0, -40, 2, 0, "lower bound below: it may be higher still"},
      {60, 40, 2, 0, "lower bound above the evaluation but below its correction"},
      {0, -40, 3, -1, "upper bound below"},
      {0, 40, 3, 0, "upper bound above: it may be lower still"},
      {-60, -40, 3, 0, "upper bound below the evaluation but above its correction"},
      {0, MATE_BOUND + 3, 1, 0, "a mate"},
      {0, -MATE_BOUND - 3, 1, 0, "being mated"},
  };
  for (const auto& c : cases) {
    e.Ctx().ClearHistory();
    UpdateCorrection(e.Ctx(), e, 1, 0, c.corrected, c.best, 8, c.type);
    const int v = Entry(1);
    EXPECT_EQ((v > 0) - (v < 0), c.sign) << c.why;
    EXPECT_EQ(Entry(0), 0) << c.why;  // the other side's entry is its own
  }
}

TEST_F(Correction, DeeperNodesWeighMoreAndTheCorrectionStaysBounded) {
  SearchContext& ctx = e.Ctx();
  UpdateCorrection(ctx, e, 1, 0, 0, 50, 1, 1);
  const int shallow = Entry(1);
  ctx.ClearHistory();
  UpdateCorrection(ctx, e, 1, 0, 0, 50, 12, 1);
  EXPECT_GT(Entry(1), shallow);
  EXPECT_GT(shallow, 0);
  // However often and however far off, the correction stays within its limit; it comes
  // near the error it keeps seeing.
  for (int i = 0; i < 2000; ++i) UpdateCorrection(ctx, e, 1, 100, 100, 100 + 5000, 20, 1);
  EXPECT_LE(CorrectedEval(ctx, e, 1, 100), 100 + CORRECTION_MAX);
  EXPECT_GE(CorrectedEval(ctx, e, 1, 100), 100 + CORRECTION_MAX - 2);
  for (int i = 0; i < 2000; ++i) UpdateCorrection(ctx, e, 1, 100, 100, 100 - 20, 20, 1);
  EXPECT_NEAR(CorrectedEval(ctx, e, 1, 100), 80, 2);
  // The corrected value never becomes a mate score.
  EXPECT_LT(CorrectedEval(ctx, e, 1, MATE_BOUND - 1), MATE_BOUND);
}

// An entry belongs to a pawn structure: another one reads its own, a king's move
// keeps the structure's.
TEST_F(Correction, EntriesFollowThePawnStructure) {
  SearchContext& ctx = e.Ctx();
  for (int i = 0; i < 500; ++i) UpdateCorrection(ctx, e, 1, 0, 0, 40, 20, 1);
  const int here = CorrectedEval(ctx, e, 1, 0);
  EXPECT_NEAR(here, 40, 2);
  TestEngine kingMoved, pawnMoved;
  GameHistory h1[GAMEHIST_SIZE], h2[GAMEHIST_SIZE];
  kingMoved.SetupBoard("4k3/pp3ppp/8/8/8/8/PP3PPP/3K4 w - - 0 1", "", h1);
  pawnMoved.SetupBoard("4k3/pp3ppp/8/8/8/P7/1P3PPP/4K3 w - - 0 1", "", h2);
  EXPECT_EQ(CorrectedEval(ctx, kingMoved, 1, 0), here);
  EXPECT_EQ(CorrectedEval(ctx, pawnMoved, 1, 0), 0);
  // Aged between the searches of a game, cleared on a fresh start.
  const int entry = Entry(1);
  ctx.AgeHistory();
  EXPECT_EQ(Entry(1), entry / 2);
  ctx.ClearHistory();
  EXPECT_EQ(Entry(1), 0);
}

}  // namespace

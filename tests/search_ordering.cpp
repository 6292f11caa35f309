// Move ordering and bookkeeping: killers, history, merge and hash-move sort, node classes,
// the principal-variation rows, the statistics and the rendered line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/eval.h"
#include "chess/ordering.h"
#include "chess/quorchess.h"
#include "chess/root_prep.h"
#include "chess/search_mode.h"
#include "tests/support/test_engine.h"

namespace {

// Squares are 0x88 style: the high nibble counts ranks down from the eighth, the low nibble counts
// files from a. So 0x64 is row 6, file 4, which is e2, and 0x44 is e4.
Move_t M(int from, int to, int flags = 0) {
  return Move_t{static_cast<uint8_t>(from), static_cast<uint8_t>(to),
                static_cast<uint16_t>(flags)};
}
// Flags count as well, so two moves between the same squares but with different promotion bits are
// not the same.
bool Same(const Move_t& a, const Move_t& b) {
  return a.from == b.from && a.to == b.to && a.flags == b.flags;
}

class Ordering : public ::testing::Test {
 protected:
  void SetUp() override {
    e.SetupBoard(nullptr, nullptr, nullptr, nullptr, "", hist);  // start position
    e.Ctx().ClearKillers();
    e.Ctx().ClearHistory();
  }
  TestEngine e;
  GameHistory hist[GAMEHIST_SIZE];
};

const Move_t e2e4 = M(0x64, 0x44, 0x80), d2d4 = M(0x63, 0x43, 0x80), g1f3 = M(0x76, 0x55),
             b1c3 = M(0x71, 0x52), c2c4 = M(0x62, 0x42, 0x80);

TEST_F(Ordering, KillerInsertionShiftsSwapsAndIgnores) {
  Move_t m = e2e4;
  e.InsertKiller(5, &m);
  m = d2d4;
  e.InsertKiller(5, &m);
  EXPECT_TRUE(Same(e.Ctx().Killer0[5], d2d4));
  EXPECT_TRUE(Same(e.Ctx().Killer1[5], e2e4));
  // The move in Killer1 swaps with Killer0; inserting it again changes nothing.
  m = e2e4;
  e.InsertKiller(5, &m);
  EXPECT_TRUE(Same(e.Ctx().Killer0[5], e2e4));
  EXPECT_TRUE(Same(e.Ctx().Killer1[5], d2d4));
  e.InsertKiller(5, &m);
  EXPECT_TRUE(Same(e.Ctx().Killer0[5], e2e4));
  EXPECT_TRUE(Same(e.Ctx().Killer1[5], d2d4));
  // Two more fill Killer2 and Killer3 ...
  m = g1f3;
  e.InsertKiller(5, &m);
  m = b1c3;
  e.InsertKiller(5, &m);
  EXPECT_TRUE(Same(e.Ctx().Killer0[5], b1c3));
  EXPECT_TRUE(Same(e.Ctx().Killer1[5], g1f3));
  EXPECT_TRUE(Same(e.Ctx().Killer2[5], e2e4));
  EXPECT_TRUE(Same(e.Ctx().Killer3[5], d2d4));
  // ... and the move in Killer3 comes to the front while its old copy stays in Killer3.
  m = d2d4;
  e.InsertKiller(5, &m);
  EXPECT_TRUE(Same(e.Ctx().Killer0[5], d2d4));
  EXPECT_TRUE(Same(e.Ctx().Killer1[5], b1c3));
  EXPECT_TRUE(Same(e.Ctx().Killer2[5], g1f3));
  EXPECT_TRUE(Same(e.Ctx().Killer3[5], e2e4));
  m = c2c4;
  e.InsertKiller(4, &m);
  EXPECT_TRUE(Same(e.Ctx().Killer0[4], c2c4));  // plies are separate
  EXPECT_TRUE(Same(e.Ctx().Killer0[5], d2d4));

  const struct {
    int ply;
    Move_t move;
    const char* why;
  } ignored[] = {
      {62, e2e4, "ply 62"},
      {63, e2e4, "ply 63"},
      {7, M(0x64, 0x14, 0x40), "capture: the target holds a piece"},
      {7, M(0x44, 0x44), "from equals to"},
      {7, M(NO_MOVE, 0x44), "no move"},
      {7, M(0x64, 0x8A), "target off the board"},
  };
  for (const auto& c : ignored) {
    Move_t mv = c.move;
    e.InsertKiller(c.ply, &mv);
    for (Move_t* k : {e.Ctx().Killer0, e.Ctx().Killer1, e.Ctx().Killer2, e.Ctx().Killer3})
      EXPECT_TRUE(Same(k[c.ply], M(0, 0))) << c.why;
  }
  e.Ctx().ClearKillers();
  for (int p = 0; p < 64; ++p)
    for (Move_t* k : {e.Ctx().Killer0, e.Ctx().Killer1, e.Ctx().Killer2, e.Ctx().Killer3})
      EXPECT_TRUE(Same(k[p], M(0, 0)));
}

TEST_F(Ordering, HistoryRowsAreOf255AndIgnoreNonMoves) {
  Move_t m = M(16, 32);
  e.InsertHistory(7, &m);
  e.InsertHistory(5000000000LL, &m);
  EXPECT_EQ(e.Ctx().History[4112], 5000000007LL);
  Move_t none = M(NO_MOVE, 0x77);
  e.InsertHistory(3, &none);  // would index past the table
  int64_t sum = 0;
  for (int64_t h : e.Ctx().History) sum += h;
  EXPECT_EQ(sum, 5000000007LL);
  e.Ctx().ClearHistory();
  EXPECT_EQ(e.Ctx().History[4112], 0);
}

// The next search of a game keeps what the last one learned, aged; a fresh start (the
// table erased) and the plain search forget it.
TEST_F(Ordering, SearchMemoryIsAgedBetweenSearchesOfAGameAndClearedOnAFreshStart) {
  const struct {
    bool plain;
    TableClear how;
    bool aged;
  } cases[] = {
      {false, TableClear::kStale, true},
      {false, TableClear::kErase, false},
      {true, TableClear::kStale, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plain ? "plain" : "full") +
                 (c.how == TableClear::kErase ? " erase" : " stale"));
    SearchContext& ctx = e.Ctx();
    ctx.ClearKillers();
    ctx.ClearHistory();
    ctx.QuietHistory[1][SquarePair(g1f3)] = 9001;
    ctx.QuietHistory[0][SquarePair(b1c3)] = -7;
    ctx.History[0x76 * 255 + 0x55] = 40;
    ctx.CounterMove[SquarePair(e2e4)] = d2d4;
    ctx.Killer0[2] = g1f3;
    ctx.Killer1[2] = b1c3;
    ctx.Killer2[3] = c2c4;
    ctx.Killer0[63] = d2d4;
    ctx.continuation[5][700] = 9001;
    ctx.continuation[767][0] = -7;
    e.plainSearch = c.plain;
    ClearSearchMemory(&e, nullptr, c.how);
    e.plainSearch = false;
    EXPECT_EQ(ctx.QuietHistory[1][SquarePair(g1f3)], c.aged ? 4500 : 0);
    EXPECT_EQ(ctx.QuietHistory[0][SquarePair(b1c3)], c.aged ? -3 : 0);
    EXPECT_EQ(ctx.continuation[5][700], c.aged ? 4500 : 0);
    EXPECT_EQ(ctx.continuation[767][0], c.aged ? -3 : 0);
    EXPECT_EQ(ctx.History[0x76 * 255 + 0x55], c.aged ? 40 : 0);  // the plain search's own
    EXPECT_TRUE(Same(ctx.CounterMove[SquarePair(e2e4)], c.aged ? d2d4 : M(NO_MOVE, 0)));
    // The killers of ply 2 now serve the new root, those of ply 3 its replies.
    EXPECT_TRUE(Same(ctx.Killer0[0], c.aged ? g1f3 : M(0, 0)));
    EXPECT_TRUE(Same(ctx.Killer1[0], c.aged ? b1c3 : M(0, 0)));
    EXPECT_TRUE(Same(ctx.Killer2[1], c.aged ? c2c4 : M(0, 0)));
    EXPECT_TRUE(Same(ctx.Killer0[2], M(0, 0)));
    EXPECT_TRUE(Same(ctx.Killer0[61], c.aged ? d2d4 : M(0, 0)));
    EXPECT_TRUE(Same(ctx.Killer0[63], M(0, 0)));
  }
}

// A quiet cut credits the cut move in the rows of the two moves before the node and debits
// the quiet moves tried before it there; the order of a later node follows the rows of its
// own two moves, and no others.
TEST_F(Ordering, ContinuationHistoryRanksRepliesByTheMovesBeforeTheNode) {
  SearchContext& ctx = e.Ctx();
  const int16_t e5 = ContKey(BPAWN, 0x34), e4 = ContKey(WPAWN, 0x44), c5 = ContKey(BPAWN, 0x32),
                d4 = ContKey(WPAWN, 0x43);
  const ContPath seen{e5, e4};
  const Move_t none = M(NO_MOVE, 0);
  const Move_t tried[] = {g1f3};
  RecordQuietCut(e, 70, 6, 1, b1c3, none, tried, 1, seen);  // ply 70: no killer
  const int16_t kb = ContKey(WKNIGHT, 0x52), kg = ContKey(WKNIGHT, 0x55);
  EXPECT_EQ(ctx.continuation[e5][kb], HistoryBonus(6));
  EXPECT_EQ(ctx.continuation[e4][kb], HistoryBonus(6));
  EXPECT_EQ(ctx.continuation[e5][kg], -HistoryBonus(6));
  EXPECT_EQ(ctx.continuation[c5][kb], 0);
  // The squares' own history is the same for both moves from here on.
  ctx.QuietHistory[1][SquarePair(b1c3)] = ctx.QuietHistory[1][SquarePair(g1f3)] = 0;

  const struct {
    ContPath path;
    int sign;  // of score(b1c3) - score(g1f3)
    const char* why;
  } cases[] = {
      {seen, 1, "both moves before as at the cut"},
      {{e5, NO_CONT}, 1, "the last move alone"},
      {{c5, e4}, 1, "the side's own move two plies back"},
      {{c5, d4}, 0, "other moves before: no continuation"},
      {{NO_CONT, NO_CONT}, 0, "no moves known"},
  };
  for (const auto& c : cases) {
    const int32_t b = ScoreMove(e, b1c3, none, 70, 1, none, c.path);
    const int32_t g = ScoreMove(e, g1f3, none, 70, 1, none, c.path);
    EXPECT_EQ((b > g) - (b < g), c.sign) << c.why;
  }
  // However often it cuts, an entry stays inside its bounds.
  for (int i = 0; i < 500; ++i) RecordQuietCut(e, 70, 30, 1, b1c3, none, tried, 1, seen);
  EXPECT_LE(ctx.continuation[e5][kb], HISTORY_MAX);
  EXPECT_GE(ctx.continuation[e5][kg], -HISTORY_MAX);
  EXPECT_GT(ctx.continuation[e5][kb], HISTORY_MAX - 200);
  e.Ctx().ClearHistory();
  EXPECT_EQ(ctx.continuation[e5][kb], 0);
}

// A capture that cuts gains in the capture history and the captures tried before any cut
// move lose there; among captures of one kind of victim the history decides, but it never
// lifts a pawn taken above a knight taken.
TEST_F(Ordering, CaptureHistoryRanksCapturesOfOneVictimKind) {
  SearchContext& ctx = e.Ctx();
  const Move_t none = M(NO_MOVE, 0);
  auto score = [&](const Move_t& m) { return ScoreMove(e, m, none, 70, 1, none); };
  e.SetupBoard("4k3/8/8/3p1p2/4P3/8/8/4K3 w - - 0 1", "", hist);
  const Move_t exd5 = M(0x44, 0x33, 0x40), exf5 = M(0x44, 0x35, 0x40), ke2 = M(0x74, 0x64);
  EXPECT_EQ(score(exd5), score(exf5));
  const Move_t before[] = {exd5};
  RecordCut(e, 70, 5, 1, exf5, none, before, 1, ContPath{});
  EXPECT_EQ(ctx.CaptureHistory[ContKey(WPAWN, 0x35)][0], HistoryBonus(5));
  EXPECT_EQ(ctx.CaptureHistory[ContKey(WPAWN, 0x33)][0], -HistoryBonus(5));
  EXPECT_GT(score(exf5), score(exd5));
  // A quiet cut debits the captures searched before it, and credits itself as a quiet move.
  ctx.ClearHistory();
  const Move_t fFirst[] = {exf5};
  RecordCut(e, 70, 5, 1, ke2, none, fFirst, 1, ContPath{});
  EXPECT_GT(score(exd5), score(exf5));
  EXPECT_EQ(ctx.QuietHistory[1][SquarePair(ke2)], HistoryBonus(5));

  // The history's extremes do not cross the victims' order.
  e.SetupBoard("4k3/8/8/3p1n2/4P3/8/8/4K3 w - - 0 1", "", hist);
  ctx.ClearHistory();
  for (int i = 0; i < 300; ++i) RecordCut(e, 70, 20, 1, exd5, none, fFirst, 1, ContPath{});
  EXPECT_GE(ctx.CaptureHistory[ContKey(WPAWN, 0x35)][1], -HISTORY_MAX);
  EXPECT_LT(ctx.CaptureHistory[ContKey(WPAWN, 0x35)][1], -HISTORY_MAX + 300);
  EXPECT_GT(score(exf5), score(exd5));
  EXPECT_GT(score(exd5), score(ke2));  // still a capture that holds material
}

TEST_F(Ordering, MergePutsTacticalMovesFirstInOrder) {
  Move_t list[8] = {M(1, 2), M(3, 4), M(5, 6)};
  Move_t tact[2] = {M(7, 8, 0x40), M(9, 10, 0x20)};
  int n = 3, t = 2;
  // Merging works in place: the list needs room for both counts, here 3 + 2 of its 8 entries. The
  // tactical count is reset to 0 once its moves are taken over.
  QUORchess::MergeMoves(list, &n, tact, &t);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(t, 0);
  const Move_t want[5] = {tact[0], tact[1], M(1, 2), M(3, 4), M(5, 6)};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Same(list[i], want[i])) << i;
  int n0 = 0, t0 = 0;
  QUORchess::MergeMoves(list, &n0, tact, &t0);
  EXPECT_EQ(n0, 0);
}

TEST_F(Ordering, SortBringsTheHashMoveFirstMatchingPromotionType) {
  std::vector<Move_t> base;
  for (int i = 0; i < 8; ++i) base.push_back(M(0x10 + i, 0x20 + i));
  // Of the flags, 0x85 and 0xc5 differ only in bit 0x40 and still match as the same promotion.
  // 0x82 differs in the low bits and must not match.
  base[6] = M(0x16, 0x06, 0x85);  // a queen promotion
  struct Case {
    const char* name;
    Move_t hash;
    std::vector<int> order;  // indices of base after the sort
  } cases[] = {
      {"hash move at 5", M(0x15, 0x25), {5, 0, 1, 2, 3, 4, 6, 7}},
      {"hash move first already", M(0x10, 0x20), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"other promotion type", M(0x16, 0x06, 0x82), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"same promotion type", M(0x16, 0x06, 0xc5), {6, 0, 1, 2, 3, 4, 5, 7}},
      {"no move", M(NO_MOVE, 0x20), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"not in the list", M(0x33, 0x44), {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    std::vector<Move_t> list = base;
    int n = static_cast<int>(list.size());
    Move_t h = c.hash;
    // The hash move is pulled out and the moves before it slide back by one, rather than trading
    // places with the first. With the match at index 5, the order becomes 5, 0, 1, 2, 3, 4, 6, 7.
    e.SortMoves(list.data(), &n, &h, 0, 0, 0, 0);
    EXPECT_EQ(n, 8);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Same(list[i], base[c.order[i]])) << c.name << " " << i;
  }
}

// Each row of the table belongs to a parent class. The first column is for the child at index 0,
// the second for later children, so indexes 1 and 37 agree. Parent classes outside 1 to 5 give
// class 5.
TEST(NodeClasses, ChildClassesFollowTheTable) {
  const int want[][2] = {{1, 2}, {3, 4}, {2, 2}, {4, 4}, {5, 5}};
  for (int type = 1; type <= 5; ++type) {
    EXPECT_EQ(QUORchess::NodeType(type, 0), want[type - 1][0]) << type;
    EXPECT_EQ(QUORchess::NodeType(type, 1), want[type - 1][1]) << type;
    EXPECT_EQ(QUORchess::NodeType(type, 37), want[type - 1][1]) << type;
  }
  EXPECT_EQ(QUORchess::NodeType(0, 0), 5);
  EXPECT_EQ(QUORchess::NodeType(9, 3), 5);
}

TEST_F(Ordering, VariationRowsStartCopyAndStayInsideTheTable) {
  EXPECT_EQ(QUORchess::ComputeVIndex(0), 20);
  EXPECT_EQ(QUORchess::ComputeVIndex(1), 40);
  EXPECT_EQ(QUORchess::ComputeVIndex(2), 59);
  EXPECT_EQ(QUORchess::ComputeVIndex(18), 227);

  for (Move_t& m : e.varTable) m = M(0x11, 0x22);
  Move_t a = e2e4, b = M(0x14, 0x34, 0x80), c = g1f3;
  e.AddVar(19, &a);  // no row above ply 18
  for (const Move_t& m : e.varTable) EXPECT_TRUE(Same(m, M(0x11, 0x22)));

  // Rows 2, 1 and 0 each start with their move; improvements copy them up to the line.
  e.AddVar(2, &c);
  e.AddVar(1, &b);
  e.AddVar(0, &a);
  e.VarImproved(2);
  EXPECT_TRUE(Same(e.varTable[41], c));
  EXPECT_EQ(e.varTable[42].from, NO_MOVE);
  e.VarImproved(1);
  e.VarImproved(0);
  EXPECT_TRUE(Same(e.varTable[0], a));
  EXPECT_TRUE(Same(e.varTable[1], b));
  EXPECT_TRUE(Same(e.varTable[2], c));
  EXPECT_EQ(e.varTable[3].from, NO_MOVE);
  EXPECT_STREQ(e.PVline2Str().text, "e2e4 e7e5 g1f3 ");
  EXPECT_EQ(e.CntPVLine(), 3);

  // A row without terminator is copied only as far as the destination holds.
  for (Move_t& m : e.varTable) m = M(0x11, 0x22);
  e.VarImproved(18);  // row 18 (2 entries) into row 17 from entry 1 (2 entries left)
  EXPECT_EQ(e.varTable[QUORchess::ComputeVIndex(17) + 2].from, NO_MOVE);
  EXPECT_TRUE(Same(e.varTable[QUORchess::ComputeVIndex(18)], M(0x11, 0x22)));
  e.VarImproved(0);  // row 0 full: the line gets 19 moves and its terminator
  EXPECT_EQ(e.varTable[19].from, NO_MOVE);
  EXPECT_EQ(e.CntPVLine(), 19);
}

TEST_F(Ordering, LineTextCountsAndClear) {
  e.ClearPVLine();
  EXPECT_EQ(e.PVLineIsEmpty(), 1);
  EXPECT_EQ(e.CntPVLine(), 0);
  EXPECT_STREQ(e.PVline2Str().text, "");

  const struct {
    Move_t move;
    const char* text;
  } promos[] = {{M(0x10, 0x00, 0x85), "a7a8q "}, {M(0x10, 0x00, 0x82), "a7a8n "},
                {M(0x10, 0x01, 0xc4), "a7b8r "}, {M(0x10, 0x00, 0x83), "a7a8b "},
                {M(0x66, 0x77, 0xc0), "g2h1 "}};
  for (const auto& p : promos) {
    e.varTable[0] = p.move;
    e.varTable[1].from = NO_MOVE;
    EXPECT_EQ(e.PVLineIsEmpty(), 0);
    EXPECT_STREQ(e.PVline2Str().text, p.text);
  }

  for (int i = 0; i < 101; ++i) e.varTable[i] = M(0x64, 0x44);
  testing::internal::CaptureStdout();
  EXPECT_EQ(e.CntPVLine(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string fatal error in CntPVLine\n");
  // Rendering reads the 20 line entries at most.
  EXPECT_EQ(std::string(e.PVline2Str().text).size(), 20u * 5u);
}

TEST(Statistics, CountsByClassAndTheirLines) {
  TestEngine e;
  e.Ctx().ClearNodes();
  int64_t counter = 0;
  const int32_t id = e.Ctx().NODE_ID;
  for (char type : {1, 2, 2, 3, 4, 5, 5, 5}) e.Ctx().NodeCounting(type, &counter);
  testing::internal::CaptureStdout();
  e.Ctx().NodeCounting(0, &counter);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string Wrong NodeType!\n");
  EXPECT_EQ(counter, 9);
  EXPECT_EQ(e.Ctx().nodes, 9);
  EXPECT_EQ(e.Ctx().ComputeNodeID(), id);
  EXPECT_EQ(e.Ctx().NODE_ID, id + 1);

  // The lines are texts; the master decides where they go.
  testing::internal::CaptureStdout();
  EXPECT_STREQ(e.TypeCountLine().text,
               "info string Type I: 1, Type II: 2, Type III: 1, Type IV: 1, Type V: 3\n");
  e.Ctx().nodes = 1000005;
  EXPECT_STREQ(e.NodeCountLine().text, "info string all: 1000005\n");
  e.Ctx().ClearNodes();
  EXPECT_EQ(e.Ctx().NODE_ID, id + 1);
  EXPECT_STREQ(e.TypeCountLine().text,
               "info string Type I: 0, Type II: 0, Type III: 0, Type IV: 0, Type V: 0\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Evaluation, MaterialFromTheSideToMoveAndCached) {
  GameHistory hist[GAMEHIST_SIZE];
  TestEngine e;
  e.plainSearch = true;
  e.SetupBoard(nullptr, nullptr, nullptr, nullptr, "", hist);
  EXPECT_EQ(e.Eval(0, 0, 1), 0);
  EXPECT_EQ(e.Eval(0, 0, 0), 0);
  e.SetupBoard(nullptr, nullptr, nullptr, nullptr,
               "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", hist);
  EXPECT_EQ(e.Eval(0, 0, 1), 360);
  EXPECT_EQ(e.Eval(0, 0, 0), -360);
  // The cached entry answers: a forged entry for this signature is returned as it is.
  e.Ctx().eval.MStab[e.materialSignature & 1023].value = 1234;
  EXPECT_EQ(e.Eval(0, 0, 1), 1234);
  // Invalid again: recomputed and re-cached.
  e.Ctx().eval.MStab[e.materialSignature & 1023].key ^= 1;
  EXPECT_EQ(e.Eval(0, 0, 1), 360);
  EXPECT_EQ(e.Ctx().eval.MStab[e.materialSignature & 1023].value, 360);
}

}  // namespace

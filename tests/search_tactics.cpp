// The full search's tactical helpers: static exchange values (equal trades, defended pieces,
// x-rays, promotions, en passant, a king that may not recapture), the gives-check test
// against making the move, the captures-only generator against the full generator, the
// leaf search's repetition test, its search with a move of the starting node left out, and
// the quiescence search's use of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chess/hash.h"
#include "chess/leafsearch.h"
#include "chess/quorchess.h"
#include "tests/support/test_engine.h"

namespace {

struct Engine {
  explicit Engine(const char* fen) {
    e.SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, "", hist);
  }
  QUORchess e;
  GameHistory hist[GAMEHIST_SIZE];
};

std::string Text(const Move_t& m) { return QUORchess::Move2Str(&m).text; }

// The generated move named by coordinate text (promotion letter included).
bool FindMove(QUORchess& e, const std::string& text, Move_t* out) {
  Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
  int nq = 0, nt = 0;
  e.GenerateMoves(quiet, tact, e.side, &nq, &nt);
  QUORchess::MergeMoves(quiet, &nq, tact, &nt);
  for (int i = 0; i < nq; ++i)
    if (Text(quiet[i]) == text) {
      *out = quiet[i];
      return true;
    }
  return false;
}

TEST(StaticExchange, TableOfCaptures) {
  const struct {
    const char* fen;
    const char* move;
    int value;
  } cases[] = {
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 100},          // free pawn
      {"4k3/8/2p5/3n4/8/4N3/8/4K3 w - - 0 1", "e3d5", 0},          // equal trade
      {"4k3/8/2p5/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", -400},        // defended pawn
      {"4k3/3r4/8/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 100},       // own x-ray behind
      {"3rk3/3r4/8/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", -400},       // both defenders
      {"4k3/8/8/3q4/8/8/3Q4/3RK3 w - - 0 1", "d2d5", 900},         // queen for queen, free
      {"4k3/2b5/8/4r3/8/8/8/4RK2 w - - 0 1", "e1e5", 0},           // rook for rook: the
                                                                   // bishop takes back
      {"4k3/1b6/8/4r3/8/8/8/4RK2 w - - 0 1", "e1e5", 500},         // bishop off the line
      {"4k3/8/8/3b4/4P3/8/6B1/4K3 b - - 0 1", "d5e4", 100 - 330},  // bishop takes a
                                                                   // pawn the bishop guards
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", 320 + 800},    // promotion capture
      {"rn2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", 320 + 800 - 900},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100},  // en passant
      {"4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
      {"8/8/8/3pk3/8/8/3R4/4K3 w - - 0 1", "d2d5", -400},  // the king recaptures
      {"8/8/8/3pk3/8/8/3R4/3RK3 w - - 0 1", "d2d5", 100},  // ... unless guarded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    Engine g(c.fen);
    Move_t m;
    ASSERT_TRUE(FindMove(g.e, c.move, &m));
    uint64_t key = g.e.hashKey;
    int16_t before[192];
    std::copy(g.e.board, g.e.board + 192 - 40, before);
    EXPECT_EQ(g.e.SEE(m, g.e.side), c.value);
    // The board is left exactly as it was.
    EXPECT_TRUE(std::equal(before, before + 192 - 40, g.e.board));
    EXPECT_EQ(g.e.hashKey, key);
  }
}

// Whether the side that moved checks the other king after `m`, by making it.
bool ChecksAfterMaking(QUORchess& e, Move_t m) {
  const char sd = e.side, other = static_cast<char>(1 - sd);
  const char castling = e.castling, ep = e.epFile;
  int16_t captured = 0;
  e.DoMove(&m, &captured, &e.castling, &e.epFile, sd, 0);
  const bool check = e.FieldIsAttacked(e.pieceList[other ? 6 : 12][0], other) != 0;
  e.UndoMove(&m, captured, &e.epFile, ep, &e.castling, castling, sd, 0);
  return check;
}

TEST(GivesCheck, AgreesWithMakingEveryLegalMove) {
  // Direct checks along lines that pass empty squares beyond the target, knight and pawn
  // checks, promotions, discovered checks by each slider, and moves along a pin line.
  const char* fens[] = {
      "7r/8/8/8/8/8/K1k5/8 b - - 0 1",
      "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
      "3k4/1P6/8/8/8/8/8/4K3 w - - 0 1",
      "4k3/8/4N3/8/4B3/8/4R3/4K3 w - - 0 1",
      "k7/1N6/8/3B4/8/8/8/4K2Q w - - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "4k3/8/8/8/8/8/3p4/5K2 b - - 0 1",
      "3qk3/8/8/8/3R4/8/3K4/8 w - - 0 1",
  };
  for (const char* fen : fens) {
    Engine g(fen);
    Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
    int nq = 0, nt = 0;
    g.e.GenerateMoves(quiet, tact, g.e.side, &nq, &nt);
    g.e.ExtractLegalMoves(quiet, tact, g.e.side, &nq, &nt);
    QUORchess::MergeMoves(quiet, &nq, tact, &nt);
    for (int i = 0; i < nq; ++i) {
      SCOPED_TRACE(std::string(fen) + " " + Text(quiet[i]));
      const bool made = ChecksAfterMaking(g.e, quiet[i]);
      const bool told = g.e.GivesCheck(quiet[i], g.e.side);
      if (quiet[i].flags & (MV_CASTLE | MV_EP))
        EXPECT_TRUE(told);  // answered "maybe" without looking
      else
        EXPECT_EQ(told, made);
    }
  }
}

TEST(CaptureGeneration, CapturesAndQueenPromotionsOfTheFullGenerator) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
      "1n2k3/P1P5/8/8/8/8/1p4p1/R3K2N b - - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    Engine g(fen);
    Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
    int nq = 0, nt = 0;
    g.e.GenerateMoves(quiet, tact, g.e.side, &nq, &nt);
    QUORchess::MergeMoves(quiet, &nq, tact, &nt);
    std::vector<std::string> expected, got;
    for (int i = 0; i < nq; ++i) {
      const int promo = quiet[i].flags & MV_PROMO;
      if (promo == 5 || (promo == 0 && (quiet[i].flags & MV_CAPTURE)))
        expected.push_back(Text(quiet[i]) + "/" + std::to_string(quiet[i].flags));
    }
    Move_t caps[MAX_TACTICAL];
    const int n = g.e.GenerateCaptures(caps, g.e.side);
    for (int i = 0; i < n; ++i) got.push_back(Text(caps[i]) + "/" + std::to_string(caps[i].flags));
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

// The leaf search scores a line that comes back to a position of the line as a draw: its
// own earlier nodes and the game's records count. White, a rook and two bishops down, checks
// for ever (Qg6+ Kh8 Qh6+ Kg8); below that depth it sees only the lost material.
TEST(LeafSearch, RepetitionIsADraw) {
  const struct {
    const char* moves;  // played before the search, in the game's records
    int depth;
    bool draw;
  } cases[] = {
      {"", 3, true},            // the leaf's own line comes back to its start
      {"h6g6 g8h8", 2, true},   // Qh6+ Kg8 reaches the records' start position
      {"", 1, false},           // too shallow to come back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.moves) + " depth " + std::to_string(c.depth));
    TestEngine e;
    GameHistory hist[GAMEHIST_SIZE];
    e.SetupBoard(nullptr, nullptr, nullptr, nullptr, "bb2rrk1/8/7Q/8/8/8/8/K7 w - - 0 1",
                 c.moves, hist);
    e.plainSearch = false;
    const Move_t none = {NO_MOVE, 0, 0};
    Move_t best = none;
    const int v = FullLeafSearch(e, -10000, 10000,
                                 static_cast<int16_t>(c.depth), 0, e.side, false, none, &best,
                                 nullptr);
    if (c.draw)
      EXPECT_EQ(v, 0);
    else
      EXPECT_LT(v, -300);
  }
}

// The quiescence search and the table. White's queen takes a loose rook (Qxd5).
struct QuiesceFixture {
  QuiesceFixture() : table(nullptr, 1009) {
    e.SetupBoard(nullptr, nullptr, nullptr, nullptr, "4k3/8/8/3r4/8/8/3Q4/4K3 w - - 0 1", "",
                 hist);
    e.plainSearch = false;
  }
  int Search(int alpha, int beta) {
    const Move_t none = {NO_MOVE, 0, 0};
    Move_t best = none;
    return FullLeafSearch(e, static_cast<int16_t>(alpha), static_cast<int16_t>(beta), 0, 0,
                          e.side, false, none, &best, &table);
  }
  // The entry of the start position: its bound type (0: none), value, depth and move.
  char Probe(int16_t* value, int16_t* depth, Move_t* move) {
    char extFlag = 0;
    Move_t extMove = {NO_MOVE, 0, 0};
    int16_t extAmount = 0;
    char type = 0;
    table.SendQuery(static_cast<int64_t>(e.hashKey), e.castling, e.epFile, e.side, 0, 0, value,
                    depth, &type, move, &extFlag, &extMove, &extAmount, 0);
    return type;
  }
  void Store(char type, int value, int depth, Move_t move) {
    table.PushHash(&move, type, static_cast<int16_t>(value), static_cast<int16_t>(depth),
                   TABLE_STORE_LEAF, static_cast<int64_t>(e.hashKey), e.castling, e.epFile,
                   e.side);
  }
  TestEngine e;
  GameHistory hist[GAMEHIST_SIZE];
  Hashtable table;
};

// Its result goes into the table as an exact value of depth 0 with the capture that made it.
TEST(Quiesce, StoresItsResult) {
  QuiesceFixture q;
  const int v = q.Search(-10000, 10000);
  EXPECT_GT(v, 300);
  int16_t value = 0, depth = -1;
  Move_t move = {NO_MOVE, 0, 0};
  ASSERT_EQ(q.Probe(&value, &depth, &move), 1);
  EXPECT_EQ(value, v);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(Text(move), "d2d5");
}

// A stored bound decides a zero-window node whatever its depth, never an open window, where
// a bound on the right side of the static value replaces it; an entry of a deeper search
// stays as it was.
TEST(Quiesce, TakesStoredBoundsAtZeroWindow) {
  const Move_t kingMove = {0x74, 0x75, 0};  // e1f1
  const struct {
    char type;
    int value, depth, alpha, beta;
    bool decided;  // the search returns the stored value
  } cases[] = {
      {2, 3000, 0, 2999, 3000, true},       // lower bound at beta
      {3, -3000, 0, -3000, -2999, true},    // upper bound at alpha
      {2, 3000, 4, 2999, 3000, true},       // a deeper entry decides too
      {2, 100, 0, 2999, 3000, false},       // a lower bound below beta decides nothing
      {3, 3000, 0, -3000, -2999, false},    // an upper bound above alpha neither
      {3, 3000, 0, -10000, 10000, false},   // open window: searched
      {3, 3000, 4, -10000, 10000, false},   // searched, the deeper entry kept
      {2, 3000, 0, -10000, 10000, true},    // a lower bound above the static value stands in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value) + " depth " +
                 std::to_string(c.depth) + " window " + std::to_string(c.alpha));
    QuiesceFixture q;
    q.Store(c.type, c.value, c.depth, kingMove);
    const int v = q.Search(c.alpha, c.beta);
    if (c.decided)
      EXPECT_EQ(v, c.value);
    else
      EXPECT_NE(v, c.value);
    if (c.depth > 0) {
      int16_t value = 0, depth = 0;
      Move_t move = {NO_MOVE, 0, 0};
      ASSERT_EQ(q.Probe(&value, &depth, &move), c.type);
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(depth, c.depth);
      EXPECT_EQ(Text(move), "e1f1");
    }
  }
}

// A move left out at the leaf search's starting node is not searched there: the value is
// that of the other moves, the best move is another, and without another legal move the
// search fails low with alpha itself (neither mate nor stalemate).
TEST(LeafSearch, ALeftOutMoveIsNotSearchedAtTheStart) {
  const struct {
    const char* fen;
    const char* move;  // left out: the only good one
    int alpha, beta;
    int fullAtLeast;   // the value with it
    int leftOutBelow;  // the value without it is below this (alpha: exactly alpha)
  } cases[] = {
      {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", "d2d5", -10000, 10000, 300, -300},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", -10000, 10000, MATE_VALUE - 1, MATE_BOUND},
      {"k7/8/8/8/8/8/1q6/K7 w - - 0 1", "a1b2", -50, -49, -49, -50},  // the only legal move
  };
  for (const auto& c : cases) {
    for (int depth : {1, 3, 4}) {
      SCOPED_TRACE(std::string(c.fen) + " depth " + std::to_string(depth));
      TestEngine e;
      GameHistory hist[GAMEHIST_SIZE];
      e.SetupBoard(nullptr, nullptr, nullptr, nullptr, c.fen, "", hist);
      e.plainSearch = false;
      Move_t skip;
      ASSERT_TRUE(FindMove(e, c.move, &skip));
      const Move_t none = {NO_MOVE, 0, 0};
      Move_t best = none;
      const int full = FullLeafSearch(e, static_cast<int16_t>(c.alpha),
                                      static_cast<int16_t>(c.beta), static_cast<int16_t>(depth),
                                      0, e.side, false, none, &best, nullptr);
      EXPECT_GE(full, c.fullAtLeast);
      best = none;
      const int without = FullLeafSearch(e, static_cast<int16_t>(c.alpha),
                                         static_cast<int16_t>(c.beta),
                                         static_cast<int16_t>(depth), 0, e.side, false, none,
                                         &best, nullptr, -1, &skip);
      if (c.leftOutBelow == c.alpha)
        EXPECT_EQ(without, c.alpha);
      else
        EXPECT_LT(without, c.leftOutBelow);
      EXPECT_FALSE(SameMove(best, skip)) << Text(best);
    }
  }
}

// The starting node's value with a move left out is not the position's: a deep table entry
// of the position does not answer for it, and what it finds does not replace the entry
// (a search of the whole position would).
TEST(LeafSearch, ALeftOutMoveKeepsTheTableOfTheStartingPosition) {
  const char* fen = "4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1";
  TestEngine e;
  GameHistory hist[GAMEHIST_SIZE];
  e.SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, "", hist);
  e.plainSearch = false;
  Move_t skip;
  ASSERT_TRUE(FindMove(e, "d2d5", &skip));
  const Move_t none = {NO_MOVE, 0, 0};
  auto probe = [&](Hashtable& t, int16_t* value, int16_t* depth, char* type) {
    Move_t move = none, extMove = none;
    int16_t extAmount = 0;
    char extFlag = 0;
    *type = 0;
    t.SendQuery(static_cast<int64_t>(e.hashKey), e.castling, e.epFile, e.side, 0, 0, value,
                depth, type, &move, &extFlag, &extMove, &extAmount, 0);
  };
  auto search = [&](Hashtable& t, const Move_t* left) {
    Move_t best = none;
    return FullLeafSearch(e, -301, -300, 3, 0, e.side, false, none, &best, &t, -1, left);
  };
  {
    // A deep exact value: it answers the whole position's zero-window search at once; the
    // other moves fail low.
    Hashtable t(nullptr, 100003);
    t.PushHash(&skip, 1, 3000, 60, TABLE_STORE_STEPWISE, static_cast<int64_t>(e.hashKey),
               e.castling, e.epFile, e.side);
    EXPECT_EQ(search(t, nullptr), 3000);
    EXPECT_LT(search(t, &skip), -300);
  }
  {
    // A shallow entry: the whole position's search replaces it, the search without the
    // move leaves it.
    Hashtable t(nullptr, 100003);
    const Move_t* lefts[] = {&skip, nullptr};
    for (const Move_t* left : lefts) {
      t.PushHash(&skip, 2, 1234, 1, TABLE_STORE_STEPWISE, static_cast<int64_t>(e.hashKey),
                 e.castling, e.epFile, e.side);
      search(t, left);
      int16_t value = 0, depth = 0;
      char type = 0;
      probe(t, &value, &depth, &type);
      if (left) {
        EXPECT_EQ(value, 1234);
        EXPECT_EQ(depth, 1);
        EXPECT_EQ(type, 2);
      } else {
        EXPECT_NE(value, 1234);
        EXPECT_EQ(depth, 3);
      }
    }
  }
}

}  // namespace

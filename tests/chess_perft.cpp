// Perft counts of the generator + legality filter + make/unmake, on the published positions
// and on positions for the rules that are easy to get wrong (en passant exposing the king
// along the rank, castling out of and through check, promotions with capture, rights lost
// to a captured rook). Every count was checked with Stockfish's "go perft". Deeper counts
// run in bench_perft.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "chess/position.h"

namespace {

// One perft run: the text in what names the test and is printed when the count is wrong, and nodes
// is the exact count expected at that depth.
struct PerftCase {
  const char* what;
  const char* fen;  // nullptr: start position
  // Counted in single moves of either side: from the start position 20 first moves with 20 replies
  // each give the 400 of "start d2".
  int depth;
  uint64_t nodes;
};

// Labels must stay distinct even after the name generator below turns punctuation and spaces into
// underscores, because gtest rejects duplicate parameter names. Where a position appears at
// several depths, the shallowest failing one is the quickest to trace by hand.
const PerftCase kCases[] = {
    {"start d1", nullptr, 1, 20},
    {"start d2", nullptr, 2, 400},
    {"start d3", nullptr, 3, 8902},
    {"start d4", nullptr, 4, 197281},
    {"kiwipete d1", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 1,
     48},
    {"kiwipete d2", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2,
     2039},
    {"kiwipete d3", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3,
     97862},
    {"rook endgame d1", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 1, 14},
    {"rook endgame d2", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 2, 191},
    {"rook endgame d3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 3, 2812},
    {"rook endgame d4", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238},
    {"promotions d1", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 1, 6},
    {"promotions d2", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 2,
     264},
    {"promotions d3", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3,
     9467},
    {"promotions d4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4,
     422333},
    {"d7 pawn d1", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 1, 44},
    {"d7 pawn d2", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 2, 1486},
    {"d7 pawn d3", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"middlegame d1",
     "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 1, 46},
    {"middlegame d2",
     "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 2, 2079},
    {"middlegame d3",
     "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
    // En passant that would open the rank to the own king (white e5xd6 and black d4xc3).
    {"ep opens rank (white)", "8/8/8/K2pP2q/8/8/8/7k w - d6 0 1", 4, 18011},
    {"ep opens rank (black)", "8/8/3k4/8/1KPp3r/8/8/8 b - c3 0 1", 4, 11029},
    {"two ep captures", "r3k2r/8/8/8/3pPp2/8/8/R3K1RR b KQkq e3 0 1", 3, 20501},
    // Castling: all four, out of check (rook e4), through an attacked square (bishop g2).
    {"castling all", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 3, 13744},
    {"castling in check", "r3k2r/8/8/8/4r3/8/8/R3K2R w KQkq - 0 1", 4, 118391},
    {"castling through check", "r3k2r/8/8/8/8/8/6b1/R3K2R w KQkq - 0 1", 3, 16544},
    {"castling one side", "4k2r/8/8/8/8/8/8/4K2R b Kk - 0 1", 4, 40975},
    {"castling without a1 rook", "r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 0 1", 3, 14252},
    // Promotions with capture, also taking a rook that still has its castling right.
    {"promotion captures", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 3, 9483},
    {"promotion takes a8/a1 rook", "r3k2r/1P6/8/8/8/8/1p6/R3K2R w KQkq - 0 1", 3, 21222},
};

class Perft : public ::testing::TestWithParam<PerftCase> {};

// Shared by every engine in this file; each setup call is handed the same array.
GameHistory gHist[GAMEHIST_SIZE];

// Perft needs a position only, no engine.
std::unique_ptr<Position> PositionFrom(const char* fen) {
  std::unique_ptr<Position> e(new Position);
  if (fen)
    e->SetupBoard(fen, "", gHist);
  else
    e->SetupBoard("", gHist);
  return e;
}

TEST_P(Perft, CountsMatchAndPositionIsRestored) {
  const PerftCase& c = GetParam();
  auto e = PositionFrom(c.fen);
  const uint64_t key = e->hashKey, pawn = e->pawnKey;
  const uint32_t material = e->materialSignature;
  const char castling = e->castling, ep = e->epFile, side = e->side;
  int16_t board[192];
  memcpy(board, e->boardArray, sizeof board);

  EXPECT_EQ(e->Perft(c.depth), c.nodes) << c.what;

  EXPECT_EQ(memcmp(board, e->boardArray, sizeof board), 0);
  EXPECT_EQ(e->hashKey, key);
  EXPECT_EQ(e->pawnKey, pawn);
  EXPECT_EQ(e->materialSignature, material);
  EXPECT_EQ(e->castling, castling);
  EXPECT_EQ(e->epFile, ep);
  EXPECT_EQ(e->side, side);
  EXPECT_EQ(e->CheckConsistency(), 1);
}

INSTANTIATE_TEST_SUITE_P(Positions, Perft, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PerftCase>& param) {
                           // gtest allows only letters, digits and underscores in these names: "ep
                           // opens rank (white)" becomes "ep_opens_rank__white_".
                           std::string n = param.param.what;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(PerftDivide, PrintsOneLinePerRootMoveThenTheTotal) {
  // Kiwipete at depth 2: 48 root moves adding up to 2039.
  auto e = PositionFrom("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(e->PerftDivide(2, f), 2039u);
  rewind(f);
  char line[128];
  int moves = 0;
  uint64_t sum = 0;
  bool sawCastle = false, blank = false, total = false;
  while (fgets(line, sizeof line, f)) {
    if (strcmp(line, "\n") == 0) {
      if (!total) blank = true;
      continue;
    }
    if (strncmp(line, "Nodes searched: ", 16) == 0) {
      EXPECT_TRUE(blank);
      EXPECT_STREQ(line, "Nodes searched: 2039\n");
      total = true;
      continue;
    }
    char mv[8];
    unsigned long long n;
    ASSERT_EQ(sscanf(line, "%7[a-h1-8qrbn]: %llu", mv, &n), 2) << line;
    EXPECT_FALSE(blank);
    ++moves;
    sum += n;
    if (strcmp(mv, "e1g1") == 0) sawCastle = true;
  }
  fclose(f);
  EXPECT_EQ(moves, 48);
  EXPECT_EQ(sum, 2039u);
  EXPECT_TRUE(sawCastle);
  EXPECT_TRUE(total);
}

TEST(PerftDivide, PromotionsPrintWithLowerCaseLetters) {
  auto e = PositionFrom("8/1P6/8/8/8/8/8/k6K w - - 0 1");
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  e->PerftDivide(1, f);
  rewind(f);
  std::string all;
  char line[128];
  while (fgets(line, sizeof line, f)) all += line;
  fclose(f);
  for (const char* m : {"b7b8q: 1", "b7b8r: 1", "b7b8b: 1", "b7b8n: 1"})
    EXPECT_NE(all.find(m), std::string::npos) << m;
  EXPECT_NE(all.find("\nNodes searched: 7\n"), std::string::npos) << all;
}

}  // namespace

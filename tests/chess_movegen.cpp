// Move generation order and flags, castling conditions, the tactical ordering, the attack
// test, the legality filter, and the capacity guard of the move lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chess/movegen_staged.h"
#include "chess/quorchess.h"

namespace {

GameHistory gHist[GAMEHIST_SIZE];

std::unique_ptr<QUORchess> Fen(const char* fen) {
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, "", gHist);
  return e;
}

struct Lists {
  Move_t quiet[MAX_QUIET];
  Move_t tact[MAX_TACTICAL];
  int nq = 0, nt = 0;
};

std::string Text(const Move_t* l, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char buf[24];
    snprintf(buf, sizeof buf, "%s/%x ", QUORchess::Move2Str(&l[i]).text, l[i].flags);
    s += buf;
  }
  return s;
}

TEST(Generate, StartPositionOrderEveryCall) {
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, "", gHist);
  const std::string expected =
      "a2a3/80 a2a4/80 b2b3/80 b2b4/80 c2c3/80 c2c4/80 d2d3/80 d2d4/80 e2e3/80 e2e4/80 "
      "f2f3/80 f2f4/80 g2g3/80 g2g4/80 h2h3/80 h2h4/80 b1c3/0 b1a3/0 g1h3/0 g1f3/0 ";
  // Every call, the first ones included, gives the pawn moves.
  for (int call = 0; call < 3; ++call) {
    Lists l;
    e->GenerateMoves(l.quiet, l.tact, 1, &l.nq, &l.nt);
    EXPECT_EQ(Text(l.quiet, l.nq), expected) << "call " << call;
    EXPECT_EQ(l.nt, 0);
  }
}

TEST(Generate, OnlyPawnMovesPositionIsNotMate) {
  // White's king a1 has no square; only the pawn a2 can move.
  auto e = Fen("8/8/8/8/8/8/P1k5/K7 w - - 0 1");
  Lists l;
  e->GenerateMoves(l.quiet, l.tact, 1, &l.nq, &l.nt);
  e->ExtractLegalMoves(l.quiet, l.tact, 1, &l.nq, &l.nt);
  EXPECT_EQ(Text(l.quiet, l.nq), "a2a3/80 a2a4/80 ");
  EXPECT_EQ(l.nt, 0);
}

// One generation case: position, side, and the expected texts of both lists (or parts).
struct GenCase {
  const char* what;
  const char* fen;
  const char* quietHas;     // substring of the quiet list text ("" = no check)
  const char* tacticalHas;  // substring of the tactical list text
  const char* nowhere;      // move text that must appear in neither list ("" = none)
};

const GenCase kGenCases[] = {
    {"promotion push and capture", "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
     "b7b8q/85 b7b8n/82 b7b8r/84 b7b8b/83", "b7a8q/c5 b7a8n/c2 b7a8r/c4 b7a8b/c3", ""},
    {"black promotions", "4k3/8/8/8/8/8/1p6/R3K3 b - - 0 1", "b2b1q/85 b2b1n/82 b2b1r/84",
     "b2a1q/c5 b2a1n/c2 b2a1r/c4 b2a1b/c3", ""},
    {"ep from d5", "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "", "d5e6/c8", ""},
    {"ep from f5", "4k3/8/8/4pP2/8/8/8/4K3 w - e6 0 1", "", "f5e6/c8", ""},
    {"no ep from e5 itself", "4k3/8/8/4P3/8/8/8/4K3 w - e6 0 1", "", "", "e5e6/c8"},
    {"black ep", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "", "d4e3/c8", ""},
    {"castling both sides", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", "e1g1/20 e1c1/20", ""},
    {"no castling in check", "4k3/8/8/8/4r3/8/8/R3K2R w KQ - 0 1", "", "", "e1g1/20"},
    {"no castling onto attacked g1", "4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", "e1c1/20",
     "e1g1/20"},
    {"no king side over attacked f1", "4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", "e1c1/20",
     "e1g1/20"},
    {"no king side with g1 occupied", "4k3/8/8/8/8/8/8/R3K1NR w KQ - 0 1", "", "e1c1/20",
     "e1g1/20"},
    {"queen side with b1 attacked", "1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", "e1c1/20", ""},
    {"no queen side with b1 occupied", "4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "", "e1g1/20",
     "e1c1/20"},
    {"no queen side with d1 attacked", "3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "", "e1g1/20",
     "e1c1/20"},
    {"black castling", "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", "", "e8g8/20 e8c8/20", ""},
};

class Gen : public ::testing::TestWithParam<GenCase> {};

TEST_P(Gen, ListsHoldTheExpectedMoves) {
  const GenCase& c = GetParam();
  auto e = Fen(c.fen);
  Lists l;
  e->GenerateMoves(l.quiet, l.tact, e->side, &l.nq, &l.nt);
  const std::string q = Text(l.quiet, l.nq), t = Text(l.tact, l.nt);
  EXPECT_NE(q.find(c.quietHas), std::string::npos) << q;
  EXPECT_NE(t.find(c.tacticalHas), std::string::npos) << t;
  if (*c.nowhere) {
    EXPECT_EQ(q.find(c.nowhere), std::string::npos) << q;
    EXPECT_EQ(t.find(c.nowhere), std::string::npos) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Gen, ::testing::ValuesIn(kGenCases));

TEST(Generate, TacticalListOrderedByCapturedPiece) {
  // The knight on d5 takes a queen (c7), a pawn (f6) and a rook (b4), generated in that
  // order; castling (empty target) sinks to the end.
  auto e = Fen("4k3/2q5/5p2/3N4/1r6/8/8/4K2R w K - 0 1");
  Lists l;
  e->GenerateMoves(l.quiet, l.tact, 1, &l.nq, &l.nt);
  EXPECT_EQ(Text(l.tact, l.nt), "d5c7/40 d5b4/40 d5f6/40 e1g1/20 ");
}

TEST(Generate, KingCaptureComesFirst) {
  auto e = Fen("8/8/8/2k1q3/3P4/8/8/4K3 w - - 0 1");
  Lists l;
  e->GenerateMoves(l.quiet, l.tact, 1, &l.nq, &l.nt);
  EXPECT_EQ(Text(l.tact, l.nt), "d4c5/c0 d4e5/c0 ");
}

TEST(Attack, PawnsAndSlidersOnOpenLines) {
  // White rook a4 and pawn e4 against black; a black pawn on d4 blocks the rank.
  auto r = Fen("4k3/8/8/8/R2pP2K/8/8/8 w - - 0 1");
  EXPECT_EQ(r->FieldIsAttacked(0x33, 0), WPAWN);  // d5: pawn e4
  EXPECT_EQ(r->FieldIsAttacked(0x42, 0), WROOK);  // c4: rook a4
  EXPECT_EQ(r->FieldIsAttacked(0x44 + 1, 0), 0);  // f4: behind d4 and e4
  EXPECT_EQ(r->FieldIsAttacked(0x34, 0), 0);      // e5: a pawn does not attack ahead
  EXPECT_EQ(r->connected(0x42, 0x40, WROOK), 1);
  EXPECT_EQ(r->connected(0x44, 0x40, WROOK), 0);
  EXPECT_EQ(r->connected(0x42, 0x40, WBISHOP), 0);
  EXPECT_EQ(r->connected(0x21, 0x40, WKNIGHT), 1);
  EXPECT_EQ(r->connected(0x21, 0x40, WROOK), 0);
}

TEST(Attack, PawnBeforeKingWhenBothAttack) {
  // e5 attacked by the black pawn d6 and the black king f6.
  auto e = Fen("8/8/3p1k2/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(e->FieldIsAttacked(0x34, 1), BPAWN);
  // f5 attacked only by the king.
  EXPECT_EQ(e->FieldIsAttacked(0x35, 1), BKING);
}

TEST(Legal, PinnedPieceKeepsOnlyMovesOnTheLineAndOrderIsKept) {
  // Rook e2 pinned by the queen e8 against the king e1; the knight b1 is free.
  auto e = Fen("4q2k/8/8/8/8/8/4R3/1N2K3 w - - 0 1");
  Lists l;
  e->GenerateMoves(l.quiet, l.tact, 1, &l.nq, &l.nt);
  std::vector<std::string> before;
  for (int i = 0; i < l.nq; ++i) before.push_back(QUORchess::Move2Str(&l.quiet[i]).text);
  e->ExtractLegalMoves(l.quiet, l.tact, 1, &l.nq, &l.nt);
  std::vector<std::string> after;
  for (int i = 0; i < l.nq; ++i) after.push_back(QUORchess::Move2Str(&l.quiet[i]).text);
  for (const std::string& m : after) EXPECT_TRUE(m.substr(0, 2) != "e2" || m[2] == 'e') << m;
  EXPECT_EQ(Text(l.tact, l.nt), "e2e8/40 ");
  // The kept moves are the old ones in the old order.
  size_t j = 0;
  for (const std::string& m : before)
    if (j < after.size() && after[j] == m) ++j;
  EXPECT_EQ(j, after.size());
  EXPECT_NE(std::find(after.begin(), after.end(), "b1c3"), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), "e2d2"), after.end());
}

TEST(Legal, IsLegalMoveLooksAtFromAndToOnly) {
  Move_t a[2] = {{0x64, 0x44, 0x80}, {0x71, 0x52, 0}};
  Move_t b[1] = {{0x76, 0x55, 0}};
  int na = 2, nb = 1;
  QUORchess e;
  Move_t c1{0x71, 0x52, 0x40}, c2{0x76, 0x55, 0}, c3{0x76, 0x57, 0};
  EXPECT_EQ(e.IsLegalMove(a, &na, b, &nb, &c1), 1);
  EXPECT_EQ(e.IsLegalMove(a, &na, b, &nb, &c2), 1);
  EXPECT_EQ(e.IsLegalMove(a, &na, b, &nb, &c3), 0);
  na = 1;
  EXPECT_EQ(e.IsLegalMove(a, &na, b, &nb, &c1), 0);
}

TEST(Capacity, AppendsStopAtTheListCapacity) {
  // Lists that are already nearly full take what fits and nothing more; the fences behind
  // them stay intact. (No position the validating setup accepts comes near the capacity.)
  auto e = Fen("4k3/8/8/3p4/8/3R4/8/4K3 w - - 0 1");
  struct Guarded {
    Move_t quiet[MAX_QUIET];
    uint32_t fence1[16];
    Move_t tact[MAX_TACTICAL];
    uint32_t fence2[16];
  } g;
  for (auto& f : g.fence1) f = 0xDEADBEEF;
  for (auto& f : g.fence2) f = 0xDEADBEEF;
  int nq = MAX_QUIET - 2, nt = MAX_TACTICAL;
  e->RookMoves(g.quiet, g.tact, 0x53, 1, &nq, &nt);  // rook d3: 12 quiet, 1 capture
  EXPECT_EQ(nq, MAX_QUIET);
  EXPECT_EQ(nt, MAX_TACTICAL);
  nq = MAX_QUIET;
  nt = MAX_TACTICAL - 1;
  e->PawnMoves(g.quiet, g.tact, 0x53, 1, &nq, &nt);
  e->KingMoves(g.quiet, g.tact, 0x74, 1, &nq, &nt);
  e->KnightMoves(g.quiet, g.tact, 0x74, 1, &nq, &nt);
  e->BishopMoves(g.quiet, g.tact, 0x74, 1, &nq, &nt);
  EXPECT_EQ(nq, MAX_QUIET);
  EXPECT_LE(nt, MAX_TACTICAL);
  for (auto f : g.fence1) EXPECT_EQ(f, 0xDEADBEEFu);
  for (auto f : g.fence2) EXPECT_EQ(f, 0xDEADBEEFu);
}

}  // namespace

namespace {

// The legality filter by its plain definition: make each move, test the king, take it back.
void ReferenceFilter(QUORchess* e, Move_t* list, int* n, char sd) {
  int kept = 0;
  for (int i = 0; i < *n; ++i) {
    const char c = e->castling, ep = e->epFile;
    int16_t cap;
    e->DoMove(&list[i], &cap, &e->castling, &e->epFile, sd, 0);
    const bool ok = !e->FieldIsAttacked(e->pieceList[sd ? 6 : 12][0], sd);
    e->UndoMove(&list[i], cap, &e->epFile, ep, &e->castling, c, sd, 0);
    if (ok) list[kept++] = list[i];
  }
  *n = kept;
}

// The filter's shortcuts keep exactly the moves, the order and the piece-list order of
// making and taking back every move, over positions of many random games.
TEST(Legal, FilterEqualsMakeTestUnmakeIncludingListOrder) {
  std::mt19937 rng(777);
  const char* starts[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/8/8/K2pP2q/8/8/8/7k w - d6 0 1",
  };
  int positions = 0;
  for (int game = 0; game < 16; ++game) {
    auto e = Fen(starts[game % 4]);
    for (int ply = 0; ply < 80; ++ply) {
      Lists a, b;
      e->GenerateMoves(a.quiet, a.tact, e->side, &a.nq, &a.nt);
      b = a;
      std::unique_ptr<QUORchess> ref(new QUORchess(*e));
      ref->board = ref->boardArray + 33;
      e->ExtractLegalMoves(a.quiet, a.tact, e->side, &a.nq, &a.nt);
      ReferenceFilter(ref.get(), b.tact, &b.nt, ref->side);
      ReferenceFilter(ref.get(), b.quiet, &b.nq, ref->side);
      ASSERT_EQ(Text(a.tact, a.nt), Text(b.tact, b.nt));
      ASSERT_EQ(Text(a.quiet, a.nq), Text(b.quiet, b.nq));
      for (int t = 1; t <= 12; ++t)
        for (int i = 0; i < e->pieceCount[t]; ++i)
          ASSERT_EQ(e->pieceList[t][i], ref->pieceList[t][i]) << "type " << t;
      ++positions;
      if (a.nq + a.nt == 0) break;
      Move_t m = rng() % 2 && a.nt ? a.tact[rng() % a.nt]
                                   : (a.nq ? a.quiet[rng() % a.nq] : a.tact[rng() % a.nt]);
      int16_t cap;
      e->DoMove(&m, &cap, &e->castling, &e->epFile, e->side, 0);
      e->side = static_cast<char>(1 - e->side);
    }
  }
  EXPECT_GT(positions, 500);
}

}  // namespace

namespace {

std::vector<std::string> Sorted(const Move_t* l, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    char buf[24];
    snprintf(buf, sizeof buf, "%s/%x", QUORchess::Move2Str(&l[i]).text, l[i].flags);
    v.push_back(buf);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The legal moves from the check-and-pin map are exactly the generated moves the filter
// keeps (same flags), and their count agrees, over positions of random games full of
// pins, checks, double checks, en passant and castling.
TEST(Legal, MapMovesEqualTheFilteredGeneration) {
  std::mt19937 rng(4242);
  const char* starts[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/8/8/K2pP2q/8/8/8/7k w - d6 0 1",
      "8/8/3k4/8/1KPp3r/8/8/8 b - c3 0 1",
      "r3k2r/8/8/8/4r3/8/8/R3K2R w KQkq - 0 1",
      "4k3/8/8/8/1b6/8/3N4/r3K2R w K - 0 1",            // knight d2 pinned, rook a1 checks
      "4k3/8/8/1b6/8/8/4r3/R3K2R w KQ - 0 1",           // rook e2 checks next to the king
      "rnb1kbnr/pppp1ppp/8/4p3/5PPq/8/PPPPP2P/RNBQKBNR w KQkq - 1 3",  // mate
  };
  int positions = 0, inCheck = 0;
  for (int game = 0; game < 27; ++game) {
    auto e = Fen(starts[game % 9]);
    for (int ply = 0; ply < 80; ++ply) {
      Lists a;
      e->GenerateMoves(a.quiet, a.tact, e->side, &a.nq, &a.nt);
      e->ExtractLegalMoves(a.quiet, a.tact, e->side, &a.nq, &a.nt);
      std::vector<Move_t> all(a.tact, a.tact + a.nt);
      all.insert(all.end(), a.quiet, a.quiet + a.nq);
      Move_t legal[MAX_MOVES];
      const uint64_t key = e->hashKey;
      const int n = e->LegalMoves(legal);
      ASSERT_EQ(Sorted(legal, n), Sorted(all.data(), static_cast<int>(all.size())))
          << starts[game % 9] << " ply " << ply;
      ASSERT_EQ(e->CountLegalMoves(), n);
      ASSERT_EQ(e->hashKey, key);
      ASSERT_EQ(e->CheckConsistency(), 1);
      ++positions;
      inCheck += e->FieldIsAttacked(e->pieceList[e->side ? 6 : 12][0], e->side) != 0;
      if (all.empty()) break;
      Move_t m = all[rng() % all.size()];
      int16_t cap;
      e->DoMove(&m, &cap, &e->castling, &e->epFile, e->side, 0);
      e->side = static_cast<char>(1 - e->side);
    }
  }
  EXPECT_GT(positions, 800);
  EXPECT_GT(inCheck, 40);
}

}  // namespace

namespace {

// Generation in stages gives exactly the full generator's lists, entry for entry (order and
// flags): the tactical list, and the quiet list from a copy of the side's piece lists, also
// after searching on has reordered the position's own lists. Positions of random games with
// captures, promotions, en passant, castling, and a crowded board past the list bound.
TEST(Staged, ListsEqualTheFullGeneration) {
  std::mt19937 rng(9001);
  const char* starts[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/8/8/K2pP2q/8/8/8/7k w - d6 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "1k6/1PPPPPPP/8/8/8/8/pppppp2/5K2 w - - 0 1",
      "QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/k6K w - - 0 1",
  };
  int positions = 0, reordered = 0;
  for (int game = 0; game < 24; ++game) {
    auto e = Fen(starts[game % 6]);
    for (int ply = 0; ply < 60; ++ply) {
      const char sd = e->side;
      Lists full;
      e->GenerateMoves(full.quiet, full.tact, sd, &full.nq, &full.nt);
      SidePieces pieces;
      TakeSidePieces(*e, sd, &pieces);
      Move_t tact[MAX_TACTICAL];
      int nt = -1;
      GenerateTacticalMoves(*e, tact, sd, &nt);
      ASSERT_EQ(Text(tact, nt), Text(full.tact, full.nt)) << starts[game % 6] << " ply " << ply;

      // Make a move and let the opponent take each own piece it can, taking everything
      // back: the own rows may now be in another order.
      const uint8_t before = e->pieceList[sd ? 1 : 7][0];
      std::vector<Move_t> mine(full.quiet, full.quiet + full.nq);
      mine.insert(mine.end(), full.tact, full.tact + full.nt);
      if (!mine.empty()) {
        Move_t m = mine[rng() % mine.size()];
        const char c = e->castling, ep = e->epFile;
        int16_t cap;
        e->MakeMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
        Lists reply;
        e->GenerateMoves(reply.quiet, reply.tact, static_cast<char>(1 - sd), &reply.nq,
                         &reply.nt);
        for (int i = 0; i < reply.nt; ++i) {
          if ((e->board[reply.tact[i].to] & KINGS) != 0) continue;
          const char c2 = e->castling, ep2 = e->epFile;
          int16_t cap2;
          e->MakeMove(&reply.tact[i], &cap2, &e->castling, &e->epFile,
                      static_cast<char>(1 - sd), 0);
          e->UnmakeMove(&reply.tact[i], cap2, &e->epFile, ep2, &e->castling, c2,
                        static_cast<char>(1 - sd), 0);
        }
        e->UnmakeMove(&m, cap, &e->epFile, ep, &e->castling, c, sd, 0);
      }
      reordered += e->pieceList[sd ? 1 : 7][0] != before;
      Move_t quiet[MAX_QUIET];
      int nq = -1;
      GenerateQuietMoves(*e, pieces, quiet, sd, &nq);
      ASSERT_EQ(Text(quiet, nq), Text(full.quiet, full.nq)) << starts[game % 6] << " ply " << ply;
      ++positions;

      if (mine.empty()) break;
      Move_t m = mine[rng() % mine.size()];
      if ((e->board[m.to] & KINGS) != 0) break;
      int16_t cap;
      e->DoMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
      e->side = static_cast<char>(1 - sd);
    }
  }
  EXPECT_GT(positions, 500);
  EXPECT_GT(reordered, 20);
}

}  // namespace

namespace {

// With the mover not in check, a move of any piece but the king (and no en-passant capture)
// leaves its king attacked exactly when a line through the square it left now reaches the
// king: DiscoveredOnto agrees with the full attack test after every such move of random
// games full of pins.
TEST(Attack, DiscoveredLineEqualsTheFullTestAfterAMove) {
  std::mt19937 rng(31337);
  const char* starts[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "4k3/8/8/1b6/8/3N4/4r3/R3K2R w KQ - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
  };
  int tested = 0, opened = 0;
  for (int game = 0; game < 16; ++game) {
    auto e = Fen(starts[game % 4]);
    for (int ply = 0; ply < 60; ++ply) {
      const char sd = e->side, other = static_cast<char>(1 - sd);
      Lists a;
      e->GenerateMoves(a.quiet, a.tact, sd, &a.nq, &a.nt);
      std::vector<Move_t> all(a.tact, a.tact + a.nt);
      all.insert(all.end(), a.quiet, a.quiet + a.nq);
      const int king = e->pieceList[sd ? 6 : 12][0];
      if (!e->FieldIsAttacked(static_cast<unsigned char>(king), sd)) {
        for (Move_t m : all) {
          if (m.from == king || (m.flags & MV_EP) || (e->board[m.to] & KINGS)) continue;
          const char c = e->castling, ep = e->epFile;
          int16_t cap;
          e->MakeMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
          const bool attacked = e->FieldIsAttacked(static_cast<unsigned char>(king), sd) != 0;
          ASSERT_EQ(e->DiscoveredOnto(king, m.from, other), attacked)
              << starts[game % 4] << " ply " << ply << " " << QUORchess::Move2Str(&m).text;
          e->UnmakeMove(&m, cap, &e->epFile, ep, &e->castling, c, sd, 0);
          ++tested;
          opened += attacked;
        }
      }
      Lists legal = a;
      e->ExtractLegalMoves(legal.quiet, legal.tact, sd, &legal.nq, &legal.nt);
      if (legal.nq + legal.nt == 0) break;
      Move_t m = legal.nt && rng() % 2 ? legal.tact[rng() % legal.nt]
                                       : (legal.nq ? legal.quiet[rng() % legal.nq]
                                                   : legal.tact[rng() % legal.nt]);
      int16_t cap;
      e->DoMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
      e->side = other;
    }
  }
  EXPECT_GT(tested, 2000);
  EXPECT_GT(opened, 20);
}

}  // namespace

namespace {

// After a move that is neither castling nor en passant, by a side that could not take the
// opponent's king before it, MoveChecks says whether it can now: the same answer as the full
// attack test, over every such move of random games (checks by every kind of piece,
// promotions, discovered checks, kings side by side).
TEST(Attack, MoveChecksEqualsTheFullTestAfterAMove) {
  std::mt19937 rng(2718);
  const char* starts[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "1k6/1PPPPPPP/8/8/8/8/pppppp2/5K2 w - - 0 1",
      "8/8/3k4/8/3K4/8/8/8 w - - 0 1",
  };
  int tested = 0, checks = 0;
  for (int game = 0; game < 20; ++game) {
    auto e = Fen(starts[game % 5]);
    for (int ply = 0; ply < 60; ++ply) {
      const char sd = e->side, other = static_cast<char>(1 - sd);
      Lists a;
      e->GenerateMoves(a.quiet, a.tact, sd, &a.nq, &a.nt);
      std::vector<Move_t> all(a.tact, a.tact + a.nt);
      all.insert(all.end(), a.quiet, a.quiet + a.nq);
      const int theirs = e->pieceList[sd ? 12 : 6][0];
      if (!e->FieldIsAttacked(static_cast<unsigned char>(theirs), other)) {
        for (Move_t m : all) {
          if (m.flags & (MV_EP | MV_CASTLE)) continue;
          const char c = e->castling, ep = e->epFile;
          int16_t cap;
          e->MakeMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
          const bool attacked =
              e->FieldIsAttacked(static_cast<unsigned char>(theirs), other) != 0;
          ASSERT_EQ(e->MoveChecks(theirs, m.from, m.to, sd), attacked)
              << starts[game % 5] << " ply " << ply << " " << QUORchess::Move2Str(&m).text;
          e->UnmakeMove(&m, cap, &e->epFile, ep, &e->castling, c, sd, 0);
          ++tested;
          checks += attacked;
        }
      }
      Lists legal = a;
      e->ExtractLegalMoves(legal.quiet, legal.tact, sd, &legal.nq, &legal.nt);
      if (legal.nq + legal.nt == 0) break;
      Move_t m = legal.nt && rng() % 2 ? legal.tact[rng() % legal.nt]
                                       : (legal.nq ? legal.quiet[rng() % legal.nq]
                                                   : legal.tact[rng() % legal.nt]);
      int16_t cap;
      e->DoMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
      e->side = other;
    }
  }
  EXPECT_GT(tested, 2000);
  EXPECT_GT(checks, 100);
}

}  // namespace

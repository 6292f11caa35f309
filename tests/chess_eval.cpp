// The full evaluation: the piece-square sums that make and unmake keep against a
// from-scratch computation over random games (captures, promotions, castling, en passant,
// null moves, refused moves) and in the position check, colour symmetry over a table of
// positions, orientation facts that a flipped table or a sign fault would break, drawn
// endings, the value bound, the lazy answer's side of the window, and the caches against
// a fresh computation; the trace of the weights against the evaluation itself.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chess/eval.h"
#include "chess/eval_trace.h"
#include "chess/eval_weights_table.h"
#include "chess/quorchess.h"
#include "chess/search_mode.h"
#include "tests/support/test_engine.h"

namespace {

GameHistory gHist[GAMEHIST_SIZE];

std::unique_ptr<QUORchess> Fen(const std::string& fen, const char* moves = "") {
  std::unique_ptr<QUORchess> e(new TestEngine);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, fen.c_str(), moves, gHist);
  return e;
}

// Evaluation of a FEN for its side to move.
int EvalFen(const std::string& fen) {
  auto e = Fen(fen);
  return e->Eval(0, 0, e->side);
}

// The same position with the board flipped top to bottom, colours swapped and the other
// side to move.
std::string Mirror(const std::string& fen) {
  std::vector<std::string> f;
  size_t p = 0;
  while (p < fen.size()) {
    size_t q = fen.find(' ', p);
    if (q == std::string::npos) q = fen.size();
    f.push_back(fen.substr(p, q - p));
    p = q + 1;
  }
  std::vector<std::string> ranks;
  p = 0;
  for (;;) {
    const size_t q = f[0].find('/', p);
    ranks.push_back(f[0].substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  std::string placement;
  for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
    if (!placement.empty()) placement += '/';
    for (char c : *it)
      placement += isupper(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(c))
                                                          : static_cast<char>(toupper(c));
  }
  std::string rights;
  for (char c : f[2])
    rights += c == '-' ? c
                       : (isupper(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(c))
                                                                 : static_cast<char>(toupper(c)));
  std::string ep = f[3];
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  return placement + (f[1] == "w" ? " b " : " w ") + rights + " " + ep + " 0 1";
}

void ExpectSumsFromScratch(const QUORchess& e, const char* when) {
  int32_t mg, eg, phase;
  e.ComputeEvalSums(&mg, &eg, &phase);
  EXPECT_EQ(e.psqMg, mg) << when;
  EXPECT_EQ(e.psqEg, eg) << when;
  EXPECT_EQ(e.gamePhase, phase) << when;
}

TEST(EvalSums, StayEqualToAFreshComputationThroughRandomGames) {
  const char* starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",  // promotions
      "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",  // en passant
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",  // promotions with capture
  };
  std::mt19937 rng(20261222);
  for (const char* fen : starts) {
    SCOPED_TRACE(fen);
    for (int game = 0; game < 8; ++game) {
      auto e = Fen(fen);
      ExpectSumsFromScratch(*e, "after setup");
      struct Made {
        Move_t move;
        int16_t captured;
        char castling, ep;
      };
      std::vector<Made> made;
      char sd = e->side;
      for (int ply = 0; ply < 80; ++ply) {
        Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
        int nq = 0, nt = 0;
        e->GenerateMoves(quiet, tact, sd, &nq, &nt);
        e->ExtractLegalMoves(quiet, tact, sd, &nq, &nt);
        if (nq + nt == 0) break;
        // Captures and promotions are drawn more often than their share.
        const bool takeTactical = nt > 0 && (nq == 0 || rng() % 2 == 0);
        Move_t m = takeTactical ? tact[rng() % nt] : quiet[rng() % nq];
        if (rng() % 10 == 0) m = Move_t{NULL_MOVE, 0, 0};
        Made r{m, 0, e->castling, e->epFile};
        e->DoMove(&r.move, &r.captured, &e->castling, &e->epFile, sd, 1);
        ExpectSumsFromScratch(*e, "after a move");
        if (rng() % 4 == 0) {  // take it back at once and make it again
          e->UndoMove(&r.move, r.captured, &e->epFile, r.ep, &e->castling, r.castling, sd, 1);
          ExpectSumsFromScratch(*e, "after an undo");
          e->DoMove(&r.move, &r.captured, &e->castling, &e->epFile, sd, 1);
        }
        made.push_back(r);
        sd = static_cast<char>(1 - sd);
      }
      while (!made.empty()) {
        Made& r = made.back();
        sd = static_cast<char>(1 - sd);
        e->UndoMove(&r.move, r.captured, &e->epFile, r.ep, &e->castling, r.castling, sd, 1);
        ExpectSumsFromScratch(*e, "while unwinding");
        made.pop_back();
      }
      auto fresh = Fen(fen);
      EXPECT_EQ(e->psqMg, fresh->psqMg);
      EXPECT_EQ(e->psqEg, fresh->psqEg);
      EXPECT_EQ(e->gamePhase, fresh->gamePhase);
    }
  }
}

TEST(EvalSums, RefusedMoveAndMovesFromTheTextSetupsKeepThemRight) {
  // A move from an empty square is refused and changes nothing.
  auto e = Fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const int32_t mg = e->psqMg, eg = e->psqEg;
  Move_t bad{0x44, 0x34, 0};
  int16_t captured = 0;
  testing::internal::CaptureStderr();
  e->DoMove(&bad, &captured, &e->castling, &e->epFile, 1, 1);
  e->UndoMove(&bad, captured, &e->epFile, 0, &e->castling, 15, 1, 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(e->psqMg, mg);
  EXPECT_EQ(e->psqEg, eg);
  // The move text of both text forms is replayed through make: the sums follow it.
  auto a = Fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
               "e2e4 d7d5 e4d5 g8f6 f1b5 c7c6 d5c6 d8d2 b1d2 e8d8 c6b7 c8d7 b7a8q");
  ExpectSumsFromScratch(*a, "FEN and moves");
  std::unique_ptr<QUORchess> b(new TestEngine);
  b->SetupBoard(nullptr, nullptr, nullptr, nullptr, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1",
                gHist);
  ExpectSumsFromScratch(*b, "start position and moves");
}

TEST(EvalSums, PositionCheckSeesStaleSums) {
  // The debug check after make and unmake also covers the sums, so a make that forgets
  // them is caught wherever positions are checked.
  const struct {
    const char* what;
    int32_t QUORchess::*member;
  } cases[] = {{"middlegame sum", &QUORchess::psqMg},
               {"endgame sum", &QUORchess::psqEg},
               {"phase", &QUORchess::gamePhase}};
  for (const auto& c : cases) {
    auto e = Fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    ASSERT_EQ(e->CheckConsistency(0), 1);
    (*e).*c.member += 1;
    EXPECT_EQ(e->CheckConsistency(0), 0) << c.what;
  }
}

TEST(Evaluation, MirroredPositionScoresTheSameForTheSideToMove) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
      "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
      "2r3k1/pp3ppp/2n1b3/q2pP3/3P4/P1rB1N2/2Q2PPP/1R3RK1 w - - 0 19",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - - 0 40",
      "8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1",
      "8/8/8/4k3/8/3K4/4P3/8 b - - 0 1",
      "6k1/8/8/8/8/8/8/R5K1 w - - 0 1",             // rook against the bare king
      "4k3/3b4/8/2p5/2P5/8/4B3/4K3 w - - 0 1",       // bishops of opposite colours
      "1k6/1P6/8/8/8/8/6p1/6K1 w - - 0 1",
      "r1bq1b1r/ppp4p/2n3pn/3kp3/4N3/5Q2/PPPP1PPP/R1B1KB1R w KQ - 0 1",
      "4k3/2p5/8/4n3/2N5/1P6/8/R3K3 w - - 0 1",      // hanging men, safe checks
      "4k3/8/8/8/1p6/8/PP6/4K3 b - - 0 1",           // a candidate passer
      "3r2k1/5pp1/8/8/8/8/5PPP/4R1K1 w - - 0 1",     // a rook ending on one wing
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    const std::string mirrored = Mirror(fen);
    EXPECT_EQ(EvalFen(fen), EvalFen(mirrored)) << mirrored;
    auto e = Fen(fen), m = Fen(mirrored);
    EXPECT_EQ(e->psqMg, -m->psqMg);
    EXPECT_EQ(e->psqEg, -m->psqEg);
  }
}

TEST(Evaluation, OrientationFactsForWhiteToMove) {
  // Each row: a position better for White than the second one, White to move.
  const struct {
    const char* what;
    const char* better;
    const char* worse;
  } facts[] = {
      {"knight in the centre, not in the corner", "4k3/pppp4/8/8/4N3/8/PPPP4/4K3 w - - 0 1",
       "4k3/pppp4/8/8/8/8/PPPP4/N3K3 w - - 0 1"},
      {"passed pawn on the sixth, not on the third", "4k3/8/P7/8/8/8/8/4K3 w - - 0 1",
       "4k3/8/8/8/8/P7/8/4K3 w - - 0 1"},
      {"black passed pawn on its third, not its sixth", "4k3/8/p7/8/8/8/8/4K3 w - - 0 1",
       "4k3/8/8/8/8/p7/8/4K3 w - - 0 1"},
      {"pawns side by side, not doubled", "4k3/pppp4/8/8/8/8/PP6/4K3 w - - 0 1",
       "4k3/pppp4/8/8/8/P7/P7/4K3 w - - 0 1"},
      {"rook on the open file, not behind its pawn",
       "3k4/ppp3pp/8/8/8/8/PPP3PP/4RK2 w - - 0 1", "3k4/ppp3pp/8/8/8/8/PPP3PP/R4K2 w - - 0 1"},
      {"castled king behind its pawns, not in the open centre",
       "r4rk1/ppp2ppp/8/8/8/8/PPP2PPP/R4RK1 w - - 0 1",
       "r4rk1/ppp2ppp/8/8/8/8/PPP2PPP/R2K1R2 w - - 0 1"},
      {"bishop pair, not bishop and knight", "4k3/pppp1n2/8/8/8/8/PPPP4/2B1KB2 w - - 0 1",
       "4k3/pppp1n2/8/8/8/8/PPPP4/1N2KB2 w - - 0 1"},
      {"an extra pawn counts less with bishops of opposite colours",
       "4k3/8/4b3/1p6/1P6/8/P3B3/4K3 w - - 0 1", "4k3/8/3b4/1p6/1P6/8/P3B3/4K3 w - - 0 1"},
      {"a pawn the bare king cannot catch", "7k/8/8/8/P7/8/8/7K w - - 0 1",
       "k7/8/8/8/P7/8/8/7K w - - 0 1"},
  };
  for (const auto& f : facts) {
    SCOPED_TRACE(f.what);
    EXPECT_GT(EvalFen(f.better), EvalFen(f.worse));
  }
  // Only a bare king is outrun: with a black rook on the board the far king costs Black
  // what the king's squares and the passer's distances say, without it the outrun pawn's
  // bonus comes on top.
  const int farWithRook = EvalFen("7k/8/8/8/P7/8/8/r6K w - - 0 1");
  const int nearWithRook = EvalFen("k7/8/8/8/P7/8/8/r6K w - - 0 1");
  const int farBare = EvalFen("7k/8/8/8/P7/8/8/7K w - - 0 1");
  const int nearBare = EvalFen("k7/8/8/8/P7/8/8/7K w - - 0 1");
  EXPECT_LT(farWithRook - nearWithRook + kEvalWeights[kWUnstoppable].eg / 2, farBare - nearBare);
  // The same with a white rook: only the white pawn's race counts.
  EXPECT_GT(EvalFen("7k/8/8/8/P7/8/8/R6K w - - 0 1") - EvalFen("k7/8/8/8/P7/8/8/R6K w - - 0 1"),
            -150);
  // The side to move gets the better of two equal positions.
  EXPECT_GT(EvalFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
  EXPECT_GT(EvalFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 0);
}

TEST(Evaluation, EndingsWithoutMatingMaterialAreDraws) {
  const char* draws[] = {
      "8/8/4k3/8/8/3NK3/8/8 w - - 0 1",  // knight
      "8/8/4k3/8/8/3BK3/8/8 b - - 0 1",  // bishop
      "8/8/4k3/8/8/8/8/4K3 w - - 0 1",   // kings alone
      "8/8/4k3/8/8/2N1K1N1/8/8 w - - 0 1",  // two knights
      "8/8/4k3/3n4/8/4K3/8/8 w - - 0 1",   // a black knight
  };
  for (const char* fen : draws) {
    SCOPED_TRACE(fen);
    EXPECT_EQ(EvalFen(fen), 0);
    EXPECT_EQ(EvalFen(Mirror(fen)), 0);
  }
  // A rook does mate; with a pawn the knight keeps its value.
  EXPECT_GT(EvalFen("8/8/4k3/8/8/3RK3/8/8 w - - 0 1"), 300);
  EXPECT_GT(EvalFen("8/8/4k3/8/8/3NK3/3P4/8 w - - 0 1"), 200);
}

TEST(Evaluation, StaysInsideItsBoundFarFromMateValues) {
  const char* fen = "QQQQQQQQ/QQQQ4/8/8/8/8/8/k6K w - - 0 1";
  EXPECT_EQ(EvalFen(fen), EVAL_LIMIT);
  EXPECT_EQ(EvalFen("QQQQQQQQ/QQQQ4/8/8/8/8/8/k6K b - - 0 1"), -EVAL_LIMIT);
  EXPECT_EQ(EvalFen(Mirror(fen)), EVAL_LIMIT);
  EXPECT_LT(EVAL_LIMIT, MATE_VALUE - 200);
}

TEST(Evaluation, WindowsFarFromTheValueKeepItsSide) {
  // With a window the evaluation may answer with a cheaper estimate when the position lies
  // far outside it, but never on the wrong side of the window; inside it answers exactly.
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
      "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
      "8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    auto e = Fen(fen);
    const int v = e->Eval(0, 0, e->side);  // no window: the whole evaluation
    EXPECT_EQ(e->Eval(static_cast<int16_t>(v - 10), static_cast<int16_t>(v + 10), e->side), v);
    EXPECT_LE(e->Eval(static_cast<int16_t>(v + 600), static_cast<int16_t>(v + 601), e->side),
              v + 600);
    EXPECT_GE(e->Eval(static_cast<int16_t>(v - 601), static_cast<int16_t>(v - 600), e->side),
              v - 600);
  }
}

TEST(Evaluation, AnswerDependsOnPositionAndWindowAloneNotOnEarlierCalls) {
  // The cache must never hand a call what an earlier call with another window computed:
  // the stepwise and the recursive search meet a position in different orders. Each
  // window's answer with the cache, in either order of calls, equals the uncached one.
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      "8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    auto e = Fen(fen);
    e->ctx->eval.evalCachesEnabled = false;
    const int v = e->Eval(0, 0, e->side);
    const struct {
      int16_t alpha, beta;
    } windows[] = {
        {0, 0},                                                          // no window
        {static_cast<int16_t>(v - 10), static_cast<int16_t>(v + 10)},    // around the value
        {static_cast<int16_t>(v + 600), static_cast<int16_t>(v + 601)},  // far above
        {static_cast<int16_t>(v - 601), static_cast<int16_t>(v - 600)},  // far below
    };
    int fresh[4];
    for (int i = 0; i < 4; ++i) fresh[i] = e->Eval(windows[i].alpha, windows[i].beta, e->side);
    e->ctx->eval.evalCachesEnabled = true;
    for (int round = 0; round < 2; ++round) {
      for (int k = 0; k < 4; ++k) {
        const int i = round == 0 ? 3 - k : k;  // far windows first, then the whole value first
        EXPECT_EQ(e->Eval(windows[i].alpha, windows[i].beta, e->side), fresh[i])
            << "window " << i << " round " << round;
      }
    }
  }
}

TEST(Evaluation, BoardWithoutKingsGetsItsMaterialOnly) {
  // A job that has no position yet holds an empty board; its lists have no king squares.
  EXPECT_EQ(EvalFen("8/8/8/8/8/8/8/8 w - - 0 1"), 0);
  EXPECT_GT(EvalFen("8/8/8/8/8/8/8/R7 w - - 0 1"), 400);
  EXPECT_LT(EvalFen("8/8/8/8/8/8/8/R7 b - - 0 1"), -400);
}

TEST(Evaluation, CachesGiveTheFreshValue) {
  // Walk random games; at every node the cached and the uncached value agree, for both
  // sides to move.
  std::mt19937 rng(7);
  for (int game = 0; game < 6; ++game) {
    auto e = Fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    char sd = e->side;
    for (int ply = 0; ply < 60; ++ply) {
      for (char toMove : {sd, static_cast<char>(1 - sd)}) {
        e->ctx->eval.evalCachesEnabled = true;
        const int first = e->Eval(0, 0, toMove);
        const int again = e->Eval(0, 0, toMove);
        e->ctx->eval.evalCachesEnabled = false;
        const int fresh = e->Eval(0, 0, toMove);
        e->ctx->eval.evalCachesEnabled = true;
        ASSERT_EQ(first, fresh) << "game " << game << " ply " << ply;
        ASSERT_EQ(again, fresh) << "game " << game << " ply " << ply;
      }
      Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
      int nq = 0, nt = 0;
      e->GenerateMoves(quiet, tact, sd, &nq, &nt);
      e->ExtractLegalMoves(quiet, tact, sd, &nq, &nt);
      if (nq + nt == 0) break;
      Move_t m = (nt > 0 && (nq == 0 || rng() % 2)) ? tact[rng() % nt] : quiet[rng() % nq];
      int16_t captured;
      e->DoMove(&m, &captured, &e->castling, &e->epFile, sd, 1);
      sd = static_cast<char>(1 - sd);
    }
  }
}

// The trace against the evaluation: the value TraceEval returns, and the value the trace
// gives with the engine's weights, are the evaluation's, for either side to move.
void ExpectTraceReproduces(QUORchess& e, const char* where) {
  for (int toMove : {0, 1}) {
    e.ctx->eval.evalCachesEnabled = false;
    const int v = e.Eval(0, 0, static_cast<char>(toMove));
    e.ctx->eval.evalCachesEnabled = true;
    const int white = toMove ? v : -v;
    EvalTrace t;
    ASSERT_EQ(TraceEval(e, toMove, &t), white) << where << " side " << toMove;
    ASSERT_EQ(EvalFromTrace(t, kEvalWeights), white) << where << " side " << toMove;
  }
}

TEST(EvalTrace, WeightsTimesCountsGiveTheEvaluation) {
  // Positions chosen so that every kind of term counts somewhere: passers with the kings
  // near and far and a bare king outrun, mop-up, opposite bishops and drawn material,
  // attacks on castled kings, rooks on the seventh, open files, doubled, isolated and
  // backward pawns, promoted pieces.
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
      "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
      "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 13",
      "6k1/1R3ppp/8/8/8/8/5PPP/6K1 b - - 0 1",
      "r5k1/pp3ppp/8/8/8/8/1r3PPP/R5K1 w - - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "7k/8/8/8/P7/8/8/7K w - - 0 1",
      "7k/8/8/8/P7/8/8/7K b - - 0 1",
      "8/1k6/8/8/8/8/6p1/K7 w - - 0 1",
      "4k3/3b4/8/2p5/2P5/8/4B3/4K3 w - - 0 1",
      "6k1/8/8/8/8/8/8/R5K1 w - - 0 1",
      "8/8/8/8/8/2k5/8/K1q5 w - - 0 1",
      "8/8/4k3/8/8/3NK3/8/8 w - - 0 1",
      "4k3/pp1p1p2/1p4p1/3P4/8/8/PP3PPP/4K3 w - - 0 1",
      "2kr3r/ppp2ppp/8/3q4/3Q4/8/PPP2PPP/2KR3R w - - 0 1",
      "QQQQQQQQ/QQQQ4/8/8/8/8/8/k6K w - - 0 1",
      "rnb1kbnr/pppp1ppp/8/4p3/5PPq/8/PPPPP2P/RNBQKBNR w KQkq - 1 3",
      "4k3/2p5/8/4n3/2N5/1P6/8/R3K3 w - - 0 1",
      "4k3/8/8/8/1p6/8/PP6/4K3 w - - 0 1",
      "3rb1k1/5ppp/8/8/8/8/5PPP/3RB1K1 w - - 0 1",
  };
  for (const char* fen : fens) {
    auto e = Fen(fen);
    ExpectTraceReproduces(*e, fen);
  }
  // And along random games, where the terms meet in every mixture.
  std::mt19937 rng(11);
  for (int game = 0; game < 8; ++game) {
    auto e = Fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    char sd = e->side;
    for (int ply = 0; ply < 120; ++ply) {
      const std::string where = "game " + std::to_string(game) + " ply " + std::to_string(ply);
      ExpectTraceReproduces(*e, where.c_str());
      Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
      int nq = 0, nt = 0;
      e->GenerateMoves(quiet, tact, sd, &nq, &nt);
      e->ExtractLegalMoves(quiet, tact, sd, &nq, &nt);
      if (nq + nt == 0) break;
      Move_t m = (nt > 0 && (nq == 0 || rng() % 3 == 0)) ? tact[rng() % nt] : quiet[rng() % nq];
      int16_t captured;
      e->DoMove(&m, &captured, &e->castling, &e->epFile, sd, 1);
      sd = static_cast<char>(1 - sd);
    }
  }
}

TEST(EvalTrace, CountsLandOnTheirWeightAndSide) {
  // Sums alone would not see a count filed under the wrong weight or side when the two
  // weights happen to be equal. White: doubled isolated pawns on a3 and a4 (a4 passed);
  // Black: an isolated passer on g2, its seventh rank.
  auto e = Fen("4k3/8/8/8/P7/P7/6p1/4K3 w - - 0 1");
  EvalTrace t;
  TraceEval(*e, 1, &t);
  const struct {
    const char* what;
    int weight, side, count;
  } cases[] = {
      {"white pawns", kWMaterial, 1, 2},
      {"black pawn", kWMaterial, 0, 1},
      {"white doubled", kWDoubled, 1, 1},
      {"black not doubled", kWDoubled, 0, 0},
      {"white isolated", kWIsolated, 1, 2},
      {"black isolated", kWIsolated, 0, 1},
      {"white passer on its fourth", kWPassedRank + 3, 1, 1},
      {"white rear pawn not passed", kWPassedRank + 2, 1, 0},
      {"black passer on its seventh", kWPassedRank + 6, 0, 1},
      {"pawn a4", kWSquare + 8 * 4 + 0, 1, 1},
      {"pawn a3", kWSquare + 8 * 5 + 0, 1, 1},
      {"black g2 read mirrored as g7", kWSquare + 8 * 1 + 6, 0, 1},
      {"black g2 not read as g2", kWSquare + 8 * 6 + 6, 0, 0},
      {"white king e1", kWSquare + 5 * 64 + 8 * 7 + 4, 1, 1},
      {"black king e8 read as e1", kWSquare + 5 * 64 + 8 * 7 + 4, 0, 1},
      {"black king not read as e8", kWSquare + 5 * 64 + 4, 0, 0},
      {"white to move", kWTempo, 1, 1},
      {"black not to move", kWTempo, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(t.count[c.weight][c.side], c.count) << c.what;
  EXPECT_EQ(t.phase, 0);

  // The pieces' terms. White: a knight on d5 defended by the e4 pawn where no black pawn
  // can reach, with seven squares no pawn covers and the black rook on c7 in reach; a rook
  // on d1 that attacks the queen on a1; pawns side by side on f2 and g2. Black: a bishop on
  // f5 that the e4 pawn attacks and that attacks it; pawns side by side on a7 and b7.
  auto p = Fen("6k1/ppr5/8/3N1b2/4P3/8/5PP1/q2R2K1 w - - 0 1");
  TraceEval(*p, 1, &t);
  const struct {
    const char* what;
    int weight, side, count;
  } pieces[] = {
      {"knight outpost", kWOutpost + 0, 1, 1},
      {"no black outpost", kWOutpost + 1, 0, 0},
      {"knight's mobility", kWMobilityKnight + 7, 1, 1},
      {"knight attacks the rook", kWMinorThreat + 3, 1, 1},
      {"rook attacks the queen", kWRookThreat + 4, 1, 1},
      {"bishop attacks the pawn", kWMinorThreat + 0, 0, 1},
      {"bishop attacked by the pawn", kWPawnThreat + 1, 0, 1},
      {"knight not attacked by a pawn", kWPawnThreat + 0, 1, 0},
      {"white pawns side by side", kWConnected + 1, 1, 2},
      {"black pawns side by side", kWConnected + 1, 0, 2},
      {"the lone e4 pawn", kWConnected + 3, 1, 0},
  };
  for (const auto& c : pieces) EXPECT_EQ(t.count[c.weight][c.side], c.count) << c.what;
}

TEST(EvalTrace, HangingMenSafeChecksCandidatesAndKingDistanceCount) {
  // 1: the knights on c4 and e5 attack each other, neither defended; the white knight can
  // check from d6, the rook from a8 (the line e8-a8 is open), the black knight from d3 and
  // f3; nothing else reaches a checking square.
  // 2: the same with the c4 knight defended by the b3 pawn, and d6 covered by the c7 pawn.
  // 3: the a2 pawn has one black sentry ahead beside it (b4) and one helper (b2): a
  // candidate on its second rank; b2 faces b4 on its own file, b4 faces b2: neither counts.
  // 4: c2 faces two sentries (b5, d5) with no helper; b5 and d5 face c2 alone: none counts.
  const struct {
    const char* fen;
    const char* what;
    int weight, side, count;
  } cases[] = {
      {"4k3/8/8/4n3/2N5/8/8/R3K3 w - - 0 1", "black knight hangs", kWHanging + 1, 1, 1},
      {"4k3/8/8/4n3/2N5/8/8/R3K3 w - - 0 1", "white knight hangs", kWHanging + 1, 0, 1},
      {"4k3/8/8/4n3/2N5/8/8/R3K3 w - - 0 1", "knight check d6", kWSafeCheck + 0, 1, 1},
      {"4k3/8/8/4n3/2N5/8/8/R3K3 w - - 0 1", "rook check a8", kWSafeCheck + 2, 1, 1},
      {"4k3/8/8/4n3/2N5/8/8/R3K3 w - - 0 1", "knight checks d3 f3", kWSafeCheck + 0, 0, 2},
      {"4k3/8/8/4n3/2N5/8/8/R3K3 w - - 0 1", "no bishop checks", kWSafeCheck + 1, 1, 0},
      {"4k3/8/8/4n3/2N5/8/8/R3K3 w - - 0 1", "rook not hanging", kWHanging + 3, 0, 0},
      {"4k3/2p5/8/4n3/2N5/1P6/8/R3K3 w - - 0 1", "defended knight", kWHanging + 1, 0, 0},
      {"4k3/2p5/8/4n3/2N5/1P6/8/R3K3 w - - 0 1", "still hanging", kWHanging + 1, 1, 1},
      {"4k3/2p5/8/4n3/2N5/1P6/8/R3K3 w - - 0 1", "d6 covered", kWSafeCheck + 0, 1, 0},
      {"4k3/2p5/8/4n3/2N5/1P6/8/R3K3 w - - 0 1", "rook still checks", kWSafeCheck + 2, 1, 1},
      {"4k3/8/8/8/1p6/8/PP6/4K3 w - - 0 1", "a2 candidate", kWCandidate + 1, 1, 1},
      {"4k3/8/8/8/1p6/8/PP6/4K3 w - - 0 1", "b4 no candidate", kWCandidate + 4, 0, 0},
      {"4k3/8/8/8/1p6/8/PP6/4K3 w - - 0 1", "a2 not passed", kWPassedRank + 1, 1, 0},
      {"4k3/8/8/8/1p6/8/PP6/4K3 w - - 0 1", "king e1 to b2", kWKingPawnDistance, 1, 3},
      {"4k3/8/8/8/1p6/8/PP6/4K3 w - - 0 1", "king e8 to b4", kWKingPawnDistance, 0, 4},
      {"4k3/8/8/1p1p4/8/8/2P5/4K3 w - - 0 1", "c2 outnumbered", kWCandidate + 1, 1, 0},
      {"4k3/8/8/1p1p4/8/8/2P5/4K3 w - - 0 1", "b5 d5 unhelped", kWCandidate + 3, 0, 0},
  };
  for (const auto& c : cases) {
    auto e = Fen(c.fen);
    EvalTrace t;
    TraceEval(*e, 1, &t);
    EXPECT_EQ(t.count[c.weight][c.side], c.count) << c.fen << ": " << c.what;
  }
  // Candidates counted over the whole board: only a2 in the third position.
  auto e = Fen("4k3/8/8/8/1p6/8/PP6/4K3 w - - 0 1");
  EvalTrace t;
  TraceEval(*e, 1, &t);
  int candidates = 0;
  for (int r = 0; r < 8; ++r)
    candidates += t.count[kWCandidate + r][0] + t.count[kWCandidate + r][1];
  EXPECT_EQ(candidates, 1);
}

TEST(EvalTrace, DrawishEndingsScaleTheSideAhead) {
  const struct {
    const char* fen;
    const char* what;
    int whiteAhead, blackAhead;
  } cases[] = {
      {"3r2k1/5pp1/8/8/8/8/5PPP/4R1K1 w - - 0 1", "rooks, pawns on one wing", 48, 48},
      {"3r2k1/p4pp1/8/8/8/8/P4PPP/4R1K1 w - - 0 1", "rooks, pawns on both wings", 64, 64},
      {"3r2k1/6p1/8/8/8/8/5PPP/4R1K1 w - - 0 1", "rooks, two pawns up", 64, 48},
      {"4b1k1/5ppp/8/8/8/8/5PPP/4B1K1 w - - 0 1", "opposite bishops alone", 32, 32},
      {"3rb1k1/5ppp/8/8/8/8/5PPP/3RB1K1 w - - 0 1", "opposite bishops, rooks", 48, 48},
      {"3rb1k1/5ppp/8/8/8/8/5PPP/3RBNK1 w - - 0 1", "opposite bishops, a knight more", 64, 64},
      {"3rb1k1/5ppp/8/8/8/8/5PPP/3R1BK1 w - - 0 1", "bishops of one colour", 64, 64},
  };
  for (const auto& c : cases) {
    auto e = Fen(c.fen);
    EvalTrace t;
    TraceEval(*e, 1, &t);
    EXPECT_EQ(t.scale[1], c.whiteAhead) << c.fen << ": " << c.what;
    EXPECT_EQ(t.scale[0], c.blackAhead) << c.fen << ": " << c.what;
    ExpectTraceReproduces(*e, c.fen);
  }
}

}  // namespace

// The fit of the evaluation's weights: on positions labelled through the sigmoid by known
// weights, K and the weights that were moved away from them are found again and the loss
// falls; a set's entries add up to the evaluation of its positions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chess/eval_trace.h"
#include "chess/eval_tune.h"
#include "chess/eval_weights_table.h"
#include "chess/quorchess.h"
#include "tests/support/test_engine.h"

namespace {

GameHistory gHist[GAMEHIST_SIZE];

// Traced positions along random games from a few starts: all phases, both sides to move.
TuneSet RandomPositions(int games, unsigned seed) {
  const char* starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "4k3/pppp1ppp/8/8/8/8/PPPP1PPP/RN2K1NR w - - 0 1",
  };
  TuneSet set;
  std::mt19937 rng(seed);
  for (int game = 0; game < games; ++game) {
    std::unique_ptr<QUORchess> e(new TestEngine);
    e->SetupBoard(nullptr, nullptr, nullptr, nullptr, starts[game % 3], "", gHist);
    char sd = e->side;
    for (int ply = 0; ply < 100; ++ply) {
      Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
      int nq = 0, nt = 0;
      e->GenerateLegalMoves(quiet, tact, sd, &nq, &nt);
      if (nq + nt == 0) break;
      if (ply % 3 == 0) {
        EvalTrace t;
        TraceEval(*e, sd, &t);
        set.Add(t, 0.5f);
      }
      Move_t m = (nt > 0 && (nq == 0 || rng() % 2)) ? tact[rng() % nt] : quiet[rng() % nq];
      int16_t captured;
      e->DoMove(&m, &captured, &e->castling, &e->epFile, sd, 1);
      sd = static_cast<char>(1 - sd);
    }
  }
  return set;
}

// Results as the sigmoid of the value under `w` with `k`.
void Label(TuneSet* set, const TuneWeights& w, double k) {
  for (TuneSet::Position& p : set->positions)
    p.result = static_cast<float>(1.0 / (1.0 + std::pow(10.0, -k * TuneValue(*set, p, w) / 400)));
}

TEST(EvalTune, ModelValueIsTheEvaluationUpToRounding) {
  // The fit's model of a position drops only the evaluation's integer rounding.
  const char* fens[] = {
      "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 13",
      "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "4k3/3b4/8/2p5/2P5/8/4B3/4K3 w - - 0 1",  // scaled down
  };
  const TuneWeights w = ToTuneWeights(kEvalWeights);
  for (const char* fen : fens) {
    std::unique_ptr<QUORchess> e(new TestEngine);
    e->SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, "", gHist);
    EvalTrace t;
    const int v = TraceEval(*e, e->side, &t);
    TuneSet one;
    one.Add(t, 0.5f);
    EXPECT_NEAR(TuneValue(one, one.positions[0], w), v, 2.0) << fen;
  }
}

TEST(EvalTune, FindsKAndMovedWeightsAgain) {
  TuneSet set = RandomPositions(60, 20270103);
  ASSERT_GT(set.size(), 1000u);
  const TuneWeights truth = ToTuneWeights(kEvalWeights);
  const double k = 1.3;
  Label(&set, truth, k);
  // With the true weights the loss is 0 and K is found again.
  EXPECT_LT(TuneLoss(set, truth, k, 2), 1e-12);
  EXPECT_NEAR(FitK(set, truth, 3), k, 0.01);

  // Move a handful of weights, each by its own amount, and fit only them.
  const struct {
    int index;  // into TuneWeights: 2 * weight, + 1 for the endgame half
    double by;
  } moved[] = {
      {2 * (kWMaterial + 1), 60},      {2 * (kWMaterial + 1) + 1, -45},  // knight
      {2 * (kWMaterial + 3) + 1, 80},                                    // rook, endgame
      {2 * kWBishopPair, -25},         {2 * kWDoubled + 1, 30},
      {2 * (kWMobilityBishop + 8), 6}, {2 * kWTempo, -10},
  };
  TuneWeights w = truth;
  AdamSettings s;
  s.epochs = 600;
  s.rate = 1.0;
  s.threads = 3;
  s.free.assign(w.size(), false);
  for (const auto& m : moved) {
    w[static_cast<size_t>(m.index)] += m.by;
    s.free[static_cast<size_t>(m.index)] = true;
  }
  const double before = TuneLoss(set, w, k, 3);
  std::vector<double> losses;  // every 50 epochs
  FitWeights(set, k, s, &w, [&](int epoch, const TuneWeights& now) {
    if (epoch % 50 == 0) losses.push_back(TuneLoss(set, now, k, 3));
  });
  ASSERT_EQ(losses.size(), 12u);
  // Down by far in the first hundred epochs (Adam's constant steps may wobble near the end).
  EXPECT_LT(losses[0], before);
  EXPECT_LT(losses[1], losses[0]);
  EXPECT_LT(losses.back(), before / 100);
  for (const auto& m : moved) {
    const size_t i = static_cast<size_t>(m.index);
    EXPECT_NEAR(w[i], truth[i], 1.5) << "weight " << i / 2 << (i % 2 ? " endgame" : " middlegame");
  }
  // Weights the fit was not given stay where they were.
  for (size_t i = 0; i < w.size(); ++i) {
    if (!s.free[i]) {
      ASSERT_EQ(w[i], truth[i]) << i;
    }
  }
}

}  // namespace

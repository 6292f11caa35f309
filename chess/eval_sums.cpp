// Material and piece-square sums of a position, middlegame and endgame, and its game
// phase: the tables, and the sums computed from scratch at every setup. Make and unmake
// keep them up to date piece by piece from the same tables (position_make_trusted.h); the
// full evaluation of eval.cpp reads them as Position::psqMg, psqEg and gamePhase.
//
// The material and piece-square figures are entries of the evaluation's weight table
// (eval_weights_table.h), laid out as the board is printed, a8 first, from White's view; a
// square 16 * row + column reads entry 8 * row + column for White and the entry of the
// square mirrored across the middle rank (index ^ 56) for Black.
#include "chess/eval.h"
#include "chess/eval_weights_table.h"

#include "chess/position.h"

namespace {

constexpr int kPhaseWeight[7] = {0, 0, 1, 1, 2, 4, 0};

constexpr EvalSumTables BuildSumTables() {
  EvalSumTables x{};
  for (int k = 1; k <= 6; ++k) {
    x.phase[k] = x.phase[k + 6] = static_cast<int8_t>(kPhaseWeight[k]);
    for (int s = 0; s < 128; ++s) {
      if (s & 8) continue;
      const int i = 8 * (s >> 4) + (s & 7);
      const EvalWeightPair m = k < 6 ? kEvalWeights[kWMaterial + k - 1] : EvalWeightPair{0, 0};
      const EvalWeightPair& w = kEvalWeights[kWSquare + 64 * (k - 1) + i];
      const EvalWeightPair& b = kEvalWeights[kWSquare + 64 * (k - 1) + (i ^ 56)];
      x.mg[k][s] = static_cast<int16_t>(m.mg + w.mg);
      x.eg[k][s] = static_cast<int16_t>(m.eg + w.eg);
      x.mg[k + 6][s] = static_cast<int16_t>(-(m.mg + b.mg));
      x.eg[k + 6][s] = static_cast<int16_t>(-(m.eg + b.eg));
    }
  }
  return x;
}

}  // namespace

constexpr EvalSumTables evalSumTables = BuildSumTables();

void Position::ComputeEvalSums(int32_t* mg, int32_t* eg, int32_t* phase) const {
  int32_t m = 0, g = 0, p = 0;
  for (int t = 1; t <= 12; ++t) {
    const int n = pieceCount[t] < 0 ? 0 : (pieceCount[t] > 12 ? 12 : pieceCount[t]);
    for (int i = 0; i < n; ++i) {
      const unsigned s = pieceList[t][i] & 127;
      m += evalSumTables.mg[t][s];
      g += evalSumTables.eg[t][s];
      p += evalSumTables.phase[t];
    }
  }
  *mg = m;
  *eg = g;
  *phase = p;
}

void Position::EvalSumsFromScratch() { ComputeEvalSums(&psqMg, &psqEg, &gamePhase); }

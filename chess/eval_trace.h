// The trace of the full evaluation: how many times each weight of the table
// (eval_weights.h) counted for each side in one position, with the game phase and the
// endgame scales that turn the weighted sums into the value. The tuner fits the weights
// to game results through it; nothing in the search uses it.
#pragma once

#include <cstdint>

#include "chess/eval_weights.h"

class QUORchess;

struct EvalTrace {
  int16_t count[kWeightCount][2] = {};  // [weight][side: 0 Black, 1 White]
  int phase = 0;                        // the game phase, 0 .. PHASE_MAX
  int scale[2] = {64, 64};  // out of 64, for the value when Black [0] or White [1] is ahead
  void Add(int w, int side, int n) { count[w][side] = static_cast<int16_t>(count[w][side] + n); }
};

// Evaluates `e` (both kings on the board) for `sideToMove` (1 White) as the full
// evaluation does, without its caches and its lazy answer, and records the trace into
// `trace` (emptied first). Returns the value from White's view.
int TraceEval(const QUORchess& e, int sideToMove, EvalTrace* trace);

// The value of a traced position under `weights` (kWeightCount pairs), from White's view,
// in the evaluation's own integer arithmetic: TraceEval's result when `weights` are the
// engine's.
int EvalFromTrace(const EvalTrace& trace, const EvalWeightPair* weights);

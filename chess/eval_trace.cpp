// The value of a traced position under any weights, in the evaluation's integer
// arithmetic (the taper of the weighted sums, the tempo tapered by itself, the scale of the
// side ahead, the bound).
#include "chess/eval_trace.h"

#include "chess/eval.h"

int EvalFromTrace(const EvalTrace& t, const EvalWeightPair* weights) {
  int64_t mg = 0, eg = 0, tempoMg = 0, tempoEg = 0;
  for (int w = 0; w < kWeightCount; ++w) {
    const int n = t.count[w][1] - t.count[w][0];
    if (n == 0) continue;
    if (w == kWTempo) {
      tempoMg += n * weights[w].mg;
      tempoEg += n * weights[w].eg;
    } else {
      mg += n * weights[w].mg;
      eg += n * weights[w].eg;
    }
  }
  const int p = t.phase;
  int v = static_cast<int>((mg * p + eg * (PHASE_MAX - p)) / PHASE_MAX) +
          static_cast<int>((tempoMg * p + tempoEg * (PHASE_MAX - p)) / PHASE_MAX);
  const int scale = t.scale[v > 0 ? 1 : 0];
  if (scale != 64) v = v * scale / 64;
  return v > EVAL_LIMIT ? EVAL_LIMIT : (v < -EVAL_LIMIT ? -EVAL_LIMIT : v);
}

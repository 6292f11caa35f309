// Correction history of the full search's static evaluation: what the searches found the
// evaluation to miss, by side to move and pawn structure. A node whose searched value
// tells more than its bound (a lower bound above the corrected evaluation, an upper bound
// below it, or an exact value) moves its entry toward the difference, the more the deeper
// it searched; the corrected evaluation is what the pruning decisions read.
#pragma once

#include <cstdint>

#include "chess/position.h"
#include "chess/search_context.h"
#include "chess/types.h"

// Entries hold 1/CORRECTION_GRAIN units of the evaluation and stay within
// +-CORRECTION_MAX units.
constexpr int CORRECTION_GRAIN = 256;
constexpr int CORRECTION_MAX = 64;

inline int32_t& CorrectionEntry(SearchContext& ctx, const Position& p, char side) {
  return ctx.Correction[side ? 1 : 0][(p.pawnKey >> 40) & (SearchContext::CORRECTION_SIZE - 1)];
}

// `raw` (the static evaluation for the side to move) with its correction.
inline int CorrectedEval(const SearchContext& ctx, const Position& p, char side, int raw) {
  const int32_t c =
      ctx.Correction[side ? 1 : 0][(p.pawnKey >> 40) & (SearchContext::CORRECTION_SIZE - 1)];
  const int v = raw + c / CORRECTION_GRAIN;
  return v >= MATE_BOUND ? MATE_BOUND - 1 : (v <= -MATE_BOUND ? -MATE_BOUND + 1 : v);
}

// A node of `depth` with static evaluation `raw` (corrected: `corrected`) searched to
// `best`, a bound of `type` (1 exact, 2 lower, 3 upper, as the table writes them). Mate
// scores and bounds on the evaluation's side of the corrected value teach nothing.
inline void UpdateCorrection(SearchContext& ctx, const Position& p, char side, int raw,
                             int corrected, int best, int depth, int type) {
  if (best >= MATE_BOUND || best <= -MATE_BOUND) return;
  if ((type == 2 && best <= corrected) || (type == 3 && best >= corrected)) return;
  int diff = best - raw;
  if (diff > CORRECTION_MAX) diff = CORRECTION_MAX;
  if (diff < -CORRECTION_MAX) diff = -CORRECTION_MAX;
  const int w = depth + 1 < 16 ? (depth + 1 > 1 ? depth + 1 : 1) : 16;
  int32_t& c = CorrectionEntry(ctx, p, side);
  c = static_cast<int32_t>((static_cast<int64_t>(c) * (256 - w) +
                            static_cast<int64_t>(diff) * CORRECTION_GRAIN * w) /
                           256);
}

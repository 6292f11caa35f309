// Late move reductions of the full search's frames: how many plies shallower a late quiet
// move is searched first, growing with the remaining depth and with the move's place in the
// order (the product of their logarithms), one ply less at a node with an open window, and
// moved by what the caller knows of the move's history, of the node and of the move.
#pragma once

#include <cmath>

class LateMoveTable {
 public:
  LateMoveTable() {
    for (int d = 0; d < 64; ++d)
      for (int i = 0; i < 64; ++i) {
        const double r = d > 0 && i > 0 ? std::log(d) * std::log(i) / 2.25 : 0.0;
        zero_[d][i] = static_cast<signed char>(0.75 + r);
        open_[d][i] = static_cast<signed char>(r);
      }
  }
  // Reduction at `depth` of the move at `index` (0 = first), `adjust` plies more (fewer
  // when negative; the callers' terms for the move's history and for what they know of the
  // node and the move). Never negative, and the reduced child keeps at least one ply.
  int Plies(int depth, int index, bool zeroWindow, int adjust = 0) const {
    const int d = depth < 63 ? depth : 63, i = index < 63 ? index : 63;
    int r = (zeroWindow ? zero_[d][i] : open_[d][i]) + adjust;
    if (r > depth - 2) r = depth - 2;
    return r < 0 ? 0 : r;
  }

 private:
  signed char zero_[64][64];
  signed char open_[64][64];
};

// The engine's one table (search_step.cpp).
extern const LateMoveTable lateMoves;

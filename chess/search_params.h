// The knobs of the search's shape, in one place: the stepwise frames' pruning, reductions
// and the depth at which nodes go to the leaf search, the leaf search's margins, the late
// move reductions (chess/reductions.h holds their table), the root's aspiration window and
// the time plan. Margins are centipawns of the full evaluation.
#pragma once

#include <cstdint>

// ---- the stepwise frames (chess/search_step.cpp) ----
// Nodes this deep always go to the leaf search.
constexpr int16_t MAX_STEP_PLY = 47;
// Full search: reverse futility in the frames up to this depth, with this margin per ply.
constexpr int16_t FRAME_FUTILITY_DEPTH = 5;
constexpr int FRAME_FUTILITY_MARGIN = 110;
// Late move reductions: from this move index and depth on, for quiet moves.
constexpr int FRAME_LMR_INDEX = 3;
constexpr int FRAME_LMR_DEPTH = 3;
// A quiet history beyond +-this reduces a ply less (more).
constexpr int FRAME_LMR_HISTORY = 4000;
// Nodes from this depth on without a table move are searched one ply shallower.
constexpr int16_t FRAME_IIR_DEPTH = 6;

// ---- the full leaf search (chess/leafsearch.cpp) ----
namespace leafsearch {
constexpr int REVERSE_FUTILITY_MARGIN = 110;  // per ply of depth
constexpr int FUTILITY_MARGIN[3] = {0, 160, 330};
constexpr int DELTA_MARGIN = 200;
constexpr int LATE_MOVE_COUNT[4] = {0, 5, 8, 14};  // quiet moves tried before pruning
// Late move reductions (chess/reductions.h) from this depth, after this many legal moves;
// a ply per LMR_HISTORY of quiet history less (more when negative).
constexpr int LMR_DEPTH = 3;
constexpr int LMR_LEGAL = 2;
constexpr int LMR_HISTORY = 6000;
constexpr int MAX_LEAF_PLY = 120;
}  // namespace leafsearch

// ---- the root (parallel/chessmaster_root.cpp) ----
// The deepest iteration.
constexpr int ROOT_MAX_DEPTH = 32;
// The next iteration's window: the last score plus and minus this (engine units).
constexpr int ASPIRATION_WINDOW = 32;

// ---- the time plan (parallel/time_manager.cpp), milliseconds ----
// With "movestogo": the hard limit is the clock's share up to the next control plus
// TIME_TOGO_EXTRA_MS, the soft limit half of it.
constexpr int TIME_TOGO_EXTRA_MS = 40;
// Without it: the share of a move is the clock over TIME_PLANNED_MOVES plus three quarters
// of the increment; the hard limit TIME_HARD_SHARES shares, the soft limit half a share.
constexpr int TIME_PLANNED_MOVES = 35;
constexpr int TIME_INCREMENT_SHARE_NUM = 3, TIME_INCREMENT_SHARE_DEN = 4;
constexpr int TIME_HARD_SHARES = 3;
// Kept back from "movetime" (at most a quarter of it).
constexpr int TIME_MOVETIME_MARGIN_MS = 20;

// The knobs of the search's shape, in one place: the stepwise frames' pruning, reductions
// and the depth at which nodes go to the leaf search, the leaf search's margins, the late
// move reductions (chess/reductions.h holds their table), the root's aspiration window and
// the time plan, and the rule of a rising static value that moves margins of both full
// searches. Margins are centipawns of the full evaluation.
#pragma once

#include <cstdint>

#include "chess/types.h"

// ---- both full searches ----
// A node is improving when its static value `now` is above the one two plies up the line,
// or, where that node has none, above the one four plies up; true when neither is known,
// false when the node itself has none. VALUE_START stands for no value: a node in check,
// one whose value was not taken, or a ply above the searched line's start.
inline bool IsImproving(int now, int twoBefore, int fourBefore) {
  if (now == VALUE_START) return false;
  if (twoBefore != VALUE_START) return now > twoBefore;
  if (fourBefore != VALUE_START) return now > fourBefore;
  return true;
}

// ---- the stepwise frames (chess/search_step.cpp) ----
// Nodes this deep always go to the leaf search.
constexpr int16_t MAX_STEP_PLY = 47;
// Full search: reverse futility in the frames up to this depth, with this margin per ply,
// this much less when the static value rises over two plies.
constexpr int16_t FRAME_FUTILITY_DEPTH = 5;
constexpr int FRAME_FUTILITY_MARGIN = 110;
constexpr int FRAME_FUTILITY_IMPROVING = 40;
// Moves of the frames not searched at all, up to FRAME_PRUNE_DEPTH, after the first legal
// move and unless the node is in check: quiet moves (neither the table move, a killer nor
// the counter move, nor a check) from place (3 + d * d) / 2 on (twice that when improving);
// quiet moves whose reduced depth r is at most FRAME_QUIET_FUTILITY_DEPTH with the static
// value FRAME_QUIET_FUTILITY_BASE + FRAME_QUIET_FUTILITY_MARGIN * r below alpha; quiet moves
// of reduced depth up to FRAME_HISTORY_PRUNE_DEPTH with a history below
// -FRAME_HISTORY_PRUNE per ply; and moves (not the table move) whose exchange loses more
// than FRAME_SEE_QUIET per reduced ply (quiet) or FRAME_SEE_CAPTURE per ply (captures).
constexpr int16_t FRAME_PRUNE_DEPTH = 8;
constexpr int FRAME_QUIET_FUTILITY_DEPTH = 7;
constexpr int FRAME_QUIET_FUTILITY_BASE = 150;
constexpr int FRAME_QUIET_FUTILITY_MARGIN = 120;
constexpr int FRAME_HISTORY_PRUNE_DEPTH = 3;
constexpr int FRAME_HISTORY_PRUNE = 3000;
constexpr int FRAME_SEE_QUIET = 60;
constexpr int FRAME_SEE_CAPTURE = 120;
// Late move reductions: from this move index and depth on, for quiet moves.
constexpr int FRAME_LMR_INDEX = 3;
constexpr int FRAME_LMR_DEPTH = 3;
// A quiet history beyond +-this reduces a ply less (more).
constexpr int FRAME_LMR_HISTORY = 4000;
// Nodes from this depth on without a table move are searched one ply shallower.
constexpr int16_t FRAME_IIR_DEPTH = 6;
// Singular extensions: from this depth on, a frame whose table move comes with a lower
// bound or an exact value at most SINGULAR_TABLE_MARGIN plies shallower searches the other
// moves first, to (depth - 1) / 2 plies against the table value less SINGULAR_MARGIN per ply
// of depth. When none reaches it the table move is searched a ply deeper (at most
// SINGULAR_LINE_EXTENSIONS times along one line); when that bound is at or above beta
// already the node is cut with it (several moves hold beta).
constexpr int16_t SINGULAR_DEPTH = 7;
constexpr int SINGULAR_TABLE_MARGIN = 3;
constexpr int SINGULAR_MARGIN = 2;
constexpr int SINGULAR_LINE_EXTENSIONS = 6;

// ---- the full leaf search (chess/leafsearch.cpp) ----
namespace leafsearch {
constexpr int REVERSE_FUTILITY_MARGIN = 110;  // per ply of depth
// The margins when the static value rises over two plies ("improving"): reverse futility
// cuts this much sooner, futility prunes this much later.
constexpr int REVERSE_FUTILITY_IMPROVING = 40;
constexpr int FUTILITY_MARGIN[3] = {0, 160, 330};
constexpr int FUTILITY_IMPROVING = 40;
constexpr int DELTA_MARGIN = 200;
// Quiet moves tried before pruning, when improving and when not.
constexpr int LATE_MOVE_COUNT[4] = {0, 5, 8, 14};
constexpr int LATE_MOVE_COUNT_WORSE[4] = {0, 3, 5, 9};
// Up to this depth, moves whose exchange loses more than this are not searched: captures
// SEE_CAPTURE_MARGIN per square of the depth, quiet moves SEE_QUIET_MARGIN per ply.
constexpr int SEE_PRUNE_DEPTH = 3;
constexpr int SEE_CAPTURE_MARGIN = 100;
constexpr int SEE_QUIET_MARGIN = 60;
// Late move reductions (chess/reductions.h) from this depth, after this many legal moves;
// a ply per LMR_HISTORY of quiet history less (more when negative), a ply more when the
// static value is not improving.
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

// ---- the time plan (parallel/time_manager.cpp), milliseconds and percent ----
// The base time of a move is the clock over the moves planned for it plus three quarters of
// the increment. Moves planned: "movestogo" (at most TIME_MAX_MOVES_LEFT), or without it
// TIME_MOVES_LEFT less a move per TIME_MOVES_LEFT_PER_MOVE moves played, at least
// TIME_MIN_MOVES_LEFT.
constexpr int TIME_MAX_MOVES_LEFT = 50;
constexpr int TIME_MOVES_LEFT = 45;
constexpr int TIME_MOVES_LEFT_PER_MOVE = 3;
constexpr int TIME_MIN_MOVES_LEFT = 25;
constexpr int TIME_INCREMENT_SHARE_NUM = 3, TIME_INCREMENT_SHARE_DEN = 4;
// The base time is at most half of the clock; the hard limit TIME_HARD_SHARES base times,
// at most the clock's share TIME_HARD_CAP_NUM / (moves planned + TIME_HARD_CAP_NUM - 1)
// plus the increment, and never beyond TIME_HARD_CAP_PERCENT of the clock (the whole
// clock on the last move before the control).
constexpr int TIME_HARD_SHARES = 5;
constexpr int TIME_HARD_CAP_NUM = 5;
constexpr int TIME_HARD_CAP_PERCENT = 80;
// A clock of a few ms still gets a short search: the hard limit is at least this, but never
// more than half of what is left after the margin.
constexpr int TIME_MIN_HARD_MS = 10;
// The soft limit after an accepted iteration: the base time times three factors (percent),
// never beyond the hard limit.
//  - The best move's stability: by the iterations in a row it has been the best.
constexpr int TIME_STABILITY_PERCENT[] = {135, 115, 100, 90, 82, 75, 70};
//  - Its share of the root's nodes (per mille) when the iteration searched at least
//    TIME_NODES_MIN nodes: TIME_NODES_AT_NONE percent at share 0, falling by
//    TIME_NODES_SLOPE percent per whole, within [TIME_NODES_MIN_PERCENT, TIME_NODES_MAX_PERCENT].
constexpr int64_t TIME_NODES_MIN = 4000;
constexpr int TIME_NODES_AT_NONE = 160;
constexpr int TIME_NODES_SLOPE = 120;
constexpr int TIME_NODES_MIN_PERCENT = 55, TIME_NODES_MAX_PERCENT = 150;
//  - A score below the mean of the two iterations before: a percent more per
//    TIME_SCORE_CP_PER_PERCENT centipawns of the drop; a rising score a little less; within
//    [TIME_SCORE_MIN_PERCENT, TIME_SCORE_MAX_PERCENT]. After a root fail low in the
//    iteration at least TIME_FAIL_LOW_PERCENT.
constexpr int TIME_SCORE_CP_PER_PERCENT = 2;
constexpr int TIME_SCORE_MIN_PERCENT = 85, TIME_SCORE_MAX_PERCENT = 160;
constexpr int TIME_FAIL_LOW_PERCENT = 130;
// No new iteration when it could not end before the hard limit: the next is estimated at
// TIME_NEXT_ITERATION_RATIO times the last one.
constexpr int TIME_NEXT_ITERATION_RATIO = 2;
// Kept back from "movetime" (at most a quarter of it).
constexpr int TIME_MOVETIME_MARGIN_MS = 20;

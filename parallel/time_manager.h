// TimeManager: the master's time plan for one move. From the limits of "go" and the side to
// move's clock it sets two limits in milliseconds, counted from the start of the move's time
// ("go", or "ponderhit" after "go ponder"):
//  - soft: after an accepted iteration no new one starts once the soft limit has passed, or
//    when the next iteration (estimated from the last one) could not end before hard;
//  - hard: the search stops at once with the best move so far.
// On a clock the soft limit starts at the move's base time (a share of the clock that grows
// with the increment) and is set anew after every accepted iteration: shorter while the best
// move stays and takes most of the root's nodes, longer when it changes, when the other
// moves take the nodes, or when the score falls. It never exceeds the hard limit, and the
// hard limit never exceeds the side to move's clock minus a safety margin for the pipe and
// the interface (the "Move Overhead" option), so the bestmove arrives before the flag
// falls. The other limits of "go" (nodes, depth, mate) are the master's own
// (chessmaster_time.cpp).
#pragma once

#include <cstdint>

#include "chess/types.h"
#include "parallel/search_limits.h"

class TimeManager {
 public:
  // The side to move's clock for a move: all in ms; `movesToGo` moves to the next control
  // (0 or less: none); `overhead` the ms kept back for the interface; `movesPlayed` the
  // game's moves before this one (for the estimate of the moves still to come).
  struct Clock {
    int32_t time = 0;
    int32_t increment = 0;
    int32_t movesToGo = 0;
    int32_t overhead = 0;
    int32_t movesPlayed = 0;
  };
  // What an accepted iteration tells about the move.
  struct Iteration {
    Move_t best = {0, 0, 0};  // its best move
    int32_t scoreCp = 0;      // its score, side to move's view, centipawns
    int64_t bestNodes = -1;   // the nodes of the best move's sub-tree (-1: not known)
    int64_t allNodes = 0;     // the nodes of all root moves
  };

  // Plans the move from the "movetime" and "infinite" of `limits` and, when `clock` is
  // given, from the side to move's clock. `forced`: a single legal move.
  void Plan(const SearchLimits& limits, const Clock* clock, int forced);
  // A time limit is set (there is none after "infinite" or without clock and movetime).
  bool HasTimeLimit() const { return tm_hard >= 0; }
  // 1 when `elapsed` ms of the move's time have reached the hard limit.
  int HardLimitReached(int32_t elapsed) const;
  // A root fail low: the best move is in doubt; the next accepted iteration gives the move
  // at least TIME_FAIL_LOW_PERCENT of its base time.
  void ExtendAfterFailLow() { tm_failedLow = 1; }
  // An accepted iteration (while pondering too): the best move's stability, its node share
  // and the score's trend set the soft limit of a clock plan anew.
  void IterationAccepted(const Iteration& it);
  // After an iteration accepted at `elapsed` ms: 1 when another one may start.
  int AnotherIteration(int32_t elapsed);
  // "ponderhit": the move's time starts anew, with no iteration accepted in it yet.
  void RestartAtPonderhit() { tm_lastAccept = 0; }

  int32_t Soft() const { return tm_soft; }
  int32_t Hard() const { return tm_hard; }
  // The base time of a clock plan (-1 without one).
  int32_t Base() const { return tm_base; }
  // Accepted iterations in a row with the same best move (0: it has just changed).
  int32_t Stability() const { return tm_stable; }

 private:
  int32_t tm_soft = -1;       // the soft limit in ms; -1: no time limit
  int32_t tm_hard = -1;       // the hard limit in ms; -1: none
  int32_t tm_base = -1;       // the base time of a clock plan; -1: none
  int32_t tm_lastAccept = 0;  // elapsed ms at the last accepted iteration
  int32_t tm_clockMode = 0;   // 1 when the limits come from a clock (estimate the next iteration)
  int32_t tm_scaled = 0;      // 1 when accepted iterations rescale the soft limit
  int32_t tm_failedLow = 0;   // 1 after a root fail low, until the next accepted iteration
  int32_t tm_iterations = 0;  // accepted iterations of this move
  int32_t tm_stable = 0;      // of them, the last ones in a row with the same best move, less one
  Move_t tm_lastBest = {0, 0, 0};
  int32_t tm_lastScore = 0;   // the scores (cp) of the last two accepted iterations
  int32_t tm_scoreBefore = 0;
};

// TimeManager: the master's time plan for one move. From the limits of "go" and the side to
// move's clock it sets two limits in milliseconds, counted from the start of the move's time
// ("go", or "ponderhit" after "go ponder"):
//  - soft: after an accepted iteration no new one starts once the soft limit has passed, or
//    when the next iteration (estimated at twice the last one) could not end before hard;
//  - hard: the search stops at once with the best move so far.
// The hard limit never exceeds the side to move's clock minus a safety margin for the pipe
// and the interface (the "Move Overhead" option), so the bestmove always arrives before the
// flag falls. The other limits of "go" (nodes, depth, mate) are the master's own
// (chessmaster_time.cpp).
#pragma once

#include <cstdint>

#include "parallel/search_limits.h"

class TimeManager {
 public:
  // Plans the move from the "movetime" and "infinite" of `limits` and, when `clockGiven`,
  // from the side to move's clock: `clock` and `increment` in ms, `movesToGo` moves to the
  // next control (0 or less: none). `forced`: a single legal move. `overhead`: the ms kept
  // back from the clock for the interface.
  void Plan(const SearchLimits& limits, int clockGiven, int forced, int movesToGo, int clock,
            int increment, int overhead);
  // A time limit is set (there is none after "infinite" or without clock and movetime).
  bool HasTimeLimit() const { return tm_hard >= 0; }
  // 1 when `elapsed` ms of the move's time have reached the hard limit.
  int HardLimitReached(int32_t elapsed) const;
  // After a root fail low the best move is in doubt: a clock plan allows up to twice the
  // soft limit, never beyond the hard one.
  void ExtendAfterFailLow();
  // After an iteration accepted at `elapsed` ms: 1 when another one may start.
  int AnotherIteration(int32_t elapsed);
  // "ponderhit": the move's time starts anew, with no iteration accepted in it yet.
  void RestartAtPonderhit() { tm_lastAccept = 0; }

  int32_t Soft() const { return tm_soft; }
  int32_t Hard() const { return tm_hard; }

 private:
  int32_t tm_soft = -1;       // the soft limit in ms; -1: no time limit
  int32_t tm_hard = -1;       // the hard limit in ms; -1: none
  int32_t tm_lastAccept = 0;  // elapsed ms at the last accepted iteration
  int32_t tm_clockMode = 0;   // 1 when the limits come from a clock (estimate the next iteration)
};

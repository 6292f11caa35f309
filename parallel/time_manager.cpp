// The master's time plan for one move: the base time and the hard limit from the limits of
// "go" and the side to move's clock, the soft limit that every accepted iteration sets anew,
// and the rules that read them.
#include "parallel/time_manager.h"

#include <algorithm>
#include <cstdint>

#include "chess/search_params.h"

namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

constexpr int kStabilitySteps =
    static_cast<int>(sizeof TIME_STABILITY_PERCENT / sizeof TIME_STABILITY_PERCENT[0]);

// Moves the clock has to last for: the moves to the control, or an estimate that falls
// slowly as the game goes on.
int64_t MovesPlanned(const TimeManager::Clock& c) {
  if (c.movesToGo > 0) return std::min<int64_t>(c.movesToGo, TIME_MAX_MOVES_LEFT);
  const int64_t played = std::max(0, c.movesPlayed);
  return std::max<int64_t>(TIME_MIN_MOVES_LEFT,
                           TIME_MOVES_LEFT - played / TIME_MOVES_LEFT_PER_MOVE);
}

// Percent of the base time for the best move's share of the root's nodes.
int64_t NodeSharePercent(int64_t bestNodes, int64_t allNodes) {
  if (bestNodes < 0 || allNodes < TIME_NODES_MIN || bestNodes > allNodes) return 100;
  const int64_t perMille = bestNodes * 1000 / allNodes;
  return Clamp(TIME_NODES_AT_NONE - perMille * TIME_NODES_SLOPE / 1000,
               TIME_NODES_MIN_PERCENT, TIME_NODES_MAX_PERCENT);
}

// Percent of the base time for a score `drop` centipawns below the ones before.
int64_t ScorePercent(int64_t drop) {
  return Clamp(100 + drop / TIME_SCORE_CP_PER_PERCENT, TIME_SCORE_MIN_PERCENT,
               TIME_SCORE_MAX_PERCENT);
}

}  // namespace

void TimeManager::Plan(const SearchLimits& l, const Clock* clock, int forced) {
  tm_soft = tm_hard = tm_base = -1;
  tm_lastAccept = 0;
  tm_clockMode = tm_scaled = tm_failedLow = 0;
  tm_iterations = tm_stable = 0;
  tm_lastBest = Move_t{0, 0, 0};
  tm_lastScore = tm_scoreBefore = 0;
  if (l.infinite) return;

  if (clock != nullptr) {
    const int64_t ownClock = std::max(0, clock->time);
    const int64_t inc = std::max(0, clock->increment);
    // Never plan beyond the clock minus the margin; a tiny clock keeps half of itself.
    const int64_t margin = std::min<int64_t>(std::max(0, clock->overhead), ownClock / 2);
    const int64_t avail = ownClock - margin;
    const int64_t moves = MovesPlanned(*clock);
    const int64_t base =
        std::min(avail / moves + inc * TIME_INCREMENT_SHARE_NUM / TIME_INCREMENT_SHARE_DEN,
                 avail / 2);
    const int64_t cap =
        clock->movesToGo == 1
            ? avail  // the control refills the clock after this move
            : std::min(avail * TIME_HARD_CAP_NUM / (moves + TIME_HARD_CAP_NUM - 1) + inc,
                       avail * TIME_HARD_CAP_PERCENT / 100);
    const int64_t hard = std::max(std::min(base * TIME_HARD_SHARES, cap),
                                  std::min<int64_t>(avail / 2, TIME_MIN_HARD_MS));
    tm_hard = static_cast<int32_t>(Clamp(hard, 0, INT32_MAX));
    tm_base = static_cast<int32_t>(Clamp(base, 0, tm_hard));
    // One legal move: answer after the first iteration.
    tm_soft = forced ? 0 : tm_base;
    tm_clockMode = 1;
    tm_scaled = forced ? 0 : 1;
  }
  if (l.movetime > 0) {
    const int32_t mt =
        l.movetime - std::min(TIME_MOVETIME_MARGIN_MS, l.movetime / 4);  // answer by movetime
    tm_hard = tm_hard < 0 ? mt : std::min(tm_hard, mt);
    tm_soft = tm_soft < 0 ? mt : std::min(tm_soft, mt);
    tm_scaled = 0;  // "movetime" asks for that time, whatever the search finds
  }
}

int TimeManager::HardLimitReached(int32_t elapsed) const {
  return tm_hard >= 0 && elapsed >= tm_hard ? 1 : 0;
}

void TimeManager::IterationAccepted(const Iteration& it) {
  const bool same = tm_iterations > 0 && SameMove(it.best, tm_lastBest);
  tm_stable = same ? std::min(tm_stable + 1, kStabilitySteps - 1) : 0;
  tm_lastBest = it.best;
  // Mate scores count as a large advantage, not as their raw values.
  const int32_t score = static_cast<int32_t>(Clamp(it.scoreCp, -1000, 1000));
  int64_t drop = 0;
  if (tm_iterations >= 2)
    drop = (static_cast<int64_t>(tm_lastScore) + tm_scoreBefore) / 2 - score;
  else if (tm_iterations == 1)
    drop = static_cast<int64_t>(tm_lastScore) - score;
  tm_scoreBefore = tm_lastScore;
  tm_lastScore = score;
  ++tm_iterations;
  const bool failedLow = tm_failedLow != 0;
  tm_failedLow = 0;
  if (!tm_scaled) return;

  int64_t scorePercent = ScorePercent(drop);
  if (failedLow) scorePercent = std::max<int64_t>(scorePercent, TIME_FAIL_LOW_PERCENT);
  const int64_t soft = static_cast<int64_t>(tm_base) * TIME_STABILITY_PERCENT[tm_stable] *
                       NodeSharePercent(it.bestNodes, it.allNodes) * scorePercent / 1000000;
  tm_soft = static_cast<int32_t>(Clamp(soft, 0, tm_hard));
}

int TimeManager::AnotherIteration(int32_t elapsed) {
  if (tm_soft < 0) return 1;
  const int32_t last = std::max(0, elapsed - tm_lastAccept);
  tm_lastAccept = elapsed;
  if (elapsed >= tm_soft) return 0;
  if (tm_clockMode && static_cast<int64_t>(elapsed) +
                              TIME_NEXT_ITERATION_RATIO * static_cast<int64_t>(last) >
                          tm_hard)
    return 0;
  return 1;
}

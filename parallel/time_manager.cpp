// The master's time plan for one move: the soft and hard limits from the limits of "go" and
// the side to move's clock, and the rules that read them.
#include "parallel/time_manager.h"

#include <algorithm>
#include <cstdint>

#include "chess/search_params.h"

namespace {


int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

void TimeManager::Plan(const SearchLimits& l, int clockGiven, int forced, int movesToGo,
                       int clock, int increment, int overhead) {
  tm_soft = tm_hard = -1;
  tm_lastAccept = 0;
  tm_clockMode = 0;
  if (l.infinite) return;

  if (clockGiven) {
    const int64_t ownClock = clock;
    const int64_t inc = std::max(0, increment);
    // Never plan beyond the clock minus the margin; a tiny clock keeps half of itself.
    const int64_t margin = std::min<int64_t>(overhead, std::max<int64_t>(ownClock / 2, 0));
    const int64_t cap = std::max<int64_t>(ownClock - margin, 0);
    int64_t hard, soft;
    if (movesToGo > 0) {
      // Share of the clock up to the next control, as the engine always used it.
      hard = std::min(ownClock / movesToGo + TIME_TOGO_EXTRA_MS, cap);
      soft = hard / 2;
    } else {
      // Sudden death or increment: plan for TIME_PLANNED_MOVES more moves plus most of
      // the increment; a single move may take up to TIME_HARD_SHARES times its share.
      const int64_t share = std::max<int64_t>(ownClock, 0) / TIME_PLANNED_MOVES +
                            inc * TIME_INCREMENT_SHARE_NUM / TIME_INCREMENT_SHARE_DEN;
      hard = std::min(share * TIME_HARD_SHARES, cap);
      soft = std::min(share / 2, hard);
    }
    if (forced) soft = 0;  // one legal move: answer after the first iteration
    tm_hard = static_cast<int32_t>(Clamp(hard, 0, INT32_MAX));
    tm_soft = static_cast<int32_t>(Clamp(soft, 0, tm_hard));
    tm_clockMode = 1;
  }
  if (l.movetime > 0) {
    const int32_t mt =
        l.movetime - std::min(TIME_MOVETIME_MARGIN_MS, l.movetime / 4);  // answer by movetime
    tm_hard = tm_hard < 0 ? mt : std::min(tm_hard, mt);
    tm_soft = tm_soft < 0 ? mt : std::min(tm_soft, mt);
  }
}

int TimeManager::HardLimitReached(int32_t elapsed) const {
  return tm_hard >= 0 && elapsed >= tm_hard ? 1 : 0;
}

void TimeManager::ExtendAfterFailLow() {
  if (tm_soft < 0 || !tm_clockMode) return;
  tm_soft = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(tm_soft) * 2 + 1,
                                                   tm_hard));
}

int TimeManager::AnotherIteration(int32_t elapsed) {
  if (tm_soft < 0) return 1;
  const int32_t last = std::max(0, elapsed - tm_lastAccept);
  tm_lastAccept = elapsed;
  if (elapsed >= tm_soft) return 0;
  if (tm_clockMode && static_cast<int64_t>(elapsed) + 2 * static_cast<int64_t>(last) > tm_hard)
    return 0;
  return 1;
}

// The master's time manager: decides from the limits of "go" how long the move may take.
//
// Two limits per move, both in milliseconds counted from "go" (from "ponderhit" when the
// search started as a ponder search):
//  - soft: after an accepted iteration no new one starts once the soft limit has passed, or
//    when the next iteration (estimated at twice the last one) could not end before hard;
//  - hard: TimeOut fires and the search stops at once with the best move so far.
// The hard limit never exceeds the side to move's clock minus a safety margin for the pipe
// and the interface (the "Move Overhead" option), so the bestmove always arrives before the
// flag falls. Node, depth and mate limits end the search as well.
#include <algorithm>
#include <cstdint>

#include "chess/quorchess.h"
#include "parallel/chessmaster.h"
#include "parallel/options.h"

namespace {

constexpr int kMovetimeMargin = 20;   // ms kept back from "movetime"
constexpr int kPlannedMoves = 35;     // moves planned for when "movestogo" is missing
constexpr int kMateBound = MATE_VALUE - 512;  // scores beyond are mate distances

int32_t tm_soft = -1;  // -1: no time limit
int32_t tm_hard = -1;
int32_t tm_lastAccept = 0;  // elapsed ms at the last accepted iteration
int32_t tm_clockMode = 0;   // 1 when the limits come from a clock (estimate the next iteration)

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

void ChessMaster::SetResponseTime(int /*legalMoves*/, int /*moveNumber*/, int forced,
                                  int movesToGo, int clock, int increment, int /*movesToGo2*/) {
  const SearchLimits& l = limits;
  ResetTime();
  tm_soft = tm_hard = -1;
  tm_lastAccept = 0;
  tm_clockMode = 0;
  if (l.infinite) return;

  if (search.se_ownclock) {
    const int64_t ownClock = clock;
    const int64_t inc = std::max(0, increment);
    // Never plan beyond the clock minus the margin; a tiny clock keeps half of itself.
    const int64_t margin =
        std::min<int64_t>(engineOptions.moveOverhead, std::max<int64_t>(ownClock / 2, 0));
    const int64_t cap = std::max<int64_t>(ownClock - margin, 0);
    int64_t hard, soft;
    if (movesToGo > 0) {
      // Share of the clock up to the next control, as the engine always used it.
      hard = std::min(ownClock / movesToGo + 40, cap);
      soft = hard / 2;
    } else {
      // Sudden death or increment: plan for kPlannedMoves more moves plus most of the
      // increment; a single move may take up to three times its share.
      const int64_t share = std::max<int64_t>(ownClock, 0) / kPlannedMoves + inc * 3 / 4;
      hard = std::min(share * 3, cap);
      soft = std::min(share / 2, hard);
    }
    if (forced) soft = 0;  // one legal move: answer after the first iteration
    tm_hard = static_cast<int32_t>(Clamp(hard, 0, INT32_MAX));
    tm_soft = static_cast<int32_t>(Clamp(soft, 0, tm_hard));
    tm_clockMode = 1;
  }
  if (l.movetime > 0) {
    const int32_t mt =
        l.movetime - std::min(kMovetimeMargin, l.movetime / 4);  // answer by movetime
    tm_hard = tm_hard < 0 ? mt : std::min(tm_hard, mt);
    tm_soft = tm_soft < 0 ? mt : std::min(tm_soft, mt);
  }
}

int ChessMaster::TimeOut() {
  const SearchLimits& l = limits;
  if (l.infinite) return 0;  // only "stop" ends it
  if (l.nodes > 0 && TotalNodes() >= l.nodes) return 1;
  if (tm_hard < 0) return 0;
  return GetTime() - Time0 >= tm_hard ? 1 : 0;
}

void ChessMaster::AddExtrTime(int /*a*/, int /*b*/) {
  // A root fail low: the best move is in doubt, so allow up to twice the soft limit.
  if (tm_soft < 0 || !tm_clockMode) return;
  tm_soft = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(tm_soft) * 2 + 1,
                                                   tm_hard));
}

int ChessMaster::StartFurtherIteration(int /*legalMoves*/, int depth, int /*a*/,
                                       int /*score1*/, int /*score2*/, int /*pvNotEmpty*/,
                                       int64_t /*allNodes*/, int64_t /*firstNodes*/) {
  const SearchLimits& l = limits;
  if (l.depth > 0 && depth >= l.depth) return 0;
  if (l.nodes > 0 && TotalNodes() >= l.nodes) return 0;
  if (l.mate > 0) {
    // Done when the mate is found within the moves asked for, or when deep enough to see it.
    const int32_t score = search.se_lastscore;
    if (score >= kMateBound && (MATE_VALUE - score + 1) / 2 <= l.mate) return 0;
    if (depth >= 2 * l.mate + 1) return 0;
  }
  if (search.pondering || l.infinite || tm_soft < 0) return 1;
  const int32_t elapsed = GetTime() - Time0;
  const int32_t last = std::max(0, elapsed - tm_lastAccept);
  tm_lastAccept = elapsed;
  if (elapsed >= tm_soft) return 0;
  if (tm_clockMode && static_cast<int64_t>(elapsed) + 2 * static_cast<int64_t>(last) > tm_hard)
    return 0;
  return 1;
}

void ChessMaster::StartClockAtPonderhit() {
  Time0 = GetTime();
  tm_lastAccept = 0;
}

int ChessMaster::SearchHasLimit() const {
  const SearchLimits& l = limits;
  if (l.infinite) return 0;
  return (tm_hard >= 0 || l.depth > 0 || l.nodes > 0 || l.mate > 0) ? 1 : 0;
}

int32_t ChessMaster::SoftLimit() const { return tm_soft; }
int32_t ChessMaster::HardLimit() const { return tm_hard; }

// The master's time hooks: whether the running search must stop now and whether it may go
// one ply deeper, from the limits of "go" (ChessMaster::limits). The time of the move is
// planned by the TimeManager (time_manager.h), which every accepted iteration tells about
// its best move; node, depth and mate limits are read here.
#include <cstdint>

#include "chess/localvariables.h"
#include "chess/quorchess.h"
#include "chess/search_mode.h"
#include "parallel/chessmaster.h"
#include "parallel/engine_process.h"
#include "parallel/options.h"

// The move's time counts from the start of "go" (ResetTime there), so that setting up the
// tables and the root is paid from it.
void ChessMaster::SetResponseTime(int /*legalMoves*/, int moveNumber, int forced,
                                  int movesToGo, int clock, int increment, int /*movesToGo2*/) {
  TimeManager::Clock own;
  own.time = clock;
  own.increment = increment;
  own.movesToGo = movesToGo;
  own.overhead = ThisProcess().engineOptions.moveOverhead;
  own.movesPlayed = moveNumber;
  timeManager_.Plan(limits, search.se_ownclock ? &own : nullptr, forced);
  rootBestNodes_ = -1;
}

void ChessMaster::RootFrameFinished(const LocalVariables& f) {
  rootBestNodes_ = -1;
  if (f.bestMoveSlot == nullptr) return;
  const int n = f.moveCount < 0 ? 0 : f.moveCount > MAX_MOVES ? MAX_MOVES : f.moveCount;
  for (int i = 0; i < n; ++i)
    if (SameMove(f.moves[i], *f.bestMoveSlot)) {
      rootBestNodes_ = f.moveNodes[i];
      return;
    }
}

int ChessMaster::TimeOut() {
  const SearchLimits& l = limits;
  if (l.infinite) return 0;  // only "stop" ends it
  if (l.nodes > 0 && TotalNodes() >= l.nodes) return 1;
  if (!timeManager_.HasTimeLimit()) return 0;
  return timeManager_.HardLimitReached(GetTime() - Time0);
}

void ChessMaster::AddExtrTime(int /*a*/, int /*b*/) { timeManager_.ExtendAfterFailLow(); }

int ChessMaster::StartFurtherIteration(int /*legalMoves*/, int depth, int /*a*/,
                                       int /*score1*/, int /*score2*/, int /*pvNotEmpty*/,
                                       int64_t allNodes, int64_t /*firstNodes*/) {
  const SearchLimits& l = limits;
  TimeManager::Iteration it;
  it.best = search.bRMv;
  it.scoreCp = search.se_lastscore * 100 / PawnUnit(ThisProcess().bor.plainSearch);
  it.bestNodes = rootBestNodes_;
  it.allNodes = allNodes;
  timeManager_.IterationAccepted(it);
  if (l.depth > 0 && depth >= l.depth) return 0;
  if (l.nodes > 0 && TotalNodes() >= l.nodes) return 0;
  if (l.mate > 0) {
    // Done when the mate is found within the moves asked for, or when deep enough to see it.
    const int32_t score = search.se_lastscore;
    if (score >= MATE_BOUND && (MATE_VALUE - score + 1) / 2 <= l.mate) return 0;
    if (depth >= 2 * l.mate + 1) return 0;
  }
  if (search.pondering || l.infinite || timeManager_.Soft() < 0) return 1;
  return timeManager_.AnotherIteration(GetTime() - Time0);
}

void ChessMaster::StartClockAtPonderhit() {
  Time0 = GetTime();
  timeManager_.RestartAtPonderhit();
}

int ChessMaster::SearchHasLimit() const {
  const SearchLimits& l = limits;
  if (l.infinite) return 0;
  return (timeManager_.HasTimeLimit() || l.depth > 0 || l.nodes > 0 || l.mate > 0) ? 1 : 0;
}

int32_t ChessMaster::SoftLimit() const { return timeManager_.Soft(); }
int32_t ChessMaster::HardLimit() const { return timeManager_.Hard(); }

// Chess jobs and the per-process objects of the chess layer.
#include "parallel/chessjob.h"

#include <cstdio>
#include <cstdlib>

#include "chess/leafsearch.h"
#include "framework/clock.h"
#include "parallel/chessmaster.h"
#include "parallel/dist_counters.h"
#include "parallel/handlers.h"

ChessJob bor;
Job_Container jobs;
Hashtable* H = nullptr;
GameHistory GamHist[GAMEHIST_SIZE];
Move_t tmpPVline[32];
int32_t message_code = 0;

ChessJob::~ChessJob() {
  while (!searchStack.Empty()) delete searchStack.Pop();
  while (!testStack.Empty()) testStack.Pop();
}

ChessJob* ChessJob::Create() {
  ChessJob* job = new ChessJob;
  job->leafDepth = bor.leafDepth;
  jobs.Insert_Job(job);
  return job;
}

void ChessJob::Release(ChessJob* job) {
  // The master's root job ends with its search (bestmove or stop): so do the counters.
  if (job->masterRoot)
    EndSearchCounters(job->comm ? job->comm->GetID() : 0, job->JobID);
  jobs.Release_Job(job);
  delete job;
}

void ChessJob::SetupFromBor(Communicator* c, ChessWorker* w, ChessMaster* m) {
  SetupBoard(c, w, m, &searchStack, bor.boardArray, bor.epFile, bor.side, bor.castling,
             bor.pieceList, bor.pieceCount, bor.history, bor.historyCount,
             static_cast<int64_t>(bor.hashKey), static_cast<int64_t>(bor.pawnKey),
             static_cast<int32_t>(bor.materialSignature), bor.setupWord);
}

int ChessJob::Test() {
  int five = 5, four = 4;
  for (int i = 0; i < 100; ++i) {
    int* popped = &four;
    if (rand() % 2 == 0) {
      testStack.Push(&five);
    } else if (!testStack.Empty()) {
      popped = testStack.Pop();
    }
    fprintf(stderr, "%d, %d\n", testStack.CountItems(), *popped);
  }
  while (!testStack.Empty()) testStack.Pop();
  fprintf(stderr, "%d, %d\n", testStack.CountItems(), -10);
  return 0;
}

namespace {

Communicator* polling = nullptr;  // whose requests the leaf search answers
void AnswerFromLeaf() { AnswerRequestsNow(polling); }

}  // namespace

void StepJob(ChessJob* job, Hashtable* table, int64_t budgetMicros) {
  ParStack<LocalVariables>& s = job->searchStack;
  if (s.Empty()) return;
  ChargeTime(Activity::kBusy);
  SetTableSharing(job->comm);
  SetHistorySharing(job->comm);
  polling = job->comm != nullptr && job->comm->GetN() >= 2 ? job->comm : nullptr;
  leafPoll = polling != nullptr ? &AnswerFromLeaf : nullptr;
  const int64_t start = MonotonicMicros();
  uint32_t mark = static_cast<uint32_t>(NODE_ID);
  int steps = 0;
  int64_t probed = start;
  do {
    job->AlphabetaStep(&s, table);
    const uint32_t id = static_cast<uint32_t>(NODE_ID);
    if (++steps >= STEPS_PER_CLOCK_READ || id - mark >= NODES_PER_CLOCK_READ) {
      const int64_t now = MonotonicMicros();
      if (now - start >= budgetMicros) break;
      // Requests are answered at once; any other message that waits ends the turn early:
      // a result or a stop is handled within tens of microseconds rather than at the end
      // of the turn.
      if (now - probed >= PROBE_MICROS && job->comm != nullptr) {
        if (polling != nullptr) AnswerRequestsNow(polling);
        if (job->comm->MessagePending()) break;
        probed = now;
      }
      steps = 0;
      mark = id;
    }
  } while (!s.Empty() && !FrameWaits(s.GetLstStEl()));
  leafPoll = nullptr;
  FlushSharedEntries(false);
  FlushSharedHistory(false);
  ChargeTime(!s.Empty() && FrameWaits(s.GetLstStEl()) ? Activity::kWaiting : Activity::kBusy);
}

// Chess jobs and the per-process objects of the chess layer.
#include "parallel/chessjob.h"

#include <cstdio>
#include <cstdlib>

#include "chess/leafsearch.h"
#include "framework/clock.h"
#include "parallel/chessmaster.h"
#include "parallel/dist_counters.h"
#include "parallel/engine_process.h"
#include "parallel/handlers.h"
#include "parallel/remote_work.h"

ChessJob::~ChessJob() {
  while (!searchStack.Empty()) {
    LocalVariables* f = searchStack.Pop();
    if (ctx)
      ctx->frames.Give(f);
    else
      delete f;
  }
  while (!testStack.Empty()) testStack.Pop();
}

ChessJob* ChessJob::Create() {
  EngineProcess& p = ThisProcess();
  ChessJob* job = new (p.jobs.TakeStorage(sizeof(ChessJob))) ChessJob;
  job->work.leafDepth = p.bor.work.leafDepth;
  job->ctx = &p.search;
  job->plainSearch = p.bor.plainSearch;
  job->searchStack.pool = &p.search.items;
  p.jobs.Insert_Job(job);
  return job;
}

void ChessJob::Release(ChessJob* job) {
  // The master's root job ends with its search (bestmove or stop): so do the counters.
  if (job->masterRoot)
    EndSearchCounters(job->comm ? job->comm->GetID() : 0, job->JobID);
  Job_Container& list = ThisProcess().jobs;
  list.Release_Job(job);
  job->~ChessJob();
  list.GiveStorage(job);
}

void ChessJob::SetupFromBor(Communicator* c, ChessWorker* w, ChessMaster* m) {
  SetupBoard(c, w, m, &searchStack, ThisProcess().bor.boardArray, ThisProcess().bor.epFile, ThisProcess().bor.side, ThisProcess().bor.castling,
             ThisProcess().bor.pieceList, ThisProcess().bor.pieceCount, ThisProcess().bor.history, ThisProcess().bor.historyCount,
             static_cast<int64_t>(ThisProcess().bor.hashKey), static_cast<int64_t>(ThisProcess().bor.pawnKey),
             static_cast<int32_t>(ThisProcess().bor.materialSignature), ThisProcess().bor.setupWord,
             ThisProcess().bor.castleRules);
}

void ChessJob::FrameFinished(LocalVariables* frame) {
  const EngineProcess& p = ThisProcess();
  if (p.frameFinished) p.frameFinished(p.frameFinishedArg, frame);
  if (masterRoot && master && frame->ply == 0) master->RootFrameFinished(*frame);
  if (worker || master) DeliverStops(frame, comm, work.iterationID);
}

void ChessJob::FrameBoundRaised(LocalVariables* frame) {
  if (worker || master) DeliverBound(frame, comm, work.iterationID, frame->curAlpha);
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

// The leaf search's poll: answers the requests that have reached the communicator `arg`.
void AnswerFromLeaf(void* arg) { AnswerRequestsNow(static_cast<Communicator*>(arg)); }

}  // namespace

void StepJob(ChessJob* job, Hashtable* table, int64_t budgetMicros) {
  ParStack<LocalVariables>& s = job->searchStack;
  if (s.Empty()) return;
  ChargeTime(Activity::kBusy);
  SearchContext& ctx = *job->ctx;
  SetTableSharing(job->comm, table);
  SetHistorySharing(job->comm, &ctx);
  Communicator* polling = job->comm != nullptr && job->comm->GetN() >= 2 ? job->comm : nullptr;
  ctx.leafPoll = polling != nullptr ? &AnswerFromLeaf : nullptr;
  ctx.leafPollArg = polling;
  ctx.leafPollNodes = LEAF_POLL_NODES;
  const int64_t start = MonotonicMicros();
  uint32_t mark = static_cast<uint32_t>(ctx.NODE_ID);
  int steps = 0;
  int64_t probed = start;
  do {
    job->AlphabetaStep(&s, table);
    const uint32_t id = static_cast<uint32_t>(ctx.NODE_ID);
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
  ctx.leafPoll = nullptr;
  ctx.leafPollArg = nullptr;
  FlushSharedEntries(false);
  FlushSharedHistory(false);
  ChargeTime(!s.Empty() && FrameWaits(s.GetLstStEl()) ? Activity::kWaiting : Activity::kBusy);
}

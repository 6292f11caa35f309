// Chess jobs and the per-process objects of the chess layer.
#include "parallel/chessjob.h"

#include <cstdio>
#include <cstdlib>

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

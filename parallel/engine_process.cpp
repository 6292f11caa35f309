// The objects of one engine process, and which process has its turn.
#include "parallel/engine_process.h"

#include <cstdio>
#include <cstdlib>

#include "chess/engine_texts.h"
#include "framework/communicator.h"

namespace {
// The process whose turn it is: the one object main() makes, or the one a driver of several
// engines in one OS process steps now.
EngineProcess* current = nullptr;

void CountSent(void* arg, const Communicator::Message& m) {
  CountSentMessage(*static_cast<EngineProcess*>(arg), m);
}
}  // namespace

EngineProcess::EngineProcess() {
  bor.ctx = &search;
  bor.searchStack.pool = &search.items;
}

EngineProcess::~EngineProcess() {
  EngineProcess* const before = current;
  current = this;
  while (Job* j = jobs.SelectJob()) ChessJob::Release(AsChessJob(j));
  delete H;
  H = nullptr;
  if (comm) comm->SetSendObserver(nullptr, nullptr);
  current = before == this ? nullptr : before;
  if (current == nullptr) UseClock(nullptr);
}

EngineProcess& EngineProcess::Current() {
  if (current == nullptr) {
    fputs(texts::diag::kNoEngineProcess, stderr);
    abort();
  }
  return *current;
}

void EngineProcess::MakeCurrent() {
  current = this;
  UseClock(clock);
}

void EngineProcess::Attach(Communicator* c) {
  if (comm) comm->SetSendObserver(nullptr, nullptr);
  comm = c;
  if (c) c->SetSendObserver(&CountSent, this);
}

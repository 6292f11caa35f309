// ChessWorker: a worker process's chess role. Receives the root position and creates its
// transposition table on request, asks for work when idle (with back-off), searches
// accepted work step by step, re-searches once inside the parent's window, reports the
// result, and gives parts of its own work away like the master.
#pragma once

#include <cstdint>

#include "framework/communicator.h"
#include "framework/worker.h"

struct LocalVariables;
class ChessJob;

class ChessWorker : public Worker {
 public:
  void UserMessage(Communicator* c, Message* m) override;
  void DoStep(Communicator* c) override;
  int PingEcho(Message* m) override;
  void Idle(Communicator* c) override;

  // Cancels the outstanding remote work of a finished frame (STOP_MESSAGE per move).
  static void Deliver(LocalVariables* frame, Communicator* comm, int iterationID);
};

extern ChessJob* oldchessjob;
extern int8_t request_on_tour;
extern int32_t waitcnt;
extern int32_t waitim;

// Entry point of the engine: console streams, the process's communicator, the optional
// debugger, and the role of this process (master for process 0, worker for all others).
#include <cstdio>

#include "framework/communicator.h"
#include "framework/debugger.h"
#include "framework/master.h"
#include "framework/worker.h"
#include "parallel/chessmaster.h"
#include "parallel/chessworker.h"

int main(int argc, char** argv) {
  setbuf(stdout, nullptr);
  setvbuf(stdin, nullptr, _IONBF, 0);

  Communicator* comm = new Communicator(&argc, &argv, 15000000, 108000, 108000);

  DebuggerKind debugger = ScanDebuggerArgs(argc, argv);
  if (debugger != DEBUGGER_NONE) StartDebugger(debugger, argv[0]);

  if (comm->GetID() != 0) {
    Worker* worker = new ChessWorker;
    worker->Run(comm);
    delete worker;
  } else {
    Master* master = new ChessMaster;
    master->Run(comm);
    delete master;
  }

  delete comm;
  return 0;
}

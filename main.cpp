// Entry point of the engine: console streams, the process's communicator and its engine
// process object, the optional debugger, and the role of this process (master for process
// 0, worker for all others).
//
//   borvik              the engine, for a chess interface on standard input and output
//   borvik bench [D]    the fixed search bench at depth D (default 6): the per-position
//                       table on standard error, "Nodes searched" and "Nodes/second"
//   borvik datagen ...  self-play positions for tuning the evaluation (parallel/datagen.h)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chess/engine_texts.h"
#include "framework/communicator.h"
#include "framework/debugger.h"
#include "framework/master.h"
#include "framework/worker.h"
#include "parallel/chessmaster.h"
#include "parallel/chessworker.h"
#include "parallel/datagen.h"
#include "parallel/engine_process.h"
#include "parallel/search_bench.h"

namespace {

int RunBench(int argc, char** argv) {
  int depth = BENCH_DEPTH;
  if (argc > 2) depth = atoi(argv[2]);
  if (depth < 1 || depth > 20) {
    fputs(texts::diag::kBenchDepth, stderr);
    return 2;
  }
  EngineProcess* process = new EngineProcess;
  process->MakeCurrent();
  const BenchTotals t = RunSearchBench(depth, stderr);
  PrintBenchSummary(t, stdout);
  delete process;
  return 0;
}

int RunDatagenCommand(int argc, char** argv) {
  DatagenOptions options;
  std::string error;
  if (!ParseDatagenArgs(argc - 2, argv + 2, &options, &error)) {
    fprintf(stderr, "datagen: %s\n", error.c_str());
    return 2;
  }
  return RunDatagen(options, "/proc/self/exe");
}

}  // namespace

int main(int argc, char** argv) {
  setbuf(stdout, nullptr);
  setvbuf(stdin, nullptr, _IONBF, 0);
  if (argc > 1 && strcmp(argv[1], "bench") == 0) return RunBench(argc, argv);
  if (argc > 1 && strcmp(argv[1], "datagen") == 0) return RunDatagenCommand(argc, argv);

  Communicator* comm = new Communicator(&argc, &argv, 15000000, 108000, 108000);
  EngineProcess* process = new EngineProcess;
  process->Attach(comm);
  process->MakeCurrent();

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

  delete process;
  delete comm;
  return 0;
}

// The message handlers that the master and the workers share: handing out the next free
// move of a frame to an idle process, merging a returned result into its frame (principal
// line, cut-off that closes the frame and everything above it), stopping a job and the work
// it gave away, and the four transposition-table messages. Every handler works on the
// process's own `jobs`, `H` and buffers, and runs to completion between two search steps.
//
// The handlers also keep counters of the work that crossed process boundaries; they are
// written to the process's log on request.
#pragma once

#include <cstdint>

#include "framework/communicator.h"

struct LocalVariables;
class ChessJob;

// Counters of one process's distributed work.
struct DistCounters {
  int64_t requestsAnswered;  // work requests received
  int64_t workGiven;         // WORK_MESSAGE sent
  int64_t noWorkGiven;       // NO_WORK_MESSAGE sent
  int64_t resultsMerged;     // results that found their frame and move
  int64_t resultsDropped;    // results whose frame or move no longer waits, or refused
  int64_t cutoffs;           // results at or above beta that closed frames
  int64_t stopsReceived;     // STOP_MESSAGE received
  int64_t stopsMatched;      // ... that ended a job
  int64_t requestsSent;      // WORK_REQUEST_MESSAGE sent (workers)
  int64_t workAccepted;      // work searched (workers)
  int64_t workDropped;       // work of an older iteration or refused (workers)
  int64_t resultsSent;       // RESULT_MESSAGE sent (workers)
  int64_t researches;        // full-window re-searches (workers)
  int64_t refused;           // messages refused for their size or content
  int64_t idleMicros;        // time an idle worker spent sleeping, in microseconds
  int64_t waitMicros;        // time a worker slept while its job waited for results
};
extern DistCounters distCounters;
// Writes the counters as one line to the log of process `id`, with the process's node
// identifier ("all nodes": every node of the stepwise and of the recursive search so far).
void LogDistCounters(int id);
extern bool distCountersLogged;  // set once LogDistCounters has written a line

// Answers a WORK_REQUEST_MESSAGE: the next untouched move of the lowest frame of the first
// job that has a qualifying frame (WORK_MESSAGE), or NO_WORK_MESSAGE. `master` adds the log
// trace of the job's path moves.
void HandOutWork(Communicator* c, const Message* request, bool master);

// Merges a RESULT_MESSAGE into the frame named by its token, if that frame still waits for
// the work identifier. `master` prints the "info score" line when the root improves.
void MergeResult(Communicator* c, const Message* m, bool master);

// Ends the job whose work and iteration identifiers the STOP_MESSAGE names: unwinds its
// frames (cancelling their own remote work), takes back its path moves and releases it.
// Returns 1 when a job matched. The master never stops its root search this way.
int StopWork(Communicator* c, const Message* m, bool master);

// The four table messages; nothing happens without a table.
void HandleHashStore(Communicator* c, const Message* m);
void HandleHashExt(Communicator* c, const Message* m);
void HandleHashQuery(Communicator* c, const Message* m);
void HandleHashAnswer(Communicator* c, const Message* m);
// Dispatches one of the four table messages to its handler; returns 0 for any other code.
int HandleHashMessage(Communicator* c, const Message* m);

// Pops every frame of the job, takes back the move each has on the board and cancels the
// work each has given away; then takes back the job's path (SHV) moves. The board then holds
// the job's base position again.
void UnwindJob(ChessJob* job);

// Sends bor's position and the game history to every worker (ORACLE_MESSAGE, 26,896 bytes);
// the header's iterRef carries bor's iteration, which the acknowledgement echoes.
void BroadcastRootPosition(Communicator* c);

// Logs a refused message (code, size, sender and the reason).
void LogRefused(Communicator* c, const Message* m, const char* why);

// Counters of one process's share in the distributed search, kept per search and in total:
// where its time went (searching, waiting for results of other processes, idle without
// work), what crossed process boundaries (messages sent per code, work handed out per
// depth, results, stops, refusals), and what the work cost (table probes and hash-move
// hits, nodes of work that was stopped, re-searches that paid or did not).
//
// Log lines, written to the process's log: "Counters of search S: name value, ..." when a
// search ends (the master, at its bestmove) or when the next root position arrives (a
// worker), and "Counters: name value, ..." over the whole run when the process ends.
#pragma once

#include <cstdint>

#include "framework/communicator.h"
#include "parallel/chessmessages.h"

// Remaining depth of handed-out work, one bucket per ply up to the last, which also takes
// everything deeper.
constexpr int GIVEN_DEPTH_BUCKETS = 16;

struct DistCounters {
  int64_t requestsAnswered;  // work requests received
  int64_t workGiven;         // WORK_MESSAGE sent
  int64_t noWorkGiven;       // NO_WORK_MESSAGE sent
  int64_t resultsMerged;     // results that found their frame and move
  int64_t resultsDropped;    // results whose frame or move no longer waits, or refused
  int64_t cutoffs;           // results at or above beta that closed frames
  int64_t stopsReceived;     // STOP_MESSAGE received
  int64_t stopsMatched;      // ... that ended a job
  int64_t boundsReceived;    // BOUND_MESSAGE that raised the window of a job here
  int64_t boundRestarts;     // ... whose running zero-window search started again at it
  int64_t requestsSent;      // WORK_REQUEST_MESSAGE sent (workers)
  int64_t helpRequests;      // ... of them by a worker whose jobs all waited
  int64_t answerMicros;      // ... time from sending them to the answer (work or refusal)
  int64_t workAccepted;      // work searched (workers)
  int64_t workDropped;       // work of an older iteration or refused (workers)
  int64_t resultsSent;       // RESULT_MESSAGE sent (workers)
  int64_t reducedResearches;  // full-depth searches of reduced work that beat its window
  int64_t researches;        // full-window re-searches (workers)
  int64_t researchesImproved;     // ... whose value still beat the parent's bound
  int64_t researchesNotImproved;  // ... that fell back to or below it
  int64_t refused;           // messages refused for their size or content
  int64_t busyMicros;        // time spent stepping a search
  int64_t waitMicros;        // time the job's top frame waited for other processes
  int64_t idleMicros;        // time without work (workers)
  int64_t tableProbes;       // probes of the own table
  int64_t hashMoveHits;      // ... that found a move
  int64_t stoppedNodes;      // nodes searched here for work that was then stopped
  int64_t tableEntriesSent;  // deep table entries sent to the other processes
  int64_t tableEntriesStored;  // ... received and stored
  int64_t historySent;       // quiet-history records sent to the other processes
  int64_t historyApplied;    // ... received and applied
  int64_t messagesSent;      // every message sent
  int64_t bytesSent;         // their payload bytes
  int64_t sentByCode[MESSAGE_CODE_COUNT];
  int64_t givenDepth[GIVEN_DEPTH_BUCKETS];
};


// What the process does from now on, for the time accounts: the time since the last call
// is added to the account of what it did until now.
enum class Activity { kNone, kBusy, kWaiting, kIdle };
void ChargeTime(Activity next);

// Counts one message sent by process `p` (installed as its communicator's send observer).
class EngineProcess;
void CountSentMessage(EngineProcess& p, const Communicator::Message& m);
// Counts a piece of work handed out with `depth` plies left.
void CountGivenDepth(int depth);

// Ends the running search's counters: writes its line to the log of process `id` (when
// anything happened), adds it to the totals and starts afresh. `search` numbers the line.
void EndSearchCounters(int id, int search);
// Writes the whole run's line ("Counters: ...", the running search included) to the log
// of process `id`, with the process's node count ("all nodes").
void LogDistCounters(int id);

// Logs a refused message (code, size, sender and the reason) and counts it.
void LogRefused(Communicator* c, const Communicator::Message* m, const char* why);

// EngineProcess: the objects of one engine process. Its communicator, the search context
// its engines share, the long-lived root engine `bor`, the open jobs `jobs` and the storage
// they are made in, the transposition table `H`, the game history `GamHist`, the engine
// options, the counters of the distributed search and the batches of table entries and
// history records on their way to the other processes.
//
// main() makes one for its process. Code of the chess layer that is not handed its process
// reaches it through ThisProcess(), the process whose turn it is: with one engine per OS
// process that is always the same object; where several engines live in one OS process
// (tests, simulation) the driver makes each one current before it steps it.
#pragma once

#include <cstdint>

#include "chess/hash.h"
#include "chess/search_context.h"
#include "chess/types.h"
#include "framework/clock.h"
#include "framework/job.h"
#include "parallel/chessjob.h"
#include "parallel/chessmessages.h"
#include "parallel/dist_counters.h"
#include "parallel/distribution_params.h"
#include "parallel/options.h"

class Communicator;

// The deep table entries gathered for the other processes, and the buffers of the table
// messages (table_messages.cpp).
struct TableSharing {
  HashStoreRecord batch[HASH_STORE_MAX_ENTRIES];
  HashStoreRecord received[HASH_STORE_MAX_ENTRIES];
  uint8_t batchbuffer[HASH_STORE_MAX_ENTRIES * HASH_STORE_SIZE];
  uint8_t answerbuffer[HASH_ANSWER_SIZE];
  int batchCount = 0;
  int64_t batchSince = 0;            // when the batch's first entry came
  Communicator* sharing = nullptr;  // where the batch goes (null: nothing is gathered)
};

// The quiet-move history records gathered for the other processes (history_messages.cpp).
struct HistorySharing {
  HistoryRecord batch[HISTORY_MAX_RECORDS];
  HistoryRecord received[HISTORY_MAX_RECORDS];
  uint8_t batchbuffer[HISTORY_MAX_RECORDS * HISTORY_RECORD_SIZE];
  int batchCount = 0;
  int64_t batchSince = 0;            // when the batch's first record came
  Communicator* sharing = nullptr;  // where the batch goes (null: nothing is gathered)
};

// The time accounts and table figures behind the counters (dist_counters.cpp).
struct CounterClock {
  Activity current = Activity::kNone;
  int64_t since = 0;
  // Table counts at the start of the running search (the table counts over its lifetime).
  int64_t probesAtStart = 0;
  int64_t hitsAtStart = 0;
  const Hashtable* tableAtStart = nullptr;
};

class EngineProcess {
 public:
  EngineProcess();
  // Releases the open jobs and the table; the process must not be current afterwards.
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // The process whose turn it is; there must be one.
  static EngineProcess& Current();
  // Makes this process the current one, and its clock the clock in use.
  void MakeCurrent();
  // Gives this process its communicator (null: none); the one before is let go.
  void Attach(Communicator* c);

  Communicator* comm = nullptr;
  ClockSource* clock = nullptr;  // the time this process steps on (null: the machine's)
  SearchContext search;  // shared by bor and every job of the process
  ChessJob bor;          // the long-lived root engine
  Job_Container jobs;    // the open jobs, newest first, and their free storage
  Hashtable* H = nullptr;
  GameHistory GamHist[GAMEHIST_SIZE] = {};  // the game before the root position
  Move_t tmpPVline[32] = {};                // a merged result's line, while it is published
  int32_t message_code = 0;
  EngineOptions engineOptions;

  DistCounters distCounters = {};  // the running search's counters
  DistCounters distTotals = {};    // every finished search of this run, added up
  bool distCountersLogged = false;  // set once LogDistCounters has written a line
  CounterClock counterClock;

  DistributionSettings distribution;  // split depth, sharing depths and flush times
  TableSharing tableSharing;
  HistorySharing historySharing;
  uint8_t workbuffer[WORK_MAX_SIZE] = {};  // a WORK_MESSAGE being encoded
  uint32_t busyHolderTurn = 0;             // which holder BusyHolder names next
  // Told of every frame of a job that finishes (its nodes already added to its parent's
  // count), when set: the hook of a measuring driver (work and span, parallel/work_span.h).
  void (*frameFinished)(void* arg, const LocalVariables* frame) = nullptr;
  void* frameFinishedArg = nullptr;
};

// The current process (EngineProcess::Current()).
inline EngineProcess& ThisProcess() { return EngineProcess::Current(); }

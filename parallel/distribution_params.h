// The knobs of the distributed search, in one place: how long a turn searches before the
// event loop looks again, how often a running search looks for messages, how an idle
// worker backs off, which work is handed out, and which table entries and history records
// go to the other processes and how soon. docs/distributed-search.md says what each rule
// does and what it measured.
//
// The settings a cluster operator would change (split depth, sharing depths and flush
// times) are also UCI options; DistributionSettings holds their values in each process,
// and the options message brings them to every worker.
#pragma once

#include <cstdint>

// ---- turn lengths ----
// Search time one master turn may use before it returns to the loop, so that "stop",
// "isready" and the time check are seen promptly.
constexpr int64_t ROOT_TURN_MICROS = 250;
// The same for a worker's turn.
constexpr int64_t WORKER_TURN_MICROS = 250;
// How long a turn in which the root job only waits for results of other processes looks
// for the next message before it returns to the loop.
constexpr int64_t COLLECT_POLL_MICROS = 20;

// ---- looks for messages inside a turn ----
// The clock is read every STEPS_PER_CLOCK_READ steps, and at once after a step that
// visited NODES_PER_CLOCK_READ nodes or more (a hand-off to the leaf search).
constexpr int STEPS_PER_CLOCK_READ = 8;
constexpr uint32_t NODES_PER_CLOCK_READ = 64;
// Search time between two looks for a waiting message within a turn.
constexpr int64_t PROBE_MICROS = 25;
// Nodes of the leaf search between two answers to work requests while a process shares
// its work.
constexpr uint32_t LEAF_POLL_NODES = 32;

// ---- the idle worker ----
// Most jobs a worker holds at once: its own work and the work it took to help it.
constexpr int MAX_WORKER_JOBS = 4;
// The back-off between work requests: waitim idle turns after the last refusal, doubling
// per refusal up to MAX_WAITIM; an idle turn that naps or looks for messages for a nap's
// length (IDLE_SLEEP_NS) stands for IDLE_SLEEP_TURNS turns (a look cut short by a message
// for its share), so the longest wait is about MAX_WAITIM / IDLE_SLEEP_TURNS naps, a few
// hundred microseconds: an idle worker asks again soon.
constexpr int32_t IDLE_SLEEP_TURNS = 16;
constexpr int32_t MAX_WAITIM = 128;
constexpr long IDLE_SLEEP_NS = 40000;
// Empty idle turns before the worker starts napping.
constexpr int IDLE_SPIN_TURNS = 4;
// The nap while waiting for results or work (20 microseconds).
constexpr long WAIT_SLEEP_NS = 20000;
// A worker without work naps longer the longer it has been idle: a fiftieth of the idle
// time so far, up to a millisecond. Between searches the processes then use almost no
// processor time, while in a search a worker's naps after a short idle stretch stay
// short; a nap delays new work by at most 2 % of the idle time before it.
constexpr int64_t IDLE_NAP_SHARE = 50;
constexpr long LONGEST_IDLE_NAP_NS = 1000000;
// A worker idle for less than this in a search looks for messages instead of napping.
constexpr int64_t POLLING_IDLE_MICROS = 50000;

// ---- what is handed out ----
// Work is the first free move of the lowest frame, in any job, that has searched its first
// move and whose moves have at least MIN_GIVEN_DEPTH plies left.
constexpr int MIN_GIVEN_DEPTH = 3;
// An expected cut node whose first move did not cut often cuts with its second: moves
// handed out before that one is in would mostly be searched in vain.
constexpr int CUT_NODE_WAIT = 2;

// ---- what is shared ----
// Stores of the search with at least SHARED_ENTRY_DEPTH plies go to every other process,
// gathered into table-store messages; a batch leaves when full or when older than
// SHARED_ENTRY_FLUSH_MICROS. From three plies on, the leaf search's top stores travel too:
// the hash move of a node with four plies left comes from the last iteration's three-ply
// entry of the same position.
constexpr int SHARED_ENTRY_DEPTH = 3;
constexpr int64_t SHARED_ENTRY_FLUSH_MICROS = 1000;
// Quiet cut-offs of at least SHARED_HISTORY_DEPTH plies go to every other process as
// history records; a batch leaves when full or when older than SHARED_HISTORY_FLUSH_MICROS.
constexpr int SHARED_HISTORY_DEPTH = 4;
constexpr int64_t SHARED_HISTORY_FLUSH_MICROS = 1000;

// The settings of one process that the UCI options set (defaults as above).
struct DistributionSettings {
  int32_t minGivenDepth = MIN_GIVEN_DEPTH;               // "Min Split Depth"
  int32_t sharedEntryDepth = SHARED_ENTRY_DEPTH;         // "Share Table Depth"
  int32_t sharedHistoryDepth = SHARED_HISTORY_DEPTH;     // "Share History Depth"
  int32_t entryFlushMicros = SHARED_ENTRY_FLUSH_MICROS;      // "Share Table Flush"
  int32_t historyFlushMicros = SHARED_HISTORY_FLUSH_MICROS;  // "Share History Flush"
};
// Their ranges.
constexpr int32_t SPLIT_DEPTH_MIN = 1, SPLIT_DEPTH_MAX = 64;
constexpr int32_t SHARE_DEPTH_MIN = 1, SHARE_DEPTH_MAX = 127;
constexpr int32_t FLUSH_MICROS_MIN = 0, FLUSH_MICROS_MAX = 1000000;

// SimCluster: the distributed engine simulated inside one OS process. A master and N-1
// workers, each an engine process of its own (EngineProcess, communicator, role), run
// their real event loops on fibers of a SimScheduler, over a simulated network on virtual
// time; a unit of work on the clock is a search node. The master reads a scripted
// dialogue instead of standard input: each line is given at a virtual time, after what it
// waits for (the readyok of every isready before it, the bestmove of every go before it)
// and a delay. What the master writes is read back as it is written and stamped with its
// virtual time.
//
//   SimClusterConfig cfg;  cfg.processes = 16;  cfg.seed = 7;
//   SimCluster cluster(cfg);
//   SimRun run = cluster.Run({{"uci"}, {"isready"}, {"position startpos"},
//                             SimLine::AfterReady("go depth 8"),
//                             SimLine::AfterBest("quit")}, 60 * kSimSecond);
//
// The processes, the network and the scheduler stay readable after the run, for the
// checks of a test. When the cluster is gone no engine process is current.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/output_capture.h"
#include "framework/sim_network.h"
#include "framework/sim_scheduler.h"

class Communicator;
class ChessMaster;
class ChessWorker;
class EngineProcess;
class SimTransport;

constexpr int64_t kSimMilli = 1000000;
constexpr int64_t kSimSecond = 1000000000;

struct SimClusterConfig {
  int processes = 4;
  LatencyModel latency;
  SimCosts costs;
  uint64_t seed = 1;
  std::vector<double> slowness;  // per process, 1 = as calibrated (missing: 1)
  int hashMB = 1;                // every process's table (set before the first isready)
  bool keepLog = false;          // the network keeps a record of every message
};

// One line of the master's dialogue.
struct SimLine {
  std::string text;
  bool waitReady = false;  // after the readyok of every isready given before it
  bool waitBest = false;   // after the bestmove of every go given before it
  int64_t delayNs = 0;     // this long after the line before it and what it waits for
  static SimLine AfterReady(std::string t, int64_t delay = 0) { return {std::move(t), true, false, delay}; }
  static SimLine AfterBest(std::string t, int64_t delay = 0) { return {std::move(t), false, true, delay}; }
  static SimLine After(std::string t, int64_t delay) { return {std::move(t), false, false, delay}; }
};

struct SimOutputLine {
  int64_t at;  // the master's virtual time when it was seen
  std::string text;
};

// The network's counts at one moment.
struct SimSnapshot {
  int64_t at = 0;
  int64_t posted = 0;
  std::map<int32_t, int64_t> byCode;
};

struct SimRun {
  bool finished = false;  // every process left its loop
  int64_t endNs = 0;      // virtual time of the process that ended last
  std::vector<int64_t> given;         // when each script line was given (-1: never)
  std::vector<SimOutputLine> output;  // the master's lines
  std::vector<SimSnapshot> atGo;      // when each go was given
  std::vector<SimSnapshot> atBest;    // when each bestmove was seen
};

class SimCluster {
 public:
  explicit SimCluster(const SimClusterConfig& config);
  ~SimCluster();
  SimCluster(const SimCluster&) = delete;
  SimCluster& operator=(const SimCluster&) = delete;

  // Plays the script; ends when every process has left its loop (the script's quit) or
  // when virtual time passes `untilNs`. Once per cluster.
  SimRun Run(const std::vector<SimLine>& script, int64_t untilNs);

  int Processes() const { return config_.processes; }
  EngineProcess& Process(int p);
  Communicator& Comm(int p);
  SimTransport& Transport(int p);
  SimScheduler& Scheduler() { return *scheduler_; }
  SimNetwork& Network() { return *network_; }
  // Nodes process p searched since the cluster was made.
  int64_t Nodes(int p);

 private:
  class Console;
  struct Node;
  void ReadOutput();
  SimSnapshot Snapshot() const;

  SimClusterConfig config_;
  std::unique_ptr<SimNetwork> network_;
  std::unique_ptr<SimScheduler> scheduler_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unique_ptr<ChessMaster> master_;
  std::vector<std::unique_ptr<ChessWorker>> workers_;
  std::unique_ptr<Console> console_;
  OutputCapture* capture_ = nullptr;  // while Run plays the script
  std::string partial_;  // output after the last line feed
  SimRun run_;
};

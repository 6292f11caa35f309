// The simulated cluster: engine processes over the simulated transport, the scripted
// console of the master and the reading of what it writes.
#include "parallel/sim_cluster.h"

#include <cstring>

#include "framework/communicator.h"
#include "framework/keypress.h"
#include "framework/transport_sim.h"
#include "parallel/chessmaster.h"
#include "parallel/chessworker.h"
#include "parallel/engine_process.h"
#include "parallel/options.h"

namespace {

bool StartsWith(const std::string& s, const char* word) {
  const size_t n = strlen(word);
  return s.compare(0, n, word) == 0 && (s.size() == n || s[n] == ' ');
}

}  // namespace

struct SimCluster::Node {
  std::unique_ptr<EngineProcess> process;
  std::unique_ptr<SimTransport> transport;
  std::unique_ptr<Communicator> comm;
  uint32_t startNodes = 0;
};

// The script as the master's console: a line is ready once what it waits for has been
// written and its delay has passed on the master's clock.
class SimCluster::Console : public ConsoleSource {
 public:
  Console(SimCluster* cluster, const std::vector<SimLine>& script)
      : cluster_(cluster), script_(script) {}

  bool LineReady() override {
    if (next_ >= script_.size()) return false;
    cluster_->ReadOutput();
    const SimLine& line = script_[next_];
    int64_t since = last_;
    if (line.waitReady) {
      if (readyTimes.size() < isreadys_) return false;
      if (isreadys_ > 0) since = std::max(since, readyTimes[isreadys_ - 1]);
    }
    if (line.waitBest) {
      if (bestTimes.size() < gos_) return false;
      if (gos_ > 0) since = std::max(since, bestTimes[gos_ - 1]);
    }
    return cluster_->scheduler_->Now(0) >= since + line.delayNs;
  }

  std::string TakeLine() override {
    const SimLine& line = script_[next_++];
    last_ = cluster_->scheduler_->Now(0);
    cluster_->run_.given[next_ - 1] = last_;
    if (StartsWith(line.text, "isready")) ++isreadys_;
    if (StartsWith(line.text, "go")) {
      ++gos_;
      cluster_->run_.atGo.push_back(cluster_->Snapshot());
    }
    return line.text;
  }

  bool Closed() override { return next_ >= script_.size(); }

  std::vector<int64_t> readyTimes;  // when each readyok was seen
  std::vector<int64_t> bestTimes;   // when each bestmove was seen

 private:
  SimCluster* cluster_;
  std::vector<SimLine> script_;
  size_t next_ = 0;
  int64_t last_ = 0;  // when the last line was given
  size_t isreadys_ = 0, gos_ = 0;
};

SimCluster::SimCluster(const SimClusterConfig& config) : config_(config) {
  const int n = config_.processes;
  network_.reset(new SimNetwork(n, config_.latency, config_.seed));
  network_->KeepLog(config_.keepLog);
  scheduler_.reset(new SimScheduler(n, network_.get(), config_.costs));
  for (int p = 0; p < n; ++p) {
    nodes_.emplace_back(new Node);
    Node& node = *nodes_.back();
    node.process.reset(new EngineProcess);
    node.process->clock = scheduler_->Clock(p);
    node.process->MakeCurrent();
    node.transport.reset(new SimTransport(scheduler_.get(), p));
    node.comm.reset(new Communicator(nullptr, nullptr, 4096, 108000, 108000, node.transport.get()));
    node.process->Attach(node.comm.get());
    node.process->engineOptions.hashMB = config_.hashMB;
    // A worker makes its first table at the first isready and takes its size from the
    // options that follow; made at the size the options will name, the hundreds of
    // processes of one OS process do not each hold the first one on the way.
    if (p > 0)
      node.process->H = new Hashtable(node.comm.get(),
                                      HashEntriesForMB(config_.hashMB, TableMode::kFullSearch));
    node.startNodes = static_cast<uint32_t>(node.process->search.NODE_ID);
  }
  nodes_[0]->process->MakeCurrent();
  master_.reset(new ChessMaster);
  master_->idleWaitMs = 0;  // the console is the script: nothing to wait for on a descriptor
  for (int p = 1; p < n; ++p) {
    nodes_[static_cast<size_t>(p)]->process->MakeCurrent();
    workers_.emplace_back(new ChessWorker);
  }
  scheduler_->beforeTurn = [this](int p) { nodes_[static_cast<size_t>(p)]->process->MakeCurrent(); };
  scheduler_->afterTurn = [this](int p) {
    if (p == 0 && console_) ReadOutput();
  };
  for (int p = 0; p < n; ++p) {
    EngineProcess* process = nodes_[static_cast<size_t>(p)]->process.get();
    Communicator* c = nodes_[static_cast<size_t>(p)]->comm.get();
    std::function<void()> body;
    if (p == 0) {
      body = [this, c] { master_->Run(c); };
    } else {
      ChessWorker* w = workers_[static_cast<size_t>(p - 1)].get();
      body = [w, c] { w->Run(c); };
    }
    const double slow = static_cast<size_t>(p) < config_.slowness.size() ? config_.slowness[static_cast<size_t>(p)] : 1.0;
    scheduler_->Spawn(p, std::move(body),
                      [process] { return static_cast<uint32_t>(process->search.NODE_ID); }, slow);
  }
}

SimCluster::~SimCluster() {
  // Roles go first, then the processes, each while it is current.
  if (!nodes_.empty()) {
    nodes_[0]->process->MakeCurrent();
    master_.reset();
    for (size_t p = 1; p < nodes_.size(); ++p) {
      nodes_[p]->process->MakeCurrent();
      workers_[p - 1].reset();
    }
    for (auto& node : nodes_) {
      node->process->MakeCurrent();
      node->process.reset();
      node->comm.reset();
    }
  }
}

SimSnapshot SimCluster::Snapshot() const {
  SimSnapshot s;
  s.at = scheduler_->Now(0);
  s.posted = network_->posted;
  s.byCode = network_->postedByCode;
  return s;
}

void SimCluster::ReadOutput() {
  if (!capture_) return;
  const std::string text = capture_->TakeNew();
  if (text.empty()) return;
  partial_ += text;
  size_t start = 0;
  for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
    SimOutputLine line{scheduler_->Now(0), partial_.substr(start, nl - start)};
    if (StartsWith(line.text, "bestmove")) {
      console_->bestTimes.push_back(line.at);
      run_.atBest.push_back(Snapshot());
    } else if (line.text == "readyok") {
      console_->readyTimes.push_back(line.at);
    }
    run_.output.push_back(std::move(line));
  }
  partial_.erase(0, start);
}

SimRun SimCluster::Run(const std::vector<SimLine>& script, int64_t untilNs) {
  run_ = SimRun();
  run_.given.assign(script.size(), -1);
  console_.reset(new Console(this, script));
  master_->console = console_.get();
  {
    OutputCapture capture;
    capture_ = &capture;
    run_.finished = scheduler_->Run(untilNs);
    ReadOutput();
    capture_ = nullptr;
  }
  if (!partial_.empty()) run_.output.push_back({scheduler_->Now(0), partial_});
  partial_.clear();
  run_.endNs = scheduler_->Latest();
  return run_;
}

int64_t SimCluster::Nodes(int p) {
  const Node& node = *nodes_[static_cast<size_t>(p)];
  return static_cast<int64_t>(static_cast<uint32_t>(node.process->search.NODE_ID) - node.startNodes);
}

EngineProcess& SimCluster::Process(int p) { return *nodes_[static_cast<size_t>(p)]->process; }
Communicator& SimCluster::Comm(int p) { return *nodes_[static_cast<size_t>(p)]->comm; }
SimTransport& SimCluster::Transport(int p) { return *nodes_[static_cast<size_t>(p)]->transport; }

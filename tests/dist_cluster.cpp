// A distributed search inside one OS process: a master and three workers, each an engine
// process of its own (EngineProcess, communicator over a recording transport, clock that
// counts its readings), stepped one turn at a time in a fixed order by a driver that hands
// every message to its receiver's transport as it is sent. The search of a middlegame to
// a fixed depth gives a legal best move, every process's counters agree with the messages
// the others saw, and a second run in the same order repeats the first node for node.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "framework/communicator.h"
#include "framework/output_capture.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/chessworker.h"
#include "parallel/engine_process.h"
#include "support/recording_transport.h"

namespace {

// The time of one process: a microsecond for every reading of the clock and for every two
// nodes it has searched (about the speed of one core), so that a turn lasts as long in
// nodes as on a machine, and time depends only on what the process did.
class WorkClock : public ClockSource {
 public:
  explicit WorkClock(const SearchContext* search) : search_(search) {}
  int64_t Micros() override {
    return ++reads_ + static_cast<int64_t>(static_cast<uint32_t>(search_->NODE_ID) / 2);
  }

 private:
  const SearchContext* search_;
  int64_t reads_ = 0;
};

// One engine process of the cluster.
struct Node {
  explicit Node(int n, int rank) : t(n, rank) {
    process.reset(new EngineProcess);
    clock.reset(new WorkClock(&process->search));
    process->clock = clock.get();
    process->MakeCurrent();
    c.reset(new Communicator(nullptr, nullptr, 1000000, 108000, 108000, &t));
    process->Attach(c.get());
  }
  RecordingTransport t;
  std::unique_ptr<EngineProcess> process;
  std::unique_ptr<WorkClock> clock;
  std::unique_ptr<Communicator> c;
  int64_t received = 0;  // messages handed to its role
};

class Cluster {
 public:
  explicit Cluster(int n) {
    for (int i = 0; i < n; ++i) nodes_.emplace_back(new Node(n, i));
    // A message goes to its receiver's transport when it is sent: the order per sender and
    // receiver is kept, as MPI keeps it.
    for (int i = 0; i < n; ++i)
      nodes_[i]->t.onSend = [this, i](RecordingTransport&, const RecordingTransport::Sent& s) {
        if (s.dest >= 0 && s.dest < static_cast<int>(nodes_.size()) && s.dest != i)
          nodes_[s.dest]->t.Inject(i, s.bytes);
        else
          ++misrouted;
      };
    nodes_[0]->process->MakeCurrent();
    master_.reset(new ChessMaster);
    for (int i = 1; i < n; ++i) {
      nodes_[i]->process->MakeCurrent();
      workers_.emplace_back(new ChessWorker);
      workers_.back()->running = 1;
    }
  }
  ~Cluster() {
    // Roles go first, then the processes, each while it is current.
    nodes_[0]->process->MakeCurrent();
    master_.reset();
    for (size_t i = 1; i < nodes_.size(); ++i) {
      nodes_[i]->process->MakeCurrent();
      workers_[i - 1].reset();
    }
    for (auto& node : nodes_) {
      node->process->MakeCurrent();
      node->process.reset();
      node->c.reset();
    }
  }

  // A console line of the master, in its turn.
  int Command(const char* line) {
    nodes_[0]->process->MakeCurrent();
    std::vector<char> buffer(line, line + strlen(line) + 1);
    return master_->UserCommando(nodes_[0]->c.get(), buffer.data());
  }

  // One turn of process i, as its event loop takes it: receive, hand out, step.
  void Turn(int i) {
    Node& node = *nodes_[i];
    node.process->MakeCurrent();
    Communicator* c = node.c.get();
    c->HiddenRecv();
    Communicator::Message* m = nullptr;
    bool got = false;
    while (c->GetNextMessage(&c->received, &m)) {
      got = true;
      ++node.received;
      if (i == 0)
        master_->MessageAuswerten(c, m);
      else
        workers_[i - 1]->MessageAuswerten(c, m);
    }
    if (i == 0) {
      master_->DoStep(c);
    } else {
      workers_[i - 1]->DoStep(c);
      if (!got && workers_[i - 1]->running) workers_[i - 1]->Idle(c);
    }
  }
  // A round: every process one turn, the master first.
  void Round() {
    for (int i = 0; i < static_cast<int>(nodes_.size()); ++i) Turn(i);
  }

  Node& node(int i) { return *nodes_[i]; }
  int64_t misrouted = 0;

 private:
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unique_ptr<ChessMaster> master_;
  std::vector<std::unique_ptr<ChessWorker>> workers_;
};

struct Outcome {
  std::string bestmove;
  std::vector<int64_t> nodes;     // all nodes of each process
  std::vector<int64_t> given;     // work handed out by each process
  std::vector<int64_t> accepted;  // work searched by each process
  std::vector<int64_t> received;  // messages each process's role handled
  int64_t workSent = 0, resultsSent = 0, resultsMerged = 0, resultsDropped = 0;
  int64_t stopsSent = 0, stopsReceived = 0, refused = 0, misrouted = 0;
  int rounds = 0;
};

const char* const kMiddlegame =
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8";

// Makes the test binary's process current again when it ends.
class KeepCurrent {
 public:
  KeepCurrent() : saved_(&ThisProcess()) {}
  ~KeepCurrent() { saved_->MakeCurrent(); }

 private:
  EngineProcess* saved_;
};

Outcome Search(int processes, int depth) {
  KeepCurrent keep;
  Outcome out;
  OutputCapture console;
  {
    Cluster cluster(processes);
    cluster.Command("uci");
    cluster.Command("isready");
    std::string position = std::string("position fen ") + kMiddlegame;
    cluster.Command(position.c_str());
    std::string go = "go depth " + std::to_string(depth);
    cluster.Command(go.c_str());
    for (out.rounds = 0; out.rounds < 2000000; ++out.rounds) {
      cluster.Round();
      if (out.rounds % 64 == 0 && console.Text().find("bestmove") != std::string::npos) break;
    }
    // The last results, stops and counts on their way are taken in.
    for (int k = 0; k < 64; ++k) cluster.Round();
    for (int i = 0; i < processes; ++i) {
      EngineProcess& p = *cluster.node(i).process;
      p.MakeCurrent();
      const DistCounters& d = p.distCounters;
      const DistCounters& t = p.distTotals;
      out.nodes.push_back(static_cast<int64_t>(static_cast<uint32_t>(p.search.NODE_ID)));
      out.given.push_back(d.workGiven + t.workGiven);
      out.accepted.push_back(d.workAccepted + t.workAccepted);
      out.received.push_back(cluster.node(i).received);
      const int work = MessageCodeIndex(WORK_MESSAGE), stop = MessageCodeIndex(STOP_MESSAGE);
      out.workSent += d.sentByCode[work] + t.sentByCode[work];
      out.stopsSent += d.sentByCode[stop] + t.sentByCode[stop];
      out.resultsSent += d.resultsSent + t.resultsSent;
      out.resultsMerged += d.resultsMerged + t.resultsMerged;
      out.resultsDropped += d.resultsDropped + t.resultsDropped;
      out.stopsReceived += d.stopsReceived + t.stopsReceived;
      out.refused += d.refused + t.refused;
    }
    out.misrouted = cluster.misrouted;
  }
  const std::string text = console.Text();
  const size_t at = text.find("bestmove ");
  if (at != std::string::npos)
    out.bestmove = text.substr(at + 9, text.find_first_of(" \n", at + 9) - at - 9);
  return out;
}

TEST(Cluster, FourEnginesInOneProcessSearchTogetherAndRepeat) {
  const Outcome first = Search(4, 10);
  ASSERT_FALSE(first.bestmove.empty()) << "no bestmove after " << first.rounds << " rounds";

  // The move is a legal move of the position.
  KeepCurrent keep;
  EngineProcess scratch;
  scratch.MakeCurrent();
  GameHistory hist[GAMEHIST_SIZE];
  ChessJob& e = scratch.bor;
  e.SetupBoard(nullptr, nullptr, nullptr, nullptr, kMiddlegame, "", hist);
  Move_t m;
  char error[128];
  EXPECT_EQ(e.ParseLegalMove(first.bestmove.c_str(), &m, error, sizeof error), 1)
      << first.bestmove << ": " << error;

  // The workers searched pieces of the tree, and what was handed out came back or was
  // stopped: every WORK_MESSAGE sent was taken by a worker (or dropped as stale), every
  // result sent reached a giver, and the counters of the two sides agree.
  int64_t given = 0, accepted = 0;
  for (int i = 0; i < 4; ++i) {
    given += first.given[i];
    accepted += first.accepted[i];
  }
  for (int i = 1; i < 4; ++i)
    EXPECT_GT(first.nodes[i], 0) << "worker " << i << " searched nothing";
  EXPECT_GT(given, 0);
  EXPECT_EQ(given, first.workSent);
  EXPECT_LE(accepted, given);
  EXPECT_EQ(first.resultsMerged + first.resultsDropped, first.resultsSent);
  EXPECT_EQ(first.refused, 0);
  EXPECT_EQ(first.misrouted, 0);

  // The same order of turns gives the same run.
  const Outcome second = Search(4, 10);
  EXPECT_EQ(second.bestmove, first.bestmove);
  EXPECT_EQ(second.nodes, first.nodes);
  EXPECT_EQ(second.given, first.given);
  EXPECT_EQ(second.received, first.received);
  EXPECT_EQ(second.rounds, first.rounds);
}

}  // namespace

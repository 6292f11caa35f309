// The simulated cluster: the network keeps each pair's order and nothing more, a look for
// messages sees exactly what has arrived by its virtual time however far the others have
// got, a pause ends when a message arrives, and whole searches of the engine over the
// simulated network repeat message for message from their seed and pass every check of a
// run, the seeds of mended faults among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/sim_network.h"
#include "framework/sim_scheduler.h"
#include "framework/transport_sim.h"
#include "parallel/engine_process.h"
#include "parallel/sim_checks.h"
#include "parallel/sim_cluster.h"
#include "parallel/sim_scenario.h"

namespace {

// Makes the test binary's process current again when it ends.
class KeepCurrent {
 public:
  KeepCurrent() : saved_(&ThisProcess()) {}
  ~KeepCurrent() { saved_->MakeCurrent(); }

 private:
  EngineProcess* saved_;
};

std::vector<uint8_t> Bytes(int32_t code, int size) {
  std::vector<uint8_t> b(static_cast<size_t>(24 + size), 0);
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
  return b;
}

TEST(SimNetwork, KeepsEachPairsOrderUnderJitterAndNothingMore) {
  struct Case {
    const char* name;
    int hosts;
    int64_t same, cross, jitter;
  };
  const Case cases[] = {
      {"one host, fixed", 1, 2000, 2000, 0},
      {"one host, jitter ten times the latency", 1, 1000, 1000, 10000},
      {"two hosts, jitter", 2, 1000, 50000, 40000},
  };
  for (const Case& k : cases) {
    LatencyModel m;
    m.hosts = k.hosts;
    m.sameNs = k.same;
    m.crossNs = k.cross;
    m.sameJitterNs = m.crossJitterNs = k.jitter;
    SimNetwork net(4, m, 7);
    // Processes 1, 2 and 3 each send 200 numbered messages to 0, one every 100 ns.
    for (int i = 0; i < 200; ++i)
      for (int from = 1; from < 4; ++from) {
        std::vector<uint8_t> b = Bytes(from * 1000 + i, 0);
        const int64_t at = net.Post(from, 0, 100 * i, b.data(), static_cast<int>(b.size()));
        const bool same = m.HostOf(from, 4) == m.HostOf(0, 4);
        EXPECT_GE(at, 100 * i + (same ? k.same : k.cross)) << k.name;
      }
    std::vector<int> next(4, 0);
    bool overtaken = false;  // a message sent later came before one sent earlier
    int64_t lastSent = 0, lastArrival = 0;
    SimNetwork::Packet p;
    while (net.Take(0, INT64_MAX, -1, &p)) {
      const int32_t code = static_cast<int32_t>(p.bytes[0] | p.bytes[1] << 8 | p.bytes[2] << 16);
      const int from = code / 1000, i = code % 1000;
      EXPECT_EQ(from, p.source) << k.name;
      EXPECT_EQ(i, next[static_cast<size_t>(from)]++) << k.name << ": from " << from;
      EXPECT_GE(p.arrival, lastArrival) << k.name << ": taken out of arrival order";
      if (p.sentAt < lastSent) overtaken = true;
      lastSent = p.sentAt;
      lastArrival = p.arrival;
    }
    for (int from = 1; from < 4; ++from) EXPECT_EQ(next[static_cast<size_t>(from)], 200) << k.name;
    EXPECT_EQ(overtaken, k.jitter > 0 || k.hosts > 1) << k.name;
  }
  LatencyModel m;
  SimNetwork net(2, m, 1);
  std::vector<uint8_t> b = Bytes(1, 0);
  EXPECT_EQ(net.Post(0, 0, 0, b.data(), 24), -1);
  EXPECT_EQ(net.Post(0, 2, 0, b.data(), 24), -1);
  EXPECT_EQ(net.misrouted, 2);
  EXPECT_EQ(net.posted, 0);
}

// Two bare processes on the scheduler: 0 sleeps, then sends to 1; 1 either looks again and
// again, or pauses for longer than the message takes. Both see it at its arrival.
TEST(SimScheduler, ALookSeesWhatArrivedByItsTimeAndAPauseEndsAtTheArrival) {
  for (bool pausing : {false, true}) {
    LatencyModel m;
    m.sameNs = 5000;
    SimNetwork net(2, m, 1);
    SimCosts costs;
    SimScheduler s(2, &net, costs);
    SimTransport t0(&s, 0), t1(&s, 1);
    t0.MPI_Barrier(0);
    t1.MPI_Barrier(0);
    int64_t seenAt = -1, sentAt = -1;
    s.Spawn(0, [&] {
      s.Sleep(0, 10000);
      std::vector<uint8_t> b = Bytes(42, 0);
      MPI_Request_t r;
      t0.MPI_Isend(b.data(), 24, 0, 1, 0, 0, &r);
      sentAt = s.Now(0);
      s.Sleep(0, 1000000);  // far ahead of process 1
    }, nullptr);
    s.Spawn(1, [&] {
      for (int looks = 0; looks < 1000000; ++looks) {
        int flag = 0;
        MPI_Status_t st;
        t1.MPI_Iprobe(0, 0, 0, &flag, &st);
        if (flag) {
          seenAt = s.Now(1);
          return;
        }
        if (pausing) s.PauseUntil(1, s.Now(1) + 500000);
      }
    }, nullptr);
    ASSERT_TRUE(s.Run(INT64_MAX));
    ASSERT_GE(sentAt, 10000);
    const int64_t arrival = sentAt + 5000;
    EXPECT_GE(seenAt, arrival) << (pausing ? "pausing" : "looking");
    EXPECT_LE(seenAt, arrival + costs.probeNs + costs.readNs) << (pausing ? "pausing" : "looking");
  }
}

struct Searched {
  std::vector<std::string> lines;
  std::vector<int64_t> times;
  uint64_t digest = 0;
  int64_t messages = 0;
  std::vector<std::string> fails;
};

Searched SearchOnce(int processes, uint64_t seed, int64_t jitterNs) {
  KeepCurrent keep;
  SimClusterConfig c;
  c.processes = processes;
  c.seed = seed;
  c.latency.hosts = 2;
  c.latency.sameNs = 2000;
  c.latency.crossNs = 30000;
  c.latency.sameJitterNs = c.latency.crossJitterNs = jitterNs;
  c.costs.unitNs = 520;
  Searched out;
  SimCluster cluster(c);
  const std::vector<SimLine> script = {
      {"uci"},
      {"isready"},
      {"position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"},
      SimLine::AfterReady("go depth 7"),
      SimLine::AfterBest("isready", 20 * kSimMilli),
      SimLine::AfterReady("quit")};
  const SimRun run = cluster.Run(script, 60 * kSimSecond);
  for (const SimOutputLine& l : run.output) {
    out.lines.push_back(l.text);
    out.times.push_back(l.at);
  }
  out.digest = cluster.Network().Digest();
  out.messages = cluster.Network().posted;
  out.fails = CheckSimRun(cluster, script, run);
  return out;
}

TEST(SimCluster, ASearchRepeatsMessageForMessageFromItsSeed) {
  const Searched a = SearchOnce(8, 5, 3000);
  const Searched b = SearchOnce(8, 5, 3000);
  for (const std::string& f : a.fails) ADD_FAILURE() << f;
  EXPECT_GT(a.messages, 100);
  EXPECT_EQ(a.digest, b.digest);
  EXPECT_EQ(a.messages, b.messages);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.times, b.times);
  // Another seed draws other delays: another run, still a sound one.
  const Searched c = SearchOnce(8, 6, 3000);
  for (const std::string& f : c.fails) ADD_FAILURE() << f;
  EXPECT_NE(c.digest, a.digest);
}

// Seeds of the testing mode (bench_sim --test) that found faults, kept as regression cases:
// 83 hung (a position arriving during the search replaced the root that the workers' paths
// start from: the master refused a piece of work it had asked for, and its giver waited for
// ever); 2, 9, 16, 37, 54 and 86 refused such pieces; 1002357 and 1005701 left a worker
// holding work after "stop" (the master kept stepping the work it had taken to help as if
// it were the root: it gave out more of it after its bestmove and never stopped or answered
// it).
TEST(SimCluster, SeedsOfMendedFaultsPassEveryCheck) {
  SimCosts costs;
  costs.unitNs = 520;
  for (uint64_t seed : {2, 9, 16, 37, 54, 83, 86, 1002357, 1005701}) {
    KeepCurrent keep;
    const SimScenario s = MakeSimScenario(seed, costs);
    SimCluster cluster(s.config);
    const SimRun run = cluster.Run(s.script, s.untilNs);
    for (const std::string& f : CheckSimRun(cluster, s.script, run))
      ADD_FAILURE() << "seed " << seed << " (" << s.description << "): " << f;
  }
}

}  // namespace

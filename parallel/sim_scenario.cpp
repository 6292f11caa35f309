// The random scenarios of the simulation's testing mode.
#include "parallel/sim_scenario.h"

#include <cstdio>

namespace {

const char* const kPositions[] = {
    "position startpos",
    "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "position fen r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq - 0 7",
    "position fen 2r3k1/5ppp/p3p3/1p1qP3/3P4/P4Q2/5PPP/2R3K1 b - - 0 25",
};

int64_t Micros(SimRandom& r, int64_t lo, int64_t hi) { return 1000 * r.Between(lo, hi); }

}  // namespace

SimScenario MakeSimScenario(uint64_t seed, const SimCosts& costs) {
  SimRandom r(seed * 0x9E3779B97F4A7C15ull + 12345);
  SimScenario s;
  SimClusterConfig& c = s.config;
  c.seed = seed;
  c.costs = costs;
  const int64_t size = r.Below(10);
  c.processes = size < 5 ? static_cast<int>(r.Between(2, 8))
                         : size < 8 ? static_cast<int>(r.Between(9, 24)) : static_cast<int>(r.Between(25, 64));
  c.latency.hosts = static_cast<int>(r.Between(1, c.processes < 4 ? c.processes : 4));
  c.latency.sameNs = r.Between(300, 5000);
  c.latency.crossNs = r.Between(5000, r.Below(3) == 0 ? 2000000 : 100000);
  if (r.Below(2) == 0) {
    c.latency.sameJitterNs = r.Between(0, 2 * c.latency.sameNs);
    c.latency.crossJitterNs = r.Between(0, 2 * c.latency.crossNs);
  }
  c.slowness.assign(static_cast<size_t>(c.processes), 1.0);
  int slow = 0;
  if (r.Below(3) == 0) {
    slow = static_cast<int>(r.Between(1, 3));
    for (int k = 0; k < slow; ++k)
      c.slowness[static_cast<size_t>(r.Below(c.processes))] = 2.0 + static_cast<double>(r.Below(9));
  }
  c.hashMB = 1;

  std::vector<SimLine>& sc = s.script;
  sc.push_back({"uci"});
  sc.push_back({"isready"});
  const int searches = static_cast<int>(r.Between(1, 3));
  for (int k = 0; k < searches; ++k) {
    const std::string position = kPositions[r.Below(sizeof kPositions / sizeof kPositions[0])];
    SimLine pos = k == 0 ? SimLine::AfterReady(position) : SimLine::AfterBest(position, Micros(r, 0, 2000));
    sc.push_back(pos);
    std::string go;
    const int64_t kind = r.Below(6);
    bool needsStop = false, ponder = false;
    if (kind == 0 || kind == 1) {
      go = "go depth " + std::to_string(r.Between(2, 6));
    } else if (kind == 2) {
      go = "go movetime " + std::to_string(r.Between(1, 40));
    } else if (kind == 3) {
      const int64_t clock = r.Between(50, 3000);
      go = "go wtime " + std::to_string(clock) + " btime " + std::to_string(clock) + " winc " +
           std::to_string(r.Below(50)) + " binc " + std::to_string(r.Below(50));
    } else if (kind == 4) {
      go = "go infinite";
      needsStop = true;
    } else {
      go = "go ponder wtime " + std::to_string(r.Between(100, 2000)) + " btime " +
           std::to_string(r.Between(100, 2000));
      ponder = true;
    }
    sc.push_back(SimLine::After(go, 0));
    // What arrives while the search runs.
    if (r.Below(3) == 0) sc.push_back(SimLine::After("isready", Micros(r, 0, 5000)));
    if (r.Below(4) == 0)
      sc.push_back(SimLine::After(kPositions[r.Below(sizeof kPositions / sizeof kPositions[0])],
                                  Micros(r, 0, 5000)));
    if (ponder) {
      sc.push_back(SimLine::After(r.Below(3) == 0 ? "stop" : "ponderhit", Micros(r, 0, 20000)));
    } else if (needsStop || r.Below(3) == 0) {
      sc.push_back(SimLine::After("stop", Micros(r, 0, needsStop ? 30000 : 10000)));
    }
  }
  // Time for the last stops and results to arrive, then the end.
  sc.push_back(SimLine::AfterBest("isready", 20 * kSimMilli));
  sc.push_back(SimLine::AfterReady("quit", 20 * kSimMilli));
  s.untilNs = 60 * kSimSecond;

  char text[256];
  snprintf(text, sizeof text, "%d processes, %d host(s), latency %.1f/%.1f us, jitter %.1f/%.1f us, %d slow",
           c.processes, c.latency.hosts, c.latency.sameNs / 1e3, c.latency.crossNs / 1e3,
           c.latency.sameJitterNs / 1e3, c.latency.crossJitterNs / 1e3, slow);
  s.description = text;
  return s;
}

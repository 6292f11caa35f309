// Random scenarios for the simulated engine, each made from a seed alone: a process count
// (2 to 64), hosts, latencies with or without jitter, slow processes, and a dialogue of one
// to three searches of every kind (depth, movetime, clocks, infinite, ponder) with stop,
// ponderhit, position and isready arriving at random virtual times. The same seed gives
// the same scenario, so a failing seed repeats exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parallel/sim_cluster.h"

struct SimScenario {
  SimClusterConfig config;
  std::vector<SimLine> script;
  int64_t untilNs = 0;      // virtual time the run may take
  std::string description;  // one line: processes, hosts, latencies, slow processes
};

SimScenario MakeSimScenario(uint64_t seed, const SimCosts& costs);

// The fixed search bench: twenty positions, each searched to a fixed depth by a fresh root
// job with the full window and cleared tables (its own table of 400,000 entries), as the
// root control searches one iteration. Its all-node total is deterministic and is the
// search's signature; bench_search and the engine's "bench" both run it.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int BENCH_DEPTH = 6;

struct BenchTotals {
  int positions = 0;
  int64_t stepNodes = 0;  // stepwise frames
  int64_t allNodes = 0;   // every node searched (the signature)
  double seconds = 0;
};

// Runs the bench at `depth` in the current search mode. With `table` not null, one line per
// position (value, best move, stepwise and all nodes, ms, knps) and a total line go there.
// `afterStep`, when given, runs after every search step.
BenchTotals RunSearchBench(int depth, FILE* table, void (*afterStep)() = nullptr);

// "Nodes searched: N" and "Nodes/second: R".
void PrintBenchSummary(const BenchTotals& t, FILE* out);

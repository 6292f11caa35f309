// The fixed search bench shared by bench_search and the engine's "bench" command.
#include "parallel/search_bench.h"
#include "parallel/engine_process.h"

#include <chrono>
#include <cinttypes>
#include <memory>

#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "chess/root_prep.h"
#include "parallel/chessjob.h"

namespace {

const char* const kPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 13",
    "2r3k1/pp3ppp/2n1b3/q2pP3/3P4/P1rB1N2/2Q2PPP/1R3RK1 w - - 0 19",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
    "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1",
    "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - - 0 40",
    "4k3/8/8/3q4/8/8/3Q4/4K3 b - - 0 1",
    "8/8/8/4k3/8/3K4/4P3/8 w - - 0 1",
    "r1bq1b1r/ppp4p/2n3pn/3kp3/4N3/5Q2/PPPP1PPP/R1B1KB1R w KQ - 0 1",
};

// The memory of the bench's table: 400,000 entries of the plain search.
constexpr uint64_t kBenchTableBytes = 400000 * Hashtable::PLAIN_ENTRY_BYTES;

struct Result {
  int value;
  int64_t stepNodes;
  int64_t allNodes;
  double seconds;
  char best[8];
};

// One iteration of the root control: fresh job from the position, cleared tables, the
// root frame with the full window, stepped until it has finished.
Result SearchOne(const char* fen, int depth, Hashtable* table, void (*afterStep)()) {
  GameHistory noGame[1] = {};
  ChessJob* job = ChessJob::Create();
  job->SetupBoard(nullptr, nullptr, nullptr, &job->searchStack, fen, "", noGame);
  job->work.iterationID = 1;

  int64_t counts[MAX_MOVES] = {};
  int16_t result = 0;
  Move_t best = {NO_MOVE, 0, 0}, prev = {NULL_MOVE, 0, 0};
  RootFrame root;
  root.alpha = -VALUE_INFINITE;
  root.beta = VALUE_INFINITE;
  root.depth = static_cast<int16_t>(depth);
  root.moveNodes = counts;
  root.lastMove = &prev;
  root.result = &result;
  root.bestMove = &best;
  PrepareRootSearch(job, &job->searchStack, table, TableClear::kErase, root);

  const auto t0 = std::chrono::steady_clock::now();
  while (!job->searchStack.Empty()) {
    job->AlphabetaStep(&job->searchStack, table);
    if (afterStep) afterStep();
  }
  const auto t1 = std::chrono::steady_clock::now();

  // Every stepwise node is in the per-root-move counts, except the root's own.
  int64_t counted = 0;
  for (int64_t c : counts) counted += c;
  const int64_t nodes = job->ctx->nodes;
  if (counted != nodes - 1)
    printf(texts::console::kBenchCountsDiffer, counted, nodes - 1);

  Result r;
  r.value = -result;
  r.stepNodes = nodes;
  r.allNodes = job->ctx->AllNodes();
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  snprintf(r.best, sizeof r.best, "%s", QUORchess::Move2Str(&best).text);
  ChessJob::Release(job);
  return r;
}

}  // namespace

BenchTotals RunSearchBench(int depth, FILE* out, void (*afterStep)()) {
  const int16_t leafDepth = ThisProcess().bor.work.leafDepth;
  ThisProcess().bor.work.leafDepth = 3;  // as the master gives every job
  const TableMode mode =
      ThisProcess().bor.plainSearch ? TableMode::kPlainSearch : TableMode::kFullSearch;
  std::unique_ptr<Hashtable> table(
      new Hashtable(nullptr, Hashtable::EntriesFor(kBenchTableBytes, mode), mode));

  BenchTotals t;
  if (out) fputs(texts::console::kBenchHeader, out);
  for (const char* fen : kPositions) {
    const Result r = SearchOne(fen, depth, table.get(), afterStep);
    ++t.positions;
    t.stepNodes += r.stepNodes;
    t.allNodes += r.allNodes;
    t.seconds += r.seconds;
    if (out)
      fprintf(out, texts::console::kBenchRow, t.positions, r.value, r.best, r.stepNodes,
              r.allNodes, r.seconds * 1000.0,
              r.seconds > 0 ? r.allNodes / r.seconds / 1000.0 : 0.0);
  }
  if (out)
    fprintf(out, texts::console::kBenchTotal, depth, t.positions, t.stepNodes, t.allNodes,
            t.seconds * 1000.0, t.seconds > 0 ? t.allNodes / t.seconds / 1000.0 : 0.0);
  ThisProcess().search.ClearNodes();
  ThisProcess().bor.work.leafDepth = leafDepth;
  return t;
}

void PrintBenchSummary(const BenchTotals& t, FILE* out) {
  const double ms = t.seconds * 1000.0;
  const int64_t nps = ms > 0 ? static_cast<int64_t>(t.allNodes * 1000.0 / ms) : 0;
  fprintf(out, texts::console::kBenchNodes, t.allNodes);
  fprintf(out, texts::console::kBenchSpeed, nps);
}

// Perft speed of the legal move generation and make/unmake, beside Stockfish's own
// "go perft" on the same positions in the same run (when /usr/games/stockfish exists).
// Each measurement is the median of three runs; counts are checked against the published
// values. Usage: bench_perft [runs]   (build with -DCMAKE_BUILD_TYPE=Release)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chess/quorchess.h"

namespace {

struct Case {
  const char* name;
  const char* fen;  // nullptr: start position
  int depth;
  uint64_t expected;
  bool chess960 = false;  // castling rights by rook file, castling as king takes rook
};

const Case kCases[] = {
    {"start d6", nullptr, 6, 119060324ull},
    {"kiwipete d5", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5,
     193690690ull},
};

// Deeper counts than the tests run, checked once each (counts from the published tables
// and from Stockfish's "go perft").
const Case kChecks[] = {
    {"kiwipete d4", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4,
     4085603ull},
    {"rook endgame d5", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624ull},
    {"promotions d4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4,
     422333ull},
    {"d7 pawn d4", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487ull},
    {"middlegame d4", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     4, 3894594ull},
    {"two ep d4", "r3k2r/8/8/8/3pPp2/8/8/R3K1RR b KQkq e3 0 1", 4, 624871ull},
    {"castling d4", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 4, 314346ull},
    {"through check d4", "r3k2r/8/8/8/8/8/6b1/R3K2R w KQkq - 0 1", 4, 489635ull},
    {"no a1 rook d4", "r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 0 1", 4, 334705ull},
    {"promo captures d4", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 4, 182838ull},
    {"promo takes rook d4", "r3k2r/1P6/8/8/8/8/1p6/R3K2R w KQkq - 0 1", 4, 529397ull},
    // Chess960 positions with their published depth-5 counts.
    {"960 bqnb1rkr d5", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 5,
     8146062ull, true},
    {"960 2nnrbkr d5", "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", 5,
     16253601ull, true},
    {"960 b1q1rrkb d5", "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", 5,
     6417013ull, true},
    {"960 qbbnnrkr d5", "qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", 5,
     9183776ull, true},
    {"960 1nbbnrkr d5", "1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9",
     5, 34030312ull, true},
};

GameHistory hist[GAMEHIST_SIZE];

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall time of one Stockfish run of "go perft depth" on the case; 0 nodes when unavailable.
double StockfishRun(const Case& c, int depth, uint64_t* nodes) {
  const char* sf = "/usr/games/stockfish";
  *nodes = 0;
  if (access(sf, X_OK) != 0) return -1;
  std::string cmd = std::string("printf '") +
                    (c.fen ? std::string("position fen ") + c.fen : "position startpos") +
                    "\\ngo perft " + std::to_string(depth) + "\\nquit\\n' | " + sf;
  const double t0 = Now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[256];
  *nodes = 0;
  while (fgets(line, sizeof line, p))
    if (strncmp(line, "Nodes searched:", 15) == 0) *nodes = strtoull(line + 15, nullptr, 10);
  pclose(p);
  return Now() - t0;
}

// Seconds of Stockfish's own count: a depth-1 run measures its start-up, which is taken off.
double StockfishSeconds(const Case& c, uint64_t* nodes) {
  uint64_t unused;
  const double startUp = StockfishRun(c, 1, &unused);
  const double t = StockfishRun(c, c.depth, nodes);
  return *nodes ? std::max(t - startUp, 1e-6) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  std::unique_ptr<QUORchess> e(new QUORchess);
  int failures = 0;
  for (const Case& c : kCases) {
    e->SetChess960(false);
    std::vector<double> ours, theirs;
    uint64_t n = 0, sfNodes = 0;
    for (int r = 0; r < runs; ++r) {
      if (c.fen)
        e->SetupBoard(nullptr, nullptr, nullptr, nullptr, c.fen, "", hist);
      else
        e->SetupBoard(nullptr, nullptr, nullptr, nullptr, "", hist);
      const double t0 = Now();
      n = e->Perft(c.depth);
      ours.push_back(Now() - t0);
      const double s = StockfishSeconds(c, &sfNodes);
      if (s > 0) theirs.push_back(s);
    }
    const double t = Median(ours);
    const bool ok = n == c.expected;
    failures += !ok;
    printf("%-12s nodes %llu %s  time %.3f s  %.1f Mnps", c.name,
           static_cast<unsigned long long>(n), ok ? "ok" : "WRONG", t, n / t / 1e6);
    if (!theirs.empty()) {
      const double st = Median(theirs);
      printf("  | stockfish %.3f s  %.1f Mnps  ratio %.2f", st, sfNodes / st / 1e6,
             (n / t) / (sfNodes / st));
    }
    printf("\n");
  }
  for (const Case& c : kChecks) {
    e->SetChess960(c.chess960);
    e->SetupBoard(nullptr, nullptr, nullptr, nullptr, c.fen, "", hist);
    const uint64_t n = e->Perft(c.depth);
    const bool ok = n == c.expected;
    failures += !ok;
    printf("%-20s nodes %llu %s\n", c.name, static_cast<unsigned long long>(n),
           ok ? "ok" : "WRONG");
  }
  return failures ? 1 : 0;
}

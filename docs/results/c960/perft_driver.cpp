// The fast perft in-process, for perft_cpu_ratio.py: Perft(6) on the start position, or
// Perft(5) on Kiwipete with the argument "kiwi". Built against the chess and framework
// libraries of a release build.
#include <cstdio>
#include <cstring>
#include <memory>
#include "chess/position.h"
static GameHistory hist[GAMEHIST_SIZE];
int main(int argc, char** argv) {
  std::unique_ptr<Position> e(new Position);
  unsigned long long n;
  if (argc > 1 && strcmp(argv[1], "kiwi") == 0) {
    e->SetupBoard("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "", hist);
    n = e->Perft(5);
  } else {
    e->SetupBoard("", hist);
    n = e->Perft(6);
  }
  printf("%llu\n", n);
  return 0;
}

// Search benchmark: the fixed bench of parallel/search_bench.h, printed per position and in
// total (stepwise nodes, all nodes including the leaf search, time and speed), with a
// closing "Bench: N" line whose all-nodes total is deterministic and serves as the search's
// regression signature.
//
//   bench_search [depth] [--plain]   (default depth 6; --plain: the plain search)
//
// Under valgrind every frame on the free list is marked undefined after each step (all but
// its free-list link), so memcheck reports any field of a recycled frame that the search
// reads before writing it.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chess/localvariables.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/search_bench.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define BORVIK_POISON_FRAMES 1
#endif

namespace {

// Marks the recycled frames as never written (only under valgrind).
void PoisonFreeFrames() {
#ifdef BORVIK_POISON_FRAMES
  if (!RUNNING_ON_VALGRIND) return;
  for (LocalVariables* f = ThisProcess().search.frames.free_locva; f; f = f->next) {
    char* p = reinterpret_cast<char*>(f) + sizeof(LocalVariables*);
    VALGRIND_MAKE_MEM_UNDEFINED(p, sizeof(LocalVariables) - sizeof(LocalVariables*));
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<EngineProcess> process(new EngineProcess);
  process->MakeCurrent();
  int depth = BENCH_DEPTH;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--plain") == 0)
      ThisProcess().bor.plainSearch = true;
    else
      depth = atoi(argv[i]);
  }
  if (depth < 1 || depth > 20) {
    fprintf(stderr, "depth must be 1..20\n");
    return 2;
  }
  const BenchTotals t = RunSearchBench(depth, stdout, PoisonFreeFrames);
  printf("Bench: %" PRId64 "\n", t.allNodes);
  return 0;
}

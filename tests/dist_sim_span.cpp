// Work and span from finished frames: a frame that may give moves away counts its first
// move and then the longest of the others, one that may not counts them all, and the
// principal line follows the first moves; a root frame closes an iteration.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "chess/localvariables.h"
#include "chess/quorchess.h"
#include "parallel/engine_process.h"
#include "parallel/work_span.h"

namespace {

constexpr int kPrincipal = 1;  // the node class of the principal line

std::unique_ptr<LocalVariables> Frame(int ply, int depth, int nodeType, std::initializer_list<int64_t> nodes,
                                      int64_t* counter) {
  std::unique_ptr<LocalVariables> f(new LocalVariables);
  memset(static_cast<void*>(f.get()), 0, sizeof(LocalVariables));
  f->ply = static_cast<int16_t>(ply);
  f->depth = static_cast<int16_t>(depth);
  f->nodeType = static_cast<int8_t>(nodeType);
  f->nodeCounter = counter;
  for (int64_t n : nodes) f->moveNodes[f->moveCount++] = n;
  return f;
}

TEST(WorkSpan, FirstMovesThenTheLongestOfTheOthersWhereMovesMayGoOut) {
  struct Case {
    const char* name;
    int childDepth, rootDepth, rootType;
    int64_t work, span, line;
  } cases[] = {
      // child: 1 + 5 + max(7) = 13, line 6; root: 1 + 13 + max(20, 30) = 44, line 7
      {"both split", 4, 5, kPrincipal, 64, 44, 7},
      // child at 3 plies may not give moves away: 1 + 5 + 7 = 13 all the same; the root at
      // an expected cut node waits for two moves: 1 + 13 + 20 + 30 = 64
      {"child too shallow, root a cut node", 3, 5, QUORchess::NODE_EXPECTED_CUT, 64, 64, 7},
      // neither splits: everything one after the other
      {"neither splits", 3, 3, kPrincipal, 64, 64, 7},
  };
  for (const Case& k : cases) {
    EngineProcess process;
    WorkSpan ws;
    ws.Attach(&process);
    std::unique_ptr<LocalVariables> root = Frame(0, k.rootDepth, k.rootType, {13, 20, 30}, nullptr);
    std::unique_ptr<LocalVariables> child =
        Frame(1, k.childDepth, kPrincipal, {5, 7}, &root->moveNodes[0]);
    process.frameFinished(process.frameFinishedArg, child.get());
    process.frameFinished(process.frameFinishedArg, root.get());
    ws.Detach();
    ASSERT_EQ(ws.Iterations().size(), 1u) << k.name;
    const WorkSpan::Iteration& it = ws.Iterations()[0];
    EXPECT_EQ(it.depth, k.rootDepth) << k.name;
    EXPECT_EQ(it.work, k.work) << k.name;
    EXPECT_EQ(it.span, k.span) << k.name;
    EXPECT_EQ(it.line, k.line) << k.name;
    EXPECT_EQ(process.frameFinished, nullptr) << k.name;
  }
}

}  // namespace

// Search frames and the frame stack: push/pop links and cursor, recycling through the pools
// (frames keep their contents, tokens are new), the item pool shared by all stacks,
// and the setup of a new frame's creator fields.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "chess/localvariables.h"

namespace {

TEST(ParStack, PushOntoEmptyAndPopBack) {
  ParStack<LocalVariables> s;
  EXPECT_EQ(s.Empty(), 1);
  LocalVariables* f = new LocalVariables;
  ParItem<LocalVariables>* item = s.Push(f);
  EXPECT_EQ(s.first, item);
  EXPECT_EQ(s.last, item);
  EXPECT_EQ(s.cursor, item);
  EXPECT_EQ(item->prev, nullptr);
  EXPECT_EQ(item->next, nullptr);
  EXPECT_EQ(s.GetLstStEl(), f);
  EXPECT_EQ(s.Pop(), f);
  EXPECT_EQ(s.first, nullptr);
  EXPECT_EQ(s.last, nullptr);
  EXPECT_EQ(s.cursor, nullptr);
  EXPECT_EQ(s.Empty(), 1);
  delete f;
}

TEST(ParStack, PushPushPop) {
  ParStack<LocalVariables> s;
  LocalVariables* a = new LocalVariables;
  LocalVariables* b = new LocalVariables;
  ParItem<LocalVariables>* ia = s.Push(a);
  ParItem<LocalVariables>* ib = s.Push(b);
  EXPECT_EQ(ia->next, ib);
  EXPECT_EQ(ib->prev, ia);
  EXPECT_EQ(s.cursor, ib);
  EXPECT_EQ(s.Pop(), b);
  EXPECT_EQ(s.last, ia);
  EXPECT_EQ(s.cursor, ia);
  EXPECT_EQ(s.first, ia);
  EXPECT_EQ(ia->next, nullptr);
  EXPECT_EQ(s.GetLstStEl(), a);
  EXPECT_EQ(s.Pop(), a);
  delete a;
  delete b;
}

TEST(Frames, RecycledFrameKeepsContentsAndGetsANewToken) {
  FramePool pool;
  LocalVariables* a = pool.Take();
  a->depth = 7;
  a->moveCount = 42;
  const uint32_t tokenA = a->token;
  EXPECT_NE(tokenA, 0u);
  pool.Give(a);
  LocalVariables* again = pool.Take();
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->depth, 7);
  EXPECT_EQ(again->moveCount, 42);
  EXPECT_NE(again->token, tokenA);
  EXPECT_NE(again->token, 0u);

  // Two given back: the next one taken is the frame given back last.
  LocalVariables* b = pool.Take();
  pool.Give(again);
  pool.Give(b);
  EXPECT_EQ(pool.free_locva, b);
  EXPECT_EQ(pool.FreeCount(), 2);
  LocalVariables* c = pool.Take();
  EXPECT_EQ(c, b);
  LocalVariables* d = pool.Take();
  EXPECT_EQ(d, again);
  pool.Give(c);
  pool.Give(d);
}

// Two pools (two engines in one process) never hand out each other's frames.
TEST(Frames, PoolsAreSeparate) {
  FramePool one, two;
  LocalVariables* f = one.Take();
  one.Give(f);
  LocalVariables* g = two.Take();
  EXPECT_NE(g, f);
  EXPECT_EQ(one.FreeCount(), 1);
  two.Give(g);
}

// A recycled frame holds whatever its last node left; the creator's fields must all be set
// from the setup and the fixed starting values, nothing taken from the old contents.
TEST(Frames, InitFrameSetsEveryCreatorFieldOfARecycledFrame) {
  LocalVariables* f = new LocalVariables;
  memset(static_cast<void*>(f), 0xa5, sizeof *f);
  int64_t counter = 0;
  Move_t last{0x64, 0x44, 0};
  int16_t result = 0;
  Move_t best{NO_MOVE, 0, 0};
  FrameSetup s;
  s.alpha = -30;
  s.beta = -29;
  s.depth = 4;
  s.ply = 3;
  s.nodeType = 2;
  s.side = 0;
  s.nodeCounter = &counter;
  s.lastMove = &last;
  s.lastCaptured = WKNIGHT;
  s.result = &result;
  s.bestMoveSlot = &best;
  s.sideExtensions = 2;
  s.otherExtensions = 1;
  s.parentFlags = 0x01;
  s.grandparentFlags = 0x40;
  InitFrame(f, s);
  EXPECT_EQ(f->alpha, -30);
  EXPECT_EQ(f->beta, -29);
  EXPECT_EQ(f->depth, 4);
  EXPECT_EQ(f->ply, 3);
  EXPECT_EQ(f->nodeType, 2);
  EXPECT_EQ(f->side, 0);
  EXPECT_EQ(f->nodeCounter, &counter);
  EXPECT_EQ(f->lastMove, &last);
  EXPECT_EQ(f->lastCaptured, WKNIGHT);
  EXPECT_EQ(f->result, &result);
  EXPECT_EQ(f->bestMoveSlot, &best);
  EXPECT_EQ(f->sideExtensions, 2);
  EXPECT_EQ(f->otherExtensions, 1);
  EXPECT_EQ(f->parentFlags, 0x01);
  EXPECT_EQ(f->grandparentFlags, 0x40);
  EXPECT_EQ(f->state, STEP_NEW);
  for (const Move_t* m : {&f->hashMove, &f->extMove}) {
    EXPECT_EQ(m->from, NO_MOVE);
    EXPECT_EQ(m->to, 0);
    EXPECT_EQ(m->flags, 0);
  }
  EXPECT_EQ(f->nullMove.from, NULL_MOVE);
  EXPECT_EQ(f->nullMove.to, 0);
  EXPECT_EQ(f->nullMove.flags, 0);
  EXPECT_EQ(f->hashType, 0);
  EXPECT_EQ(f->hashExtFlag, 0);
  EXPECT_EQ(f->nodeFlags, 0);
  EXPECT_EQ(f->queryId, 0);
  EXPECT_EQ(f->extAmount, 0);
  EXPECT_EQ(f->extValid, 0);

  // The defaults are a job's root frame: ply 0, class 1, nothing captured, no credit, no
  // flags above it.
  memset(static_cast<void*>(f), 0xa5, sizeof *f);
  InitFrame(f, FrameSetup{});
  EXPECT_EQ(f->ply, 0);
  EXPECT_EQ(f->nodeType, 1);
  EXPECT_EQ(f->lastCaptured, 0);
  EXPECT_EQ(f->sideExtensions, 0);
  EXPECT_EQ(f->otherExtensions, 0);
  EXPECT_EQ(f->parentFlags, 0);
  EXPECT_EQ(f->grandparentFlags, 0);
  delete f;
}

TEST(Frames, TokensAreDistinctAmongLiveFrames) {
  FramePool pool;
  std::set<uint32_t> tokens;
  LocalVariables* live[50];
  for (auto& f : live) {
    f = pool.Take();
    EXPECT_TRUE(tokens.insert(f->token).second);
  }
  for (auto& f : live) pool.Give(f);
}

TEST(ParStack, ItemsOfBothKindsShareOnePool) {
  ItemPool pool;
  ParStack<LocalVariables> frames;
  ParStack<int> ints;
  frames.pool = ints.pool = &pool;
  LocalVariables f;
  ParItem<LocalVariables>* item = frames.Push(&f);
  frames.Pop();
  EXPECT_EQ(pool.free_par_item, static_cast<void*>(item));
  int x = 5;
  ParItem<int>* reused = ints.Push(&x);
  EXPECT_EQ(static_cast<void*>(reused), static_cast<void*>(item));
  EXPECT_EQ(ints.CountItems(), 1);
  ints.Pop();
}

TEST(ParStack, CountItems) {
  ParStack<int> s;
  EXPECT_EQ(s.CountItems(), 0);
  int v[3] = {1, 2, 3};
  for (int& i : v) s.Push(&i);
  EXPECT_EQ(s.CountItems(), 3);
  EXPECT_EQ(*s.Pop(), 3);
  EXPECT_EQ(s.CountItems(), 2);
  while (!s.Empty()) s.Pop();
}

}  // namespace

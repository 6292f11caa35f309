// Tests of the move's time plan: the base time and the hard limit from the clock (inside the
// clock minus the margin, growing with the increment and with fewer moves to go), the soft
// limit that accepted iterations set anew (stability of the best move, its node share, the
// score's trend, never beyond hard), the decision to start another iteration, and the
// master's part: the best root move's nodes taken from a finished root frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chess/localvariables.h"
#include "parallel/chessmaster.h"
#include "parallel/engine_process.h"
#include "parallel/time_manager.h"

namespace {

SearchLimits ClockLimits() {
  SearchLimits l;
  l.movestogo = -255;
  return l;
}

TimeManager::Clock MakeClock(int time, int inc, int movesToGo, int overhead = 40,
                             int movesPlayed = 0) {
  TimeManager::Clock c;
  c.time = time;
  c.increment = inc;
  c.movesToGo = movesToGo;
  c.overhead = overhead;
  c.movesPlayed = movesPlayed;
  return c;
}

TimeManager Planned(const TimeManager::Clock& c, int forced = 0) {
  TimeManager tm;
  tm.Plan(ClockLimits(), &c, forced);
  return tm;
}

Move_t M(int from, int to) { return Move_t{static_cast<uint8_t>(from), static_cast<uint8_t>(to), 0}; }

TimeManager::Iteration It(const Move_t& best, int score, int64_t bestNodes = -1,
                          int64_t allNodes = 0) {
  TimeManager::Iteration it;
  it.best = best;
  it.scoreCp = score;
  it.bestNodes = bestNodes;
  it.allNodes = allNodes;
  return it;
}

std::string What(const TimeManager::Clock& c) {
  return "clock " + std::to_string(c.time) + " inc " + std::to_string(c.increment) +
         " mtg " + std::to_string(c.movesToGo) + " overhead " + std::to_string(c.overhead) +
         " played " + std::to_string(c.movesPlayed);
}

// The clocks of the tables below: short and long, with and without increment and control,
// tiny and absurd ones.
const TimeManager::Clock kClocks[] = {
    MakeClock(10000, 100, 0),        MakeClock(10000, 0, 0),
    MakeClock(2000, 50, 0),          MakeClock(60000, 1000, 0),
    MakeClock(300000, 0, 40),        MakeClock(5000, 0, 3),
    MakeClock(1000, 0, 2),           MakeClock(1000, 0, 1),
    MakeClock(50, 0, 0),             MakeClock(50, 100, 0),
    MakeClock(120, 0, 0, 300),       MakeClock(300, 2000, 0),
    MakeClock(9000, 100, 0, 40, 80), MakeClock(400, 100, 0, 40, 200),
    MakeClock(0, 0, 0),              MakeClock(2147483647, 2147483647, 0),
};

TEST(TimePlan, LimitsStayInsideTheClockMinusTheMargin) {
  for (const TimeManager::Clock& c : kClocks) {
    const TimeManager tm = Planned(c);
    const int64_t margin = std::min<int64_t>(c.overhead, c.time / 2);
    const int64_t avail = c.time - margin;
    EXPECT_GE(tm.Soft(), 0) << What(c);
    EXPECT_LE(tm.Soft(), tm.Hard()) << What(c);
    EXPECT_EQ(tm.Soft(), tm.Base()) << What(c);
    EXPECT_LE(tm.Hard(), avail) << What(c);
    // Only the last move before the control may take all that is left; with moves to
    // come something always stays for them.
    if (c.movesToGo != 1 && c.time >= 100) {
      EXPECT_LT(tm.Hard(), avail) << What(c);
    }
    // A clock of a few ms still searches a little, unless nothing is left.
    if (avail > 0) {
      EXPECT_GT(tm.Hard(), 0) << What(c);
    }
    EXPECT_TRUE(tm.HasTimeLimit()) << What(c);
  }
}

TEST(TimePlan, MoreIncrementFewerMovesOrALaterMoveGiveMoreTime) {
  struct Case {
    TimeManager::Clock less, more;
    bool baseGrows;  // the base time grows (else it stays: both sit at half the clock)
  } cases[] = {
      {MakeClock(10000, 0, 0), MakeClock(10000, 100, 0), true},
      {MakeClock(10000, 100, 0), MakeClock(10000, 1000, 0), true},
      {MakeClock(60000, 0, 0), MakeClock(60000, 600, 0), true},
      {MakeClock(2000, 20, 0), MakeClock(2000, 200, 0), true},
      {MakeClock(60000, 0, 40), MakeClock(60000, 0, 10), true},
      {MakeClock(60000, 0, 10), MakeClock(60000, 0, 2), true},
      {MakeClock(60000, 0, 2), MakeClock(60000, 0, 1), false},
      {MakeClock(10000, 100, 0, 40, 0), MakeClock(10000, 100, 0, 40, 60), true},
      {MakeClock(10000, 0, 0), MakeClock(20000, 0, 0), true},
  };
  for (const Case& c : cases) {
    const TimeManager less = Planned(c.less), more = Planned(c.more);
    EXPECT_GE(more.Base(), less.Base()) << What(c.less) << " / " << What(c.more);
    if (c.baseGrows) {
      EXPECT_GT(more.Base(), less.Base()) << What(c.less) << " / " << What(c.more);
    }
    EXPECT_GT(more.Hard(), less.Hard()) << What(c.less) << " / " << What(c.more);
  }
}

TEST(TimePlan, TheBaseTimeAtTenSecondsAndATenthIsAStrongEnginesShare) {
  // 10 s + 0.1 s at the first move: about 0.3 s, at most a second as the hard limit.
  const TimeManager first = Planned(MakeClock(10000, 100, 0));
  EXPECT_GE(first.Base(), 250);
  EXPECT_LE(first.Base(), 350);
  EXPECT_GE(first.Hard(), 3 * first.Base());
  EXPECT_LE(first.Hard(), 1200);
}

TEST(TimePlan, MovetimeAndAForcedMoveAreNotRescaled) {
  SearchLimits l = ClockLimits();
  l.movetime = 500;
  const TimeManager::Clock c = MakeClock(60000, 0, 0);
  TimeManager withMovetime;
  withMovetime.Plan(l, &c, 0);
  TimeManager forced = Planned(c, 1);
  TimeManager onlyMovetime;
  onlyMovetime.Plan(l, nullptr, 0);
  for (TimeManager* tm : {&withMovetime, &forced, &onlyMovetime}) {
    const int32_t soft = tm->Soft();
    for (int i = 0; i < 4; ++i) tm->IterationAccepted(It(M(12, 28 + i % 2), -300 * i));
    EXPECT_EQ(tm->Soft(), soft);
  }
  EXPECT_EQ(withMovetime.Soft(), 480);
  EXPECT_EQ(forced.Soft(), 0);
  EXPECT_EQ(forced.AnotherIteration(1), 0);  // one legal move: the first iteration answers
}

// Accepted iterations in a row and the direction the soft limit takes against the base time.
TEST(TimePlan, IterationsMoveTheSoftLimitTheRightWay) {
  const Move_t a = M(12, 28), b = M(11, 27), c = M(6, 21);
  struct Case {
    const char* what;
    std::vector<TimeManager::Iteration> its;
    int direction;  // -1 below the base time, +1 above it
  } cases[] = {
      {"the same best move eight times", {It(a, 20), It(a, 22), It(a, 21), It(a, 20),
                                          It(a, 23), It(a, 21), It(a, 22), It(a, 20)}, -1},
      {"a new best move at the last iteration", {It(a, 20), It(a, 20), It(b, 20)}, +1},
      {"best moves changing every time", {It(a, 20), It(b, 20), It(c, 20), It(a, 20)}, +1},
      {"the score falls by a pawn", {It(a, 50), It(a, 50), It(a, -50)}, +1},
      {"the score falls by a mate", {It(a, 0), It(a, 0), It(a, -31990)}, +1},
      {"the best move has the nodes", {It(a, 0), It(a, 0, 95000, 100000)}, -1},
      {"the others have the nodes", {It(a, 0), It(a, 0, 5000, 100000)}, +1},
  };
  for (const Case& k : cases) {
    TimeManager tm = Planned(MakeClock(10000, 100, 0));
    for (const TimeManager::Iteration& it : k.its) tm.IterationAccepted(it);
    if (k.direction < 0) {
      EXPECT_LT(tm.Soft(), tm.Base()) << k.what;
    }
    if (k.direction > 0) {
      EXPECT_GT(tm.Soft(), tm.Base()) << k.what;
    }
    EXPECT_LE(tm.Soft(), tm.Hard()) << k.what;
  }
}

TEST(TimePlan, EachFactorPullsItsWayAndNothingPassesTheHardLimit) {
  const Move_t a = M(12, 28), b = M(11, 27);
  // Stability: more iterations with the same move never give more time.
  {
    TimeManager tm = Planned(MakeClock(10000, 100, 0));
    int32_t last = INT32_MAX;
    for (int i = 0; i < 10; ++i) {
      tm.IterationAccepted(It(a, 10));
      EXPECT_LE(tm.Soft(), last) << i;
      last = tm.Soft();
    }
    EXPECT_EQ(tm.Stability(), 6);
    tm.IterationAccepted(It(b, 10));
    EXPECT_EQ(tm.Stability(), 0);
    EXPECT_GT(tm.Soft(), last);
  }
  // Node share: a larger share of the best move never gives more time; too few nodes count
  // as no information.
  {
    int32_t last = INT32_MAX;
    for (int64_t perCent : {0, 20, 40, 60, 80, 100}) {
      TimeManager tm = Planned(MakeClock(10000, 100, 0));
      tm.IterationAccepted(It(a, 0, perCent * 1000, 100000));
      EXPECT_LE(tm.Soft(), last) << perCent;
      last = tm.Soft();
    }
    TimeManager few = Planned(MakeClock(10000, 100, 0)), unknown = few;
    few.IterationAccepted(It(a, 0, 10, 100));
    unknown.IterationAccepted(It(a, 0, -1, 100000));
    EXPECT_EQ(few.Soft(), unknown.Soft());
  }
  // Score: a deeper fall never gives less time; a root fail low gives more.
  {
    int32_t last = -1;
    for (int drop : {-200, -50, 0, 30, 100, 300, 2000}) {
      TimeManager tm = Planned(MakeClock(10000, 100, 0));
      tm.IterationAccepted(It(a, 0));
      tm.IterationAccepted(It(a, 0));
      tm.IterationAccepted(It(a, -drop));
      EXPECT_GE(tm.Soft(), last) << drop;
      last = tm.Soft();
    }
    TimeManager steady = Planned(MakeClock(10000, 100, 0)), failed = steady;
    for (TimeManager* tm : {&steady, &failed}) tm->IterationAccepted(It(a, 0));
    failed.ExtendAfterFailLow();
    for (TimeManager* tm : {&steady, &failed}) tm->IterationAccepted(It(a, 0));
    EXPECT_GT(failed.Soft(), steady.Soft());
    steady.IterationAccepted(It(a, 0));
    failed.IterationAccepted(It(a, 0));  // the fail low counted for one iteration only
    EXPECT_EQ(failed.Soft(), steady.Soft());
  }
  // All against the move at once, on every clock: never beyond hard.
  for (const TimeManager::Clock& c : kClocks) {
    TimeManager tm = Planned(c);
    tm.IterationAccepted(It(a, 500));
    tm.ExtendAfterFailLow();
    tm.IterationAccepted(It(b, -500, 0, 100000));
    EXPECT_LE(tm.Soft(), tm.Hard()) << What(c);
    EXPECT_GE(tm.Soft(), 0) << What(c);
  }
}

TEST(TimePlan, AnotherIterationOnlyWhenItCanEndInTime) {
  const TimeManager::Clock c = MakeClock(10000, 100, 0);
  const TimeManager plan = Planned(c);
  const int32_t soft = plan.Soft(), hard = plan.Hard();
  ASSERT_LT(2 * soft, hard);
  struct Case {
    int32_t lastAccept, elapsed;  // the iteration before ended at lastAccept
    int another;
  } cases[] = {
      {0, 1, 1},
      {0, soft - 1, 1},
      {0, soft, 0},                             // the soft limit has passed
      {soft / 4, soft / 2, 1},
      {1, soft - 1, (soft - 1) + 2 * (soft - 2) > hard ? 0 : 1},
      {0, soft / 2, 1},
  };
  for (const Case& k : cases) {
    TimeManager tm = plan;
    if (k.lastAccept > 0) {
      ASSERT_EQ(tm.AnotherIteration(k.lastAccept), 1);
    }
    EXPECT_EQ(tm.AnotherIteration(k.elapsed), k.another) << k.lastAccept << " " << k.elapsed;
  }
  // An iteration that took most of the time left before hard is the last one, even well
  // before the soft limit (here raised by a changing best move).
  TimeManager tm = Planned(MakeClock(2000, 0, 0));
  ASSERT_EQ(tm.AnotherIteration(2), 1);
  const int32_t third = tm.Hard() / 3 + 3;
  EXPECT_EQ(tm.AnotherIteration(third), 0);
  // After "ponderhit" the estimate counts from the restart, not from the last iteration
  // seen while pondering.
  TimeManager ponder = Planned(MakeClock(10000, 100, 0));
  ASSERT_EQ(ponder.AnotherIteration(5000), 0);  // while pondering the clock ran on
  ponder.RestartAtPonderhit();
  EXPECT_EQ(ponder.AnotherIteration(1), 1);
}

TEST(TimePlan, MasterTakesTheBestRootMovesNodesFromTheFinishedFrame) {
  ChessMaster master;
  const EngineOptions saved = ThisProcess().engineOptions;
  ThisProcess().engineOptions.moveOverhead = 40;
  master.search.se_ownclock = 1;
  master.limits.infinite = 0;
  master.limits.movetime = 0;
  master.limits.depth = 0;
  master.limits.nodes = 0;
  master.limits.mate = 0;

  // A root frame of three moves; the best is the second, with most of the nodes, or the
  // third, with few.
  static LocalVariables frame;
  frame.ply = 0;
  frame.moveCount = 3;
  frame.moves[0] = M(12, 28);
  frame.moves[1] = M(11, 27);
  frame.moves[2] = M(6, 21);
  frame.moveNodes[0] = 3000;
  frame.moveNodes[1] = 95000;
  frame.moveNodes[2] = 2000;
  frame.bestMoveSlot = &master.search.bRMv;
  struct Case {
    Move_t best;
    int direction;
  } cases[] = {{M(11, 27), -1}, {M(6, 21), +1}};
  for (const Case& k : cases) {
    master.SetResponseTime(20, 1, 0, -255, 10000, 100, -255);
    const int32_t base = master.SoftLimit();
    master.search.bRMv = k.best;
    master.search.se_lastscore = 0;
    for (int i = 0; i < 2; ++i) {
      master.RootFrameFinished(frame);
      master.StartFurtherIteration(20, 6 + i, 1, 0, 0, 1, 100000, frame.moveNodes[0]);
    }
    if (k.direction < 0) {
      EXPECT_LT(master.SoftLimit(), base);
    }
    if (k.direction > 0) {
      EXPECT_GT(master.SoftLimit(), base);
    }
  }
  ThisProcess().engineOptions = saved;
}

}  // namespace

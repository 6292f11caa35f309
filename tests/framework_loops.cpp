// Master and worker event loops: console words, end of input, the queue test, the alive
// ping ring, termination, and the master's time check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/master.h"
#include "framework/worker.h"
#include "tests/support/recording_transport.h"
#include "tests/support/stdin_feed.h"
#include "tests/support/temp_dir.h"

namespace {

// A master that records what reaches its hooks.
class ProbeMaster : public Master {
 public:
  int UserCommando(Communicator*, char* line) override {
    lines.push_back(line);
    return lines.back() == "quit" ? 1 : 0;
  }
  void UserMessage(Communicator*, Message* m) override { codes.push_back(m->code); }
  int Echo(Message*) override { return ++echoes; }
  int Ping(Message*) override { return ++pings; }
  int InputClosed(Communicator*) override {
    ++closedCalls;
    return closeAnswer;
  }
  void DoStep(Communicator* c) override {
    ++steps;
    if (onStep) onStep(this, c);
  }
  std::vector<std::string> lines;
  std::vector<int32_t> codes;
  int echoes = 0, pings = 0, closedCalls = 0, closeAnswer = 1, steps = 0;
  std::function<void(ProbeMaster*, Communicator*)> onStep;
};

struct MasterRig {
  explicit MasterRig(int n) : t(n, 0), c(nullptr, nullptr, 1000, 108000, 108000, &t) {}
  std::vector<int32_t> SentCodes() const {
    std::vector<int32_t> out;
    for (const auto& s : t.sent) out.push_back(s.Code());
    return out;
  }
  ScopedTempDir dir;
  RecordingTransport t;
  Communicator c;
  ProbeMaster master;
};

TEST(MasterLoop, ConsoleWordsMustMatchExactly) {
  MasterRig rig(1);
  StdinFeed in("ENDE \ntest\nTESTx\nquit\nENDE\n", true);
  rig.master.Run(&rig.c);
  EXPECT_EQ(rig.master.lines, (std::vector<std::string>{"ENDE ", "test", "TESTx", "quit"}));
  EXPECT_EQ(rig.master.closedCalls, 0);
  EXPECT_NE(rig.dir.ReadLog(0).find("Start Master!!!\n"), std::string::npos);
}

TEST(MasterLoop, EndeTerminatesEveryWorker) {
  MasterRig rig(3);
  StdinFeed in("ENDE\nnever read\n", true);
  rig.master.Run(&rig.c);
  EXPECT_TRUE(rig.master.lines.empty());
  ASSERT_EQ(rig.t.sent.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rig.t.sent[i].bytes, RecordingTransport::Wire(MSG_TERMINATE, 0, 0, i + 1, 0, 0));
    EXPECT_EQ(rig.t.sent[i].dest, i + 1);
  }
}

TEST(MasterLoop, EndOfInputActsAsEnde) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"no input at all", "", {}},
      {"last line complete", "uci\n", {"uci"}},
      {"last line partial", "uci\nisready", {"uci", "isready"}},
  };
  for (const auto& k : cases) {
    MasterRig rig(2);
    StdinFeed in(k.input, true);
    rig.master.Run(&rig.c);
    EXPECT_EQ(rig.master.lines, k.lines) << k.what;
    EXPECT_EQ(rig.master.closedCalls, 1) << k.what;
    EXPECT_EQ(rig.SentCodes(), std::vector<int32_t>{MSG_TERMINATE}) << k.what;
  }
}

TEST(MasterLoop, InputClosedCanKeepTheLoopUntilRunningEnds) {
  MasterRig rig(2);
  StdinFeed in("", true);
  rig.master.closeAnswer = 0;
  rig.master.onStep = [](ProbeMaster* m, Communicator*) {
    if (m->steps == 5) m->running = 0;  // the search has finished
  };
  rig.master.Run(&rig.c);
  EXPECT_EQ(rig.master.closedCalls, 1);
  EXPECT_EQ(rig.master.steps, 5);
  EXPECT_EQ(rig.SentCodes(), std::vector<int32_t>{MSG_TERMINATE});
}

TEST(MasterLoop, QueueTestWithWorkers) {
  MasterRig rig(3);
  StdinFeed in("TEST\nTEST\nENDE\n", true);
  // Replies of the two workers arrive during the first turn.
  rig.t.InjectMessage(MSG_TEST_REPLY, 1, 0, 0, 0);
  rig.t.InjectMessage(MSG_TEST_REPLY, 2, 0, 0, 0);
  testing::internal::CaptureStdout();
  rig.master.Run(&rig.c);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Teste Priority-Queue.\nAll messages arrived.  Test finished!!!\n"
            "Teste Priority-Queue.\n");
  // Both TEST lines send the same messages, without payload.
  std::vector<RecordingTransport::Bytes> expected = {
      RecordingTransport::Wire(MSG_TEST, 0, 0, 1, 0, 0),
      RecordingTransport::Wire(MSG_TEST, 0, 0, 2, 0, 0),
      RecordingTransport::Wire(MSG_TEST, 0, 0, 1, 0, 0),
      RecordingTransport::Wire(MSG_TEST, 0, 0, 2, 0, 0),
      RecordingTransport::Wire(MSG_TERMINATE, 0, 0, 1, 0, 0),
      RecordingTransport::Wire(MSG_TERMINATE, 0, 0, 2, 0, 0)};
  std::vector<RecordingTransport::Bytes> got;
  for (const auto& s : rig.t.sent) got.push_back(s.bytes);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(rig.master.testCount, 2);  // the second test is still waiting
  EXPECT_EQ(rig.master.aliveCheck, 1);
}

TEST(MasterLoop, SingleProcessQueueTestSendsNothing) {
  MasterRig rig(1);
  StdinFeed in("TEST\nENDE\n", true);
  testing::internal::CaptureStdout();
  rig.master.Run(&rig.c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Teste Priority-Queue.\n");
  EXPECT_TRUE(rig.t.sent.empty());
  EXPECT_EQ(rig.master.aliveCheck, 1);
}

TEST(MasterLoop, AlivePingGoesToProcessOneAndOtherCodesToUserMessage) {
  MasterRig rig(3);
  StdinFeed in;  // open, quiet console
  rig.master.onStep = [&](ProbeMaster* m, Communicator*) {
    if (m->steps == 1) {  // make the ping due now
      m->aliveCheck = 1;
      m->nextAlive = 0;
    }
    if (m->steps == 2) {
      rig.t.InjectMessage(MSG_PING, 2, 0, 0, 0);  // back around the ring
      rig.t.InjectMessage(0xD000, 1, 0, 0, 0);
    }
    if (m->steps == 3) in.Write("ENDE\n");
  };
  rig.master.Run(&rig.c);
  EXPECT_EQ(rig.master.pings, 1);
  EXPECT_EQ(rig.master.echoes, 1);
  EXPECT_EQ(rig.master.codes, std::vector<int32_t>{0xD000});
  ASSERT_GE(rig.t.sent.size(), 1u);
  EXPECT_EQ(rig.t.sent[0].bytes, RecordingTransport::Wire(MSG_PING, 0, 0, 1, 0, 0));
  EXPECT_EQ(rig.master.aliveCheck, 1);
  EXPECT_GT(rig.master.nextAlive, 0);
}

TEST(MasterLoop, AliveEvent) {
  ProbeMaster m;
  m.SetAliveCheck(1, -2);
  EXPECT_EQ(m.AliveEvent(), 1);
  m.SetAliveCheck(1, 3600);
  EXPECT_EQ(m.AliveEvent(), 0);
  m.SetAliveCheck(0, -2);
  EXPECT_EQ(m.AliveEvent(), 0);
}

// A worker that records its hooks and ends itself after a few idle turns.
class ProbeWorker : public Worker {
 public:
  void UserMessage(Communicator*, Message* m) override { codes.push_back(m->code); }
  void DoStep(Communicator*) override { ++steps; }
  int PingEcho(Message*) override { return ++echoes; }
  void Idle(Communicator*) override {
    ++idles;
    if (onIdle) onIdle(this);
  }
  std::vector<int32_t> codes;
  int steps = 0, echoes = 0, idles = 0;
  std::function<void(ProbeWorker*)> onIdle;
};

struct WorkerRig {
  WorkerRig(int n, int rank) : t(n, rank), c(nullptr, nullptr, 1000, 108000, 108000, &t) {}
  // Delivers one message to the worker's handler.
  void Deliver(int32_t code, int32_t sender, const RecordingTransport::Bytes& payload = {}) {
    t.InjectMessage(code, sender, c.GetID(), 0, 0, payload);
    c.HiddenRecv();
    Message* m = nullptr;
    ASSERT_EQ(c.GetNextMessage(&c.received, &m), 1);
    worker.MessageAuswerten(&c, m);
  }
  ScopedTempDir dir;
  RecordingTransport t;
  Communicator c;
  ProbeWorker worker;
};

TEST(WorkerMessages, QueueTestStartFloodsEveryOtherWorker) {
  WorkerRig rig(4, 2);
  rig.Deliver(MSG_TEST, 0);
  EXPECT_EQ(rig.worker.testCount, 2000);
  ASSERT_EQ(rig.t.sent.size(), 2000u);
  for (size_t i = 0; i < rig.t.sent.size(); ++i) {
    int dest = i < 1000 ? 1 : 3;
    ASSERT_EQ(rig.t.sent[i].bytes, RecordingTransport::Wire(MSG_TEST, 0, 2, dest, 0, 0)) << i;
  }
}

TEST(WorkerMessages, AnswersAndReports) {
  const struct {
    const char* what;
    int n, me;
    int32_t code;
    int32_t sender;
    int testCount;
    std::vector<int> replyTo;  // MSG_TEST_REPLY destinations
  } cases[] = {
      {"two processes: report at once", 2, 1, MSG_TEST, 0, 0, {0}},
      {"test from a worker is answered", 4, 2, MSG_TEST, 3, 0, {3}},
      {"last awaited answer reports", 4, 2, MSG_TEST_REPLY, 1, 1, {0}},
      {"earlier answers do not", 4, 2, MSG_TEST_REPLY, 1, 2, {}},
  };
  for (const auto& k : cases) {
    WorkerRig rig(k.n, k.me);
    rig.worker.testCount = k.testCount;
    rig.Deliver(k.code, k.sender);
    std::vector<int> got;
    for (const auto& s : rig.t.sent) {
      EXPECT_EQ(s.bytes, RecordingTransport::Wire(MSG_TEST_REPLY, 0, k.me, s.dest, 0, 0))
          << k.what;
      got.push_back(s.dest);
    }
    EXPECT_EQ(got, k.replyTo) << k.what;
  }
}

TEST(WorkerMessages, PingTravelsOnAroundTheRing) {
  const struct {
    int n, me, next;
  } cases[] = {{3, 1, 2}, {3, 2, 0}, {2, 1, 0}};
  for (const auto& k : cases) {
    WorkerRig rig(k.n, k.me);
    rig.Deliver(MSG_PING, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(rig.worker.echoes, 1);
    ASSERT_EQ(rig.t.sent.size(), 1u);
    EXPECT_EQ(rig.t.sent[0].dest, k.next);
    EXPECT_EQ(rig.t.sent[0].Receiver(), k.next);
    EXPECT_EQ(rig.t.sent[0].Payload(), RecordingTransport::Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST(WorkerLoop, RunsUntilTerminateAndRecyclesEveryMessage) {
  WorkerRig rig(3, 1);
  rig.worker.onIdle = [&](ProbeWorker* w) {
    if (w->idles == 2) rig.t.InjectMessage(0xA000, 2, 1, 0, 0, {1, 2, 3});
    if (w->idles == 3) {
      rig.t.InjectMessage(MSG_TERMINATE, 0, 1, 0, 0);
      rig.t.InjectMessage(0xE000, 0, 1, 0, 0);  // same turn: still handled
    }
  };
  rig.worker.Run(&rig.c);
  EXPECT_EQ(rig.worker.running, 0);
  EXPECT_EQ(rig.worker.codes, (std::vector<int32_t>{0xA000, 0xE000}));
  EXPECT_EQ(rig.worker.idles, 3);
  EXPECT_EQ(rig.worker.steps, 5);  // three idle turns, two with messages
  EXPECT_EQ(rig.c.received.first, nullptr);
  EXPECT_NE(rig.dir.ReadLog(1).find("Start Worker!!!\n"), std::string::npos);
}

// A master whose clock is set by the test.
class ClockedMaster : public Master {
 public:
  int GetTime() override { return now; }
  int now = 0;
};

TEST(TimeOut, SmallerShareOfTheClocksDecides) {
  const struct {
    int32_t wtime, btime, movestogo;
    int elapsed;
    int expected;
    int32_t movestogoAfter;
  } cases[] = {
      {60000, 30000, 20, 1540, 0, 20},
      {60000, 30000, 20, 1541, 1, 20},
      {30000, 60000, 20, 1541, 1, 20},
      {39000, 39000, 1, 1040, 0, 39},  // movestogo 1 is stretched to 39 and stays so
      {39000, 39000, 1, 1041, 1, 39},
      {0, 60000, 20, 40, 0, 20},  // an empty clock still allows 40 ms
      {0, 60000, 20, 41, 1, 20},
      {60000, 60000, -255, 2000000000, 0, -255},  // no movestogo: the limit wraps
      {60000, 60000, 0, 2000000000, 0, 0},        // movestogo 0 counts as missing
      {60000, 60000, 0, 0, 0, 0},
  };
  for (const auto& k : cases) {
    ClockedMaster m;
    m.ResetTime();
    m.se_wtime = k.wtime;
    m.se_btime = k.btime;
    m.se_movestogo = k.movestogo;
    m.now = k.elapsed;
    EXPECT_EQ(m.TimeOut(), k.expected) << k.wtime << " " << k.btime << " " << k.movestogo
                                       << " at " << k.elapsed;
    EXPECT_EQ(m.se_movestogo, k.movestogoAfter);
    EXPECT_EQ(m.Time0, 0);
  }
}

TEST(TimeOut, BaseHooks) {
  ClockedMaster m;
  m.now = 1234;
  EXPECT_EQ(m.GetElapsedTime(), 1234);
  EXPECT_EQ(m.StartFurtherIteration(0, 0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(m.ChangeResponseTime(1, 2), 0);
  Master real;
  real.SetResponseTime(20, 1, 0, 40, 60000, 0, 40);  // resets the clock
  EXPECT_GE(real.GetTime(), 0);
  EXPECT_LT(real.GetTime(), 600000);
}

}  // namespace

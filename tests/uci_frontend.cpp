// Tests of the master's front end in one process: the word rule, the re-search widths, the
// time manager's limits, the workers' node counts, the options and their message, the
// weakened engine's budget and choice, the win/draw/loss model, that
// refused commands change no state, that a "go" with a bad value is still answered, and
// where the debug lines go.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chess/hash.h"
#include "chess/quorchess.h"
#include "chess/search_mode.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/options.h"
#include "parallel/strength.h"
#include "parallel/wdl.h"
#include "tests/support/temp_dir.h"

namespace {

Communicator* TestComm() {
  static Communicator* comm = [] {
    static int argc = 1;
    static char name[] = "test_uci";
    static char* args[] = {name, nullptr};
    static char** argv = args;
    return new Communicator(&argc, &argv, 1 << 16, 108000, 108000);
  }();
  return comm;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Runs one console line and returns what it printed on standard output.
std::string RunLine(ChessMaster& master, const std::string& line, int* result = nullptr) {
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  testing::internal::CaptureStdout();
  int r = master.UserCommando(TestComm(), buffer.data());
  if (result) *result = r;
  return testing::internal::GetCapturedStdout();
}

TEST(GetToken, WordRule) {
  struct Case {
    const char* text;
    const char* word;
    const char* rest;
  } cases[] = {
      {"go depth 3", "go", "depth 3"},
      {"   isready", "isready", ""},
      {"isready,now", "isready", "now"},
      {"a.b;c", "a", "b;c"},
      {"x;", "x", ""},
      {"stop\nmore", "stop", "more"},
      {"", "", ""},
      {"    ", "", ""},
      {",lead", "", "lead"},
      {"tab\tword rest", "tab\tword", "rest"},
  };
  for (const Case& c : cases) {
    std::vector<char> text(c.text, c.text + strlen(c.text) + 1);
    char word[200];
    char* rest = ChessMaster::GetToken(word, text.data());
    ASSERT_NE(rest, nullptr) << c.text;
    EXPECT_STREQ(word, c.word) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
}

TEST(GetToken, OverlongWordIsRefused) {
  for (size_t len : {198u, 199u, 200u, 1000u}) {
    std::string text(len, 'w');
    text += " next";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char word[200 + 8];
    memset(word, 'X', sizeof word);
    char* rest = ChessMaster::GetToken(word, buf.data(), 200);
    if (len <= 199) {
      ASSERT_NE(rest, nullptr);
      EXPECT_EQ(strlen(word), len);
      EXPECT_STREQ(rest, "next");
    } else {
      EXPECT_EQ(rest, nullptr);
      EXPECT_STREQ(word, "");
    }
    for (size_t i = 200; i < sizeof word; ++i) EXPECT_EQ(word[i], 'X') << "written past";
  }
}

TEST(RootControl, ResearchWidths) {
  struct Case {
    int16_t a, b, width;
  } cases[] = {{8, 72, 128},     {0, 64, 128},     {0, 65, 576},
               {71, 199, 576},   {0, 192, 576},    {0, 193, 2000},
               {-15000, 15000, 2000}, {-119, 9, 576}, {5, 5, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(ChessMaster::GetFLalpha(c.a, c.b), c.width) << c.a << " " << c.b;
    EXPECT_EQ(ChessMaster::GetFHbeta(c.a, c.b), c.width) << c.a << " " << c.b;
  }
}

TEST(TimeManager, LimitsStayInsideTheOwnClock) {
  struct Case {
    int ownClock, inc, movesToGo, movetime, infinite, forced;
    int soft, hard;  // -2: only check the bounds
  } cases[] = {
      {60000, 0, 30, 0, 0, 0, 1998, 8817},   // the share up to the control
      {60000, 0, -255, 0, 0, 0, 1332, 6118}, // sudden death: 45 moves planned
      {60000, 0, 0, 0, 0, 0, 1332, 6118},    // movestogo 0: as if missing, no division
      {2000, 50, -255, 0, 0, 0, -2, -2},     // 2 s + 0.05 s
      {100, 1000, -255, 0, 0, 0, -2, -2},    // increment larger than the clock
      {1000, 0, 1, 0, 0, 0, -2, 960},        // last move before the control: clock - margin
      {30, 0, 40, 0, 0, 0, -2, 7},           // tiny clock keeps half, searches a little
      {0, 0, -255, 0, 0, 0, 0, 0},           // flag about to fall: answer at once
      {-50, 0, -255, 0, 0, 0, 0, 0},         // negative clocks from a GUI
      {2147483647, 2147483647, -255, 0, 0, 0, -2, -2},
      {60000, 0, -255, 0, 0, 1, 0, 6118},    // one legal move: first iteration only
      {60000, 0, -255, 500, 0, 0, 480, 480}, // movetime caps the clock plan
  };
  ChessMaster master;
  for (const Case& c : cases) {
    master.search.se_ownclock = 1;
    master.limits.infinite = c.infinite;
    master.limits.movetime = c.movetime;
    master.SetResponseTime(20, 1, c.forced, c.movesToGo, c.ownClock, c.inc, c.movesToGo);
    const int soft = master.SoftLimit(), hard = master.HardLimit();
    const std::string what = "clock " + std::to_string(c.ownClock) + " mtg " +
                             std::to_string(c.movesToGo);
    EXPECT_GE(hard, 0) << what;
    EXPECT_LE(soft, hard) << what;
    if (c.ownClock > 0) {
      EXPECT_LT(hard, c.ownClock) << what;
    }
    if (c.ownClock >= 80) {
      EXPECT_LE(hard, c.ownClock - 40) << what;
    }
    if (c.soft != -2) {
      EXPECT_EQ(soft, c.soft) << what;
    }
    if (c.hard != -2) {
      EXPECT_EQ(hard, c.hard) << what;
    }
    EXPECT_EQ(master.SearchHasLimit(), 1) << what;
  }
}

TEST(TimeManager, NoClockMeansNoTimeLimit) {
  ChessMaster master;
  struct Case {
    int ownClock, infinite, movetime, depth, nodes, hasLimit, hard;
  } cases[] = {
      {0, 1, 0, 0, 0, 0, -1},        // infinite
      {0, 0, 0, 0, 0, 0, -1},        // bare "go": runs until stop
      {0, 0, 0, 6, 0, 1, -1},        // depth only
      {0, 0, 0, 0, 5000, 1, -1},     // nodes only
      {0, 0, 100, 0, 0, 1, 80},      // movetime only
      {0, 1, 100, 0, 0, 0, -1},      // infinite wins over movetime
  };
  for (const Case& c : cases) {
    master.search.se_ownclock = c.ownClock;
    master.limits.infinite = c.infinite;
    master.limits.movetime = c.movetime;
    master.limits.depth = c.depth;
    master.limits.nodes = c.nodes;
    master.SetResponseTime(20, 1, 0, -255, 0, 0, -255);
    EXPECT_EQ(master.HardLimit(), c.hard);
    EXPECT_EQ(master.SearchHasLimit(), c.hasLimit);
  }
}

TEST(TimeManager, DepthLimitEndsIterating) {
  ChessMaster master;
  master.search.se_ownclock = 0;
  master.limits.infinite = 0;
  master.limits.depth = 5;
  master.SetResponseTime(20, 1, 0, -255, 0, 0, -255);
  for (int depth = 3; depth < 5; ++depth)
    EXPECT_EQ(master.StartFurtherIteration(20, depth, 1, 0, 0, 1, 0, 0), 1);
  EXPECT_EQ(master.StartFurtherIteration(20, 5, 1, 0, 0, 1, 0, 0), 0);
}

TEST(RootControl, WorkerNodeCountsFromTheRing) {
  ChessMaster master;
  master.search.RootJobID = 7;
  ThisProcess().search.ClearNodes();
  const int64_t own = master.TotalNodes();
  struct Case {
    int32_t iterRef;   // search the ping belongs to
    int size;          // payload bytes
    int64_t count;     // workers' total it carries
    int64_t expected;  // workers' part of TotalNodes afterwards
  } cases[] = {
      {7, 8, 5000, 5000},
      {7, 8, 12345678901, 12345678901},  // beyond 32 bits
      {6, 8, 99, 12345678901},           // an older search's count is not taken
      {7, 4, 1, 12345678901},            // too short: refused
      {7, 8, INT64_MAX, INT64_MAX - own},  // the sum would overflow: the largest count
      {7, 8, 20000, 20000},              // the latest count replaces the last one
  };
  for (const Case& c : cases) {
    uint8_t payload[8];
    EncodePing(c.count, payload);
    Message m;
    m.code = 300;
    m.size = c.size;
    m.iterRef = c.iterRef;
    m.payload = payload;
    testing::internal::CaptureStdout();
    master.Echo(&m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // counts show in the info lines
    EXPECT_EQ(master.TotalNodes() - own, c.expected) << c.count;
  }
  // A ping starts from zero: what comes back is the workers' part alone.
  Message start;
  master.Ping(&start);
  int64_t n = -1;
  ASSERT_TRUE(DecodePing(start.payload, start.size, &n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(start.iterRef, 7);
}

TEST(RootControl, AllNodesCountPastThe32BitIdentifier) {
  const int32_t saved = ThisProcess().search.NODE_ID;
  ThisProcess().search.NODE_ID = static_cast<int32_t>(0xFFFFFFF0u);
  ThisProcess().search.ClearNodes();
  EXPECT_EQ(ThisProcess().search.AllNodes(), 0);
  ThisProcess().search.NODE_ID = static_cast<int32_t>(0xFFFFFFF0u + 32u);  // wraps to 16
  EXPECT_EQ(ThisProcess().search.AllNodes(), 32);
  int64_t expected = 32;
  for (int i = 0; i < 3; ++i) {  // looked at every 2^31 nodes: 6.4 billion in all
    ThisProcess().search.NODE_ID = static_cast<int32_t>(static_cast<uint32_t>(ThisProcess().search.NODE_ID) + 0x80000000u);
    expected += 0x80000000LL;
    EXPECT_EQ(ThisProcess().search.AllNodes(), expected);
  }
  ThisProcess().search.ClearNodes();
  EXPECT_EQ(ThisProcess().search.AllNodes(), 0);
  ThisProcess().search.NODE_ID = saved;
  ThisProcess().search.ClearNodes();
}

TEST(Options, SetOptionValues) {
  struct Case {
    const char* text;
    int ok;
    int effect;
    int32_t hashMB, overhead;
    bool ponder, plain;
  } cases[] = {
      {"name Hash value 64", 1, OPTION_RESIZE, 64, 40, false, false},
      {"name hash value 64", 1, OPTION_NONE, 64, 40, false, false},  // same size: no resize
      {"name Hash value 0", 0, 0, 64, 40, false, false},
      {"name Hash value 4097", 0, 0, 64, 40, false, false},
      {"name Hash value 12x", 0, 0, 64, 40, false, false},
      {"name Hash value", 0, 0, 64, 40, false, false},
      {"name Hash value 99999999999999999999", 0, 0, 64, 40, false, false},
      {"name Hash value 4096", 1, OPTION_RESIZE, 4096, 40, false, false},
      {"name Move Overhead value 250", 1, OPTION_NONE, 4096, 250, false, false},
      {"name  move   overhead  value 0", 1, OPTION_NONE, 4096, 0, false, false},
      {"name Move Overhead value -1", 0, 0, 4096, 0, false, false},
      {"name Ponder value true", 1, OPTION_NONE, 4096, 0, true, false},
      {"name Ponder value yes", 0, 0, 4096, 0, true, false},
      {"name Plain Search value true", 1, OPTION_FLAGS, 4096, 0, true, true},
      {"name Plain Search value TRUE", 1, OPTION_NONE, 4096, 0, true, true},
      {"name Plain Search value false", 1, OPTION_FLAGS, 4096, 0, true, false},
      {"name Clear Hash", 1, OPTION_CLEAR, 4096, 0, true, false},
      {"name Threads value 4", 0, 0, 4096, 0, true, false},
      {"name", 0, 0, 4096, 0, true, false},
      {"Hash value 16", 0, 0, 4096, 0, true, false},
      {"", 0, 0, 4096, 0, true, false},
  };
  const EngineOptions saved = ThisProcess().engineOptions;
  ThisProcess().engineOptions = EngineOptions();
  for (const Case& c : cases) {
    int effect = -1;
    char error[160] = "";
    EXPECT_EQ(ParseSetOption(c.text, &effect, error, sizeof error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(effect, c.effect) << c.text;
    } else {
      EXPECT_STRNE(error, "") << c.text;
    }
    EXPECT_EQ(ThisProcess().engineOptions.hashMB, c.hashMB) << c.text;
    EXPECT_EQ(ThisProcess().engineOptions.moveOverhead, c.overhead) << c.text;
    EXPECT_EQ(ThisProcess().engineOptions.ponder, c.ponder) << c.text;
    EXPECT_EQ(ThisProcess().engineOptions.plainSearch, c.plain) << c.text;
  }
  ThisProcess().engineOptions = saved;
}

// The options of analysis and strength, through the interpreter: a good value changes its
// option alone and prints nothing; a bad one prints one error line and changes nothing.
TEST(Options, LinesStrengthAndWdl) {
  struct Values {
    int32_t multiPV, elo;
    bool limit, wdl;
  };
  struct Case {
    const char* command;
    bool ok;
    Values after;
  } cases[] = {
      {"setoption name MultiPV value 3", true, {3, 1700, false, false}},
      {"setoption name multipv value 256", true, {256, 1700, false, false}},
      {"setoption name MultiPV value 257", false, {256, 1700, false, false}},
      {"setoption name MultiPV value 0", false, {256, 1700, false, false}},
      {"setoption name MultiPV value three", false, {256, 1700, false, false}},
      {"setoption name MultiPV", false, {256, 1700, false, false}},
      {"setoption name MultiPV value 1", true, {1, 1700, false, false}},
      {"setoption name UCI_Elo value 1300", true, {1, 1300, false, false}},
      {"setoption name UCI_Elo value 2000", true, {1, 2000, false, false}},
      {"setoption name UCI_Elo value 1299", false, {1, 2000, false, false}},
      {"setoption name UCI_Elo value 2001", false, {1, 2000, false, false}},
      {"setoption name UCI_Elo value 1500.5", false, {1, 2000, false, false}},
      {"setoption name UCI_LimitStrength value true", true, {1, 2000, true, false}},
      {"setoption name UCI_LimitStrength value on", false, {1, 2000, true, false}},
      {"setoption name UCI_LimitStrength", false, {1, 2000, true, false}},
      {"setoption name UCI_ShowWDL value true", true, {1, 2000, true, true}},
      {"setoption name uci_showwdl value 1", false, {1, 2000, true, true}},
      {"setoption name UCI_ShowWDL value false", true, {1, 2000, true, false}},
      {"setoption name UCI_LimitStrength value false", true, {1, 2000, false, false}},
  };
  const EngineOptions saved = ThisProcess().engineOptions;
  ThisProcess().engineOptions = EngineOptions();
  ChessMaster master;
  for (const Case& c : cases) {
    const EngineOptions before = ThisProcess().engineOptions;
    const std::vector<std::string> out = Lines(RunLine(master, c.command));
    if (c.ok) {
      EXPECT_TRUE(out.empty()) << c.command;
    } else {
      ASSERT_EQ(out.size(), 1u) << c.command;
      EXPECT_EQ(out[0].rfind("info string error: ", 0), 0u) << c.command;
    }
    const EngineOptions& o = ThisProcess().engineOptions;
    EXPECT_EQ(o.multiPV, c.after.multiPV) << c.command;
    EXPECT_EQ(o.uciElo, c.after.elo) << c.command;
    EXPECT_EQ(o.limitStrength, c.after.limit) << c.command;
    EXPECT_EQ(o.showWDL, c.after.wdl) << c.command;
    EXPECT_EQ(o.hashMB, before.hashMB) << c.command;
    EXPECT_EQ(o.plainSearch, before.plainSearch) << c.command;
  }
  ThisProcess().engineOptions = saved;
}

bool SameOptions(const EngineOptions& a, const EngineOptions& b) {
  const DistributionSettings &x = a.distribution, &y = b.distribution;
  return a.hashMB == b.hashMB && a.moveOverhead == b.moveOverhead && a.ponder == b.ponder &&
         a.plainSearch == b.plainSearch && a.multiPV == b.multiPV &&
         a.limitStrength == b.limitStrength && a.uciElo == b.uciElo && a.showWDL == b.showWDL &&
         x.minGivenDepth == y.minGivenDepth && x.sharedEntryDepth == y.sharedEntryDepth &&
         x.sharedHistoryDepth == y.sharedHistoryDepth &&
         x.entryFlushMicros == y.entryFlushMicros && x.historyFlushMicros == y.historyFlushMicros;
}

// Every option refuses a bad value through the interpreter with one error line that names
// it, and no option changes, whatever the values set before.
TEST(Options, EveryBadValueNamesItsOptionAndChangesNothing) {
  const char* settings[] = {
      "setoption name Hash value 8",         "setoption name Move Overhead value 75",
      "setoption name Ponder value true",    "setoption name MultiPV value 5",
      "setoption name UCI_Elo value 1500",   "setoption name UCI_LimitStrength value true",
      "setoption name UCI_ShowWDL value true", "setoption name Min Split Depth value 6",
      "setoption name Share Table Flush value 20",
  };
  struct Case {
    const char* command;
    const char* named;  // what the error line names
  } cases[] = {
      {"setoption name Hash value 0", "Hash"},
      {"setoption name Hash value 16MB", "Hash"},
      {"setoption name Move Overhead value 5001", "Move Overhead"},
      {"setoption name Ponder value 1", "Ponder"},
      {"setoption name Plain Search value", "Plain Search"},
      {"setoption name MultiPV value -1", "MultiPV"},
      {"setoption name MultiPV value 1e2", "MultiPV"},
      {"setoption name UCI_Elo value 0", "UCI_Elo"},
      {"setoption name UCI_Elo value 99999999999", "UCI_Elo"},
      {"setoption name UCI_LimitStrength value False!", "UCI_LimitStrength"},
      {"setoption name UCI_ShowWDL value", "UCI_ShowWDL"},
      {"setoption name Min Split Depth value 65", "Min Split Depth"},
      {"setoption name Share History Flush value x", "Share History Flush"},
      {"setoption name Skill Level value 3", "Skill Level"},
  };
  const EngineOptions saved = ThisProcess().engineOptions;
  ThisProcess().engineOptions = EngineOptions();
  ChessMaster master;
  for (const char* setting : settings) ASSERT_EQ(RunLine(master, setting), "") << setting;
  const EngineOptions set = ThisProcess().engineOptions;
  EXPECT_FALSE(SameOptions(set, EngineOptions()));
  for (const Case& c : cases) {
    const std::vector<std::string> out = Lines(RunLine(master, c.command));
    ASSERT_EQ(out.size(), 1u) << c.command;
    EXPECT_EQ(out[0].rfind("info string error: ", 0), 0u) << c.command;
    EXPECT_NE(out[0].find(c.named), std::string::npos) << out[0];
    EXPECT_TRUE(SameOptions(ThisProcess().engineOptions, set)) << c.command;
  }
  ThisProcess().engineOptions = saved;
}

// The weakened engine: the budget grows with the strength and stays in its bounds; the
// choice never strays further below the best line than the spread, and with no spread it
// is the best line.
TEST(Strength, BudgetAndChoice) {
  int64_t last = 0;
  for (int elo = STRENGTH_ELO_MIN - 200; elo <= STRENGTH_ELO_MAX + 200; elo += 50) {
    const int64_t n = StrengthNodeBudget(elo);
    EXPECT_GE(n, last) << elo;
    EXPECT_GE(n, 1000) << elo;
    EXPECT_LE(n, STRENGTH_NODES_AT_TOP) << elo;
    last = n;
  }
  EXPECT_EQ(StrengthNodeBudget(STRENGTH_ELO_MAX + 500), StrengthNodeBudget(STRENGTH_ELO_MAX));
  EXPECT_EQ(StrengthSpread(STRENGTH_ELO_MIN - 500), StrengthSpread(STRENGTH_ELO_MIN));
  EXPECT_GT(StrengthSpread(STRENGTH_ELO_MAX), 0);
  EXPECT_GT(StrengthSpread(STRENGTH_ELO_MIN), StrengthSpread(1800));

  RootLine lines[4];
  const int scores[4] = {50, 40, -100, -400};
  for (int i = 0; i < 4; ++i) lines[i].score = scores[i];
  struct Case {
    int spread;
    int worstAllowed;  // the lowest line index the choice may take
  } cases[] = {{0, 0}, {1, 0}, {20, 1}, {200, 2}, {1000, 3}};
  for (const Case& c : cases) {
    uint64_t state = 12345;
    int seen[4] = {};
    for (int draw = 0; draw < 2000; ++draw) ++seen[PickWeakLine(lines, 4, c.spread, &state)];
    for (int i = c.worstAllowed + 1; i < 4; ++i) {
      EXPECT_EQ(seen[i], 0) << c.spread << " " << i;
    }
    EXPECT_GT(seen[0], 0) << c.spread;
    if (c.worstAllowed > 0) {
      EXPECT_GT(seen[c.worstAllowed], 0) << c.spread;
    }
  }
  // The same state gives the same choices.
  uint64_t a = 99, b = 99;
  for (int draw = 0; draw < 50; ++draw)
    EXPECT_EQ(PickWeakLine(lines, 4, 500, &a), PickWeakLine(lines, 4, 500, &b));
}

// The win/draw/loss model: permille that add up, the view of the other side mirrored,
// chances that grow with the score, an even score even.
TEST(Wdl, ChancesFromScore) {
  for (int ply : {0, 40, 120, 400}) {
    int lastWin = -1;
    for (int cp = -2000; cp <= 2000; cp += 25) {
      const WdlChances w = WdlFromScore(cp, ply), o = WdlFromScore(-cp, ply);
      EXPECT_EQ(w.win + w.draw + w.loss, 1000) << cp << " " << ply;
      EXPECT_GE(w.draw, 0) << cp << " " << ply;
      EXPECT_EQ(w.win, o.loss) << cp << " " << ply;
      EXPECT_GE(w.win, lastWin) << cp << " " << ply;
      lastWin = w.win;
    }
    const WdlChances even = WdlFromScore(0, ply);
    EXPECT_EQ(even.win, even.loss) << ply;
    EXPECT_GT(even.draw, 0) << ply;
    EXPECT_GT(WdlFromScore(2000, ply).win, 990) << ply;
  }
  EXPECT_EQ(WdlOfMate(true).win, 1000);
  EXPECT_EQ(WdlOfMate(false).loss, 1000);
}

TEST(Options, SharingSettings) {
  struct Case {
    const char* text;
    int ok;
    int effect;
    int32_t split, tableDepth, historyDepth, tableFlush, historyFlush;
  } cases[] = {
      {"name Min Split Depth value 5", 1, OPTION_FLAGS, 5, 3, 4, 1000, 1000},
      {"name min split depth value 5", 1, OPTION_NONE, 5, 3, 4, 1000, 1000},  // no change
      {"name Min Split Depth value 0", 0, 0, 5, 3, 4, 1000, 1000},
      {"name Min Split Depth value 65", 0, 0, 5, 3, 4, 1000, 1000},
      {"name Share Table Depth value 127", 1, OPTION_FLAGS, 5, 127, 4, 1000, 1000},
      {"name Share History Depth value 2", 1, OPTION_FLAGS, 5, 127, 2, 1000, 1000},
      {"name Share History Depth value two", 0, 0, 5, 127, 2, 1000, 1000},
      {"name Share Table Flush value 0", 1, OPTION_FLAGS, 5, 127, 2, 0, 1000},
      {"name Share History Flush value 1000000", 1, OPTION_FLAGS, 5, 127, 2, 0, 1000000},
      {"name Share History Flush value 1000001", 0, 0, 5, 127, 2, 0, 1000000},
      {"name Share Table Flush", 0, 0, 5, 127, 2, 0, 1000000},
  };
  const EngineOptions saved = ThisProcess().engineOptions;
  ThisProcess().engineOptions = EngineOptions();
  for (const Case& c : cases) {
    int effect = -1;
    char error[160] = "";
    EXPECT_EQ(ParseSetOption(c.text, &effect, error, sizeof error), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(effect, c.effect) << c.text;
    else
      EXPECT_STRNE(error, "") << c.text;
    const DistributionSettings& d = ThisProcess().engineOptions.distribution;
    EXPECT_EQ(d.minGivenDepth, c.split) << c.text;
    EXPECT_EQ(d.sharedEntryDepth, c.tableDepth) << c.text;
    EXPECT_EQ(d.sharedHistoryDepth, c.historyDepth) << c.text;
    EXPECT_EQ(d.entryFlushMicros, c.tableFlush) << c.text;
    EXPECT_EQ(d.historyFlushMicros, c.historyFlush) << c.text;
  }
  ThisProcess().engineOptions = saved;
}

// The options message: every field at its offset, little-endian.
std::vector<uint8_t> OptionBytes(std::vector<int32_t> words) {
  std::vector<uint8_t> b;
  for (int32_t w : words)
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
  return b;
}

TEST(Options, MessageBytes) {
  uint8_t out[OPTIONS_SIZE];
  OptionsRecord r{300, OPTIONS_PLAIN | OPTIONS_CLEAR};
  r.distribution.minGivenDepth = 5;
  r.distribution.sharedEntryDepth = 4;
  r.distribution.sharedHistoryDepth = 6;
  r.distribution.entryFlushMicros = 2000;
  r.distribution.historyFlushMicros = 70000;
  EncodeOptions(r, out);
  const uint8_t golden[OPTIONS_SIZE] = {0x2c, 0x01, 0, 0, 0x03, 0, 0, 0, 0x05, 0, 0, 0,
                                        0x04, 0,    0, 0, 0x06, 0, 0, 0, 0xd0, 0x07, 0, 0,
                                        0x70, 0x11, 1, 0};
  EXPECT_EQ(memcmp(out, golden, sizeof golden), 0);
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    int32_t mb, flags, split;
  } cases[] = {
      {OptionBytes({300, 3, 3, 3, 4, 1000, 1000}), true, 300, 3, 3},
      {OptionBytes({1, 0, 1, 1, 1, 0, 0}), true, 1, 0, 1},
      {OptionBytes({4096, 1, 64, 127, 127, 1000000, 1000000}), true, 4096, 1, 64},
      {OptionBytes({4097, 0, 3, 3, 4, 1000, 1000}), false, 0, 0, 0},     // 4097 MB
      {OptionBytes({0, 0, 3, 3, 4, 1000, 1000}), false, 0, 0, 0},        // 0 MB
      {OptionBytes({-1, 0, 3, 3, 4, 1000, 1000}), false, 0, 0, 0},       // negative
      {OptionBytes({16, 4, 3, 3, 4, 1000, 1000}), false, 0, 0, 0},       // unknown flag
      {OptionBytes({16, 0, 0, 3, 4, 1000, 1000}), false, 0, 0, 0},       // split depth 0
      {OptionBytes({16, 0, 3, 128, 4, 1000, 1000}), false, 0, 0, 0},     // sharing too deep
      {OptionBytes({16, 0, 3, 3, 0, 1000, 1000}), false, 0, 0, 0},       // history depth 0
      {OptionBytes({16, 0, 3, 3, 4, -1, 1000}), false, 0, 0, 0},         // negative flush
      {OptionBytes({16, 0, 3, 3, 4, 1000, 1000001}), false, 0, 0, 0},    // flush too long
      {OptionBytes({16, 0}), false, 0, 0, 0},                            // the old 8 bytes
      {OptionBytes({16, 0, 3, 3, 4, 1000, 1000, 0}), false, 0, 0, 0},    // 32 bytes
  };
  for (const Case& c : cases) {
    OptionsRecord got{-1, -1};
    EXPECT_EQ(DecodeOptions(c.bytes.data(), static_cast<int>(c.bytes.size()), &got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got.hashMB, c.mb);
      EXPECT_EQ(got.flags, c.flags);
      EXPECT_EQ(got.distribution.minGivenDepth, c.split);
    }
  }
  OptionsRecord back{-1, -1};
  ASSERT_TRUE(DecodeOptions(out, OPTIONS_SIZE, &back));
  EXPECT_EQ(back.distribution.historyFlushMicros, 70000);
  EXPECT_EQ(back.distribution.sharedHistoryDepth, 6);
  EXPECT_FALSE(DecodeOptions(nullptr, OPTIONS_SIZE, nullptr));
}

TEST(Options, TableFollowsTheSize) {
  const EngineOptions saved = ThisProcess().engineOptions;
  Hashtable* const savedTable = ThisProcess().H;
  ThisProcess().H = nullptr;
  char error[128];
  for (int32_t mb : {1, 3, 1}) {
    ASSERT_EQ(ApplyOptions(nullptr, OptionsRecord{mb, 0}, error, sizeof error), 1);
    ASSERT_NE(ThisProcess().H, nullptr);
    EXPECT_EQ(static_cast<uint64_t>(ThisProcess().H->count) * sizeof(Hashtable::Entry),
              static_cast<uint64_t>(mb) << 20);
  }
  // Clearing empties the table.
  ThisProcess().H->entries[5].depth = 7;
  ThisProcess().H->entries[5].flags = 1;
  ASSERT_EQ(ApplyOptions(nullptr, OptionsRecord{1, OPTIONS_CLEAR}, error, sizeof error), 1);
  EXPECT_EQ(ThisProcess().H->entries[5].depth, 0);
  EXPECT_EQ(ThisProcess().H->entries[5].flags, 0);
  delete ThisProcess().H;
  ThisProcess().H = savedTable;
  ThisProcess().engineOptions = saved;
}

TEST(Options, WorkerTakesSizeFlagsAndSharingFromTheMessage) {
  Hashtable* const savedTable = ThisProcess().H;
  const bool savedPlain = ThisProcess().bor.plainSearch;
  const DistributionSettings savedSharing = ThisProcess().distribution;
  ThisProcess().H = nullptr;
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t entries;  // table entries afterwards
    bool plain;
    int32_t split;     // split depth afterwards
  } cases[] = {
      {OptionBytes({2, 1, 5, 3, 4, 1000, 1000}), 2u << 15, true, 5},  // 2 MB, plain search
      {OptionBytes({0, 0, 3, 3, 4, 1000, 1000}), 2u << 15, true, 5},  // refused: nothing changes
      {OptionBytes({1, 0}), 2u << 15, true, 5},                       // refused: 8 bytes
      {OptionBytes({1, 0, 3, 3, 4, 1000, 1000}), 1u << 16, false, 3},  // 1 MB, full search
      {OptionBytes({1, 2, 3, 3, 4, 1000, 1000}), 1u << 16, false, 3},  // cleared, same size
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> payload = c.bytes;
    Message m;
    m.code = OPTIONS_MESSAGE;
    m.size = static_cast<int32_t>(payload.size());
    m.sender = 0;
    m.payload = payload.data();
    HandleOptionsMessage(TestComm(), &m);
    ASSERT_NE(ThisProcess().H, nullptr);
    EXPECT_EQ(ThisProcess().H->count, c.entries);
    EXPECT_EQ(ThisProcess().bor.plainSearch, c.plain);
    EXPECT_EQ(ThisProcess().distribution.minGivenDepth, c.split);
  }
  delete ThisProcess().H;
  ThisProcess().H = savedTable;
  ThisProcess().bor.plainSearch = savedPlain;
  ThisProcess().distribution = savedSharing;
}

TEST(Interpreter, GoWordsGiveTheLimits) {
  ChessMaster master;
  RunLine(master, "isready");
  RunLine(master, "position startpos");
  struct Case {
    const char* words;
    int32_t depth, mate, movetime;
    int64_t nodes;
    int infinite, ponder;
    std::vector<std::string> searchMoves;
  } cases[] = {
      {"depth 7", 7, 0, 0, 0, 0, 0, {}},
      {"nodes 5000000000", 0, 0, 0, 5000000000LL, 0, 0, {}},  // beyond int32
      {"mate 3 movetime 900", 0, 3, 900, 0, 0, 0, {}},
      {"infinite searchmoves e2e4 d2d4", 0, 0, 0, 0, 1, 0, {"e2e4", "d2d4"}},
      {"searchmoves g1f3 depth 4", 4, 0, 0, 0, 0, 0, {"g1f3"}},
      {"searchmoves e2e4 e2e4 e2e5 b1c3 ponder", 0, 0, 0, 0, 0, 1, {"e2e4", "b1c3"}},
      {"depth x", 1, 0, 0, 0, 0, 0, {}},  // not a number: the shortest search
  };
  for (const Case& c : cases) {
    std::vector<char> text(c.words, c.words + strlen(c.words) + 1);
    SearchLimits l;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(master.ParseGo(text.data(), &l)) << c.words;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(l.depth, c.depth) << c.words;
    EXPECT_EQ(l.mate, c.mate) << c.words;
    EXPECT_EQ(l.movetime, c.movetime) << c.words;
    EXPECT_EQ(l.nodes, c.nodes) << c.words;
    EXPECT_EQ(l.infinite, c.infinite) << c.words;
    EXPECT_EQ(l.ponder, c.ponder) << c.words;
    std::vector<std::string> got;
    for (int i = 0; i < l.searchMoveCount; ++i)
      got.push_back(QUORchess::Move2Str(&l.searchMoves[i]).text);
    EXPECT_EQ(got, c.searchMoves) << c.words;
  }
}

// A limit whose value cannot be read gets one error line naming it, and the command
// becomes the shortest search (its first iteration, "depth 1"): none of its other limits
// is trusted, "ponder", "infinite" and "searchmoves" stay, so the answer comes when the
// interface waits for it. A word of "go" in the place of a value is read as that word.
TEST(Interpreter, BadGoValuesGiveOneErrorAndTheShortestSearch) {
  ChessMaster master;
  RunLine(master, "isready");
  RunLine(master, "position startpos");
  struct Case {
    const char* words;
    const char* error;  // the start of the one error line after "info string error: "
    int infinite, ponder, searchMoves;
  } cases[] = {
      {"depth x", "go depth x: not a number", 0, 0, 0},
      {"depth", "go depth: value missing", 0, 0, 0},
      {"depth 5x", "go depth 5x: not a number", 0, 0, 0},
      {"depth -3", "go depth -3: out of range 1 to 2147483647", 0, 0, 0},
      {"depth 0", "go depth 0: out of range 1 to", 0, 0, 0},  // 0 would mean no limit
      {"depth 2147483648", "go depth 2147483648: out of range", 0, 0, 0},
      {"depth movetime 500", "go depth: value missing", 0, 0, 0},
      {"movetime 0 depth 9", "go movetime 0: out of range 1 to", 0, 0, 0},
      {"movetime +-5", "go movetime +-5: not a number", 0, 0, 0},
      {"wtime -1 btime 1000", "go wtime -1: out of range 0 to", 0, 0, 0},
      {"wtime 1000 btime 1000 winc x", "go winc x: not a number", 0, 0, 0},
      {"binc -20", "go binc -20: out of range 0 to", 0, 0, 0},
      {"movestogo -1 wtime 9000", "go movestogo -1: out of range 0 to", 0, 0, 0},
      {"nodes 0", "go nodes 0: out of range 1 to 9223372036854775807", 0, 0, 0},
      {"nodes 99999999999999999999", "go nodes 99999999999999999999: out of range", 0, 0, 0},
      {"mate 1001", "go mate 1001: out of range 1 to 1000", 0, 0, 0},
      {"mate", "go mate: value missing", 0, 0, 0},
      {"infinite depth y", "go depth y: not a number", 1, 0, 0},
      {"ponder wtime 5000 btime q", "go btime q: not a number", 0, 1, 0},
      {"depth ponder", "go depth: value missing", 0, 1, 0},
      {"searchmoves e2e4 d2d4 nodes x", "go nodes x: not a number", 0, 0, 2},
  };
  master.limits.wtime = 1234;
  master.limits.btime = 4321;
  for (const Case& c : cases) {
    std::vector<char> text(c.words, c.words + strlen(c.words) + 1);
    SearchLimits l;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(master.ParseGo(text.data(), &l)) << c.words;
    const std::vector<std::string> out = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 1u) << c.words;
    EXPECT_EQ(out[0].rfind(std::string("info string error: ") + c.error, 0), 0u)
        << c.words << ": " << out[0];
    EXPECT_EQ(l.depth, 1) << c.words;
    EXPECT_EQ(l.movetime, 0) << c.words;
    EXPECT_EQ(l.nodes, 0) << c.words;
    EXPECT_EQ(l.mate, 0) << c.words;
    EXPECT_EQ(l.movestogo, -255) << c.words;
    EXPECT_EQ(l.winc, 0) << c.words;
    EXPECT_EQ(l.binc, 0) << c.words;
    EXPECT_EQ(l.wtime, 1234) << c.words;  // the clocks of the last go, not named ones
    EXPECT_EQ(l.btime, 4321) << c.words;
    EXPECT_EQ(l.wGiven + l.bGiven, 0) << c.words;
    EXPECT_EQ(l.infinite, c.infinite) << c.words;
    EXPECT_EQ(l.ponder, c.ponder) << c.words;
    EXPECT_EQ(l.searchMoveCount, c.searchMoves) << c.words;
  }

  // Values at the ends of the ranges are taken as they are.
  std::vector<char> text;
  const char* edges = "wtime 0 btime 2147483647 winc 0 movestogo 0 movetime 1 mate 1000 "
                      "nodes 9223372036854775807 depth +1";
  text.assign(edges, edges + strlen(edges) + 1);
  SearchLimits l;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(master.ParseGo(text.data(), &l));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(l.wtime, 0);
  EXPECT_EQ(l.btime, INT32_MAX);
  EXPECT_EQ(l.movestogo, 0);
  EXPECT_EQ(l.movetime, 1);
  EXPECT_EQ(l.mate, 1000);
  EXPECT_EQ(l.nodes, INT64_MAX);
  EXPECT_EQ(l.depth, 1);
  EXPECT_EQ(l.wGiven + l.bGiven, 2);
}

// "go" keeps its limits whole for the search (limits not given in one form), and the clocks
// it named are those of the next "go" that names none.
TEST(Interpreter, GoKeepsItsLimitsAndItsClocksForTheNext) {
  ChessMaster master;
  RunLine(master, "isready");
  RunLine(master, "position startpos");
  std::string out = RunLine(master, "go wtime 9000 btime 8000 winc 5 movestogo 0 depth 1");
  EXPECT_EQ(master.limits.wtime, 9000);
  EXPECT_EQ(master.limits.btime, 8000);
  EXPECT_EQ(master.limits.winc, 5);
  EXPECT_EQ(master.limits.movestogo, -255);  // 0: as if not given
  EXPECT_EQ(master.limits.depth, 1);
  EXPECT_EQ(master.limits.wGiven + master.limits.bGiven, 2);
  EXPECT_EQ(master.search.se_ownclock, 1);
  testing::internal::CaptureStdout();
  for (int turn = 0; turn < 200000 && master.search.se_online; ++turn)
    master.DoStep(TestComm());
  out += testing::internal::GetCapturedStdout();
  ASSERT_EQ(master.FindRootJob(), nullptr) << out;
  char words[] = "depth 2";
  SearchLimits l;
  ASSERT_TRUE(master.ParseGo(words, &l));
  EXPECT_EQ(l.wtime, 9000);
  EXPECT_EQ(l.btime, 8000);
  EXPECT_EQ(l.winc, 0);
  EXPECT_EQ(l.wGiven + l.bGiven, 0);
}

// "go depth x" is answered: one error line, then the move of the first iteration, without
// a "stop".
TEST(Interpreter, GoWithABadValueEndsWithABestmove) {
  ChessMaster master;
  RunLine(master, "isready");
  RunLine(master, "position startpos");
  std::string out = RunLine(master, "go depth x");
  testing::internal::CaptureStdout();
  // Until the master is idle.
  for (int turn = 0; turn < 200000 && master.search.se_online; ++turn)
    master.DoStep(TestComm());
  const bool searching = master.FindRootJob() != nullptr;
  char stop[] = "stop";
  if (searching) master.UserCommando(TestComm(), stop);
  out += testing::internal::GetCapturedStdout();
  EXPECT_FALSE(searching) << "the search went on by itself";
  const std::vector<std::string> lines = Lines(out);
  int errors = 0, bestmoves = 0;
  for (const std::string& line : lines) {
    errors += line.rfind("info string error: ", 0) == 0;
    bestmoves += line.rfind("bestmove ", 0) == 0;
    if (line.rfind("info depth ", 0) == 0) {
      EXPECT_EQ(line.rfind("info depth 3 ", 0), 0u) << line;
    }
  }
  EXPECT_EQ(errors, 1) << out;
  EXPECT_EQ(bestmoves, 1) << out;
  EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << out;
}

TEST(TimeManager, MoveOverheadIsKeptBack) {
  ChessMaster master;
  const EngineOptions saved = ThisProcess().engineOptions;
  for (int overhead : {0, 40, 300}) {
    ThisProcess().engineOptions.moveOverhead = overhead;
    master.search.se_ownclock = 1;
    master.limits.infinite = 0;
    master.limits.movetime = 0;
    master.SetResponseTime(20, 1, 0, 1, 1000, 0, 1);  // last move before the control
    EXPECT_EQ(master.HardLimit(), 1000 - overhead) << overhead;
  }
  ThisProcess().engineOptions = saved;
}

struct PositionState {
  uint64_t hashKey;
  char side, castling, epFile;
  int32_t historyCount;
  std::vector<uint8_t> history;
  bool operator==(const PositionState& o) const {
    return hashKey == o.hashKey && side == o.side && castling == o.castling &&
           epFile == o.epFile && historyCount == o.historyCount && history == o.history;
  }
};

PositionState Snapshot() {
  PositionState s;
  s.hashKey = ThisProcess().bor.hashKey;
  s.side = ThisProcess().bor.side;
  s.castling = ThisProcess().bor.castling;
  s.epFile = ThisProcess().bor.epFile;
  s.historyCount = ThisProcess().bor.historyCount;
  const uint8_t* h = reinterpret_cast<const uint8_t*>(ThisProcess().GamHist);
  s.history.assign(h, h + sizeof(GameHistory) * GAMEHIST_SIZE);
  return s;
}

TEST(Interpreter, RefusedCommandsChangeNothing) {
  ChessMaster master;
  RunLine(master, "isready");
  const std::string longWord(250, 'q');
  std::string longMoves = "position startpos moves";
  while (longMoves.size() < 40000) longMoves += " g1f3 g8f6 f3g1 f6g8";
  longMoves += " e1e2 e8e7 e2e3 e7e6 e3e4";  // illegal at the very end of a long game
  const std::string longLine = "go " + std::string(KeyPress::LINEBUF_SIZE, 'z');
  const char* bad[] = {
      "position fen rnbqkbnr/pppppppp/8/8 w KQkq - 0 1",
      "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e5",
      "position startpos moves e2e4 e7e5 xx11",
      "position startpos moves e7e5",
      "position fen",
      "MOVE e2e5",
      "MOVE zz",
      "MOVE",
      "PRINT position 2",
      "PRINT position -1",
  };
  std::vector<std::string> commands(bad, bad + sizeof bad / sizeof bad[0]);
  commands.push_back("position fen " + longWord);
  commands.push_back("go wtime " + longWord);
  commands.push_back(longWord);
  commands.push_back(longMoves);
  commands.push_back(longLine);
  RunLine(master, "position startpos moves e2e4 c7c5 g1f3");
  const PositionState before = Snapshot();
  for (const std::string& command : commands) {
    const std::vector<std::string> out = Lines(RunLine(master, command));
    ASSERT_EQ(out.size(), 1u) << command.substr(0, 60);
    EXPECT_EQ(out[0].rfind("info string error: ", 0), 0u) << command.substr(0, 60);
    EXPECT_TRUE(Snapshot() == before) << command.substr(0, 60);
    EXPECT_EQ(master.search.se_online, 0) << command.substr(0, 60);
  }
}

TEST(Interpreter, DialogueTexts) {
  ChessMaster master;
  int result = -1;
  const std::vector<std::string> uci = Lines(RunLine(master, "uci", &result));
  ASSERT_GE(uci.size(), 3u);
  EXPECT_EQ(uci[0], "id author the Borvik developers");
  EXPECT_EQ(uci[1], "id name Borvik 1.05");
  EXPECT_EQ(uci.back(), "uciok");
  for (size_t i = 2; i + 1 < uci.size(); ++i) EXPECT_EQ(uci[i].rfind("option name ", 0), 0u);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(RunLine(master, "quit", &result), "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(RunLine(master, "stop\r"), "");
  EXPECT_EQ(RunLine(master, "ponderhit"), "");
  EXPECT_EQ(RunLine(master, "gox depth 3"), "");
  EXPECT_EQ(RunLine(master, "unknown words here"), "");
  // After "uci" the echo of "position" waits for "debug on".
  EXPECT_EQ(RunLine(master, "position startpos moves e2e4 e7e5\r"), "");
  EXPECT_EQ(ThisProcess().bor.side, 1);
  EXPECT_EQ(RunLine(master, "debug on"), "");
  EXPECT_EQ(RunLine(master, "position startpos moves e2e4 e7e5\r"),
            "info string Userkommando: position startpos \n");
  EXPECT_EQ(ThisProcess().bor.side, 1);
  EXPECT_EQ(RunLine(master, "MOVE g1f3"), "'g1f3'\n");
  EXPECT_EQ(ThisProcess().bor.side, 0);
  EXPECT_EQ(ThisProcess().bor.historyCount, 2);  // from the last pawn move on: e7e5, g1f3
}

// The debug lines (the echo of "position", the statistics lines before the bestmove) reach
// an interface only after "debug on", and a person at the console (no "uci") always; the
// master's log has them in every session.
TEST(Interpreter, DebugLinesByInterfaceAndDebugMode) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // the commands that set the session up
    bool stats;                       // the statistics lines on standard output
    bool echo;                        // the echo of "position" on standard output
  } cases[] = {
      {"uci session", {"uci"}, false, false},
      {"uci session with debug on", {"uci", "debug on"}, true, true},
      {"uci session after debug off", {"uci", "debug on", "debug off"}, false, false},
      {"console session", {}, true, true},
      {"console session after debug off", {"debug on", "debug off"}, true, true},
  };
  const std::string echo = "info string Userkommando: position startpos ";
  for (const Case& c : cases) {
    ScopedTempDir dir;  // the master's log goes to Error/SFehler0 here
    ChessMaster master;
    for (const std::string& command : c.before) RunLine(master, command);
    RunLine(master, "isready");
    std::string out = RunLine(master, "position startpos moves e2e4");
    out += RunLine(master, "go depth 2");
    testing::internal::CaptureStdout();
    for (int turn = 0; turn < 200000 && master.search.se_online; ++turn)
      master.DoStep(TestComm());
    out += testing::internal::GetCapturedStdout();
    ASSERT_EQ(master.FindRootJob(), nullptr) << c.what;

    int echoes = 0, typeLines = 0, allLines = 0;
    for (const std::string& line : Lines(out)) {
      echoes += line == echo;
      typeLines += line.rfind("info string Type I: ", 0) == 0;
      allLines += line.rfind("info string all: ", 0) == 0;
    }
    EXPECT_EQ(echoes, c.echo ? 1 : 0) << c.what << "\n" << out;
    EXPECT_EQ(typeLines, c.stats ? 1 : 0) << c.what << "\n" << out;
    EXPECT_EQ(allLines, c.stats ? 1 : 0) << c.what << "\n" << out;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << c.what << "\n" << out;
    if (c.stats) {  // the statistics lines come right before the bestmove
      ASSERT_GE(lines.size(), 3u) << c.what;
      EXPECT_EQ(lines[lines.size() - 3].rfind("info string Type I: ", 0), 0u) << c.what;
      EXPECT_EQ(lines[lines.size() - 2].rfind("info string all: ", 0), 0u) << c.what;
    }

    const std::string log = dir.ReadLog(0);
    EXPECT_NE(log.find(echo + "\n"), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find("info string Type I: "), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find("info string all: "), std::string::npos) << c.what << "\n" << log;
  }
}

}  // namespace

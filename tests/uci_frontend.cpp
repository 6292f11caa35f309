// Tests of the master's front end in one process: the word rule, the re-search widths, the
// time manager's limits, the node-count line, and that refused commands change no state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chess/quorchess.h"
#include "parallel/chessjob.h"
#include "parallel/chessmaster.h"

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
      {60000, 0, 30, 0, 0, 0, 1020, 2040},   // the share up to the control stays
      {60000, 0, -255, 0, 0, 0, 857, 5142},  // sudden death: about 35 moves planned
      {60000, 0, 0, 0, 0, 0, 857, 5142},     // movestogo 0: as if missing, no division
      {2000, 50, -255, 0, 0, 0, -2, -2},     // 2 s + 0.05 s
      {100, 1000, -255, 0, 0, 0, -2, -2},    // increment larger than the clock
      {1000, 0, 1, 0, 0, 0, -2, 960},        // last move before the control: clock - margin
      {30, 0, 40, 0, 0, 0, -2, 15},          // tiny clock keeps half of itself
      {0, 0, -255, 0, 0, 0, 0, 0},           // flag about to fall: answer at once
      {-50, 0, -255, 0, 0, 0, 0, 0},         // negative clocks from a GUI
      {2147483647, 2147483647, -255, 0, 0, 0, -2, -2},
      {60000, 0, -255, 0, 0, 1, 0, 5142},    // one legal move: first iteration only
      {60000, 0, -255, 500, 0, 0, 480, 480}, // movetime caps the clock plan
  };
  ChessMaster master;
  for (const Case& c : cases) {
    se_ownclock = 1;
    se_infinite = c.infinite;
    se_movetime = c.movetime;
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
  se_movetime = 0;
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
    se_ownclock = c.ownClock;
    se_infinite = c.infinite;
    se_movetime = c.movetime;
    se_maxdepth = c.depth;
    se_nodes = c.nodes;
    master.SetResponseTime(20, 1, 0, -255, 0, 0, -255);
    EXPECT_EQ(master.HardLimit(), c.hard);
    EXPECT_EQ(master.SearchHasLimit(), c.hasLimit);
  }
  se_infinite = se_movetime = se_maxdepth = se_nodes = 0;
}

TEST(TimeManager, DepthLimitEndsIterating) {
  ChessMaster master;
  se_ownclock = 0;
  se_infinite = 0;
  se_maxdepth = 5;
  master.SetResponseTime(20, 1, 0, -255, 0, 0, -255);
  for (int depth = 3; depth < 5; ++depth)
    EXPECT_EQ(master.StartFurtherIteration(20, depth, 1, 0, 0, 1, 0, 0), 1);
  EXPECT_EQ(master.StartFurtherIteration(20, 5, 1, 0, 0, 1, 0, 0), 0);
  se_maxdepth = 0;
}

TEST(RootControl, NodeCountLine) {
  ChessMaster master;
  master.ResetTime();
  struct Case {
    int64_t nodes;
    const char* text;
  } cases[] = {{0, "0"},           {999999, "999999"},      {1000000, "1000000"},
               {1000005, "1000005"}, {12345678901, "12345678901"}};
  for (const Case& c : cases) {
    uint8_t payload[8];
    for (int i = 0; i < 8; ++i) payload[i] = static_cast<uint8_t>(c.nodes >> (8 * i));
    Message m;
    m.size = 8;
    m.payload = payload;
    testing::internal::CaptureStdout();
    master.Echo(&m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("info nodes ") + c.text + " nps 0\n");
  }
  Message shortMessage;  // a ping without its payload prints nothing
  shortMessage.size = 4;
  uint8_t four[4] = {1, 2, 3, 4};
  shortMessage.payload = four;
  testing::internal::CaptureStdout();
  master.Echo(&shortMessage);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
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
  s.hashKey = bor.hashKey;
  s.side = bor.side;
  s.castling = bor.castling;
  s.epFile = bor.epFile;
  s.historyCount = bor.historyCount;
  const uint8_t* h = reinterpret_cast<const uint8_t*>(GamHist);
  s.history.assign(h, h + sizeof(GameHistory) * GAMEHIST_SIZE);
  return s;
}

TEST(Interpreter, RefusedCommandsChangeNothing) {
  ChessMaster master;
  RunLine(master, "isready");
  const std::string longWord(250, 'q');
  std::string longMoves = "position startpos moves";
  while (longMoves.size() < 4100) longMoves += " g1f3 g8f6 f3g1 f6g8";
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
    EXPECT_EQ(se_online, 0) << command.substr(0, 60);
  }
}

TEST(Interpreter, DialogueTexts) {
  ChessMaster master;
  int result = -1;
  EXPECT_EQ(RunLine(master, "uci", &result), "id author the Borvik developers\nid name Borvik 1.05\nuciok\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(RunLine(master, "quit", &result), "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(RunLine(master, "stop\r"), "");
  EXPECT_EQ(RunLine(master, "ponderhit"), "");
  EXPECT_EQ(RunLine(master, "gox depth 3"), "");
  EXPECT_EQ(RunLine(master, "unknown words here"), "");
  EXPECT_EQ(RunLine(master, "position startpos moves e2e4 e7e5\r"),
            "info string Userkommando: position startpos \n");
  EXPECT_EQ(bor.side, 1);
  EXPECT_EQ(RunLine(master, "MOVE g1f3"), "'g1f3'\n");
  EXPECT_EQ(bor.side, 0);
  EXPECT_EQ(bor.historyCount, 3);
}

}  // namespace

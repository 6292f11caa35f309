// Console input (keypress, psgets, end of input), the per-process log, the text helpers,
// and the debugger argument scan.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "framework/commprint.h"
#include "framework/debugger.h"
#include "framework/keypress.h"
#include "tests/support/stdin_feed.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads lines until end of input; the last partial line (if any) is included.
std::vector<std::string> ReadAll(KeyPress& k) {
  std::vector<std::string> lines;
  while (!k.atEnd()) {
    k.psgets(k.linebuf);
    if (k.atEnd() && k.linebuf[0] == '\0') break;
    lines.push_back(k.linebuf);
  }
  return lines;
}

TEST(Psgets, LinesAsTheyArrive) {
  const std::string longLine(KeyPress::LINEBUF_SIZE + 2000, 'a');
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"plain line", "uci\n", {"uci"}},
      {"carriage return stays", "uci\r\n", {"uci\r"}},
      {"empty line", "\nisready\n", {"", "isready"}},
      {"partial line at end of input", "uci\nposition startpos", {"uci", "position startpos"}},
      {"NUL bytes are dropped", std::string("u\0ci\n", 5), {"uci"}},
      {"overlong line is cut, rest of it discarded", longLine + "\nnext\n",
       {std::string(KeyPress::LINEBUF_SIZE - 1, 'a'), "next"}},
      {"line of exactly the buffer size minus one",
       std::string(KeyPress::LINEBUF_SIZE - 1, 'b') + "\n",
       {std::string(KeyPress::LINEBUF_SIZE - 1, 'b')}},
  };
  for (const auto& k : cases) {
    StdinFeed in(k.input, true);
    KeyPress kp;
    EXPECT_EQ(ReadAll(kp), k.lines) << k.what;
  }
}

TEST(Keypress, ReportsWaitingBytesWithoutWaiting) {
  StdinFeed in;
  KeyPress kp;
  EXPECT_EQ(kp.keypress(), 0);
  EXPECT_EQ(keypressC(), 0);
  EXPECT_EQ(consoleClosed(), 0);  // quiet but open

  in.Write("uci\n");
  EXPECT_EQ(kp.keypress(), 1);
  EXPECT_EQ(keypressC(), 4);
  EXPECT_EQ(consoleClosed(), 0);
  kp.psgets(kp.linebuf);
  EXPECT_STREQ(kp.linebuf, "uci");
  EXPECT_EQ(kp.keypress(), 0);
  EXPECT_EQ(kp.atEnd(), 0);

  in.Write("go");
  in.Close();
  EXPECT_EQ(kp.keypress(), 1);
  EXPECT_EQ(consoleClosed(), 0);  // a partial line is still waiting
  kp.psgets(kp.linebuf);
  EXPECT_STREQ(kp.linebuf, "go");
  EXPECT_EQ(kp.atEnd(), 1);
  EXPECT_EQ(kp.keypress(), 0);
  EXPECT_EQ(consoleClosed(), 1);
}

TEST(Keypress, DevNullIsClosedAtOnce) {
  DevNullStdin null;
  KeyPress kp;
  EXPECT_EQ(kp.keypress(), 0);
  EXPECT_EQ(consoleClosed(), 1);
}

TEST(Mefprint, AppendsToTheLogOfTheProcess) {
  ScopedTempDir dir;
  CommPrint p;
  EXPECT_EQ(p.mefprint(3, "value %d\n", 42), 0);
  EXPECT_EQ(p.mefprint(3, "%s", "more\n"), 0);
  EXPECT_EQ(dir.ReadLog(3), "value 42\nmore\n");
  EXPECT_FALSE(dir.LogExists(0));
}

TEST(Mefprint, WithoutLogDirectoryTheTextIsLost) {
  ScopedTempDir dir(false);
  CommPrint p;
  EXPECT_EQ(p.mefprint(3, "value %d\n", 42), 0);
  EXPECT_FALSE(dir.LogExists(3));
}

TEST(TextHelpers, ItoaAndReverse) {
  const struct {
    int value;
    const char* text;
  } numbers[] = {{-123, "-123"}, {0, "0"}, {7, "7"}, {10, "10"}, {INT_MAX, "2147483647"},
                 {INT_MIN, "-2147483648"}};
  for (const auto& k : numbers) {
    char text[16];
    CommPrint::itoa(k.value, text);
    EXPECT_STREQ(text, k.text) << k.value;
  }
  const struct {
    const char* in;
    const char* out;
  } words[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcd", "dcba"}};
  for (const auto& k : words) {
    char text[8];
    snprintf(text, sizeof text, "%s", k.in);
    CommPrint::reverse(text);
    EXPECT_STREQ(text, k.out) << k.in;
  }
}

TEST(DebuggerArgs, FirstMatchingArgumentDecides) {
  const struct {
    std::vector<std::string> args;
    DebuggerKind kind;
  } cases[] = {
      {{"borvik"}, DEBUGGER_NONE},
      {{"borvik", "-gdb"}, DEBUGGER_GDB},
      {{"borvik", "-ddd"}, DEBUGGER_DDD},
      {{"borvik", "-gdb", "-ddd"}, DEBUGGER_GDB},
      {{"borvik", "-ddd", "-gdb"}, DEBUGGER_DDD},
      {{"-gdb"}, DEBUGGER_GDB},  // the program name counts
      {{"-gdb", "-ddd"}, DEBUGGER_GDB},
      {{"borvik", "-dddx"}, DEBUGGER_NONE},
      {{"borvik", "-dd"}, DEBUGGER_NONE},
      {{"borvik", "-GDB"}, DEBUGGER_NONE},
      {{"borvik", "x", "-dddx", "-ddd"}, DEBUGGER_DDD},
  };
  for (const auto& k : cases) {
    std::vector<char*> argv;
    for (const std::string& a : k.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(ScanDebuggerArgs(static_cast<int>(k.args.size()), argv.data()), k.kind)
        << k.args.back();
  }
}

TEST(DebuggerArgs, CommandIsAnArgumentVectorNotShellText) {
  const char* program = "/tmp/x; rm -rf ~ &";
  const char* args[6];
  ASSERT_EQ(DebuggerCommand(DEBUGGER_DDD, program, "1234", args), 3);
  EXPECT_STREQ(args[0], "ddd");
  EXPECT_EQ(args[1], program);
  EXPECT_STREQ(args[2], "1234");
  EXPECT_EQ(args[3], nullptr);
  ASSERT_EQ(DebuggerCommand(DEBUGGER_GDB, program, "1234", args), 5);
  EXPECT_STREQ(args[0], "xterm");
  EXPECT_STREQ(args[1], "-e");
  EXPECT_STREQ(args[2], "gdb");
  EXPECT_EQ(args[3], program);
  EXPECT_STREQ(args[4], "1234");
  EXPECT_EQ(args[5], nullptr);
  EXPECT_EQ(DebuggerCommand(DEBUGGER_NONE, program, "1234", args), 0);
}

}  // namespace

// Console input of the master: a non-blocking test for waiting bytes and a line reader,
// on standard input or on another source of lines (a simulation's scripted dialogue).
#pragma once

#include <string>

// Number of bytes waiting on standard input (descriptor 0), 0 when none or on error.
int keypressC();

// 1 when standard input has reached its end or hung up (nothing more will ever arrive).
int consoleClosed();

// Lines in place of standard input.
class ConsoleSource {
 public:
  virtual ~ConsoleSource() = default;
  // True when a line is ready; never waits.
  virtual bool LineReady() = 0;
  // The ready line, without its line feed.
  virtual std::string TakeLine() = 0;
  // True when no line will ever come again.
  virtual bool Closed() = 0;
};

class KeyPress {
 public:
  static constexpr int LINEBUF_SIZE = (1 << 20) + 2;  // a line of 1 MiB and its terminator
  char linebuf[LINEBUF_SIZE];

  KeyPress();
  // 1 when at least one byte waits on standard input; never waits.
  int keypress();
  // Reads one line (without its line feed) into `line`, which has room for LINEBUF_SIZE
  // bytes; a longer line is cut there and the rest up to the line feed is discarded.
  // Returns 0.
  int psgets(char* line);
  // 1 after psgets met the end of input.
  int atEnd() const { return eof_; }
  // 1 when the input has ended or hung up (consoleClosed() for standard input).
  int inputClosed();

  // Where lines come from (null: standard input).
  ConsoleSource* console = nullptr;

 private:
  int eof_ = 0;
};

// Console input of the master: a non-blocking test for waiting bytes and a line reader.
#pragma once

// Number of bytes waiting on standard input (descriptor 0), 0 when none or on error.
int keypressC();

// 1 when standard input has reached its end or hung up (nothing more will ever arrive).
int consoleClosed();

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

 private:
  int eof_ = 0;
};

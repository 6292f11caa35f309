// OutputCapture: standard output into a temporary file while the object lives, read back
// as it grows, so that a driver of engine processes inside one OS process sees the
// dialogue the master writes (its bestmove, its readyok) as it is written.
#pragma once

#include <cstdio>
#include <string>

class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written since the last call (whole lines and any partial one).
  std::string TakeNew();
  // Everything written so far.
  std::string Text();

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
  long read_ = 0;
};

// StdinFeed: puts a pipe on descriptor 0 for one test, so that console code reads what the
// test writes; the original standard input comes back on destruction. Closing the feed
// gives the reader end of input. Written data must fit the pipe (up to 60,000 bytes are
// always accepted without a reader); a feed closed at once reads from a temporary file and
// takes data of any size.
//
//   StdinFeed in("uci\nisready\n");   // writer stays open: no end of input yet
//   in.Write("quit\n");
//   in.Close();                        // end of input
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class StdinFeed {
 public:
  explicit StdinFeed(const std::string& data = "", bool closeAfter = false) {
    if (closeAfter) {
      file_ = tmpfile();
      if (file_ == nullptr) std::abort();
      if (!data.empty() && fwrite(data.data(), 1, data.size(), file_) != data.size()) std::abort();
      fflush(file_);
      rewind(file_);
      saved_ = dup(0);
      if (dup2(fileno(file_), 0) < 0) std::abort();
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 16);
    saved_ = dup(0);
    if (dup2(fds[0], 0) < 0) std::abort();
    close(fds[0]);
    writer_ = fds[1];
    Write(data);
    if (closeAfter) Close();
  }
  ~StdinFeed() {
    Close();
    dup2(saved_, 0);
    close(saved_);
    if (file_) fclose(file_);
  }
  StdinFeed(const StdinFeed&) = delete;
  StdinFeed& operator=(const StdinFeed&) = delete;

  void Write(const std::string& data) {
    size_t done = 0;
    while (writer_ >= 0 && done < data.size()) {
      ssize_t n = write(writer_, data.data() + done, data.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  // Closes the writing end: the reader sees end of input after the data written so far.
  void Close() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  int saved_ = -1;
  int writer_ = -1;
  FILE* file_ = nullptr;
};

// DevNullStdin: descriptor 0 reads from /dev/null for one test (end of input at once).
class DevNullStdin {
 public:
  DevNullStdin() {
    saved_ = dup(0);
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, 0);
    close(fd);
  }
  ~DevNullStdin() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

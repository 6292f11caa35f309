// Console input of the master: non-blocking tests on descriptor 0 and the line reader.
#include "framework/keypress.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

int keypressC() {
  errno = 0;
  int waiting = 0;
  if (ioctl(0, FIONREAD, &waiting) < 0) return 0;
  return waiting;
}

int consoleClosed() {
  struct pollfd p;
  p.fd = 0;
  p.events = POLLIN;
  p.revents = 0;
  if (poll(&p, 1, 0) <= 0) return 0;  // nothing to report: still open, just quiet
  if (p.revents & POLLNVAL) return 1;
  // Readable or hung up with no byte to read: the next read would give end of input.
  if (p.revents & (POLLIN | POLLHUP | POLLERR)) return keypressC() == 0 ? 1 : 0;
  return 0;
}

KeyPress::KeyPress() { linebuf[0] = '\0'; }

int KeyPress::keypress() {
  if (console != nullptr) return console->LineReady() ? 1 : 0;
  return keypressC() != 0 ? 1 : 0;
}

int KeyPress::inputClosed() {
  if (console != nullptr) return console->Closed() ? 1 : 0;
  return consoleClosed();
}

int KeyPress::psgets(char* line) {
  int len = 0;
  line[0] = '\0';
  if (console != nullptr) {
    if (console->Closed()) {
      eof_ = 1;
      return 0;
    }
    const std::string text = console->TakeLine();
    for (char byte : text) {
      if (byte == '\0' || len >= LINEBUF_SIZE - 1) continue;
      line[len++] = byte;
      line[len] = '\0';
    }
    return 0;
  }
  for (;;) {
    char byte;
    ssize_t got = read(0, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) {  // end of input or a failing read: keep what has arrived
      if (got == 0) eof_ = 1;
      return 0;
    }
    if (byte == '\n') return 0;
    // A NUL byte would end the text anyway and is overwritten by the next byte; bytes
    // beyond the buffer are read and discarded up to the line feed.
    if (byte == '\0' || len >= LINEBUF_SIZE - 1) continue;
    line[len++] = byte;
    line[len] = '\0';
  }
}

// Prompt delivery over a real MPI library (run with two processes): a message that arrived
// while its receiver made no MPI call at all (it was searching or napping) must be seen by
// the receiver's first look, and taken in by one receive pump. A look that missed it would
// leave it for the next look, a whole search slice or nap later, on every message.
// Exit status 0 on success.
#include <time.h>

#include <cstdio>

#include "framework/communicator.h"

namespace {

constexpr int kRounds = 20;
constexpr long kQuietNs = 50000000;  // 50 ms without any MPI call: the message is there

int failures = 0;

void Check(bool ok, const char* what, int round) {
  if (!ok) {
    fprintf(stderr, "FAIL: %s (round %d)\n", what, round);
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Communicator c(&argc, &argv, 1000000, 108000, 108000);
  if (c.GetN() != 2) {
    fprintf(stderr, "needs exactly two processes, got %d\n", c.GetN());
    return 1;
  }
  for (int round = 0; round < kRounds; ++round) {
    LinkedTransport()->MPI_Barrier(0);
    if (c.GetID() == 1) {
      Message m;
      m.code = 0x7000;
      m.sender = 1;
      m.receiver = 0;
      m.size = 0;
      m.payload = nullptr;
      m.jobRef = round;
      m.iterRef = 0;
      c.Send(&m);
    } else {
      const struct timespec quiet = {0, kQuietNs};
      nanosleep(&quiet, nullptr);
      Check(c.MessageWaiting(), "the first look sees the message", round);
      c.HiddenRecv();
      Message* m = nullptr;
      const bool got = c.GetNextMessage(&c.received, &m);
      Check(got, "one receive pump takes it in", round);
      if (got) {
        Check(m->code == 0x7000 && m->jobRef == round, "it is this round's message", round);
        c.FreeMess(m);
      } else {
        // Take it in anyway, so that the next round starts clean.
        while (!c.GetNextMessage(&c.received, &m)) c.HiddenRecv();
        c.FreeMess(m);
      }
    }
  }
  LinkedTransport()->MPI_Barrier(0);
  return failures == 0 ? 0 : 1;
}

// The master's event loop, its framework messages (queue test, alive ping, termination),
// the base behaviour of the hooks, and the master's clock.
#include "framework/master.h"

#include "framework/clock.h"
#include "framework/texts.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace texts;

void Master::SendOwn(Communicator* c, int32_t code, int32_t receiver) {
  own_.code = code;
  own_.receiver = receiver;
  own_.size = 0;
  own_.payload = nullptr;
  c->Send(&own_);
}

int Master::ConsoleLine(Communicator* c) {
  psgets(linebuf);
  if (atEnd() && linebuf[0] == '\0') return 0;  // end of input, no last partial line
  if (strcmp(linebuf, "ENDE") == 0) return 1;
  if (strcmp(linebuf, "TEST") == 0) {
    fputs(console::kQueueTestStarts, stdout);
    fflush(stdout);
    int n = c->GetN();
    testCount = n - 1;
    for (int i = 1; i < n; ++i) SendOwn(c, MSG_TEST, i);
    SetAliveCheck(1, 0);
    return 0;
  }
  return UserCommando(c, linebuf) != 0 ? 1 : 0;
}

void Master::Run(Communicator* c) {
  own_ = Message();
  own_.sender = c->GetID();
  int n = c->GetN();
  aliveCheck = 0;
  nextAlive = MonotonicSeconds();
  running = 1;
  inputClosed_ = 0;
  mefprint(c->GetID(), log::kMasterStarts);

  int64_t consoleLook = MonotonicMicros() - CONSOLE_LOOK_MICROS;
  while (running) {
    // Console. A look that finds nothing waiting is not repeated for CONSOLE_LOOK_MICROS:
    // it costs two system calls, and while a search runs the loop comes round every few
    // tens of microseconds. Lines that wait are read one per round, as they come.
    // End of input counts like "ENDE", unless InputClosed keeps the loop going.
    const int64_t now = MonotonicMicros();
    if (!inputClosed_ && now - consoleLook >= CONSOLE_LOOK_MICROS) {
      int closed = 0;
      if (keypress()) {
        if (ConsoleLine(c)) break;
        closed = atEnd();
      } else {
        consoleLook = now;
        closed = inputClosed();
      }
      if (closed) {
        inputClosed_ = 1;
        if (InputClosed(c)) break;
      }
    }
    // Alive ping around the ring of processes.
    if (AliveEvent()) {
      own_.receiver = 1;
      own_.code = MSG_PING;
      own_.size = 0;
      own_.payload = nullptr;
      SetAliveCheck(1, 5);
      Ping(&own_);
      if (c->GetN() > 1) c->Send(&own_);
    }
    c->HiddenRecv();
    Message* m = nullptr;
    while (c->GetNextMessage(&c->received, &m)) MessageAuswerten(c, m);
    DoStep(c);
  }
  for (int i = 1; i < n; ++i) SendOwn(c, MSG_TERMINATE, i);
}

void Master::MessageAuswerten(Communicator* c, Message* m) {
  switch (m->code) {
    case MSG_TEST_REPLY:
      if (--testCount == 0) {
        aliveCheck = 0;
        nextAlive = MonotonicSeconds();
        fputs(console::kQueueTestDone, stdout);
        fflush(stdout);
      }
      break;
    case MSG_PING:  // the ping has come back around the ring
      Echo(m);
      break;
    default:
      UserMessage(c, m);
      break;
  }
  c->FreeMess(m);
}

int Master::AliveEvent() {
  return aliveCheck == 1 && MonotonicSeconds() > nextAlive ? 1 : 0;
}

void Master::SetAliveCheck(int on, int seconds) {
  aliveCheck = on;
  nextAlive = MonotonicSeconds() + seconds;
}

int Master::Ping(Message*) {
  fputs(diag::kPingMark, stderr);
  fflush(stderr);
  return 0;
}

int Master::Echo(Message*) {
  fputs(diag::kEchoMark, stderr);
  fflush(stderr);
  return 0;
}

int Master::UserCommando(Communicator*, char*) { return 0; }
void Master::UserMessage(Communicator*, Message*) {}
void Master::DoStep(Communicator*) {}
int Master::InputClosed(Communicator*) { return 1; }

int Master::StartFurtherIteration(int, int, int, int, int, int, int64_t, int64_t) { return 1; }

void Master::SetResponseTime(int, int, int, int, int, int, int) { ResetTime(); }

// The master's clock is the monotonic clock in use (framework/clock.h), so that a driver
// of several processes in one OS process steps the master on its own clock as well.
void Master::ResetTime() {
  Time0 = 0;
  const int64_t us = MonotonicMicros();
  tv_start.tv_sec = static_cast<time_t>(us / 1000000);
  tv_start.tv_usec = static_cast<suseconds_t>(us % 1000000);
}

int Master::GetElapsedTime() { return GetTime(); }
void Master::AddExtrTime(int, int) {}
void Master::SetExtrTime(int, int) {}
int Master::ChangeResponseTime(int, int) { return 0; }
void Master::ClrExtrTime() {}

int Master::GetTime() {
  const int64_t start = static_cast<int64_t>(tv_start.tv_sec) * 1000000 + tv_start.tv_usec;
  return static_cast<int32_t>((MonotonicMicros() - start) / 1000);
}

// The smaller share of the two clocks decides; both comparisons are unsigned, so a negative
// limit (no movestogo given: -255) never runs out. movestogo 1 is stretched to 39, and
// movestogo 0 is treated like a missing movestogo instead of being divided by.
int Master::TimeOut() {
  if (se_movestogo == 1) se_movestogo = 39;
  int32_t togo = se_movestogo != 0 ? se_movestogo : -255;
  uint32_t e = static_cast<uint32_t>(GetTime() - Time0);
  if (e > static_cast<uint32_t>(se_wtime / togo + 40)) return 1;
  e = static_cast<uint32_t>(GetTime() - Time0);
  return e > static_cast<uint32_t>(se_btime / togo + 40) ? 1 : 0;
}

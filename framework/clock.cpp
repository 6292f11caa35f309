// The clock in use: the machine's monotonic clock unless a driver set another source.
#include "framework/clock.h"

#include <sched.h>
#include <time.h>

namespace {
// The source of the process being stepped (null: the machine's clock).
ClockSource* source = nullptr;

void MachineSleep(int64_t nanos) {
  if (nanos <= 0) return;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(nanos / 1000000000);
  ts.tv_nsec = static_cast<long>(nanos % 1000000000);
  nanosleep(&ts, nullptr);
}
}  // namespace

void ClockSource::Sleep(int64_t nanos) { MachineSleep(nanos); }
void ClockSource::Pause(int64_t) { sched_yield(); }

void UseClock(ClockSource* s) { source = s; }

int64_t MonotonicMicros() {
  if (source != nullptr) return source->Micros();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepNanos(int64_t nanos) {
  if (source != nullptr) {
    source->Sleep(nanos);
  } else {
    MachineSleep(nanos);
  }
}

void PauseUntil(int64_t untilMicros) {
  if (source != nullptr) {
    source->Pause(untilMicros);
  } else {
    sched_yield();
  }
}

// The clock in use: the machine's monotonic clock unless a driver set another source.
#include "framework/clock.h"

#include <time.h>

namespace {
// The source of the process being stepped (null: the machine's clock).
ClockSource* source = nullptr;
}  // namespace

void UseClock(ClockSource* s) { source = s; }

int64_t MonotonicMicros() {
  if (source != nullptr) return source->Micros();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

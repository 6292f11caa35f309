// The monotonic clock in microseconds, for time budgets, back-offs and time accounts.
#pragma once

#include <time.h>

#include <cstdint>

inline int64_t MonotonicMicros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The monotonic clock in microseconds, for time budgets, back-offs and time accounts, and
// the other source it can read instead: engine processes that share one OS process (a
// test, a simulation) step on a clock of their own, so that a run repeats exactly. Waiting
// goes through the same source: a nap, and the pause between two looks for a message,
// really sleep or yield on the machine's clock and let virtual time pass on a simulated one.
#pragma once

#include <cstdint>

// A source of time in place of the machine's monotonic clock.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual int64_t Micros() = 0;
  // Sleeps `nanos` nanoseconds. Base: the machine sleeps.
  virtual void Sleep(int64_t nanos);
  // Between two looks for a message that is awaited until `untilMicros` (a time of this
  // source). Base: the processor is yielded once.
  virtual void Pause(int64_t untilMicros);
};

// Makes `source` the clock that MonotonicMicros reads (null: the machine's clock). The
// driver of several engine processes sets the clock of the one it steps.
void UseClock(ClockSource* source);

// Microseconds of the clock in use.
int64_t MonotonicMicros();
// Whole seconds of the same clock.
inline int32_t MonotonicSeconds() { return static_cast<int32_t>(MonotonicMicros() / 1000000); }
// Sleeps on the clock in use.
void SleepNanos(int64_t nanos);
// Pauses on the clock in use between two looks for a message awaited until `untilMicros`.
void PauseUntil(int64_t untilMicros);

// A clock that advances one microsecond at every reading: time then depends only on what
// the process did, never on the machine.
class CountingClock : public ClockSource {
 public:
  int64_t Micros() override { return ++now_; }

 private:
  int64_t now_ = 0;
};

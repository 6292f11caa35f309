// The virtual-time processes of a simulated cluster: their clocks, costs and turns.
#include "framework/sim_scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

class SimScheduler::ProcessClock : public ClockSource {
 public:
  ProcessClock(SimScheduler* s, int p) : s_(s), p_(p) {}
  int64_t Micros() override {
    s_->Charge(p_, s_->costs_.readNs);
    return s_->Now(p_) / 1000;
  }
  void Sleep(int64_t nanos) override { s_->Sleep(p_, nanos); }
  void Pause(int64_t untilMicros) override { s_->PauseUntil(p_, untilMicros * 1000); }

 private:
  SimScheduler* s_;
  int p_;
};

struct SimScheduler::Process {
  std::unique_ptr<Fiber> fiber;
  std::function<uint32_t()> meter;
  std::unique_ptr<SimScheduler::ProcessClock> clock;
  int64_t now = 0;
  int64_t picosPerUnit = 0;  // the unit's cost for this process
  int64_t picosLeft = 0;     // the part of a nanosecond not yet charged
  double slowness = 1.0;
  uint32_t units = 0;        // the meter's reading when last charged
  int64_t wake = -1;         // while pausing: when it wakes at the latest (-1: not pausing)
};

SimScheduler::SimScheduler(int processes, SimNetwork* network, const SimCosts& costs)
    : n_(processes), network_(network), costs_(costs) {
  least_ = network->Model().LeastNs(processes);
  for (int p = 0; p < n_; ++p) {
    procs_.emplace_back(new Process);
    procs_.back()->clock.reset(new ProcessClock(this, p));
  }
}

SimScheduler::~SimScheduler() = default;

void SimScheduler::Spawn(int p, std::function<void()> body, std::function<uint32_t()> meter,
                         double slowness) {
  Process& pr = *procs_[static_cast<size_t>(p)];
  pr.fiber.reset(new Fiber(std::move(body)));
  pr.meter = std::move(meter);
  pr.slowness = slowness > 0 ? slowness : 1.0;
  pr.picosPerUnit = static_cast<int64_t>(std::llround(costs_.unitNs * pr.slowness * 1000.0));
  pr.units = pr.meter ? pr.meter() : 0;
  line_.insert({pr.now, p});
}

ClockSource* SimScheduler::Clock(int p) { return procs_[static_cast<size_t>(p)]->clock.get(); }

int64_t SimScheduler::Now(int p) const { return procs_[static_cast<size_t>(p)]->now; }

bool SimScheduler::Finished(int p) const {
  const Process& pr = *procs_[static_cast<size_t>(p)];
  return pr.fiber && pr.fiber->Finished();
}

int64_t SimScheduler::Latest() const {
  int64_t t = 0;
  for (const auto& pr : procs_) t = std::max(t, pr->now);
  return t;
}

void SimScheduler::Charge(int p, int64_t extraNs) {
  Process& pr = *procs_[static_cast<size_t>(p)];
  if (pr.meter) {
    const uint32_t units = pr.meter();
    const uint32_t done = units - pr.units;
    pr.units = units;
    pr.picosLeft += static_cast<int64_t>(done) * pr.picosPerUnit;
  }
  if (pr.slowness != 1.0) {
    pr.picosLeft += static_cast<int64_t>(std::llround(static_cast<double>(extraNs) * 1000.0 * pr.slowness));
  } else {
    pr.picosLeft += extraNs * 1000;
  }
  pr.now += pr.picosLeft / 1000;
  pr.picosLeft %= 1000;
}

void SimScheduler::Yield(int p, int64_t at) {
  Process& pr = *procs_[static_cast<size_t>(p)];
  line_.insert({at, p});
  pr.fiber->Suspend();
}

void SimScheduler::Look(int p) {
  Charge(p, costs_.probeNs);
  if (!Inside(p)) return;
  const int64_t now = procs_[static_cast<size_t>(p)]->now;
  if (line_.empty() || now < line_.begin()->first + least_) return;
  Yield(p, now);
}

void SimScheduler::Post(int p, int dest, const uint8_t* bytes, int count) {
  Charge(p, costs_.sendNs);
  const int64_t arrival = network_->Post(p, dest, procs_[static_cast<size_t>(p)]->now, bytes, count);
  if (arrival < 0) return;
  Process& to = *procs_[static_cast<size_t>(dest)];
  if (to.wake > arrival) {
    line_.erase({to.wake, dest});
    to.wake = arrival;
    line_.insert({to.wake, dest});
  }
}

void SimScheduler::Received(int p) { Charge(p, costs_.recvNs); }

void SimScheduler::PauseUntil(int p, int64_t untilNs) {
  Charge(p, 0);
  Process& pr = *procs_[static_cast<size_t>(p)];
  int64_t wake = std::max(untilNs, pr.now);
  wake = std::min(wake, std::max(network_->NextArrival(p), pr.now));
  if (!Inside(p)) {
    pr.now = wake;
    return;
  }
  pr.wake = wake;
  Yield(p, wake);
  pr.wake = -1;
}

void SimScheduler::Sleep(int p, int64_t nanos) {
  Charge(p, 0);
  Process& pr = *procs_[static_cast<size_t>(p)];
  const int64_t wake = pr.now + std::max<int64_t>(nanos, 0);
  if (!Inside(p)) {
    pr.now = wake;
    return;
  }
  Yield(p, wake);
}

bool SimScheduler::Run(int64_t untilNs) {
  while (!line_.empty()) {
    const auto next = *line_.begin();
    if (next.first > untilNs) return false;
    line_.erase(line_.begin());
    const int p = next.second;
    Process& pr = *procs_[static_cast<size_t>(p)];
    if (pr.now < next.first) pr.now = next.first;  // a nap or a pause is over
    if (beforeTurn) beforeTurn(p);
    running_ = p;
    ++turns;
    pr.fiber->Resume();
    running_ = -1;
    if (afterTurn) afterTurn(p);
  }
  return true;
}

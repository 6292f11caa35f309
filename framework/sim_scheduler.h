// SimScheduler: engine processes of a simulated cluster inside one OS process, each on a
// fiber and a virtual clock of its own, stepped one at a time in the order of virtual time.
//
// A process's time advances by what it does: the units of work its meter counts (the
// driver counts search nodes) times the cost of a unit, and fixed costs for a clock
// reading, a look for messages, a message sent and one received; a slow process pays all
// of them several times over. Naps and pauses between looks for a message let its time
// pass (a pause ends early when a message arrives).
//
// The rule that keeps a run exact: a process looks for messages at time t only when every
// other process has reached a time from which no message of its can arrive by t (its own
// time plus the network's shortest latency). Otherwise it stops there and the process
// furthest behind goes on. So every look sees exactly the messages that arrived by its
// time, whatever the order the processes are stepped in, and with the network's seeded
// draws the same seed gives the same run, message for message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "framework/clock.h"
#include "framework/fiber.h"
#include "framework/sim_network.h"

struct SimCosts {
  double unitNs = 500;    // a unit of work (a search node)
  int64_t readNs = 25;    // a reading of the clock
  int64_t probeNs = 200;  // a look for messages
  int64_t sendNs = 1000;  // a message sent
  int64_t recvNs = 1000;  // a message received
};

class SimScheduler {
 public:
  SimScheduler(int processes, SimNetwork* network, const SimCosts& costs);
  ~SimScheduler();
  SimScheduler(const SimScheduler&) = delete;
  SimScheduler& operator=(const SimScheduler&) = delete;

  // Gives process p the body its fiber runs (from its first turn on), the meter of the
  // work it has done (a counter that may wrap at 32 bits) and how many times slower than
  // the calibration it works (1: as calibrated).
  void Spawn(int p, std::function<void()> body, std::function<uint32_t()> meter,
             double slowness = 1.0);
  // Called before every turn of process p and after it (the driver makes p's engine
  // process current, and watches what it wrote).
  std::function<void(int)> beforeTurn;
  std::function<void(int)> afterTurn;

  // Steps the processes until every body has returned (true), or until the next turn
  // would begin after `untilNs` (false; the others stay where they are).
  bool Run(int64_t untilNs);

  int Processes() const { return n_; }
  ClockSource* Clock(int p);
  int64_t Now(int p) const;
  bool Finished(int p) const;
  // Time of the process furthest ahead.
  int64_t Latest() const;
  SimNetwork& Network() { return *network_; }

  // ---- for the transport and the clocks of the processes ----
  // Brings p's time up to date with the work its meter counted, plus `extraNs`.
  void Charge(int p, int64_t extraNs);
  // A look for messages by p: charged, and p waits until the look is exact.
  void Look(int p);
  // A message from p to `dest` (charged to p); a receiver pausing for a message wakes at
  // its arrival.
  void Post(int p, int dest, const uint8_t* bytes, int count);
  // A message taken by p (charged to p).
  void Received(int p);
  // p pauses until `untilNs` or the arrival of a message, whichever comes first.
  void PauseUntil(int p, int64_t untilNs);
  // p sleeps `nanos`; messages do not wake it.
  void Sleep(int p, int64_t nanos);

  int64_t turns = 0;  // fiber switches

 private:
  struct Process;
  class ProcessClock;
  // Puts p back in line at time `at` and leaves its fiber.
  void Yield(int p, int64_t at);
  bool Inside(int p) const { return running_ == p; }

  int n_;
  SimNetwork* network_;
  SimCosts costs_;
  int64_t least_;  // the network's shortest latency
  std::vector<std::unique_ptr<Process>> procs_;
  std::set<std::pair<int64_t, int>> line_;  // processes waiting for their turn, by time
  int running_ = -1;
};

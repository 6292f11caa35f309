// The network of a simulated cluster: every message travels from its sender to its
// receiver in a time drawn from a latency model (same host or across hosts, a fixed part,
// a jitter drawn uniformly up to a bound, a transfer time by size), and arrives no sooner
// than the message sent before it on the same pair of processes; nothing else orders
// messages. The draws come from a seeded generator, so a run repeats exactly. The network
// keeps a digest of everything sent (time, ends, bytes) and, on request, a log of it, by
// which two runs are compared message for message.
//
// Times are virtual nanoseconds. The network knows the 24-byte header only to count
// messages by code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// splitmix64: small, fast and the same on every machine.
class SimRandom {
 public:
  explicit SimRandom(uint64_t seed = 1) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); 0 when n <= 0.
  int64_t Below(int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(Next() % static_cast<uint64_t>(n)); }
  // Uniform in [lo, hi].
  int64_t Between(int64_t lo, int64_t hi) { return hi <= lo ? lo : lo + Below(hi - lo + 1); }

 private:
  uint64_t state_;
};

struct LatencyModel {
  int hosts = 1;  // processes are spread over the hosts in blocks of consecutive numbers
  int64_t sameNs = 2000;        // fixed part of a message within a host
  int64_t crossNs = 50000;      // ... between hosts
  int64_t sameJitterNs = 0;     // a further delay drawn uniformly from [0, jitter]
  int64_t crossJitterNs = 0;
  double sameBytesPerNs = 0;    // transfer rate; 0: size costs nothing
  double crossBytesPerNs = 0;

  int HostOf(int process, int processes) const {
    if (hosts <= 1 || processes <= 0) return 0;
    return static_cast<int>(static_cast<int64_t>(process) * hosts / processes);
  }
  // The shortest time any message takes (at least 1 ns).
  int64_t LeastNs(int processes) const;
};

class SimNetwork {
 public:
  struct Packet {
    int64_t sentAt = 0;
    int64_t arrival = 0;
    uint64_t seq = 0;  // order of sending over the whole network
    int32_t source = 0;
    std::vector<uint8_t> bytes;
  };
  // One sent message as the log keeps it.
  struct Record {
    int64_t sentAt, arrival;
    int32_t source, dest, code, size;
  };

  SimNetwork(int processes, const LatencyModel& model, uint64_t seed);

  // Sends `count` bytes from `source` to `dest` at time `now`; returns the arrival time, or
  // -1 when `dest` names no other process (the message is counted and dropped).
  int64_t Post(int source, int dest, int64_t now, const uint8_t* bytes, int count);
  // The earliest message for `dest` that has arrived by `now` (from `source`, or from any
  // process when `source` is negative); null when none.
  const Packet* Arrived(int dest, int64_t now, int source = -1) const;
  // Takes that message out of the network into `out`; false when there is none.
  bool Take(int dest, int64_t now, int source, Packet* out);
  // Arrival of the earliest message on its way to `dest` (INT64_MAX: none).
  int64_t NextArrival(int dest) const;
  // Messages sent to `dest` and not taken.
  size_t Waiting(int dest) const { return inbox_[static_cast<size_t>(dest)].size(); }
  // Messages with `code` (the header's first word) sent to anyone and not taken.
  int64_t WaitingWithCode(int32_t code) const;

  const LatencyModel& Model() const { return model_; }
  int Processes() const { return n_; }
  // Digest of every message sent so far: times, ends and bytes.
  uint64_t Digest() const { return digest_; }
  void KeepLog(bool on) { keepLog_ = on; }
  const std::vector<Record>& Log() const { return log_; }

  int64_t posted = 0;     // messages sent to an existing other process
  int64_t taken = 0;      // ... of them received
  int64_t misrouted = 0;  // messages to no process or to the sender itself
  int64_t bytesPosted = 0;
  std::map<int32_t, int64_t> postedByCode;  // by the header's first word
  std::vector<int64_t> postedBy;             // by sender

 private:
  using Key = std::pair<int64_t, uint64_t>;  // arrival, seq
  int n_;
  LatencyModel model_;
  SimRandom random_;
  uint64_t seq_ = 0;
  uint64_t digest_ = 1469598103934665603ull;
  bool keepLog_ = false;
  std::vector<Record> log_;
  std::vector<std::map<Key, Packet>> inbox_;  // per receiver, earliest arrival first
  std::vector<int64_t> lastArrival_;          // per (source, dest): keeps the pair's order
};

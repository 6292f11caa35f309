// The simulated network: latency draws, per-pair order, the receivers' queues, the digest.
#include "framework/sim_network.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

int32_t HeaderWord(const uint8_t* p, int count, int offset) {
  if (count < offset + 4) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(p[offset]) |
                              static_cast<uint32_t>(p[offset + 1]) << 8 |
                              static_cast<uint32_t>(p[offset + 2]) << 16 |
                              static_cast<uint32_t>(p[offset + 3]) << 24);
}

uint64_t Mix(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

int64_t LatencyModel::LeastNs(int processes) const {
  int64_t least = sameNs;
  if (hosts > 1 && processes > 1) least = std::min(sameNs, crossNs);
  return least < 1 ? 1 : least;
}

SimNetwork::SimNetwork(int processes, const LatencyModel& model, uint64_t seed)
    : n_(processes),
      model_(model),
      random_(seed ^ 0x6E6574776F726Bull),
      inbox_(static_cast<size_t>(processes)),
      lastArrival_(static_cast<size_t>(processes) * static_cast<size_t>(processes), 0) {
  postedBy.assign(static_cast<size_t>(processes), 0);
}

int64_t SimNetwork::Post(int source, int dest, int64_t now, const uint8_t* bytes, int count) {
  if (dest < 0 || dest >= n_ || dest == source || source < 0 || source >= n_) {
    ++misrouted;
    return -1;
  }
  if (count < 0) count = 0;
  const bool same = model_.HostOf(source, n_) == model_.HostOf(dest, n_);
  int64_t delay = same ? model_.sameNs : model_.crossNs;
  const int64_t jitter = same ? model_.sameJitterNs : model_.crossJitterNs;
  if (jitter > 0) delay += random_.Between(0, jitter);
  const double rate = same ? model_.sameBytesPerNs : model_.crossBytesPerNs;
  if (rate > 0) delay += static_cast<int64_t>(count / rate);
  if (delay < 1) delay = 1;
  int64_t& last = lastArrival_[static_cast<size_t>(source) * static_cast<size_t>(n_) +
                               static_cast<size_t>(dest)];
  const int64_t arrival = std::max(now + delay, last);
  last = arrival;

  Packet p;
  p.sentAt = now;
  p.arrival = arrival;
  p.seq = seq_++;
  p.source = source;
  p.bytes.assign(bytes, bytes + count);
  const int32_t code = HeaderWord(bytes, count, 0);
  digest_ = Mix(Mix(Mix(Mix(digest_, static_cast<uint64_t>(now)), static_cast<uint64_t>(arrival)),
                    static_cast<uint64_t>(source) << 32 | static_cast<uint32_t>(dest)),
                static_cast<uint64_t>(count));
  for (int i = 0; i < count; ++i) {
    digest_ ^= bytes[i];
    digest_ *= 1099511628211ull;
  }
  if (keepLog_) log_.push_back(Record{now, arrival, source, dest, code, count - 24});
  ++posted;
  bytesPosted += count;
  ++postedByCode[code];
  ++postedBy[static_cast<size_t>(source)];
  inbox_[static_cast<size_t>(dest)].emplace(Key(arrival, p.seq), std::move(p));
  return arrival;
}

const SimNetwork::Packet* SimNetwork::Arrived(int dest, int64_t now, int source) const {
  if (dest < 0 || dest >= n_) return nullptr;
  for (const auto& kv : inbox_[static_cast<size_t>(dest)]) {
    if (kv.first.first > now) return nullptr;
    if (source < 0 || kv.second.source == source) return &kv.second;
  }
  return nullptr;
}

bool SimNetwork::Take(int dest, int64_t now, int source, Packet* out) {
  if (dest < 0 || dest >= n_) return false;
  auto& box = inbox_[static_cast<size_t>(dest)];
  for (auto it = box.begin(); it != box.end(); ++it) {
    if (it->first.first > now) return false;
    if (source >= 0 && it->second.source != source) continue;
    *out = std::move(it->second);
    box.erase(it);
    ++taken;
    return true;
  }
  return false;
}

int64_t SimNetwork::NextArrival(int dest) const {
  const auto& box = inbox_[static_cast<size_t>(dest)];
  return box.empty() ? std::numeric_limits<int64_t>::max() : box.begin()->first.first;
}

int64_t SimNetwork::WaitingWithCode(int32_t code) const {
  int64_t n = 0;
  for (const auto& box : inbox_)
    for (const auto& kv : box) {
      const Packet& p = kv.second;
      if (HeaderWord(p.bytes.data(), static_cast<int>(p.bytes.size()), 0) == code) ++n;
    }
  return n;
}

// RecordingTransport: a transport for tests that runs a communicator inside one test
// process. It plays any process count and own number, records every message sent (bytes
// and destination), and delivers messages a test injects, so that Communicator::HiddenRecv
// receives them like messages of other processes. Wire helpers build and read the 24-byte
// header independently of the communicator's own encoder.
//
//   RecordingTransport t(3, 0);                     // process 0 of 3
//   Communicator c(nullptr, nullptr, 1000, 108000, 108000, &t);
//   t.InjectMessage(0xD000, 1, 0, 7, 1, {1, 2, 3}); // code, sender, receiver, jobRef, iterRef
//   c.HiddenRecv();                                 // now on c.received
//   ... t.sent[i].Code(), t.sent[i].dest, t.sent[i].Payload() ...
//
// Messages injected before the communicator's start-up barrier are kept for afterwards;
// start-up receives complete with nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "framework/transport.h"

class RecordingTransport : public Transport {
 public:
  using Bytes = std::vector<uint8_t>;

  // One message as it went out (Isend) or during start-up (Ibsend).
  struct Sent {
    int dest = 0;
    int tag = 0;
    Bytes bytes;
    int32_t Word(int offset) const { return RecordingTransport::GetLE32(bytes.data() + offset); }
    int32_t Code() const { return Word(0); }
    int32_t Size() const { return Word(4); }
    int32_t Sender() const { return Word(8); }
    int32_t Receiver() const { return Word(12); }
    int32_t JobRef() const { return Word(16); }
    int32_t IterRef() const { return Word(20); }
    Bytes Payload() const { return Bytes(bytes.begin() + 24, bytes.end()); }
  };

  struct Incoming {
    int source = 0;
    int tag = 0;
    Bytes bytes;
  };

  explicit RecordingTransport(int n = 1, int rank = 0) : n_(n), rank_(rank) {}

  // ---- for tests ----
  // Queues raw bytes as a message from `source` (no check of their content).
  void Inject(int source, Bytes bytes) { inbox.push_back(Incoming{source, 0, std::move(bytes)}); }
  // Queues a well-formed message: header of the given fields and `payload`.
  void InjectMessage(int32_t code, int32_t sender, int32_t receiver, int32_t jobRef,
                     int32_t iterRef, const Bytes& payload = {}) {
    Inject(sender, Wire(code, static_cast<int32_t>(payload.size()), sender, receiver, jobRef,
                        iterRef, payload));
  }
  // Header of six little-endian int32 followed by `payload` (size is written as given).
  static Bytes Wire(int32_t code, int32_t size, int32_t sender, int32_t receiver, int32_t jobRef,
                    int32_t iterRef, const Bytes& payload = {}) {
    Bytes b(24 + payload.size());
    int32_t words[6] = {code, size, sender, receiver, jobRef, iterRef};
    for (int i = 0; i < 6; ++i) PutLE32(b.data() + 4 * i, words[i]);
    std::copy(payload.begin(), payload.end(), b.begin() + 24);
    return b;
  }
  static int32_t GetLE32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
  }
  static void PutLE32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
  }
  // Sent messages with a given code, in order.
  std::vector<Sent> SentWithCode(int32_t code) const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.bytes.size() >= 24 && s.Code() == code) out.push_back(s);
    return out;
  }

  std::vector<Sent> sent;         // every MPI_Isend, in order
  std::vector<Sent> startupSent;  // every MPI_Ibsend (the start-up exchange)
  std::deque<Incoming> inbox;     // injected, not yet received
  int pendingTests = 0;           // MPI_Test reports "not yet complete" this many times
  // While true, sends stay under way, as with a receiver that is busy: MPI_Isend only notes
  // the sender's buffer, MPI_Test reports such a send incomplete, and its bytes are read
  // from that buffer, and recorded in `sent`, when a test finds it released.
  bool holdSends = false;
  size_t sentAtFinalize = 0;      // sent.size() when MPI_Finalize was called
  // Called after each MPI_Isend was recorded (e.g. to inject the peer's answer).
  std::function<void(RecordingTransport&, const Sent&)> onSend;
  int inits = 0, barriers = 0, finalizes = 0, probes = 0, startupReceives = 0;
  int attachedSize = -1;

  // ---- the twelve calls ----
  void MPI_Init(int*, char***) override { ++inits; }
  void MPI_Buffer_attach(void*, int size) override { attachedSize = size; }
  void MPI_Comm_size(int, int* size) override { *size = n_; }
  void MPI_Comm_rank(int, int* rank) override { *rank = rank_; }
  void MPI_Ibsend(const void* buf, int count, int, int dest, int tag, int,
                  MPI_Request_t* request) override {
    startupSent.push_back(MakeSent(buf, count, dest, tag));
    *request = Complete(MPI_Status_t());
  }
  void MPI_Isend(const void* buf, int count, int, int dest, int tag, int,
                 MPI_Request_t* request) override {
    if (holdSends) {
      *request = ++lastHandle_;
      held_[*request] = Held{buf, count, dest, tag};
      return;
    }
    sent.push_back(MakeSent(buf, count, dest, tag));
    *request = Complete(MPI_Status_t());
    if (onSend) {
      Sent copy = sent.back();
      onSend(*this, copy);
    }
  }
  void MPI_Irecv(void* buf, int count, int, int source, int, int,
                 MPI_Request_t* request) override {
    MPI_Status_t st;
    if (barriers == 0) {  // start-up exchange: completes with no bytes
      ++startupReceives;
      *request = Complete(st);
      return;
    }
    for (auto it = inbox.begin(); it != inbox.end(); ++it) {
      if (source != 0 && it->source != source) continue;
      int n = static_cast<int>(it->bytes.size()) < count ? static_cast<int>(it->bytes.size())
                                                         : count;
      if (n > 0) memcpy(buf, it->bytes.data(), static_cast<size_t>(n));
      st.source = it->source;
      st.tag = it->tag;
      st.count = n;
      inbox.erase(it);
      break;
    }
    *request = Complete(st);
  }
  void MPI_Iprobe(int, int, int, int* flag, MPI_Status_t* status) override {
    ++probes;
    *flag = 0;
    if (barriers == 0 || inbox.empty()) return;
    *flag = 1;
    status->source = inbox.front().source;
    status->tag = inbox.front().tag;
    status->count = static_cast<int32_t>(inbox.front().bytes.size());
  }
  void MPI_Test(MPI_Request_t* request, int* flag, MPI_Status_t* status) override {
    if (pendingTests > 0) {
      --pendingTests;
      *flag = 0;
      return;
    }
    auto h = held_.find(*request);
    if (h != held_.end()) {
      *flag = holdSends ? 0 : 1;
      if (holdSends) return;
      sent.push_back(MakeSent(h->second.buf, h->second.count, h->second.dest, h->second.tag));
      held_.erase(h);
      *request = 0;
      return;
    }
    *flag = 1;
    Finish(request, status);
  }
  void MPI_Wait(MPI_Request_t* request, MPI_Status_t* status) override { Finish(request, status); }
  void MPI_Barrier(int) override { ++barriers; }
  void MPI_Finalize() override {
    ++finalizes;
    sentAtFinalize = sent.size();
  }

 private:
  static Sent MakeSent(const void* buf, int count, int dest, int tag) {
    Sent s;
    s.dest = dest;
    s.tag = tag;
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    s.bytes.assign(p, p + (count > 0 ? count : 0));
    return s;
  }
  MPI_Request_t Complete(const MPI_Status_t& st) {
    MPI_Request_t h = ++lastHandle_;
    done_[h] = st;
    return h;
  }
  void Finish(MPI_Request_t* request, MPI_Status_t* status) {
    auto it = done_.find(*request);
    if (it == done_.end()) return;
    if (status != nullptr) *status = it->second;
    done_.erase(it);
  }

  struct Held {
    const void* buf;
    int count;
    int dest;
    int tag;
  };
  std::map<MPI_Request_t, Held> held_;  // sends under way while holdSends
  int n_;
  int rank_;
  MPI_Request_t lastHandle_ = 0;
  std::map<MPI_Request_t, MPI_Status_t> done_;
};

// Message layer: wire format, size classes and pools, FIFO order, polling, length checks, the
// start-up exchange, sends under way, the out-of-memory exit, and the built-in
// single-process transport.
#include <gtest/gtest.h>

#include <vector>

#include "framework/clock.h"
#include "framework/communicator.h"
#include "tests/support/recording_transport.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = RecordingTransport::Bytes;

Bytes Pattern(int n) {
  Bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

struct Fixture {
  explicit Fixture(int n = 2, int rank = 0, int recv = 108000, int send = 108000)
      : t(n, rank), c(nullptr, nullptr, 1000, recv, send, &t) {}
  // Injects one message with a payload of `size` bytes and receives it.
  Message* Receive(int size, int code = 0x5000) {
    t.InjectMessage(code, 1, t_rank(), 0, 0, Pattern(size));
    c.HiddenRecv();
    Message* m = nullptr;
    c.GetNextMessage(&c.received, &m);
    return m;
  }
  int t_rank() { return c.GetID(); }
  RecordingTransport t;
  Communicator c;
};

TEST(WireFormat, HeaderIsSixLittleEndianWordsGolden) {
  Message m;
  m.code = 0x01020304;
  m.size = 5;
  m.sender = -1;
  m.receiver = 2;
  m.jobRef = 0x7FFFFFFF;
  m.iterRef = -2;
  uint8_t out[24];
  Communicator::EncodeHeader(m, out);
  const uint8_t golden[24] = {0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00,
                              0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00,
                              0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Bytes(out, out + 24), Bytes(golden, golden + 24));

  Message back;
  Communicator::DecodeHeader(golden, &back);
  EXPECT_EQ(back.code, m.code);
  EXPECT_EQ(back.size, m.size);
  EXPECT_EQ(back.sender, m.sender);
  EXPECT_EQ(back.receiver, m.receiver);
  EXPECT_EQ(back.jobRef, m.jobRef);
  EXPECT_EQ(back.iterRef, m.iterRef);
}

TEST(WireFormat, SendPutsHeaderAndPayloadOnTheWire) {
  Fixture f(3, 0);
  Bytes payload = Pattern(30);
  Message m;
  m.code = 0xA000;
  m.size = 30;
  m.sender = 0;
  m.receiver = 2;
  m.jobRef = 17;
  m.iterRef = 4;
  m.payload = payload.data();
  f.c.Send(&m);
  ASSERT_EQ(f.t.sent.size(), 1u);
  const RecordingTransport::Sent& s = f.t.sent[0];
  EXPECT_EQ(s.dest, 2);
  EXPECT_EQ(s.tag, 0);
  EXPECT_EQ(s.bytes, RecordingTransport::Wire(0xA000, 30, 0, 2, 17, 4, payload));
}

TEST(WireFormat, ReceivedMessageKeepsEveryField) {
  Fixture f(3, 1);
  f.t.InjectMessage(0xD000, 2, 1, -7, 99, {9, 8, 7});
  f.c.HiddenRecv();
  Message* m = nullptr;
  ASSERT_EQ(f.c.GetNextMessage(&f.c.received, &m), 1);
  EXPECT_EQ(m->code, 0xD000);
  EXPECT_EQ(m->size, 3);
  EXPECT_EQ(m->sender, 2);
  EXPECT_EQ(m->receiver, 1);
  EXPECT_EQ(m->jobRef, -7);
  EXPECT_EQ(m->iterRef, 99);
  EXPECT_EQ(Bytes(m->payload, m->payload + 3), Bytes({9, 8, 7}));
  f.c.FreeMess(m);
}

TEST(SizeClasses, Boundaries) {
  const struct {
    int size, cls;
  } cases[] = {{1, 0},    {19, 0},   {20, 1},   {99, 1},    {100, 2},   {499, 2},
               {500, 3},  {999, 3},  {1000, 4}, {1999, 4},  {2000, 5},  {19999, 5},
               {20000, -1}, {107976, -1}};
  for (const auto& k : cases) EXPECT_EQ(Communicator::SizeClass(k.size), k.cls) << k.size;
}

TEST(Pools, EmptyPayloadUsesNoBuffer) {
  Fixture f;
  Message* m = f.Receive(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->size, 0);
  EXPECT_EQ(m->payload, nullptr);
  EXPECT_EQ(f.c.allocCount, 2);  // the record and the pump's spare record, no buffer
  f.c.FreeMess(m);
  EXPECT_EQ(f.c.allocCount, 2);
  for (int i = 0; i < 3; ++i) f.c.FreeMess(f.Receive(0));
  EXPECT_EQ(f.c.allocCount, 2);
}

TEST(Pools, ClassThreeBufferIsReusedOnlyForItsClass) {
  Fixture f;
  Message* m = f.Receive(700);
  uint8_t* buffer = m->payload;
  f.c.FreeMess(m);

  // Other sizes get buffers of their own classes.
  for (int size : {499, 1000, 20000}) {
    m = f.Receive(size);
    EXPECT_NE(m->payload, buffer) << size;
    EXPECT_EQ(Bytes(m->payload, m->payload + size), Pattern(size)) << size;
    f.c.FreeMess(m);
  }
  // Every size of class 3 gets the same buffer back, with its own content.
  for (int size : {500, 999, 640}) {
    m = f.Receive(size);
    EXPECT_EQ(m->payload, buffer) << size;
    EXPECT_EQ(Bytes(m->payload, m->payload + size), Pattern(size)) << size;
    f.c.FreeMess(m);
  }
}

TEST(Pools, GrowOnlyUntilWarm) {
  Fixture f;
  for (int size : {5, 50, 300, 700, 1500, 5000, 30000}) f.c.FreeMess(f.Receive(size));
  int warm = f.c.allocCount;
  for (int round = 0; round < 3; ++round)
    for (int size : {5, 50, 300, 700, 1500, 5000, 30000}) f.c.FreeMess(f.Receive(size));
  EXPECT_EQ(f.c.allocCount, warm);
}

TEST(Fifo, MessagesComeOutInArrivalOrder) {
  Fixture f(4, 0);
  Message* m = reinterpret_cast<Message*>(1);
  EXPECT_EQ(f.c.GetNextMessage(&f.c.received, &m), 0);
  EXPECT_EQ(m, nullptr);

  f.t.InjectMessage(0xE000, 3, 0, 1, 0);
  f.t.InjectMessage(0x5000, 1, 0, 2, 0, Pattern(40));
  f.c.HiddenRecv();
  f.t.InjectMessage(0x9000, 2, 0, 3, 0);  // arrives later, still last
  f.c.HiddenRecv();
  for (int expected = 1; expected <= 3; ++expected) {
    ASSERT_EQ(f.c.GetNextMessage(&f.c.received, &m), 1);
    EXPECT_EQ(m->jobRef, expected);
    f.c.FreeMess(m);
  }
  EXPECT_EQ(f.c.GetNextMessage(&f.c.received, &m), 0);
  EXPECT_EQ(f.c.received.first, nullptr);
  EXPECT_EQ(f.c.received.last, nullptr);
}

// One record taken out of the list wherever it stands (first, middle, last, the only one):
// the others keep their order and the list's ends stay right for later arrivals; a record
// that is not in the list is refused.
TEST(Fifo, UnlinkTakesOutOneRecordAndKeepsTheOthersInOrder) {
  for (int out = 0; out < 4; ++out) {
    SCOPED_TRACE(out);
    Fixture f(4, 0);
    const int count = out == 3 ? 1 : 3;
    for (int k = 1; k <= count; ++k) f.t.InjectMessage(0x5000, 1, 0, k, 0);
    f.c.HiddenRecv();
    Message* target = f.c.received.first;
    for (int k = 0; k < (out == 3 ? 0 : out); ++k) target = target->next;
    ASSERT_TRUE(f.c.Unlink(&f.c.received, target));
    EXPECT_FALSE(f.c.Unlink(&f.c.received, target));
    EXPECT_EQ(f.c.MessagePending(), count > 1);
    const int gone = target->jobRef;
    f.c.FreeMess(target);
    f.t.InjectMessage(0x5000, 1, 0, 9, 0);  // a later arrival goes behind the rest
    f.c.HiddenRecv();
    std::vector<int> order;
    Message* m = nullptr;
    while (f.c.GetNextMessage(&f.c.received, &m)) {
      order.push_back(m->jobRef);
      f.c.FreeMess(m);
    }
    std::vector<int> expected;
    for (int k = 1; k <= count; ++k)
      if (k != gone) expected.push_back(k);
    expected.push_back(9);
    EXPECT_EQ(order, expected);
  }
}

// Looking for a message for a while: a waiting one is seen at the first look and stays
// waiting (nothing is taken); without one the look goes on for the whole time, then says so.
TEST(Polling, PollForMessageSeesAWaitingMessageAtOnceAndOtherwiseWaitsItsTime) {
  Fixture f(2, 0);
  f.t.InjectMessage(0x5000, 1, 0, 7, 0);
  int before = f.t.probes;
  EXPECT_TRUE(f.c.PollForMessage(1000000));  // a second would fail the test by its length
  EXPECT_EQ(f.t.probes - before, 1);
  f.c.HiddenRecv();
  Message* m = nullptr;
  ASSERT_EQ(f.c.GetNextMessage(&f.c.received, &m), 1);
  EXPECT_EQ(m->jobRef, 7);
  f.c.FreeMess(m);

  for (int64_t micros : {0, 200, 3000}) {
    before = f.t.probes;
    const int64_t start = MonotonicMicros();
    EXPECT_FALSE(f.c.PollForMessage(micros)) << micros;
    EXPECT_GE(MonotonicMicros() - start, micros);
    EXPECT_GE(f.t.probes - before, 1) << micros;
  }
}

// Malformed arrivals are logged and dropped without touching memory beyond what arrived;
// the message after them still comes through.
TEST(LengthChecks, MalformedArrivalsAreDropped) {
  const struct {
    const char* what;
    Bytes bytes;
    const char* logged;
  } cases[] = {
      {"shorter than a header", Bytes(10, 0xAB), "shorter than a header"},
      {"empty", Bytes(), "shorter than a header"},
      {"claims more than arrived", RecordingTransport::Wire(0x5000, 100, 1, 0, 0, 0, Pattern(50)),
       "claims 100 payload bytes, 50 arrived"},
      {"claims the whole buffer", RecordingTransport::Wire(0x5000, 107976, 1, 0, 0, 0),
       "claims 107976 payload bytes, 0 arrived"},
      {"negative size", RecordingTransport::Wire(0x5000, -5, 1, 0, 0, 0, Pattern(8)),
       "claims -5 payload bytes"},
      {"longer than the receive buffer", Bytes(300, 1), "larger than the receive buffer"},
  };
  for (const auto& k : cases) {
    ScopedTempDir dir;
    Fixture f(2, 0, 200, 200);
    f.t.Inject(1, k.bytes);
    f.t.InjectMessage(0x7000, 1, 0, 42, 0, Pattern(12));
    f.c.HiddenRecv();
    Message* m = nullptr;
    ASSERT_EQ(f.c.GetNextMessage(&f.c.received, &m), 1) << k.what;
    EXPECT_EQ(m->jobRef, 42) << k.what;
    f.c.FreeMess(m);
    EXPECT_EQ(f.c.GetNextMessage(&f.c.received, &m), 0) << k.what;
    EXPECT_NE(dir.ReadLog(0).find(k.logged), std::string::npos) << k.what << ": " << dir.ReadLog(0);
    EXPECT_TRUE(f.t.inbox.empty()) << k.what;
  }
}

TEST(LengthChecks, ExtraBytesBeyondTheClaimedSizeAreIgnored) {
  Fixture f;
  f.t.Inject(1, RecordingTransport::Wire(0x5000, 3, 1, 0, 0, 0, Pattern(10)));
  f.c.HiddenRecv();
  Message* m = nullptr;
  ASSERT_EQ(f.c.GetNextMessage(&f.c.received, &m), 1);
  EXPECT_EQ(m->size, 3);
  EXPECT_EQ(Bytes(m->payload, m->payload + 3), Bytes(Pattern(3)));
  f.c.FreeMess(m);
}

TEST(LengthChecks, SendRefusesWhatDoesNotFitTheSendBuffer) {
  ScopedTempDir dir;
  Fixture f(2, 0, 108000, 100);
  Bytes payload = Pattern(200);
  Message m;
  m.code = 0x8000;
  m.receiver = 1;
  m.payload = payload.data();
  m.size = 76;  // 24 + 76 = 100 bytes: fits exactly
  f.c.Send(&m);
  EXPECT_EQ(f.t.sent.size(), 1u);
  m.size = 77;
  f.c.Send(&m);
  m.size = -1;
  f.c.Send(&m);
  m.size = 4;
  m.payload = nullptr;
  f.c.Send(&m);
  EXPECT_EQ(f.t.sent.size(), 1u);
  EXPECT_NE(dir.ReadLog(0).find("Refused to send message code 32768 to 1 with 77 payload bytes"),
            std::string::npos);
}

TEST(StartUp, ExchangeAndBarrier) {
  RecordingTransport t(3, 1);
  {
    Communicator c(nullptr, nullptr, 5000, 108000, 108000, &t);
    EXPECT_EQ(c.GetN(), 3);
    EXPECT_EQ(c.GetID(), 1);
    EXPECT_EQ(t.inits, 1);
    EXPECT_EQ(t.attachedSize, 5000);
    ASSERT_EQ(t.startupSent.size(), 2u);
    EXPECT_EQ(t.startupSent[0].dest, 0);
    EXPECT_EQ(t.startupSent[0].bytes, Bytes({0, 0, 0, 0}));
    EXPECT_EQ(t.startupSent[1].dest, 2);
    EXPECT_EQ(t.startupSent[1].bytes, Bytes({2, 0, 0, 0}));
    EXPECT_EQ(t.startupReceives, 2);
    EXPECT_EQ(t.barriers, 1);
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(t.finalizes, 0);
  }
  EXPECT_EQ(t.finalizes, 1);
}

// A communicator that counts how often its receive pump runs.
class CountingCommunicator : public Communicator {
 public:
  using Communicator::Communicator;
  void HiddenRecv() override {
    ++pumps;
    Communicator::HiddenRecv();
  }
  int pumps = 0;
};

// A receiver that has not taken our sends yet: Send returns at once, each send keeps its
// own bytes while it is under way, and they arrive in order once the receiver takes them.
TEST(Send, ReturnsWhileTheReceiverHasNotTakenTheMessage) {
  RecordingTransport t(2, 0);
  Communicator c(nullptr, nullptr, 1000, 108000, 108000, &t);
  t.holdSends = true;
  Bytes payload = Pattern(300);
  Message m;
  m.receiver = 1;
  m.size = 300;
  m.payload = payload.data();
  for (int k = 0; k < 3; ++k) {
    m.code = 0xA000 + k;
    payload[0] = static_cast<uint8_t>(k);  // the caller reuses its buffer at once
    c.Send(&m);
  }
  EXPECT_EQ(c.PendingSends(), 3);
  EXPECT_TRUE(t.sent.empty());
  t.InjectMessage(0x9000, 1, 0, 5, 6);
  c.HiddenRecv();  // receiving goes on while the sends are under way
  Message* got = nullptr;
  ASSERT_EQ(c.GetNextMessage(&c.received, &got), 1);
  EXPECT_EQ(got->code, 0x9000);
  c.FreeMess(got);

  t.holdSends = false;
  c.HiddenRecv();
  EXPECT_EQ(c.PendingSends(), 0);
  ASSERT_EQ(t.sent.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t.sent[k].Code(), 0xA000 + k);
    EXPECT_EQ(t.sent[k].Payload()[0], k);
    EXPECT_EQ(t.sent[k].Payload()[299], payload[299]);
  }
}

// A send that completes at once while older ones are still under way keeps its buffer until
// the older ones complete; a send that completes at once with none under way keeps nothing.
TEST(Send, CompletedSendsBehindPendingOnesComeBackInOrder) {
  RecordingTransport t(2, 0);
  Communicator c(nullptr, nullptr, 1000, 108000, 108000, &t);
  Message m;
  m.receiver = 1;
  m.code = 0xA000;
  c.Send(&m);
  EXPECT_EQ(c.PendingSends(), 0);
  t.pendingTests = 1;  // the next send is under way once
  c.Send(&m);
  EXPECT_EQ(c.PendingSends(), 1);
  c.Send(&m);  // completes at once, but waits behind the older one
  EXPECT_EQ(c.PendingSends(), 2);
  c.HiddenRecv();
  EXPECT_EQ(c.PendingSends(), 0);
  EXPECT_EQ(t.sent.size(), 3u);
}

// A communicator that counts how often its receive pump runs and lets the held sends go
// after a few pumps, as a busy receiver that finally takes its messages.
class ReleasingCommunicator : public Communicator {
 public:
  ReleasingCommunicator(RecordingTransport* t, int releaseAfter)
      : Communicator(nullptr, nullptr, 1000, 108000, 108000, t), t_(t),
        releaseAfter_(releaseAfter) {}
  void HiddenRecv() override {
    if (++pumps == releaseAfter_) t_->holdSends = false;
    Communicator::HiddenRecv();
  }
  int pumps = 0;

 private:
  RecordingTransport* t_;
  int releaseAfter_;
};

TEST(Send, WaitsForRoomWhenTooManySendsAreUnderWay) {
  RecordingTransport t(2, 0);
  ReleasingCommunicator c(&t, 3);
  t.holdSends = true;
  Message m;
  m.receiver = 1;
  for (int k = 0; k < Communicator::MAX_PENDING_SENDS; ++k) {
    m.code = k;
    c.Send(&m);
  }
  EXPECT_EQ(c.pumps, 0);
  EXPECT_EQ(c.PendingSends(), Communicator::MAX_PENDING_SENDS);
  m.code = Communicator::MAX_PENDING_SENDS;
  c.Send(&m);  // full: receives until the oldest send has completed
  EXPECT_EQ(c.pumps, 3);
  c.HiddenRecv();
  EXPECT_EQ(c.PendingSends(), 0);
  ASSERT_EQ(t.sent.size(), static_cast<size_t>(Communicator::MAX_PENDING_SENDS) + 1);
  for (size_t k = 0; k < t.sent.size(); ++k) EXPECT_EQ(t.sent[k].Code(), static_cast<int>(k));
}

TEST(Send, SendsUnderWayCompleteBeforeTheTransportCloses) {
  RecordingTransport t(2, 0);
  {
    Communicator c(nullptr, nullptr, 1000, 108000, 108000, &t);
    t.holdSends = true;
    Message m;
    m.receiver = 1;
    m.code = 0xB000;
    c.Send(&m);
    EXPECT_EQ(c.PendingSends(), 1);
    t.holdSends = false;
    t.pendingTests = 5;  // the receiver takes it only after a few more tests
  }
  EXPECT_EQ(t.finalizes, 1);
  EXPECT_EQ(t.sentAtFinalize, 1u);
}

TEST(BuiltinTransport, BehavesAsOneSilentProcess) {
  Transport* t = BuiltinTransport();
  int v = 7;
  t->MPI_Comm_size(0, &v);
  EXPECT_EQ(v, 1);
  t->MPI_Comm_rank(0, &v);
  EXPECT_EQ(v, 0);
  MPI_Status_t st;
  st.source = 11;
  st.tag = 12;
  st.count = 13;
  int flag = 5;
  t->MPI_Iprobe(0, 0, 0, &flag, &st);
  EXPECT_EQ(flag, 0);
  flag = 5;
  MPI_Request_t req = 77;
  t->MPI_Test(&req, &flag, &st);
  EXPECT_EQ(flag, 1);
  uint8_t buf[4] = {1, 2, 3, 4};
  t->MPI_Irecv(buf, 4, 0, 0, 0, 0, &req);
  t->MPI_Wait(&req, &st);
  EXPECT_EQ(Bytes(buf, buf + 4), Bytes({1, 2, 3, 4}));  // buffer keeps its contents
  EXPECT_EQ(st.source, 11);                              // status untouched
  EXPECT_EQ(st.tag, 12);
  EXPECT_EQ(st.count, 13);
  EXPECT_EQ(req, 77);  // requests are neither read nor written

  CountingCommunicator c(nullptr, nullptr, 1000, 108000, 108000, t);
  EXPECT_EQ(c.GetN(), 1);
  EXPECT_EQ(c.GetID(), 0);
  c.HiddenRecv();
  EXPECT_EQ(c.received.first, nullptr);
  Message m;
  m.code = 0x7000;
  m.receiver = 0;
  c.pumps = 0;
  c.Send(&m);  // complete at once, no receiving meanwhile
  EXPECT_EQ(c.pumps, 0);
  EXPECT_EQ(c.received.first, nullptr);
}

// A communicator whose allocations fail, to reach the exit path.
class StarvedCommunicator : public Communicator {
 public:
  StarvedCommunicator(Transport* t, bool records, bool payloads)
      : Communicator(nullptr, nullptr, 1000, 108000, 108000, t),
        records_(records),
        payloads_(payloads) {}
  Message* NewRecord() override { return records_ ? nullptr : Communicator::NewRecord(); }
  uint8_t* NewPayload(size_t n) override {
    return payloads_ ? nullptr : Communicator::NewPayload(n);
  }
  bool records_, payloads_;
};

TEST(OutOfMemoryDeathTest, EndsTheProcessWithStatusTen) {
  const struct {
    bool records, payloads;
    int size;
    const char* log;
  } cases[] = {
      {true, false, 0, "Kein Speicher bei new\n"},
      {false, true, 700, "Kein Speicher bei malloc\nIn QU: No more Memory for message of size: 700\n"},
      {false, true, 25000,
       "Kein Speicher bei malloc\nIn QU: No more Memory for message of size: 25000\n"},
  };
  for (const auto& k : cases) {
    ScopedTempDir dir;
    RecordingTransport t(2, 0);
    StarvedCommunicator c(&t, k.records, k.payloads);
    t.InjectMessage(0x5000, 1, 0, 0, 0, Pattern(k.size));
    EXPECT_EXIT(c.HiddenRecv(), testing::ExitedWithCode(10), "");
    EXPECT_EQ(dir.ReadLog(0), k.log);
  }
}

}  // namespace

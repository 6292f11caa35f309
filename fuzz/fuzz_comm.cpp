// libFuzzer target: the communicator's header and length handling on received buffers, its
// pools and its send-size checks, on a scripted transport (process 0 of 4).
//
// Input: byte 0 picks the receive-buffer size (small ones reach the oversize path), then a
// sequence of operations, each a selector byte and its operands:
//   0  raw bytes arrive: source byte, 16-bit length, the bytes (anything, headers included)
//   1  a message arrives whose header claims a size of its own: six header words given as
//      16-bit values widened with a sign, then 16-bit length and that many payload bytes
//   2  the receive pump runs
//   3  the oldest received message is taken, checked and given back
//   4  a message of a 32-bit claimed size is sent
// A model beside the communicator says which arrivals must be delivered (at least a header,
// a claimed size between 0 and what arrived, nothing over the receive buffer) and with what
// header and payload; every delivered message must be the model's next, and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

struct Expected {
  Communicator::Message header;
  std::vector<uint8_t> payload;
};

const int kRecvSizes[4] = {24, 100, 2100, 108000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in(data, size);
  const int recvSize = kRecvSizes[in.U8() % 4];
  const int sendSize = 2000;
  ScriptedProcess process(4, 0, 1000, recvSize, sendSize);
  RecordingTransport& t = process.transport;
  Communicator& c = process.comm;
  std::deque<Expected> model;     // arrived, not yet pumped
  std::deque<Expected> received;  // pumped, not yet taken
  std::vector<uint8_t> sendPayload(70000, 0xA5);

  auto arrive = [&](int source, std::vector<uint8_t> bytes) {
    const int arrived = static_cast<int>(bytes.size());
    if (arrived >= Communicator::HEADER_SIZE && arrived <= recvSize) {
      Expected e;
      Communicator::DecodeHeader(bytes.data(), &e.header);
      if (e.header.size >= 0 && e.header.size <= arrived - Communicator::HEADER_SIZE) {
        e.payload.assign(bytes.begin() + Communicator::HEADER_SIZE,
                         bytes.begin() + Communicator::HEADER_SIZE + e.header.size);
        model.push_back(e);
      }
    }
    t.Inject(source, std::move(bytes));
  };

  for (int ops = 0; in.More() && ops < 200; ++ops) {
    switch (in.U8() % 5) {
      case 0: {
        const int source = in.U8() % 4;
        const size_t n = in.U16() % 4000;
        arrive(source, in.Bytes(n));
        break;
      }
      case 1: {
        int32_t words[6];
        for (int32_t& w : words) w = static_cast<int16_t>(in.U16());
        std::vector<uint8_t> payload = in.Bytes(in.U16() % 4000);
        arrive(words[2] & 3, RecordingTransport::Wire(words[0], words[1], words[2], words[3],
                                                       words[4], words[5], payload));
        break;
      }
      case 2:
        c.HiddenRecv();
        Check(t.inbox.empty());  // the pump takes everything that is there
        while (!model.empty()) {
          received.push_back(model.front());
          model.pop_front();
        }
        break;
      case 3: {
        Message* m = nullptr;
        const int got = c.GetNextMessage(&c.received, &m);
        Check(got == (received.empty() ? 0 : 1));
        if (!got) {
          Check(m == nullptr);
          break;
        }
        const Expected& e = received.front();
        Check(m->code == e.header.code && m->size == e.header.size &&
              m->sender == e.header.sender && m->receiver == e.header.receiver &&
              m->jobRef == e.header.jobRef && m->iterRef == e.header.iterRef);
        Check((m->size == 0) == (m->payload == nullptr));
        if (m->size > 0) Check(memcmp(m->payload, e.payload.data(), e.payload.size()) == 0);
        received.pop_front();
        // Scribble over the buffer before it goes back: a pooled buffer handed out again
        // must get the next message's bytes, whatever was left in it.
        if (m->size > 0) memset(m->payload, 0x5A, static_cast<size_t>(m->size));
        c.FreeMess(m);
        break;
      }
      default: {
        Message m;
        m.code = in.I32();
        m.size = in.I32() % 70000;
        m.sender = 0;
        m.receiver = 1 + in.U8() % 3;
        m.payload = m.size > 0 ? sendPayload.data() : nullptr;
        const size_t before = t.sent.size();
        c.Send(&m);
        const bool fits = m.size >= 0 && m.size <= sendSize - Communicator::HEADER_SIZE;
        Check(t.sent.size() == before + (fits ? 1 : 0));
        if (fits) {
          const RecordingTransport::Sent& s = t.sent.back();
          Check(static_cast<int>(s.bytes.size()) == Communicator::HEADER_SIZE + m.size);
          Check(s.Code() == m.code && s.Size() == m.size && s.dest == m.receiver);
        }
        // Messages that arrived meanwhile were pumped by the send.
        if (t.inbox.empty()) {
          while (!model.empty()) {
            received.push_back(model.front());
            model.pop_front();
          }
        }
        t.sent.clear();
        break;
      }
    }
  }
  // Everything still queued comes out in order.
  c.HiddenRecv();
  while (!model.empty()) {
    received.push_back(model.front());
    model.pop_front();
  }
  Message* m = nullptr;
  while (c.GetNextMessage(&c.received, &m)) {
    Check(!received.empty() && m->code == received.front().header.code &&
          m->size == received.front().header.size);
    received.pop_front();
    c.FreeMess(m);
  }
  Check(received.empty());
  return 0;
}

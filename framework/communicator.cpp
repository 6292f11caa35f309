// The message layer of one process: transport buffers, start-up exchange, receive pump,
// sends under way, pooled records and payload buffers, and the wire format of the header.
#include "framework/communicator.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/clock.h"
#include "framework/texts.h"

using namespace texts;

namespace {

// Capacity of the pooled buffers of classes 0..5.
constexpr int kClassCapacity[6] = {20, 100, 500, 1000, 2000, 20000};

// How long a closing communicator waits for its sends under way to complete.
constexpr int64_t kDrainMicros = 5000000;

void PutLE32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetLE32(const uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(u);
}

}  // namespace

Communicator::Communicator(int* argc, char*** argv, int attachSize, int recvSize, int sendSize,
                           Transport* transport)
    : transport_(transport != nullptr ? transport : LinkedTransport()) {
  transport_->MPI_Init(argc, argv);
  attachSize_ = attachSize;
  void* block = nullptr;
  if (posix_memalign(&block, 64, attachSize > 0 ? attachSize : 64) != 0) block = nullptr;
  attachBuffer = static_cast<uint8_t*>(block);
  recvBufferSize = recvSize;
  sendBufferSize = sendSize;
  recvBuffer = static_cast<uint8_t*>(malloc(recvSize > 0 ? recvSize : 1));
  if (attachBuffer == nullptr || recvBuffer == nullptr) {
    mefprint(ID, log::kNoMemoryMalloc);
    exit(10);
  }
  transport_->MPI_Buffer_attach(attachBuffer, attachSize);
  transport_->MPI_Comm_size(0, &N);
  transport_->MPI_Comm_rank(0, &ID);

  // Start-up exchange: every process sends each other process its number and receives
  // one such message per peer; the values only prove that every link works.
  uint8_t word[4];
  for (int i = 0; i < N; ++i) {
    if (i == ID) continue;
    PutLE32(word, i);
    transport_->MPI_Ibsend(word, 4, 0, i, 0, 0, &request);
    transport_->MPI_Wait(&request, &status);
  }
  for (int i = 0; i < N - 1; ++i) {
    transport_->MPI_Irecv(recvBuffer, recvBufferSize < 4 ? recvBufferSize : 4, 0, 0, 0, 0,
                          &request);
    transport_->MPI_Wait(&request, &status);
  }
  transport_->MPI_Barrier(0);
}

Communicator::~Communicator() {
  DrainSends();
  transport_->MPI_Finalize();
  free(recvBuffer);
  free(attachBuffer);
  // Sends that never completed: after the finalisation nothing uses their buffers.
  for (; pendingCount_ > 0; --pendingCount_) {
    free(pending_[pendingHead_].buffer);
    pendingHead_ = (pendingHead_ + 1) % MAX_PENDING_SENDS;
  }
  // The pools live as long as the communicator; give them back with it.
  for (Message*& list : freePayloads) {
    while (list != nullptr) {
      Message* h = list;
      list = h->next;
      free(h->payload);
      delete h;
    }
  }
  while (freeMessages != nullptr) {
    Message* m = freeMessages;
    freeMessages = m->next;
    delete m;
  }
  Message* m = nullptr;
  while (GetNextMessage(&received, &m)) {
    if (m->size > 0) free(m->payload);
    delete m;
  }
}

int Communicator::SizeClass(int size) {
  if (size < 20) return 0;
  if (size < 100) return 1;
  if (size < 500) return 2;
  if (size < 1000) return 3;
  if (size < 2000) return 4;
  if (size < 20000) return 5;
  return -1;
}

void Communicator::EncodeHeader(const Message& m, uint8_t* out) {
  PutLE32(out + 0, m.code);
  PutLE32(out + 4, m.size);
  PutLE32(out + 8, m.sender);
  PutLE32(out + 12, m.receiver);
  PutLE32(out + 16, m.jobRef);
  PutLE32(out + 20, m.iterRef);
}

void Communicator::DecodeHeader(const uint8_t* in, Message* m) {
  m->code = GetLE32(in + 0);
  m->size = GetLE32(in + 4);
  m->sender = GetLE32(in + 8);
  m->receiver = GetLE32(in + 12);
  m->jobRef = GetLE32(in + 16);
  m->iterRef = GetLE32(in + 20);
}

Communicator::Message* Communicator::NewRecord() { return new (std::nothrow) Message; }

uint8_t* Communicator::NewPayload(size_t bytes) {
  return static_cast<uint8_t*>(malloc(bytes));
}

// A spare record: the head of the free list, else a new one. Ends the process when memory
// is exhausted.
Communicator::Message* Communicator::TakeRecord() {
  Message* m = freeMessages;
  if (m != nullptr) {
    freeMessages = m->next;
    m->next = nullptr;
    return m;
  }
  m = NewRecord();
  if (m == nullptr) {
    mefprint(ID, log::kNoMemoryNew);
    exit(10);
  }
  ++allocCount;
  return m;
}

void Communicator::PushRecord(Message* m) {
  m->next = freeMessages;
  freeMessages = m;
}

void Communicator::OutOfPayloadMemory(int size) {
  mefprint(ID, log::kNoMemoryMalloc);
  mefprint(ID, log::kNoMemoryForMessage, size);
  exit(10);
}

// A payload buffer for `size` (> 0) bytes: pooled by class, or exactly sized from 20,000 on.
uint8_t* Communicator::TakePayload(int size) {
  int c = SizeClass(size);
  if (c < 0) {
    uint8_t* p = NewPayload(static_cast<size_t>(size));
    if (p == nullptr) OutOfPayloadMemory(size);
    return p;
  }
  Message* holder = freePayloads[c];
  if (holder != nullptr) {
    freePayloads[c] = holder->next;
    uint8_t* p = holder->payload;
    holder->payload = nullptr;
    holder->next = nullptr;
    PushRecord(holder);
    return p;
  }
  uint8_t* p = NewPayload(static_cast<size_t>(kClassCapacity[c]));
  if (p == nullptr) OutOfPayloadMemory(size);
  ++allocCount;
  return p;
}

// Receives and discards a probed message that does not fit the receive buffer, so that it
// cannot block the queue.
void Communicator::DropOversize(const MPI_Status_t& probe) {
  uint8_t* scratch = static_cast<uint8_t*>(malloc(static_cast<size_t>(probe.count)));
  if (scratch == nullptr) OutOfPayloadMemory(probe.count);
  MPI_Request_t req = 0;
  MPI_Status_t st;
  transport_->MPI_Irecv(scratch, probe.count, 0, probe.source, probe.tag, 0, &req);
  transport_->MPI_Wait(&req, &st);
  free(scratch);
  mefprint(ID, log::kDroppedOversize, probe.count, probe.source);
}

bool Communicator::MessageWaiting() {
  int flag = 0;
  MPI_Status_t probe;
  transport_->MPI_Iprobe(0, 0, 0, &flag, &probe);
  return flag != 0;
}

bool Communicator::PollForMessage(int64_t micros) {
  const int64_t until = MonotonicMicros() + micros;
  for (;;) {
    if (MessageWaiting()) return true;
    if (MonotonicMicros() >= until) return false;
    PauseUntil(until);
  }
}

void Communicator::HiddenRecv() {
  ReapSends();
  for (;;) {
    Message* m = TakeRecord();
    int flag = 0;
    MPI_Status_t probe;
    transport_->MPI_Iprobe(0, 0, 0, &flag, &probe);
    if (!flag) {
      PushRecord(m);
      return;
    }
    if (probe.count > recvBufferSize) {
      DropOversize(probe);
      PushRecord(m);
      continue;
    }
    MPI_Request_t req = 0;
    MPI_Status_t st;
    st.count = 0;
    transport_->MPI_Irecv(recvBuffer, recvBufferSize, 0, probe.source, probe.tag, 0, &req);
    transport_->MPI_Wait(&req, &st);

    // Trust only the bytes that really arrived.
    int arrived = st.count < recvBufferSize ? st.count : recvBufferSize;
    if (arrived < HEADER_SIZE) {
      mefprint(ID, log::kDroppedShort, st.count, st.source);
      PushRecord(m);
      continue;
    }
    DecodeHeader(recvBuffer, m);
    if (m->size < 0 || m->size > arrived - HEADER_SIZE) {
      mefprint(ID, log::kDroppedBadSize, m->code, m->sender, m->size, arrived - HEADER_SIZE);
      PushRecord(m);
      continue;
    }
    if (m->size == 0) {
      m->payload = nullptr;
    } else {
      m->payload = TakePayload(m->size);
      memcpy(m->payload, recvBuffer + HEADER_SIZE, static_cast<size_t>(m->size));
    }
    m->next = nullptr;
    if (received.last == nullptr) {
      received.first = m;
    } else {
      received.last->next = m;
    }
    received.last = m;
  }
}

int Communicator::GetNextMessage(MyList_t* list, Message** out) {
  if (list->last == nullptr) {
    *out = nullptr;
    return 0;
  }
  Message* m = list->first;
  *out = m;
  if (m->next != nullptr) {
    list->first = m->next;
  } else {
    list->first = nullptr;
    list->last = nullptr;
  }
  m->next = nullptr;
  return 1;
}

bool Communicator::Unlink(MyList_t* list, Message* m) {
  Message* before = nullptr;
  for (Message* r = list->first; r != nullptr; before = r, r = r->next) {
    if (r != m) continue;
    if (before == nullptr) {
      list->first = r->next;
    } else {
      before->next = r->next;
    }
    if (list->last == r) list->last = before;
    r->next = nullptr;
    return true;
  }
  return false;
}

// Returns a buffer that TakePayload gave for `size` bytes to its class's pool.
void Communicator::GiveBackPayload(uint8_t* p, int size) {
  int c = SizeClass(size);
  if (c < 0) {
    free(p);
    return;
  }
  Message* holder = TakeRecord();
  holder->payload = p;
  holder->next = freePayloads[c];
  freePayloads[c] = holder;
}

void Communicator::FreeMess(Message* m) {
  if (m == nullptr) return;
  if (m->size > 0 && m->payload != nullptr) GiveBackPayload(m->payload, m->size);
  m->payload = nullptr;
  PushRecord(m);
}

// Gives back the buffers of the oldest sends as far as they have completed. Testing stops at
// the first one still under way: the ring keeps its order, and one test per call is cheap.
void Communicator::ReapSends() {
  while (pendingCount_ > 0) {
    PendingSend& p = pending_[pendingHead_];
    int flag = 0;
    transport_->MPI_Test(&p.request, &flag, &status);
    if (!flag) return;
    GiveBackPayload(p.buffer, p.bytes);
    p.buffer = nullptr;
    pendingHead_ = (pendingHead_ + 1) % MAX_PENDING_SENDS;
    --pendingCount_;
  }
}

// Lets the sends under way complete before the transport closes, receiving meanwhile (a
// peer may need our receive to finish its own send); gives up after kDrainMicros, as when
// the receiver is gone.
void Communicator::DrainSends() {
  if (pendingCount_ == 0) return;
  const int64_t start = MonotonicMicros();
  while (pendingCount_ > 0 && MonotonicMicros() - start < kDrainMicros) Communicator::HiddenRecv();
  if (pendingCount_ > 0)
    mefprint(ID, log::kSendsPending, pendingCount_);
}

void Communicator::SendToOthers(Message* m) {
  m->sender = ID;
  for (int p = 0; p < N; ++p) {
    if (p == ID) continue;
    m->receiver = p;
    Send(m);
  }
}

void Communicator::Send(Message* m) {
  if (m->size < 0 || m->size > sendBufferSize - HEADER_SIZE ||
      (m->size > 0 && m->payload == nullptr)) {
    mefprint(ID, log::kRefusedSend, m->code, m->receiver, m->size);
    return;
  }
  if (sendObserver) sendObserver(sendObserverArg, *m);
  // Room in the ring first: receiving lets the oldest sends complete.
  while (pendingCount_ == MAX_PENDING_SENDS) HiddenRecv();
  const int bytes = HEADER_SIZE + m->size;
  uint8_t* buffer = TakePayload(bytes);
  EncodeHeader(*m, buffer);
  if (m->size > 0) memcpy(buffer + HEADER_SIZE, m->payload, static_cast<size_t>(m->size));
  MPI_Request_t r = 0;
  transport_->MPI_Isend(buffer, bytes, 0, m->receiver, 0, 0, &r);
  int flag = 0;
  transport_->MPI_Test(&r, &flag, &status);
  if (flag && pendingCount_ == 0) {
    GiveBackPayload(buffer, bytes);
    return;
  }
  // Under way, or behind older sends that keep the ring's order: its buffer comes back when
  // the reaping reaches it (a completed request tests complete again).
  PendingSend& p = pending_[(pendingHead_ + pendingCount_) % MAX_PENDING_SENDS];
  p.request = flag ? 0 : r;
  p.buffer = buffer;
  p.bytes = bytes;
  ++pendingCount_;
}

// The message layer of one process: pulls every arriving message out of the transport into
// a first-in first-out list of pooled records, hands them out one at a time, takes them back,
// and sends messages without waiting for the receiver: each send leaves from a pooled buffer
// of its own, which comes back once the transport has completed the send.
//
// Wire format of one message: a 24-byte header of six little-endian int32 (code, size,
// sender, receiver, jobRef, iterRef) followed by `size` payload bytes. Headers are encoded
// and decoded field by field; a received message whose claimed size does not match what
// really arrived is logged and dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/commprint.h"
#include "framework/transport.h"

class Communicator : public CommPrint {
 public:
  struct Message {
    Message* next = nullptr;
    int32_t code = 0;
    int32_t size = 0;  // payload bytes; 0 = no payload
    int32_t sender = 0;
    int32_t receiver = 0;
    int32_t jobRef = 0;
    int32_t iterRef = 0;
    uint8_t* payload = nullptr;
  };

  struct MyList_t {
    Message* last = nullptr;   // newest
    Message* first = nullptr;  // oldest
  };

  static constexpr int HEADER_SIZE = 24;
  static constexpr int NUM_CLASSES = 10;

  // Sets up the transport (the linked one unless `transport` is given), the buffers and
  // performs the start-up exchange and barrier.
  Communicator(int* argc, char*** argv, int attachSize, int recvSize, int sendSize,
               Transport* transport = nullptr);
  virtual ~Communicator();

  int GetID() const { return ID; }
  int GetN() const { return N; }

  // Removes the oldest record of `list` into *out and returns 1; 0 and null when empty.
  int GetNextMessage(MyList_t* list, Message** out);
  // Removes the record `m` from `list` wherever it stands; false when it is not there.
  bool Unlink(MyList_t* list, Message* m);
  // Whether a message waits: one already received and not yet handed out, or one the
  // transport has ready.
  bool MessagePending() { return received.first != nullptr || MessageWaiting(); }
  // Takes back a record handed out by GetNextMessage, together with its payload buffer.
  void FreeMess(Message* m);
  // Gives back the buffers of completed sends, then moves every message the transport has
  // ready onto `received`, in arrival order.
  virtual void HiddenRecv();
  // Whether the transport has a message ready to be received (nothing is taken).
  bool MessageWaiting();
  // Looks for a message again and again until one is ready or `micros` have passed, and
  // says whether one is ready. Between looks the process yields the processor: processes
  // that share a core let each other run, while one with a core of its own keeps it awake
  // (a nap lets the core sleep, and the search runs slower for a while after it wakes).
  bool PollForMessage(int64_t micros);
  // Sends header and payload to m->receiver. The bytes are copied into a buffer of the
  // communicator's, so the record and its payload are the caller's again at once; the send
  // itself may still be under way (a receiver that is busy has not taken it yet). Messages
  // to one receiver arrive in the order they were sent. With MAX_PENDING_SENDS sends under
  // way, Send receives until the oldest of them has completed.
  void Send(Message* m);
  // Sends the message to every other process, in the order of their numbers (m->sender
  // is set to this process, m->receiver is left at the last one).
  void SendToOthers(Message* m);
  static constexpr int MAX_PENDING_SENDS = 256;
  // Sends that the transport has not completed yet.
  int PendingSends() const { return pendingCount_; }

  // Size class of a payload length (0..5), or -1 for 20,000 bytes and more.
  static int SizeClass(int size);
  // Writes / reads the 24-byte header field by field, little-endian.
  static void EncodeHeader(const Message& m, uint8_t* out);
  static void DecodeHeader(const uint8_t* in, Message* m);

  int32_t allocCount = 0;
  MyList_t received;

  // `observer` is called with `arg` and every message about to be sent (after its size was
  // accepted); lets a layer above count its traffic. Null: nobody listens.
  void SetSendObserver(void (*observer)(void* arg, const Message& m), void* arg) {
    sendObserver = observer;
    sendObserverArg = arg;
  }

 protected:
  void (*sendObserver)(void* arg, const Message& m) = nullptr;
  void* sendObserverArg = nullptr;
  int32_t N = 1;
  int32_t ID = 0;
  Transport* transport_ = nullptr;
  uint8_t* attachBuffer = nullptr;
  uint8_t* recvBuffer = nullptr;
  int32_t recvBufferSize = 0;
  int32_t sendBufferSize = 0;
  int32_t attachSize_ = 0;
  MPI_Status_t status;
  MPI_Request_t request = 0;
  Message* freePayloads[NUM_CLASSES] = {};
  Message* freeMessages = nullptr;

  // Raw allocations of the pools (null on failure); tests replace them to reach the
  // out-of-memory exit.
  virtual Message* NewRecord();
  virtual uint8_t* NewPayload(size_t bytes);

 private:
  Message* TakeRecord();
  void PushRecord(Message* m);
  uint8_t* TakePayload(int size);
  void GiveBackPayload(uint8_t* p, int size);
  // Sends under way, oldest first, in a ring: their buffers return as they complete.
  struct PendingSend {
    MPI_Request_t request;
    uint8_t* buffer;
    int32_t bytes;
  };
  void ReapSends();
  void DrainSends();
  PendingSend pending_[MAX_PENDING_SENDS] = {};
  int pendingHead_ = 0;
  int pendingCount_ = 0;
  void DropOversize(const MPI_Status_t& probe);
  [[noreturn]] void OutOfPayloadMemory(int size);
};

typedef Communicator::Message Message;

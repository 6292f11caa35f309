// The message layer of one process: pulls every arriving message out of the transport into
// a first-in first-out list of pooled records, hands them out one at a time, takes them back,
// and sends messages (receiving meanwhile until the send has completed).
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
  // Takes back a record handed out by GetNextMessage, together with its payload buffer.
  void FreeMess(Message* m);
  // Moves every message the transport has ready onto `received`, in arrival order.
  virtual void HiddenRecv();
  // Sends header and payload to m->receiver and returns when the send has completed,
  // receiving meanwhile. The record stays the caller's.
  void Send(Message* m);

  // Size class of a payload length (0..5), or -1 for 20,000 bytes and more.
  static int SizeClass(int size);
  // Writes / reads the 24-byte header field by field, little-endian.
  static void EncodeHeader(const Message& m, uint8_t* out);
  static void DecodeHeader(const uint8_t* in, Message* m);

  int32_t allocCount = 0;
  MyList_t received;

  // Called with every message about to be sent (after its size was accepted); lets a layer
  // above count its traffic. Null: nobody listens.
  static void (*sendObserver)(const Message& m);

 protected:
  int32_t N = 1;
  int32_t ID = 0;
  Transport* transport_ = nullptr;
  uint8_t* attachBuffer = nullptr;
  uint8_t* recvBuffer = nullptr;
  uint8_t* sendBuffer = nullptr;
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
  void DropOversize(const MPI_Status_t& probe);
  [[noreturn]] void OutOfPayloadMemory(int size);
};

typedef Communicator::Message Message;

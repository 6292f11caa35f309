// The transport seam: the twelve message-passing calls the communicator is built on.
// Two implementations exist and one is chosen at build time: the built-in single-process
// transport (one process, number 0, no message ever arrives) and a binding to a real MPI
// library. Nothing outside the two transport sources knows which one is linked.
//
// Argument conventions of this interface: communicator 0 is the group of all processes,
// datatype 0 is plain bytes (every count is a byte count), every send uses tag 0, and
// source 0 / tag 0 in MPI_Iprobe and in the start-up receives mean "any".
#pragma once

#include <cstdint>

// Handle of one pending non-blocking operation.
typedef int32_t MPI_Request_t;

// Status of a probed or received message. `count` is the number of bytes that really
// arrived; a transport fills it for completed receives and probes (the built-in one never
// has any).
struct MPI_Status_t {
  int32_t source = 0;
  int32_t tag = 0;
  int32_t count = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void MPI_Init(int* argc, char*** argv) = 0;
  virtual void MPI_Buffer_attach(void* buffer, int size) = 0;
  virtual void MPI_Comm_size(int comm, int* size) = 0;
  virtual void MPI_Comm_rank(int comm, int* rank) = 0;
  virtual void MPI_Ibsend(const void* buf, int count, int datatype, int dest, int tag, int comm,
                          MPI_Request_t* request) = 0;
  virtual void MPI_Isend(const void* buf, int count, int datatype, int dest, int tag, int comm,
                         MPI_Request_t* request) = 0;
  virtual void MPI_Irecv(void* buf, int count, int datatype, int source, int tag, int comm,
                         MPI_Request_t* request) = 0;
  virtual void MPI_Iprobe(int source, int tag, int comm, int* flag, MPI_Status_t* status) = 0;
  virtual void MPI_Test(MPI_Request_t* request, int* flag, MPI_Status_t* status) = 0;
  virtual void MPI_Wait(MPI_Request_t* request, MPI_Status_t* status) = 0;
  virtual void MPI_Barrier(int comm) = 0;
  virtual void MPI_Finalize() = 0;
};

// The transport linked into this build (built-in or MPI). Lives for the whole process.
Transport* LinkedTransport();

// The built-in single-process transport, available in every build (tests use it to get a
// one-process communicator whatever transport is linked).
Transport* BuiltinTransport();

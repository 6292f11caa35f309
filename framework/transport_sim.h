// SimTransport: the twelve message-passing calls for one process of a simulated cluster.
// Sends go into the simulated network at the process's virtual time, looks for messages
// see what has arrived by then (and wait, through the scheduler, until that is known),
// receives take it. Start-up receives complete with nothing, as there is nothing to learn
// from them here.
#pragma once

#include <cstdint>
#include <map>

#include "framework/sim_scheduler.h"
#include "framework/transport.h"

class SimTransport : public Transport {
 public:
  SimTransport(SimScheduler* scheduler, int rank);

  void MPI_Init(int*, char***) override {}
  void MPI_Buffer_attach(void*, int) override {}
  void MPI_Comm_size(int, int* size) override;
  void MPI_Comm_rank(int, int* rank) override { *rank = rank_; }
  void MPI_Ibsend(const void* buf, int count, int datatype, int dest, int tag, int comm,
                  MPI_Request_t* request) override;
  void MPI_Isend(const void* buf, int count, int datatype, int dest, int tag, int comm,
                 MPI_Request_t* request) override;
  void MPI_Irecv(void* buf, int count, int datatype, int source, int tag, int comm,
                 MPI_Request_t* request) override;
  void MPI_Iprobe(int source, int tag, int comm, int* flag, MPI_Status_t* status) override;
  void MPI_Test(MPI_Request_t* request, int* flag, MPI_Status_t* status) override;
  void MPI_Wait(MPI_Request_t* request, MPI_Status_t* status) override;
  void MPI_Barrier(int) override { ++barriers_; }
  void MPI_Finalize() override {}

  int64_t received = 0;   // messages taken from the network
  int64_t truncated = 0;  // ... into a buffer too small for them

 private:
  SimScheduler* s_;
  int rank_;
  int barriers_ = 0;
  MPI_Request_t lastHandle_ = 0;
  std::map<MPI_Request_t, MPI_Status_t> done_;  // completed receives not yet waited for
};

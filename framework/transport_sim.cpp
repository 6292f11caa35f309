// The transport of a simulated process, over the scheduler and its network.
#include "framework/transport_sim.h"

#include <cstring>

SimTransport::SimTransport(SimScheduler* scheduler, int rank) : s_(scheduler), rank_(rank) {}

void SimTransport::MPI_Comm_size(int, int* size) { *size = s_->Processes(); }

void SimTransport::MPI_Ibsend(const void* buf, int count, int datatype, int dest, int tag,
                              int comm, MPI_Request_t* request) {
  if (barriers_ == 0) {  // the start-up exchange: nothing travels
    *request = 0;
    return;
  }
  MPI_Isend(buf, count, datatype, dest, tag, comm, request);
}

void SimTransport::MPI_Isend(const void* buf, int count, int, int dest, int, int,
                             MPI_Request_t* request) {
  s_->Post(rank_, dest, static_cast<const uint8_t*>(buf), count);
  *request = 0;  // complete: the bytes are copied into the network
}

void SimTransport::MPI_Irecv(void* buf, int count, int, int source, int, int,
                             MPI_Request_t* request) {
  MPI_Status_t st;
  *request = ++lastHandle_;
  if (barriers_ == 0) {  // the start-up exchange: completes with nothing
    done_[*request] = st;
    return;
  }
  SimNetwork::Packet p;
  const int64_t now = s_->Now(rank_);
  if (s_->Network().Take(rank_, now, source == 0 ? -1 : source, &p)) {
    int n = static_cast<int>(p.bytes.size());
    if (n > count) {
      n = count;
      ++truncated;
    }
    if (n > 0) memcpy(buf, p.bytes.data(), static_cast<size_t>(n));
    st.source = p.source;
    st.count = n;
    ++received;
    s_->Received(rank_);
  }
  done_[*request] = st;
}

void SimTransport::MPI_Iprobe(int, int, int, int* flag, MPI_Status_t* status) {
  *flag = 0;
  if (barriers_ == 0) return;
  s_->Look(rank_);
  const SimNetwork::Packet* p = s_->Network().Arrived(rank_, s_->Now(rank_));
  if (p == nullptr) return;
  *flag = 1;
  status->source = p->source;
  status->tag = 0;
  status->count = static_cast<int32_t>(p->bytes.size());
}

void SimTransport::MPI_Test(MPI_Request_t* request, int* flag, MPI_Status_t* status) {
  *flag = 1;
  MPI_Wait(request, status);
}

void SimTransport::MPI_Wait(MPI_Request_t* request, MPI_Status_t* status) {
  auto it = done_.find(*request);
  if (it == done_.end()) return;
  if (status != nullptr) *status = it->second;
  done_.erase(it);
}

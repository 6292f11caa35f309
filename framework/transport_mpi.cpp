// Binding of the transport seam to a real MPI library. The interface's conventions map onto
// MPI as follows: communicator 0 is MPI_COMM_WORLD, datatype 0 is MPI_BYTE, and source 0 /
// tag 0 in probes and receives are MPI_ANY_SOURCE / MPI_ANY_TAG, except that a receive
// right after a probe that found a message of process 0 takes exactly that process's
// message (so a receive always gets the message that was probed). Request handles index
// a small table of MPI_Request; a completed operation frees its slot. Completed receives
// and probes report the number of bytes that really arrived in MPI_Status_t::count.
// Only the C interface is used: keep the deprecated C++ bindings out.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <vector>

#include "framework/transport.h"

namespace {

class MpiTransport final : public Transport {
 public:
  void MPI_Init(int* argc, char*** argv) override {
    int done = 0;
    ::MPI_Initialized(&done);
    if (!done) ::MPI_Init(argc, argv);
    // Errors come back as return codes, so an oversized message cannot abort the process.
    ::MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  }

  void MPI_Buffer_attach(void* buffer, int size) override {
    ::MPI_Buffer_attach(buffer, size);
    attached_ = true;
  }

  void MPI_Comm_size(int, int* size) override { ::MPI_Comm_size(MPI_COMM_WORLD, size); }
  void MPI_Comm_rank(int, int* rank) override { ::MPI_Comm_rank(MPI_COMM_WORLD, rank); }

  void MPI_Ibsend(const void* buf, int count, int, int dest, int tag, int,
                  MPI_Request_t* request) override {
    int slot = NewSlot();
    ::MPI_Ibsend(buf, count, MPI_BYTE, dest, tag, MPI_COMM_WORLD, &table_[slot]);
    *request = slot + 1;
  }

  void MPI_Isend(const void* buf, int count, int, int dest, int tag, int,
                 MPI_Request_t* request) override {
    int slot = NewSlot();
    ::MPI_Isend(buf, count, MPI_BYTE, dest, tag, MPI_COMM_WORLD, &table_[slot]);
    *request = slot + 1;
  }

  void MPI_Irecv(void* buf, int count, int, int source, int tag, int,
                 MPI_Request_t* request) override {
    int slot = NewSlot();
    int from = source == 0 && probedSource_ != 0 ? MPI_ANY_SOURCE : source;
    probedSource_ = -1;
    ::MPI_Irecv(buf, count, MPI_BYTE, from, tag == 0 ? MPI_ANY_TAG : tag, MPI_COMM_WORLD,
                &table_[slot]);
    *request = slot + 1;
  }

  void MPI_Iprobe(int source, int tag, int, int* flag, MPI_Status_t* status) override {
    MPI_Status st;
    *flag = 0;
    const int from = source == 0 ? MPI_ANY_SOURCE : source;
    const int kind = tag == 0 ? MPI_ANY_TAG : tag;
    ::MPI_Iprobe(from, kind, MPI_COMM_WORLD, flag, &st);
    // A probe that finds nothing runs the progress engine, which may take in a message
    // only after the probe has looked: without a second look that message would wait for
    // the next probe, a whole nap or search slice later.
    if (!*flag) ::MPI_Iprobe(from, kind, MPI_COMM_WORLD, flag, &st);
    probedSource_ = -1;
    if (*flag) {
      Fill(st, status);
      probedSource_ = st.MPI_SOURCE;
    }
  }

  void MPI_Test(MPI_Request_t* request, int* flag, MPI_Status_t* status) override {
    MPI_Request* r = Lookup(*request);
    if (r == nullptr) {  // unknown or already completed handle: nothing is pending
      *flag = 1;
      return;
    }
    MPI_Status st;
    *flag = 0;
    if (::MPI_Test(r, flag, &st) != MPI_SUCCESS) *flag = 1;
    if (*flag) {
      Fill(st, status);
      Release(request);
    }
  }

  void MPI_Wait(MPI_Request_t* request, MPI_Status_t* status) override {
    MPI_Request* r = Lookup(*request);
    if (r == nullptr) return;
    MPI_Status st;
    if (::MPI_Wait(r, &st) == MPI_SUCCESS) {
      Fill(st, status);
    } else if (status != nullptr) {
      status->count = 0;  // a failed receive delivers nothing usable
    }
    Release(request);
  }

  void MPI_Barrier(int) override { ::MPI_Barrier(MPI_COMM_WORLD); }

  void MPI_Finalize() override {
    int done = 0;
    ::MPI_Finalized(&done);
    if (done) return;
    if (attached_) {  // let buffered sends drain before the buffer is freed
      void* buf = nullptr;
      int size = 0;
      ::MPI_Buffer_detach(&buf, &size);
      attached_ = false;
    }
    ::MPI_Finalize();
  }

 private:
  // Index of a free table slot (grows the table only when every slot is pending).
  int NewSlot() {
    for (size_t i = 0; i < table_.size(); ++i) {
      if (!used_[i]) {
        used_[i] = true;
        return static_cast<int>(i);
      }
    }
    table_.push_back(MPI_REQUEST_NULL);
    used_.push_back(true);
    return static_cast<int>(table_.size() - 1);
  }

  MPI_Request* Lookup(MPI_Request_t handle) {
    size_t i = static_cast<size_t>(handle) - 1;
    if (handle <= 0 || i >= table_.size() || !used_[i]) return nullptr;
    return &table_[i];
  }

  void Release(MPI_Request_t* handle) {
    size_t i = static_cast<size_t>(*handle) - 1;
    table_[i] = MPI_REQUEST_NULL;
    used_[i] = false;
    *handle = 0;
  }

  static void Fill(MPI_Status& st, MPI_Status_t* out) {
    if (out == nullptr) return;
    int count = 0;
    ::MPI_Get_count(&st, MPI_BYTE, &count);
    out->source = st.MPI_SOURCE;
    out->tag = st.MPI_TAG;
    out->count = count == MPI_UNDEFINED ? 0 : count;
  }

  std::vector<MPI_Request> table_;
  std::vector<bool> used_;
  bool attached_ = false;
  int probedSource_ = -1;  // source reported by the last successful probe, -1 when none
};

}  // namespace

Transport* LinkedTransport() {
  static MpiTransport instance;
  return &instance;
}

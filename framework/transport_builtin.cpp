// The built-in single-process transport: one process, number 0, no message ever arrives,
// every send completes at once (and is dropped). Used whenever no MPI library is linked,
// and by tests that need a transport with exactly this behaviour.
#include "framework/transport.h"

namespace {

class ShimTransport final : public Transport {
 public:
  void MPI_Init(int*, char***) override {}
  void MPI_Buffer_attach(void*, int) override {}
  void MPI_Comm_size(int, int* size) override { *size = 1; }
  void MPI_Comm_rank(int, int* rank) override { *rank = 0; }
  void MPI_Ibsend(const void*, int, int, int, int, int, MPI_Request_t*) override {}
  void MPI_Isend(const void*, int, int, int, int, int, MPI_Request_t*) override {}
  // The buffer keeps its contents.
  void MPI_Irecv(void*, int, int, int, int, int, MPI_Request_t*) override {}
  // Nothing is ever pending; the status is untouched.
  void MPI_Iprobe(int, int, int, int* flag, MPI_Status_t*) override { *flag = 0; }
  // Every operation is complete; the status is untouched.
  void MPI_Test(MPI_Request_t*, int* flag, MPI_Status_t*) override { *flag = 1; }
  void MPI_Wait(MPI_Request_t*, MPI_Status_t*) override {}
  void MPI_Barrier(int) override {}
  void MPI_Finalize() override {}
};

}  // namespace

Transport* BuiltinTransport() {
  static ShimTransport instance;
  return &instance;
}

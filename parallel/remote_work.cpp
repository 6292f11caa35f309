// Stops and raised bounds to the holders of a frame's remote work.
#include "parallel/remote_work.h"

#include "chess/localvariables.h"
#include "framework/communicator.h"
#include "parallel/chessmessages.h"

namespace {

// Sends `m` to the holder of every outstanding move of `frame` (a frame not past its entry
// has none), naming the move's work in the header's job reference.
void SendToHolders(LocalVariables* frame, Communicator* comm, Communicator::Message* m) {
  if ((frame->state & STEP_PAST_ENTRY) == 0 || comm == nullptr) return;
  const int n = frame->moveCount + frame->tacticalCount;
  m->sender = comm->GetID();
  for (int k = 0; k < n && k < MAX_MOVES; ++k) {
    if (!MoveIsOut(frame, k)) continue;
    m->receiver = frame->remoteProc[k];
    m->jobRef = frame->remoteJob[k];
    comm->Send(m);
  }
}

}  // namespace

void DeliverStops(LocalVariables* frame, Communicator* comm, int iterationID) {
  // SendToHolders names sender, receiver and work.
  Communicator::Message m = MakeMessage(STOP_MESSAGE, 0, 0, 0, iterationID, nullptr, 0);
  SendToHolders(frame, comm, &m);
}

void DeliverBound(LocalVariables* frame, Communicator* comm, int iterationID, int16_t bound) {
  uint8_t payload[BOUND_SIZE];
  Put16(payload, 0, bound);
  Communicator::Message m =
      MakeMessage(BOUND_MESSAGE, 0, 0, 0, iterationID, payload, BOUND_SIZE);
  SendToHolders(frame, comm, &m);
}

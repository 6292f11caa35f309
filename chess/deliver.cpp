// Cancelling the remote work of a finished frame.
#include "chess/quorchess.h"
#include "framework/communicator.h"

void DeliverStops(LocalVariables* frame, Communicator* comm, int iterationID) {
  if ((frame->state & STEP_PAST_ENTRY) == 0 || comm == nullptr) return;
  const int n = frame->moveCount + frame->tacticalCount;
  Communicator::Message m;
  m.code = STOP_MESSAGE;
  m.size = 0;
  m.payload = nullptr;
  m.sender = comm->GetID();
  m.iterRef = iterationID;
  for (int k = 0; k < n && k < MAX_MOVES; ++k) {
    if (!MoveIsOut(frame, k)) continue;
    m.receiver = frame->remoteProc[k];
    m.jobRef = frame->remoteJob[k];
    comm->Send(&m);
  }
}

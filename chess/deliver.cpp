// Cancelling the remote work of a finished frame, and raising its helpers' bound.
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

void DeliverBound(LocalVariables* frame, Communicator* comm, int iterationID, int16_t bound) {
  if ((frame->state & STEP_PAST_ENTRY) == 0 || comm == nullptr) return;
  const int n = frame->moveCount + frame->tacticalCount;
  uint8_t payload[BOUND_SIZE];
  const uint16_t u = static_cast<uint16_t>(bound);
  payload[0] = static_cast<uint8_t>(u);
  payload[1] = static_cast<uint8_t>(u >> 8);
  Communicator::Message m;
  m.code = BOUND_MESSAGE;
  m.size = BOUND_SIZE;
  m.payload = payload;
  m.sender = comm->GetID();
  m.iterRef = iterationID;
  for (int k = 0; k < n && k < MAX_MOVES; ++k) {
    if (!MoveIsOut(frame, k)) continue;
    m.receiver = frame->remoteProc[k];
    m.jobRef = frame->remoteJob[k];
    comm->Send(&m);
  }
}

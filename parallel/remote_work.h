// Messages to the holders of a frame's remote work: a stop for every move the frame still
// has out when it finishes, and the frame's raised lower bound while it goes on. Sent by
// the jobs' frame hooks (ChessJob::FrameFinished, FrameBoundRaised), by the handlers that
// close frames from outside the search, and by the merge of a result that raises a bound.
#pragma once

#include <cstdint>

class Communicator;
struct LocalVariables;

// Sends a STOP_MESSAGE for every outstanding move of a finished frame (remoteJob neither 0
// nor -1), when the frame is past its entry: to the move's holder, the work identifier in
// the header's job reference and `iterationID` in its iteration reference.
void DeliverStops(LocalVariables* frame, Communicator* comm, int iterationID);

// Sends a BOUND_MESSAGE with `bound` to the holder of every outstanding move of `frame` (as
// DeliverStops picks them). A helper whose zero window lies below the new bound searches
// again at it: a move between the two bounds costs a refutation there, not a proof of all
// replies.
void DeliverBound(LocalVariables* frame, Communicator* comm, int iterationID, int16_t bound);

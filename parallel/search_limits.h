// SearchLimits: what one "go" asks for, read from its words (ChessMaster::ParseGo), and kept
// whole by the master for the search it starts (ChessMaster::limits).
#pragma once

#include <cstdint>

#include "chess/types.h"

struct SearchLimits {
  int32_t wtime = 0, btime = 0;  // clocks in ms (a clock not named keeps the last value)
  int32_t winc = 0, binc = 0;
  int32_t movestogo = -255;  // -255: not given
  int32_t movetime = 0;      // 0: none
  int32_t depth = 0;         // plies; 0: none
  int32_t mate = 0;          // mate in this many moves; 0: none
  int64_t nodes = 0;         // 0: none
  int32_t perft = 0;         // perft depth (with wantPerft)
  int wantPerft = 0;
  int ponder = 0, infinite = 0;
  int wGiven = 0, bGiven = 0;  // the clock word was named
  int searchMoveCount = 0;     // 0: every legal root move
  Move_t searchMoves[MAX_MOVES];
};

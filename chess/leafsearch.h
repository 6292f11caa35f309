// The full search's recursive leaf search: what the stepwise search hands its shallow nodes
// to when the plain search is off. Principal-variation search with the transposition table
// (cut-offs at non-PV nodes, hash move first, mate scores stored relative to the node),
// legality tested right after each move is made, learned move ordering, reverse futility,
// null move (not with king and pawns alone), futility, late move pruning and reductions,
// check extension, and a quiescence search over captures and queen promotions (every reply
// when in check) with delta and exchange pruning.
#pragma once

#include <cstdint>

#include "chess/types.h"

class QUORchess;
class Hashtable;

// Value of the position for `sd` (fail soft) searched to `depth` plies; VALUE_KING_CAPTURE
// when `sd` can take the other king (the move that led here was illegal). Writes the best
// move found, if any, to *bestSlot. Every node it visits advances the context's NODE_ID
// once.
int16_t FullLeafSearch(QUORchess& e, int16_t alpha, int16_t beta, int16_t depth, int16_t ply,
                       char sd, const Move_t& lastMove, Move_t* bestSlot, Hashtable* table);


// Margins and limits of the pruning (centipawns of the full evaluation).
namespace leafsearch {
constexpr int REVERSE_FUTILITY_MARGIN = 110;  // per ply of depth
constexpr int FUTILITY_MARGIN[3] = {0, 160, 330};
constexpr int DELTA_MARGIN = 200;
constexpr int LATE_MOVE_COUNT[4] = {0, 5, 8, 14};  // quiet moves tried before pruning
constexpr int MAX_LEAF_PLY = 120;
}  // namespace leafsearch

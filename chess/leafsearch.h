// The full search's recursive leaf search: what the stepwise search hands its shallow nodes
// to when the plain search is off. Principal-variation search with the transposition table
// (cut-offs at non-PV nodes, hash move first, mate scores stored relative to the node),
// legality tested right after each move is made, learned move ordering, reverse futility,
// null move (not with king and pawns alone), futility, late move pruning and exchange
// pruning (margins by whether the static value rises over two plies), late move reductions
// down to the last plies, check extension, and a quiescence search over captures and queen
// promotions (every reply when in check) with delta and exchange pruning, whose nodes probe
// and store the table too.
#pragma once

#include <cstdint>

#include "chess/search_params.h"
#include "chess/types.h"

class QUORchess;
class Hashtable;

// Value of the position for `sd` (fail soft) searched to `depth` plies; VALUE_KING_CAPTURE
// when `sd` can take the other king (the move that led here was illegal). Writes the best
// move found, if any, to *bestSlot. Every node it visits advances the context's NODE_ID
// once. `cutNode`: the node is expected to fail high (it reduces its late moves more).
// `prevCont`: the continuation key (chess/ordering.h) of the move before `lastMove`.
// `excluded` (null: none): a move of the starting position that is left out there, as if
// it did not exist; that node then neither takes its answer from the table nor stores one
// (its value is not the position's), does not pass, and without another legal move
// returns alpha.
int16_t FullLeafSearch(QUORchess& e, int16_t alpha, int16_t beta, int16_t depth, int16_t ply,
                       char sd, bool cutNode, const Move_t& lastMove, Move_t* bestSlot,
                       Hashtable* table, int16_t prevCont = -1,
                       const Move_t* excluded = nullptr);


// Its margins and limits are in chess/search_params.h.

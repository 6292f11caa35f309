// The plain search's recursive leaf search (alpha-beta with principal-variation windows,
// check extension and a capture-only quiescence search); Alphabeta hands the full search's
// nodes to FullLeafSearch (leafsearch.cpp).
//
// The leaf search runs inside one step of the stepwise search. Its move lists live on the
// machine stack (the generator never appends beyond their capacity) and it allocates
// nothing. It counts no stepwise nodes; it only advances NODE_ID.
#include "chess/hash.h"
#include "chess/leafsearch.h"
#include "chess/movegen_staged.h"
#include "chess/quorchess.h"
#include "chess/search_mode.h"

// Searches the position to `depth` (plus one when in check) and returns its fail-soft value
// from the view of `sd`; VALUE_KING_CAPTURE when the side to move can take the king. Below
// depth 1 only the leading captures are searched (stand pat on Eval; a static value >= beta
// returns beta). Whenever it returns with a best move (fail high or end of the move list)
// it writes that move to *bestSlot; children get a scratch slot, so no caller's own move is
// touched.
int16_t QUORchess::Alphabeta(int16_t alpha, int16_t beta, int16_t depth, int16_t ply,
                             Move_t* lastMove, char sd, char nodeType,
                             int64_t* nodeCounter, int otherExtensions, int sideExtensions,
                             Move_t* bestSlot, Hashtable* table) {
  if (!plainSearch) {
    const Move_t none = {NO_MOVE, 0, 0};
    return FullLeafSearch(*this, alpha, beta, depth, ply, sd, nodeType == NODE_EXPECTED_CUT,
                          lastMove ? *lastMove : none,
                          bestSlot, table);
  }
  ctx->NextNodeId();
  int best = VALUE_START;
  Move_t bestMove = {NO_MOVE, 0, 0};
  int curAlpha = alpha;
  int bound = beta;

  // A child of the plain search knows the move that led to it, and that the mover could
  // not take this side's king before it (the parent returns at once when it can).
  const LeafParent parent = leafParent;
  leafParent.move = nullptr;
  const bool fromLeaf = parent.move == lastMove && parent.ply + 1 == ply && lastMove != nullptr;
  const char mover = static_cast<char>(1 - sd);

  const uint8_t king = pieceList[sd ? WKING_TYPE : BKING_TYPE][0];
  const bool inCheck =
      fromLeaf && lastMove->from != NULL_MOVE && (lastMove->flags & (MV_EP | MV_CASTLE)) == 0 &&
              pieceCount[sd ? WKING_TYPE : BKING_TYPE] > 0
          ? MoveChecks(king, lastMove->from, lastMove->to, mover)
          : FieldIsAttacked(king, sd) != 0;
  const int d = depth + (inCheck ? 1 : 0);

  if (d <= 0) {
    const int e = Eval(alpha, beta, sd);
    if (e >= VALUE_START) {
      best = e;
      if (e >= beta) return beta;
    }
  }

  // The side to move can take the king exactly when the king is attacked. When this node is
  // a child of the plain search, whose mover was not in check and moved neither the king
  // nor en passant, the only line that can have opened onto its king runs through the
  // square the move left.
  if (fromLeaf) {
    const int kingType = mover ? WKING_TYPE : BKING_TYPE;
    if (pieceCount[kingType] > 0) {
      const int k = pieceList[kingType][0];
      const int from = lastMove->from;
      if (parent.inCheck || k == lastMove->to || (lastMove->flags & MV_EP) ||
          from == NULL_MOVE) {
        if (FieldIsAttacked(static_cast<unsigned char>(k), mover)) return VALUE_KING_CAPTURE;
      } else if (DiscoveredOnto(k, from, sd)) {
        return VALUE_KING_CAPTURE;
      }
    }
  }
  // The tactical moves come first, then the quiet ones, each list in generation order. The
  // quiet moves are generated only when the walk reaches them (most nodes end earlier), from
  // the side's piece lists as they stood on entry; quiescence never reaches them.
  Move_t list[MAX_MOVES];
  int count = 0, tacticalCount = 0;
  GenerateTacticalMoves(*this, list, sd, &tacticalCount, inCheck ? 1 : 0);
  if (!fromLeaf && tacticalCount > 0 && (board[list[0].to] & KINGS) != 0)
    return VALUE_KING_CAPTURE;
  SidePieces pieces;
  if (d > 0) TakeSidePieces(*this, sd, &pieces);
  count = tacticalCount;
  bool quietDone = d <= 0;

  int legal = 0;
  Move_t scratch;  // the children's best-move slot; never read here
  for (int i = 0;; ++i) {
    if (i == count) {
      if (quietDone) break;
      quietDone = true;
      int quietCount = 0;
      GenerateQuietMoves(*this, pieces, list + tacticalCount, sd, &quietCount);
      count += quietCount;
      if (i == count) break;
    }
    Move_t* m = &list[i];
    if (d > 0) {
      if (ply <= MAX_PV_PLY) AddVar(ply, m);
    } else if ((m->flags & MV_CAPTURE) == 0) {
      break;
    }
    const char savedCastling = castling, savedEp = epFile;
    int16_t captured = 0;
    // The plain search reads no evaluation sums; they are right again after the unmake.
    MakeMoveT<false>(m, &captured, &castling, &epFile, sd, 1);
    const char childType = static_cast<char>(NodeType(nodeType, i));
    const char other = static_cast<char>(1 - sd);
    leafParent = LeafParent{m, ply, inCheck};
    int v = -Alphabeta(static_cast<int16_t>(-bound), static_cast<int16_t>(-curAlpha),
                       static_cast<int16_t>(d - 1), static_cast<int16_t>(ply + 1), m, other,
                       childType, nodeCounter, sideExtensions, otherExtensions, &scratch,
                       table);
    if (v >= VALUE_START + 1) ++legal;
    if (curAlpha < v && v < beta && i > 0) {
      leafParent = LeafParent{m, ply, inCheck};
      v = -Alphabeta(static_cast<int16_t>(-beta), static_cast<int16_t>(-v),
                     static_cast<int16_t>(d - 1), static_cast<int16_t>(ply + 1), m, other,
                     childType, nodeCounter, sideExtensions, otherExtensions, &scratch,
                     table);
    }
    UnmakeMoveT<false>(m, captured, &epFile, savedEp, &castling, savedCastling, sd, 1);
    if (v > curAlpha) curAlpha = v;
    bound = curAlpha + 1;
    if (v > best) {
      if (d > 0 && ply <= MAX_PV_PLY) VarImproved(ply);
      best = v;
      bestMove = *m;
      if (v >= beta) {
        InsertKiller(ply, &bestMove);
        if (table)
          table->PushHash(&bestMove, 2, ValueToTable(beta, ply), static_cast<int16_t>(d), 0,
                          static_cast<int64_t>(hashKey), castling, epFile, sd);
        if (bestSlot) *bestSlot = bestMove;
        return static_cast<int16_t>(v);
      }
    }
  }

  if (d > 0 && legal == 0) return static_cast<int16_t>(inCheck ? ply - MATE_VALUE : 0);

  if (bestMove.from != NO_MOVE) {
    InsertKiller(ply, &bestMove);
    if (table)
      table->PushHash(&bestMove, best <= alpha ? 3 : 1, ValueToTable(best, ply),
                      static_cast<int16_t>(d), 0, static_cast<int64_t>(hashKey), castling,
                      epFile, sd);
    if (bestSlot) *bestSlot = bestMove;
  }
  return static_cast<int16_t>(best);
}

// The full search's recursive leaf search (see leafsearch.h). Runs inside one step of the
// stepwise search; its move lists live on the machine stack and it allocates nothing.
#include "chess/leafsearch.h"

#include "chess/correction.h"
#include "chess/hash.h"
#include "chess/ordering.h"
#include "chess/quorchess.h"
#include "chess/reductions.h"

using namespace leafsearch;

namespace {

class Leaf {
 public:
  Leaf(QUORchess& engine, Hashtable* t, int ply, int16_t beforeLast, int16_t last,
       const Move_t* skip)
      : e(engine), table(t), rootPly(ply) {
    into[0] = beforeLast;
    into[1] = last;
    if (skip != nullptr) excluded = *skip;
  }

  // `cutNode`: a zero-window node expected to fail high (its parent's late moves, the null
  // move's reply, and every second zero-window ply below them).
  int Node(int alpha, int beta, int depth, int ply, char sd, bool inCheck, bool nullOk,
           bool cutNode, const Move_t& prev, Move_t* bestOut);
  int Quiesce(int alpha, int beta, int ply, char sd, bool inCheck);

  bool KingAttacked(char sd) { return e.KingAttacked(sd); }

  // Records the position of the node at `ply` (its key and rights) for the repetition test.
  void Enter(int ply) {
    Seen& s = path[ply - rootPly];
    s.key = e.hashKey;
    s.castling = e.castling;
    s.ep = e.epFile;
  }
  // The move made at the node of `ply` is `m` (the null move counts as irreversible), its
  // continuation key `key` (KeyOfMove, taken before it is made: a promotion is keyed by its
  // pawn, a castling written as king takes rook by the king on the rook's square, where a
  // frame keys the move into it as made, by the piece on the target; see KeyOfMade).
  void Moved(int ply, const Move_t& m, int16_t key = NO_CONT) {
    path[ply - rootPly].irreversible = Irreversible(m);
    into[ply - rootPly + 2] = key;
  }
  // The continuation keys of the two moves that led to the node of `ply`.
  ContPath PathOf(int ply) const {
    return ContPath{into[ply - rootPly + 1], into[ply - rootPly]};
  }
  // The node at `ply` repeats a position of the line: one of the leaf's own nodes, then the
  // frames above and the game's records (where the line has been reversible so far).
  bool Repeated(int ply, char sd) {
    const int at = ply - rootPly;
    const Seen& now = path[at];
    for (int k = at - 1; k >= 0; --k) {
      const Seen& s = path[k];
      if (s.irreversible) return false;
      if (((at - k) & 1) == 0 && s.key == now.key && s.castling == now.castling && s.ep == now.ep)
        return true;
    }
    return e.Draw(static_cast<int64_t>(now.key), now.castling, now.ep, sd) != 0;
  }

 private:
  struct Undo {
    char castling, ep;
    int16_t captured;
  };

  // Makes `m`, a move generated for this very position (the trusted make); a move that
  // leaves the mover's king attacked is taken back at once and reported false, so no child
  // is ever searched for it.
  bool Make(Move_t* m, char sd, Undo* u) {
    u->castling = e.castling;
    u->ep = e.epFile;
    e.MakeMove(m, &u->captured, &e.castling, &e.epFile, sd, 1);
    if (KingAttacked(sd)) {
      Unmake(m, sd, *u);
      return false;
    }
    return true;
  }
  void Unmake(Move_t* m, char sd, const Undo& u) {
    e.UnmakeMove(m, u.captured, &e.epFile, u.ep, &e.castling, u.castling, sd, 1);
  }

  struct Seen {
    uint64_t key;
    char castling, ep;
    bool irreversible;  // the move made from this node
  };

  QUORchess& e;
  Hashtable* table;
  int rootPly;
  // Left out at the starting node (from = NO_MOVE: nothing is).
  Move_t excluded = {NO_MOVE, 0, 0};
  Seen path[MAX_LEAF_PLY + 1];
  // Continuation key of the move into the node of ply rootPly - 1 + k.
  int16_t into[MAX_LEAF_PLY + 2];
  // The static value of the node at each ply of the line (VALUE_START: in check).
  int evals[MAX_LEAF_PLY + 1];

  // The static value of the node `back` plies above the one at `ply` (VALUE_START: in check,
  // or above the node where the leaf search started).
  int EvalAbove(int ply, int back) const {
    const int at = ply - rootPly - back;
    return at >= 0 ? evals[at] : VALUE_START;
  }
};

int Leaf::Node(int alpha, int beta, int depth, int ply, char sd, bool inCheck, bool nullOk,
               bool cutNode, const Move_t& prev, Move_t* bestOut) {
  if (inCheck) ++depth;  // check extension
  if (depth <= 0) return Quiesce(alpha, beta, ply, sd, inCheck);
  SearchContext& ctx = *e.ctx;
  ctx.NextNodeId();
  if (ctx.leafPoll != nullptr &&
      static_cast<uint32_t>(ctx.NODE_ID) - ctx.polledAt >= ctx.leafPollNodes) {
    ctx.polledAt = static_cast<uint32_t>(ctx.NODE_ID);
    ctx.leafPoll(ctx.leafPollArg);
  }
  if (ply >= MAX_LEAF_PLY)
    return inCheck ? 0 : e.Eval(static_cast<int16_t>(alpha), static_cast<int16_t>(beta), sd);
  Enter(ply);
  // The node where the leaf search starts was tested by its frame.
  if (ply > rootPly && Repeated(ply, sd)) return 0;

  const bool pv = beta - alpha > 1;
  const int alpha0 = alpha;
  // The starting node with a move left out is not the position: no table answer or store.
  const bool excluding = ply == rootPly && excluded.from != NO_MOVE;

  // Mate distance: nothing here can beat a mate found nearer the root.
  if (ply - MATE_VALUE >= beta) return ply - MATE_VALUE;
  if (MATE_VALUE - ply - 1 <= alpha) return MATE_VALUE - ply - 1;

  Move_t hashMove = {NO_MOVE, 0, 0};
  if (table) {
    int16_t hv = 0, hd = 0, extAmount = 0;
    char type = 0, extFlag = 0;
    Move_t extMove = {NO_MOVE, 0, 0};
    table->SendQuery(static_cast<int64_t>(e.hashKey), e.castling, e.epFile, sd, 0, 0, &hv, &hd,
                     &type, &hashMove, &extFlag, &extMove, &extAmount, static_cast<int16_t>(depth));
    if (type != 0 && !pv && hd >= depth && !excluding) {
      const int v = ValueFromTable(hv, ply);
      if (type == 1 || (type == 2 && v >= beta) || (type == 3 && v <= alpha)) {
        if (hashMove.from != NO_MOVE) *bestOut = hashMove;
        return v;
      }
    }
  }

  const int rawEval =
      inCheck ? VALUE_START : e.Eval(static_cast<int16_t>(alpha), static_cast<int16_t>(beta), sd);
  // The pruning below reads the evaluation with what the searches found it to miss.
  const int staticEval = inCheck ? VALUE_START : CorrectedEval(ctx, e, sd, rawEval);
  evals[ply - rootPly] = staticEval;
  const bool improving = IsImproving(staticEval, EvalAbove(ply, 2), EvalAbove(ply, 4));
  if (!pv && !inCheck && !excluding && beta < MATE_BOUND && beta > -MATE_BOUND) {
    // Reverse futility: far enough above beta that a shallow search will not fall back.
    if (depth <= 3 && staticEval - REVERSE_FUTILITY_MARGIN * depth +
                              (improving ? REVERSE_FUTILITY_IMPROVING : 0) >= beta)
      return staticEval;
    // Null move: passing still holds beta; never with king and pawns alone (zugzwang).
    if (nullOk && depth >= 2 && staticEval >= beta && e.HasPieces(sd)) {
      const int r = depth >= 6 ? 3 : 2;
      const char savedEp = e.epFile;
      Move_t nullMove = {NULL_MOVE, 0, 0};
      int16_t captured = 0;
      e.epFile = 0;
      Moved(ply, nullMove);
      e.MakeMove(&nullMove, &captured, &e.castling, &e.epFile, sd, 1);
      Move_t scratch = {NO_MOVE, 0, 0};
      const int v = -Node(-beta, -beta + 1, depth - 1 - r, ply + 1, static_cast<char>(1 - sd),
                          false, false, !cutNode, nullMove, &scratch);
      e.epFile = savedEp;
      if (v >= beta) return v >= MATE_BOUND ? beta : v;
    }
  }

  Move_t list[MAX_MOVES];
  Move_t tact[MAX_TACTICAL];
  int count = 0, tacticalCount = 0;
  e.GenerateMoves(list, tact, sd, &count, &tacticalCount);
  QUORchess::MergeMoves(list, &count, tact, &tacticalCount);
  int32_t scores[MAX_MOVES];
  const ContPath cont = PathOf(ply);
  ScoreMoves(e, list, count, scores, hashMove, ply, sd, prev, cont);

  const bool futile = !pv && !inCheck && depth <= 2 &&
                      staticEval + FUTILITY_MARGIN[depth] + (improving ? FUTILITY_IMPROVING : 0) <=
                          alpha;
  const int lateCount = improving ? LATE_MOVE_COUNT[depth < 3 ? depth : 3]
                                  : LATE_MOVE_COUNT_WORSE[depth < 3 ? depth : 3];
  const char other = static_cast<char>(1 - sd);
  Move_t tried[MAX_MOVES];
  int nTried = 0, legal = 0, quiets = 0;
  int best = VALUE_START;
  Move_t bestMove = {NO_MOVE, 0, 0};
  Move_t scratch;

  for (int i = 0; i < count; ++i) {
    PickMove(list, scores, i, count);
    Move_t* m = &list[i];
    if (excluding && SameMove(*m, excluded)) continue;
    const bool quiet = !IsTactical(*m);
    const bool special = scores[i] >= SCORE_COUNTER;  // hash move, killers, counter move
    if (!inCheck && legal > 0 && best > -MATE_BOUND && !SameMove(*m, hashMove)) {
      if (quiet && !special) {
        const bool late = !pv && depth <= 3 && quiets >= lateCount;
        if ((late || futile) && !e.GivesCheck(*m, sd)) continue;
      }
      // A move that loses too much material in the exchange on its square (a capture of a
      // piece worth at least the capturer never does).
      if (depth <= SEE_PRUNE_DEPTH &&
          (quiet || Position::SeeValue(e.board[m->from]) > CaptureVictim(e, *m)) &&
          e.SEE(*m, sd) < (quiet ? -SEE_QUIET_MARGIN * depth : -SEE_CAPTURE_MARGIN * depth * depth))
        continue;
    }
    const int16_t key = KeyOfMove(e, *m);
    Undo u;
    if (!Make(m, sd, &u)) continue;
    ++legal;
    if (quiet) ++quiets;
    if (ply <= QUORchess::MAX_PV_PLY) e.AddVar(static_cast<int16_t>(ply), m);
    Moved(ply, *m, key);
    const bool givesCheck = KingAttacked(other);
    const int newDepth = depth - 1;
    int v;
    scratch.from = NO_MOVE;
    if (legal == 1) {
      v = -Node(-beta, -alpha, newDepth, ply + 1, other, givesCheck, true, !pv && !cutNode, *m,
                &scratch);
    } else {
      int r = 0;
      if (depth >= LMR_DEPTH && legal > LMR_LEGAL && quiet && !inCheck && !givesCheck &&
          !SameMove(*m, hashMove)) {
        // Killers and the counter move a ply less, a node expected to cut a ply more, and
        // the move's history.
        const int h = LmrHistory(*e.ctx, sd, *m, key, cont);
        const int adjust =
            (cutNode ? 1 : 0) + (improving ? 0 : 1) - (special ? 1 : 0) - h / LMR_HISTORY;
        r = lateMoves.Plies(depth, legal - 1, !pv, adjust);
      }
      v = -Node(-alpha - 1, -alpha, newDepth - r, ply + 1, other, givesCheck, true, true, *m,
                &scratch);
      if (r > 0 && v > alpha)
        v = -Node(-alpha - 1, -alpha, newDepth, ply + 1, other, givesCheck, true, !cutNode, *m,
                  &scratch);
      if (v > alpha && v < beta)
        v = -Node(-beta, -alpha, newDepth, ply + 1, other, givesCheck, true, false, *m, &scratch);
    }
    Unmake(m, sd, u);
    if (v > best) {
      best = v;
      bestMove = *m;
      if (ply <= QUORchess::MAX_PV_PLY) e.VarImproved(static_cast<int16_t>(ply));
      if (v > alpha) {
        alpha = v;
        if (v >= beta) {
          RecordCut(e, ply, depth, sd, *m, prev, tried, nTried, cont);
          if (!inCheck && !excluding && !IsTactical(*m))
            UpdateCorrection(ctx, e, sd, rawEval, staticEval, v, depth, 2);
          if (table && !excluding)
            table->PushHash(&bestMove, 2, ValueToTable(v, ply), static_cast<int16_t>(depth), 0,
                            static_cast<int64_t>(e.hashKey), e.castling, e.epFile, sd);
          *bestOut = bestMove;
          return v;
        }
      }
    }
    tried[nTried++] = *m;
  }

  if (legal == 0) return excluding ? alpha0 : (inCheck ? ply - MATE_VALUE : 0);
  if (!inCheck && !excluding && bestMove.from != NO_MOVE && !IsTactical(bestMove))
    UpdateCorrection(ctx, e, sd, rawEval, staticEval, best, depth, best > alpha0 ? 1 : 3);
  if (bestMove.from != NO_MOVE) {
    if (table && !excluding)
      table->PushHash(&bestMove, best > alpha0 ? 1 : 3, ValueToTable(best, ply),
                      static_cast<int16_t>(depth), 0, static_cast<int64_t>(e.hashKey), e.castling,
                      e.epFile, sd);
    *bestOut = bestMove;
  }
  return best;
}

int Leaf::Quiesce(int alpha, int beta, int ply, char sd, bool inCheck) {
  e.ctx->NextNodeId();
  const char other = static_cast<char>(1 - sd);
  if (ply >= MAX_LEAF_PLY)
    return inCheck ? 0 : e.Eval(static_cast<int16_t>(alpha), static_cast<int16_t>(beta), sd);

  // The table: a stored bound of any depth decides a zero-window node; its move goes first.
  // A result of a deeper search is kept as it is (nothing stored over it).
  const bool pv = beta - alpha > 1;
  const int alpha0 = alpha;
  Move_t hashMove = {NO_MOVE, 0, 0};
  int hashValue = 0;
  char hashType = 0;
  bool keepEntry = false;
  if (table) {
    int16_t hv = 0, hd = 0, extAmount = 0;
    char extFlag = 0;
    Move_t extMove = {NO_MOVE, 0, 0};
    table->SendQuery(static_cast<int64_t>(e.hashKey), e.castling, e.epFile, sd, 0, 0, &hv, &hd,
                     &hashType, &hashMove, &extFlag, &extMove, &extAmount, 0);
    if (hashType != 0) {
      hashValue = ValueFromTable(hv, ply);
      keepEntry = hd > 0;
      if (!pv && (hashType == 1 || (hashType == 2 && hashValue >= beta) ||
                  (hashType == 3 && hashValue <= alpha)))
        return hashValue;
    }
  }
  // Stores the node's result as a search of depth 0.
  auto store = [&](int value, const Move_t& move) {
    if (!table || keepEntry) return;
    Move_t m = move;
    const char type = value >= beta ? 2 : (value > alpha0 ? 1 : 3);
    table->PushHash(&m, type, ValueToTable(value, ply), 0, TABLE_STORE_LEAF,
                    static_cast<int64_t>(e.hashKey), e.castling, e.epFile, sd);
  };

  if (inCheck) {
    // Every reply to the check; none legal is mate, whatever the horizon.
    Move_t list[MAX_MOVES];
    Move_t tact[MAX_TACTICAL];
    int count = 0, tacticalCount = 0;
    e.GenerateMoves(list, tact, sd, &count, &tacticalCount);
    QUORchess::MergeMoves(list, &count, tact, &tacticalCount);
    int32_t scores[MAX_MOVES];
    const Move_t none = {NO_MOVE, 0, 0};
    ScoreMoves(e, list, count, scores, hashMove, ply, sd, none);
    int best = VALUE_START, legal = 0;
    Move_t bestMove = none;
    for (int i = 0; i < count; ++i) {
      PickMove(list, scores, i, count);
      Undo u;
      if (!Make(&list[i], sd, &u)) continue;
      ++legal;
      const int v = -Quiesce(-beta, -alpha, ply + 1, other, KingAttacked(other));
      Unmake(&list[i], sd, u);
      if (v > best) {
        best = v;
        bestMove = list[i];
        if (v > alpha) {
          alpha = v;
          if (v >= beta) break;
        }
      }
    }
    if (legal == 0) best = ply - MATE_VALUE;
    store(best, bestMove);
    return best;
  }

  int stand = e.Eval(static_cast<int16_t>(alpha), static_cast<int16_t>(beta), sd);
  // A stored bound on the side of the static value is the better guess of the two.
  if ((hashType == 2 && hashValue > stand) || (hashType == 3 && hashValue < stand))
    stand = hashValue;
  const Move_t none = {NO_MOVE, 0, 0};
  if (stand >= beta) {
    store(stand, none);
    return stand;
  }
  if (stand > alpha) alpha = stand;
  int best = stand;
  Move_t bestMove = none;

  Move_t list[MAX_TACTICAL];
  const int count = e.GenerateCaptures(list, sd);
  int32_t scores[MAX_TACTICAL];
  int victims[MAX_TACTICAL];
  for (int i = 0; i < count; ++i) {
    const Move_t& m = list[i];
    int victim = CaptureVictim(e, m);
    if (m.flags & MV_PROMO) victim += PROMOTION_GAIN;
    victims[i] = victim;
    scores[i] = SameMove(m, hashMove) ? INT32_MAX
                                      : MvvLva(victim, Position::SeeValue(e.board[m.from]));
  }
  for (int i = 0; i < count; ++i) {
    // Selection of the best remaining capture, with its victim value alongside.
    int b = i;
    for (int j = i + 1; j < count; ++j)
      if (scores[j] > scores[b]) b = j;
    if (b != i) {
      const Move_t tm = list[i];
      list[i] = list[b];
      list[b] = tm;
      const int ts = scores[i];
      scores[i] = scores[b];
      scores[b] = ts;
      const int tv = victims[i];
      victims[i] = victims[b];
      victims[b] = tv;
    }
    Move_t* m = &list[i];
    // Delta: even winning the victim outright would not reach alpha.
    if (stand + victims[i] + DELTA_MARGIN <= alpha) continue;
    // A capture that loses material in the exchange is not worth a node.
    if (Position::SeeValue(e.board[m->from]) > victims[i] && e.SEE(*m, sd) < 0) continue;
    Undo u;
    if (!Make(m, sd, &u)) continue;
    const int v = -Quiesce(-beta, -alpha, ply + 1, other, KingAttacked(other));
    Unmake(m, sd, u);
    if (v > best) {
      best = v;
      bestMove = *m;
      if (v > alpha) {
        alpha = v;
        if (v >= beta) break;
      }
    }
  }
  store(best, bestMove);
  return best;
}

}  // namespace

int16_t FullLeafSearch(QUORchess& e, int16_t alpha, int16_t beta, int16_t depth, int16_t ply,
                       char sd, bool cutNode, const Move_t& lastMove, Move_t* bestSlot,
                       Hashtable* table, int16_t prevCont, const Move_t* excluded) {
  Leaf leaf(e, table, ply, prevCont, KeyOfMade(e, lastMove), excluded);
  const char other = static_cast<char>(1 - sd);
  if (leaf.KingAttacked(other)) {
    e.ctx->NextNodeId();
    return VALUE_KING_CAPTURE;
  }
  Move_t best = {NO_MOVE, 0, 0};
  const int v = leaf.Node(alpha, beta, depth, ply, sd, leaf.KingAttacked(sd),
                          lastMove.from != NULL_MOVE, cutNode, lastMove, &best);
  if (best.from != NO_MOVE && bestSlot) *bestSlot = best;
  return static_cast<int16_t>(v);
}

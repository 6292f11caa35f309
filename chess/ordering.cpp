// Move ordering: killer moves per ply, the history counters, the merge of the generator's
// two lists, the hash-move sort, node classes, and the full search's scores and order.
#include "chess/ordering.h"

#include "chess/quorchess.h"


namespace {

// A square of the 8 x 8 board (the bordered numbering puts the board at 0x00..0x77).
inline bool OnBoard(uint8_t square) { return (square & 0x88) == 0; }

inline bool SameSquares(const Move_t& a, const Move_t& b) {
  return a.from == b.from && a.to == b.to;
}

}  // namespace

// Records a quiet cut move for `ply` (most recent in Killer0). Captures, non-moves and
// plies above 61 are ignored; only Killer0 and Killer1 are compared.
void QUORchess::InsertKiller(int ply, Move_t* move) {
  if (ply > 61 || ply < 0) return;
  Move_t* Killer0 = ctx->Killer0;
  Move_t* Killer1 = ctx->Killer1;
  Move_t* Killer2 = ctx->Killer2;
  Move_t* Killer3 = ctx->Killer3;
  const Move_t m = *move;
  // A move from outside (a table entry, a remote result) must name real squares before the
  // board is read at its target.
  if (m.from == NO_MOVE || m.from == m.to || !OnBoard(m.from) || !OnBoard(m.to)) return;
  if (board[m.to] != 0) return;
  if (SameSquares(m, Killer0[ply])) return;
  if (SameSquares(m, Killer1[ply])) {
    Killer1[ply] = Killer0[ply];
    Killer0[ply] = m;
    return;
  }
  Killer3[ply] = Killer2[ply];
  Killer2[ply] = Killer1[ply];
  Killer1[ply] = Killer0[ply];
  Killer0[ply] = m;
}

// Adds `amount` to the history counter of the move (entry from * 255 + to). Moves that do
// not name two squares of the board have no counter and are ignored.
void QUORchess::InsertHistory(int64_t amount, Move_t* move) {
  if (!OnBoard(move->from) || !OnBoard(move->to)) return;
  ctx->History[move->from * 255 + move->to] += amount;
}

// Puts the tactical moves in front of the list, in their order, and the list's moves
// behind them: *count += *tacticalCount, *tacticalCount = 0. The list has room for both.
void QUORchess::MergeMoves(Move_t* list, int* count, Move_t* tact, int* tacticalCount) {
  const int n = *count, t = *tacticalCount;
  if (t <= 0) return;
  for (int i = n - 1; i >= 0; --i) list[i + t] = list[i];
  for (int i = 0; i < t; ++i) list[i] = tact[i];
  *count = n + t;
  *tacticalCount = 0;
}

// Moves the first entry equal to the hash move (squares and promotion type) to the front,
// keeping the others in order. ply, depth and the window are not used.
void QUORchess::RestrictRootMoves(Move_t*, int*) {}

void QUORchess::SortMoves(Move_t* list, int* count, Move_t* hashMove, int, int, int, int) {
  if (hashMove->from == NO_MOVE) return;
  const Move_t h = *hashMove;
  for (int i = 0; i < *count; ++i) {
    if (!SameMove(list[i], h)) continue;
    const Move_t found = list[i];
    for (int j = i; j > 0; --j) list[j] = list[j - 1];
    list[0] = found;
    return;
  }
}

// Class of the child reached by the move at `index` of a node of class `type`.
int QUORchess::NodeType(int type, int index) {
  switch (type) {
    case 1: return index == 0 ? 1 : NODE_EXPECTED_CUT;
    case NODE_EXPECTED_CUT: return index == 0 ? 3 : 4;
    case 3: return NODE_EXPECTED_CUT;
    case 4: return 4;
    default: return 5;
  }
}

// ---- the full search's ordering ----

namespace {

// The scores of one node's moves: what every move's score reads of the node (its killers,
// the counter move of its last move, its side's quiet history and its continuation rows)
// looked up once.
class NodeScorer {
 public:
  NodeScorer(QUORchess& e, const Move_t& hashMove, int ply, char side, const Move_t& prev,
             const ContPath& path)
      : e_(e),
        ctx_(*e.ctx),
        hash_(hashMove),
        side_(side),
        quiet_(ctx_.QuietHistory[side ? 1 : 0]),
        row1_(ctx_.ContinuationOf(path.prev1)),
        row2_(ctx_.ContinuationOf(path.prev2)) {
    const Move_t none = {NO_MOVE, NO_MOVE, 0};
    const bool killers = ply >= 0 && ply < 64;
    killer0_ = killers ? ctx_.Killer0[ply] : none;
    killer1_ = killers ? ctx_.Killer1[ply] : none;
    counter_ = RealMove(prev) ? ctx_.CounterMove[SquarePair(prev)] : none;
  }

  int32_t Score(const Move_t& m) const {
    if (hash_.from != NO_MOVE && SameMove(m, hash_)) return SCORE_HASH;
    const int promo = m.flags & MV_PROMO;
    if (promo != 0 && promo != 5) return SCORE_UNDERPROMOTION + promo;
    if (m.flags & MV_CAPTURE) {
      const int victim = CaptureVictim(e_, m);
      const int attacker = Position::SeeValue(e_.board[m.from]);
      // A capture that promotes (to a queen: under-promotions are scored above) ranks with
      // the whole queen on top of its victim.
      const int mvvLva = MvvLva(victim + (promo ? PROMOTION_QUEEN : 0), attacker);
      const bool good = attacker <= victim || e_.SEE(m, side_) >= 0;
      // Among captures of one victim, those that cut more often first.
      return (good ? SCORE_GOOD_CAPTURE : SCORE_BAD_CAPTURE) + mvvLva +
             CaptureScore(ctx_, e_, m) / CAPTURE_HISTORY_SCALE;
    }
    if (promo) return SCORE_GOOD_CAPTURE + MvvLva(PROMOTION_GAIN, 0);
    if (m.from == killer0_.from && m.to == killer0_.to) return SCORE_KILLER0;
    if (m.from == killer1_.from && m.to == killer1_.to) return SCORE_KILLER1;
    if (m.from == counter_.from && m.to == counter_.to) return SCORE_COUNTER;
    const int h = quiet_[SquarePair(m)];
    const int16_t key = ContKey(e_.board[m.from], m.to);
    return key == NO_CONT ? h : h + row1_[key] + row2_[key];
  }

 private:
  QUORchess& e_;
  const SearchContext& ctx_;
  const Move_t hash_;
  const char side_;
  const int32_t* quiet_;
  const int16_t* row1_;
  const int16_t* row2_;
  Move_t killer0_, killer1_, counter_;
};

}  // namespace

int32_t ScoreMove(QUORchess& e, const Move_t& m, const Move_t& hashMove, int ply, char side,
                  const Move_t& prev, const ContPath& path) {
  return NodeScorer(e, hashMove, ply, side, prev, path).Score(m);
}

void ScoreMoves(QUORchess& e, const Move_t* list, int count, int32_t* scores,
                const Move_t& hashMove, int ply, char side, const Move_t& prev,
                const ContPath& path) {
  const NodeScorer scorer(e, hashMove, ply, side, prev, path);
  for (int i = 0; i < count; ++i) scores[i] = scorer.Score(list[i]);
}

namespace {

// Bonus (or malus) of the quiet move `m` in the continuation rows of `path`.
void UpdateContinuation(SearchContext& ctx, const Position& p, const ContPath& path,
                        const Move_t& m, int bonus) {
  const int16_t key = ContKey(p.board[m.from], m.to);
  if (key == NO_CONT) return;
  if (path.prev1 != NO_CONT) UpdateBounded(ctx.continuation[path.prev1][key], bonus);
  if (path.prev2 != NO_CONT) UpdateBounded(ctx.continuation[path.prev2][key], bonus);
}

}  // namespace

void RecordQuietCut(QUORchess& e, int ply, int depth, char side, const Move_t& best,
                    const Move_t& prev, const Move_t* tried, int nTried,
                    const ContPath& path) {
  Move_t m = best;
  e.InsertKiller(ply, &m);
  SearchContext& ctx = *e.ctx;
  if (RealMove(prev)) ctx.CounterMove[SquarePair(prev)] = best;
  const int bonus = HistoryBonus(depth);
  UpdateQuietHistory(ctx, side, best, bonus);
  for (int i = 0; i < nTried; ++i) UpdateQuietHistory(ctx, side, tried[i], -bonus);
  if (path.prev1 != NO_CONT || path.prev2 != NO_CONT) {
    UpdateContinuation(ctx, e, path, best, bonus);
    for (int i = 0; i < nTried; ++i) UpdateContinuation(ctx, e, path, tried[i], -bonus);
  }
  if (ctx.quietCutListener) ctx.quietCutListener(ctx.quietCutArg, side, depth, best, tried, nTried);
}

void RecordCut(QUORchess& e, int ply, int depth, char side, const Move_t& best,
               const Move_t& prev, const Move_t* tried, int nTried, const ContPath& path) {
  SearchContext& ctx = *e.ctx;
  const int bonus = HistoryBonus(depth);
  Move_t quiets[MAX_MOVES];
  int nQuiets = 0;
  for (int i = 0; i < nTried && i < MAX_MOVES; ++i) {
    const Move_t& m = tried[i];
    if (!IsTactical(m)) {
      quiets[nQuiets++] = m;
    } else if (m.flags & MV_CAPTURE) {
      UpdateCaptureHistory(ctx, e, m, -bonus);
    }
  }
  if (!IsTactical(best)) {
    RecordQuietCut(e, ply, depth, side, best, prev, quiets, nQuiets, path);
  } else if (best.flags & MV_CAPTURE) {
    UpdateCaptureHistory(ctx, e, best, bonus);
  }
}

// The full search's order for a frame's merged list: every move scored once, then a stable
// sort by score (the list is short and mostly ordered already by the generator).
void QUORchess::OrderMoves(Move_t* list, int count, const Move_t& hashMove, int ply,
                           char sd, const Move_t& prev, const ContPath& path) {
  int32_t scores[MAX_MOVES];
  ScoreMoves(*this, list, count, scores, hashMove, ply, sd, prev, path);
  for (int i = 1; i < count; ++i) {
    const Move_t m = list[i];
    const int32_t s = scores[i];
    int j = i;
    while (j > 0 && scores[j - 1] < s) {
      list[j] = list[j - 1];
      scores[j] = scores[j - 1];
      --j;
    }
    list[j] = m;
    scores[j] = s;
  }
}

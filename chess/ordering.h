// Move ordering of both searches over the memory of the search context (killers, the plain
// search's history counters, the full search's bounded quiet-move and continuation
// histories and counter-move table): the scores that rank a node's moves (hash move, winning captures by victim and
// attacker, killers, counter move, quiet moves by history, losing captures last) and the
// updates of a cut-off.
#pragma once

#include <cstdint>

#include "chess/position.h"
#include "chess/position_tables.h"
#include "chess/search_context.h"
#include "chess/types.h"

class QUORchess;

// Full search: the quiet history is kept within [-HISTORY_MAX, HISTORY_MAX] by the gravity
// update.
constexpr int HISTORY_MAX = 16384;

inline int SquarePair(const Move_t& m) { return (m.from & 0x7f) * 128 + (m.to & 0x7f); }
inline bool RealMove(const Move_t& m) { return ((m.from | m.to) & 0x88) == 0 && m.from != m.to; }

// Bonus of a cut-off at `depth` (the malus of a quiet move tried before it is its negation).
inline int HistoryBonus(int depth) {
  const int b = 24 * depth * depth + 16 * depth;
  return b > 2400 ? 2400 : b;
}
// Gravity update: large entries move less, so the entry never leaves its bounds.
inline void UpdateQuietHistory(SearchContext& ctx, char side, const Move_t& m, int bonus) {
  if (!RealMove(m)) return;
  int32_t& h = ctx.QuietHistory[side ? 1 : 0][SquarePair(m)];
  const int mag = bonus < 0 ? -bonus : bonus;
  h += bonus - h * mag / HISTORY_MAX;
}

// Continuation keys: a piece (its type 1..12) on a square of the board, as
// (type - 1) * 64 + square's index 0..63; NO_CONT for none (the null move, no move).
inline int16_t ContKey(int16_t code, uint8_t square) {
  if (code <= 0 || code > 0x0800 || (square & 0x88) != 0) return NO_CONT;
  const int t = StaticPieceIndex[code];
  if (t == 0) return NO_CONT;
  return static_cast<int16_t>((t - 1) * 64 + (square >> 4) * 8 + (square & 7));
}
// Key of a move already made: the piece that now stands on its target.
inline int16_t KeyOfMade(const Position& p, const Move_t& m) {
  return RealMove(m) ? ContKey(p.board[m.to], m.to) : NO_CONT;
}
// Key of a move of the position, made or not: its piece (on its origin before the move, on
// its target after it) on its target.
inline int16_t KeyOfMove(const Position& p, const Move_t& m) {
  if (!RealMove(m)) return NO_CONT;
  const int16_t code = p.board[m.from];
  return ContKey(code != 0 ? code : p.board[m.to], m.to);
}

// Gravity update of one bounded entry.
inline void UpdateBounded(int16_t& h, int bonus) {
  const int mag = bonus < 0 ? -bonus : bonus;
  h = static_cast<int16_t>(h + bonus - h * mag / HISTORY_MAX);
}

// The history of a quiet move of key `key` (see KeyOfMove) at a node reached by `path`:
// the quiet history of its squares plus the continuation histories of the two moves before.
inline int QuietScore(const SearchContext& ctx, char side, const Move_t& m, int16_t key,
                      const ContPath& path) {
  const int h = ctx.QuietHistory[side ? 1 : 0][SquarePair(m)];
  if (key == NO_CONT) return h;
  return h + ctx.ContinuationOf(path.prev1)[key] + ctx.ContinuationOf(path.prev2)[key];
}

// The history a late move's reduction is adjusted by: the quiet history and half the two
// continuation histories.
inline int LmrHistory(const SearchContext& ctx, char side, const Move_t& m, int16_t key,
                      const ContPath& path) {
  const int q = ctx.QuietHistory[side ? 1 : 0][SquarePair(m)];
  return q + (QuietScore(ctx, side, m, key, path) - q) / 2;
}

// Where the capture `m` of the position (not made) sits in the capture history: its piece on
// its target and the type taken (a pawn for en passant); -1 for a move that takes nothing
// the table knows (the king, an empty square).
inline int CaptureIndex(const Position& p, const Move_t& m) {
  const int16_t key = ContKey(p.board[m.from], m.to);
  if (key == NO_CONT) return -1;
  int victim = 0;  // pawn
  if ((m.flags & MV_EP) == 0) {
    const int16_t code = p.board[m.to];
    if (code <= 0 || code > 0x0800 || StaticPieceIndex[code] == 0) return -1;
    victim = (StaticPieceIndex[code] - 1) % 6;
    if (victim > 4) return -1;
  }
  return key * 5 + victim;
}
inline int CaptureScore(const SearchContext& ctx, const Position& p, const Move_t& m) {
  const int i = CaptureIndex(p, m);
  return i < 0 ? 0 : ctx.CaptureHistory[i / 5][i % 5];
}
inline void UpdateCaptureHistory(SearchContext& ctx, const Position& p, const Move_t& m,
                                 int bonus) {
  const int i = CaptureIndex(p, m);
  if (i >= 0) UpdateBounded(ctx.CaptureHistory[i / 5][i % 5], bonus);
}

// Records a cut-off of a node (after its move is taken back): `best` the cut move, `tried`
// the moves searched before it, quiet and tactical alike. A quiet cut goes to
// RecordQuietCut with the quiet moves tried; a capture that cuts gains in the capture
// history, and the captures tried before any cut move lose there.
void RecordCut(QUORchess& e, int ply, int depth, char side, const Move_t& best,
               const Move_t& prev, const Move_t* tried, int nTried, const ContPath& path);

// Records the cut move `best` of a node (after it is taken back, so that the board still
// shows the pieces of `best` and `tried` on their origins): killer, counter move of `prev`,
// history bonus, and a malus for the quiet moves tried before it, in the quiet history and
// in the continuation histories of `path`; the context's quietCutListener hears of it.
void RecordQuietCut(QUORchess& e, int ply, int depth, char side, const Move_t& best,
                    const Move_t& prev, const Move_t* tried, int nTried,
                    const ContPath& path = ContPath{});

// A capture's history counts this many times less in its score than in the table: at most
// 1024 either way, where MvvLva puts a pawn victim at 1600, a knight at 5120 and a queen
// at 14400: it ranks the captures of one kind of victim.
constexpr int CAPTURE_HISTORY_SCALE = 16;

// Ordering scores (larger first).
constexpr int32_t SCORE_HASH = 1 << 30;
constexpr int32_t SCORE_GOOD_CAPTURE = 1 << 28;
constexpr int32_t SCORE_KILLER0 = (1 << 27) + 2;
constexpr int32_t SCORE_KILLER1 = (1 << 27) + 1;
constexpr int32_t SCORE_COUNTER = 1 << 27;
constexpr int32_t SCORE_BAD_CAPTURE = -(1 << 28);
constexpr int32_t SCORE_UNDERPROMOTION = -(1 << 29);

// A capture or a promotion: moves that change material.
inline bool IsTactical(const Move_t& m) { return (m.flags & (MV_CAPTURE | MV_PROMO)) != 0; }

// The order among captures: the most valuable victim first, then the least valuable
// attacker (exchange values).
inline int MvvLva(int victim, int attacker) { return victim * 16 - attacker / 10; }
// Exchange value of what `m` takes in `e` (a pawn for en passant, 0 for no capture).
inline int CaptureVictim(const Position& e, const Move_t& m) {
  return (m.flags & MV_EP) ? Position::SEE_VALUE[1] : Position::SeeValue(e.board[m.to]);
}
// The queen of a promotion, and what it gains: the queen for the pawn.
constexpr int PROMOTION_QUEEN = Position::SEE_VALUE[5];
constexpr int PROMOTION_GAIN = PROMOTION_QUEEN - Position::SEE_VALUE[1];

// Score of one move at a node: `hashMove` first, then captures and queen promotions that do
// not lose material (SEE) by victim and attacker, the killers of `ply`, the counter move of
// `prev`, the other quiet moves by history (QuietScore over `path`), losing captures, and
// under-promotions last.
int32_t ScoreMove(QUORchess& e, const Move_t& m, const Move_t& hashMove, int ply, char side,
                  const Move_t& prev, const ContPath& path = ContPath{});

// Scores `count` moves into `scores`.
void ScoreMoves(QUORchess& e, const Move_t* list, int count, int32_t* scores,
                const Move_t& hashMove, int ply, char side, const Move_t& prev,
                const ContPath& path = ContPath{});

// Swaps the best-scored move among [i, count) into place i (selection, one step).
inline void PickMove(Move_t* list, int32_t* scores, int i, int count) {
  int best = i;
  for (int j = i + 1; j < count; ++j)
    if (scores[j] > scores[best]) best = j;
  if (best != i) {
    const Move_t m = list[i];
    list[i] = list[best];
    list[best] = m;
    const int32_t s = scores[i];
    scores[i] = scores[best];
    scores[best] = s;
  }
}

// A killer of `ply` (squares compared).
inline bool IsKiller(const SearchContext& ctx, const Move_t& m, int ply) {
  if (ply < 0 || ply >= 64) return false;
  return (m.from == ctx.Killer0[ply].from && m.to == ctx.Killer0[ply].to) ||
         (m.from == ctx.Killer1[ply].from && m.to == ctx.Killer1[ply].to);
}

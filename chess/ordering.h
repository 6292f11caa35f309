// Move ordering state shared by both searches: the killer tables, the plain search's history
// counters, and the full search's bounded quiet-move history and counter-move table, with
// the scores that rank a node's moves (hash move, winning captures by victim and attacker,
// killers, counter move, quiet moves by history, losing captures last).
#pragma once

#include <cstdint>

#include "chess/types.h"

class QUORchess;

// Killer moves per ply (Killer0 the most recent) and the plain search's node-count history.
extern Move_t Killer0[64], Killer1[64], Killer2[64], Killer3[64];
extern int64_t History[255 * 255];

// Full search: history of quiet moves by side and squares, kept within
// [-HISTORY_MAX, HISTORY_MAX] by the gravity update; the reply that refuted a move, by the
// squares of that move.
constexpr int HISTORY_MAX = 16384;
extern int32_t QuietHistory[2][128 * 128];
extern Move_t CounterMove[128 * 128];

inline int SquarePair(const Move_t& m) { return (m.from & 0x7f) * 128 + (m.to & 0x7f); }
inline bool RealMove(const Move_t& m) { return ((m.from | m.to) & 0x88) == 0 && m.from != m.to; }

// Bonus of a cut-off at `depth` (the malus of a quiet move tried before it is its negation).
inline int HistoryBonus(int depth) {
  const int b = 24 * depth * depth + 16 * depth;
  return b > 2400 ? 2400 : b;
}
// Gravity update: large entries move less, so the entry never leaves its bounds.
inline void UpdateQuietHistory(char side, const Move_t& m, int bonus) {
  if (!RealMove(m)) return;
  int32_t& h = QuietHistory[side ? 1 : 0][SquarePair(m)];
  const int mag = bonus < 0 ? -bonus : bonus;
  h += bonus - h * mag / HISTORY_MAX;
}

// Told of every quiet cut-off that RecordQuietCut records, when set (the distributed search
// passes them on to the other processes). `depth` is the node's remaining depth.
extern void (*quietCutListener)(char side, int depth, const Move_t& best, const Move_t* tried,
                                int nTried);

// Records the cut move `best` of a node (after it is taken back): killer, counter move of
// `prev`, history bonus, and a malus for the quiet moves tried before it.
void RecordQuietCut(QUORchess& e, int ply, int depth, char side, const Move_t& best,
                    const Move_t& prev, const Move_t* tried, int nTried);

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

// Score of one move at a node: `hashMove` first, then captures and queen promotions that do
// not lose material (SEE) by victim and attacker, the killers of `ply`, the counter move of
// `prev`, the other quiet moves by history, losing captures, and under-promotions last.
int32_t ScoreMove(QUORchess& e, const Move_t& m, const Move_t& hashMove, int ply, char side,
                  const Move_t& prev);

// Scores `count` moves into `scores`.
void ScoreMoves(QUORchess& e, const Move_t* list, int count, int32_t* scores,
                const Move_t& hashMove, int ply, char side, const Move_t& prev);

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
inline bool IsKiller(const Move_t& m, int ply) {
  if (ply < 0 || ply >= 64) return false;
  return (m.from == Killer0[ply].from && m.to == Killer0[ply].to) ||
         (m.from == Killer1[ply].from && m.to == Killer1[ply].to);
}

// Repetition and fifty-move rule: looks back along the line that led to the current node
// (search frames, then the moves made since setup, then the game before it) for an equal
// position since the last irreversible move, or for more than 100 reversible half-moves.
#include "chess/quorchess.h"

namespace {

// Null moves, pawn moves, captures, castling and en-passant captures cannot be undone, so
// no position before one of them can come back.
inline bool Irreversible(const Move_t& m) {
  return m.from == NULL_MOVE || (m.flags & (MV_PAWN | MV_CAPTURE | MV_CASTLE | MV_EP)) != 0;
}

inline bool SamePosition(uint64_t key, char castlingRights, char ep, char sd, uint64_t k2,
                         char c2, char e2, char s2) {
  return key == k2 && castlingRights == c2 && ep == e2 && sd == s2;
}

}  // namespace

int QUORchess::Draw(int64_t key, char castlingRights, char ep, char sd) {
  const uint64_t k = static_cast<uint64_t>(key);
  int n = 0;
  if (stack) {
    for (ParItem<LocalVariables>* it = stack->cursor; it; it = it->prev, ++n) {
      if (n == 0) continue;  // the current node itself
      const LocalVariables* f = it->data;
      if (SamePosition(k, castlingRights, ep, sd, f->entryKey, f->savedCastling,
                       f->savedEpFile, f->side))
        return 1;
      if (Irreversible(f->currentMove)) return 0;
    }
  }
  for (int i = SHVCount - 1; i >= 0; --i, ++n) {
    const GameHistory& h = SHV[i];
    if (n > 0 && SamePosition(k, castlingRights, ep, sd, h.key, h.castling, h.epFile, h.side))
      return 1;
    if (n > 100) return 1;
    if (Irreversible(h.move)) return 0;
  }
  if (history) {
    for (int i = historyCount - 1; i >= 0; --i, ++n) {
      const GameHistory& h = history[i];
      if (n > 0 &&
          SamePosition(k, castlingRights, ep, sd, h.key, h.castling, h.epFile, h.side))
        return 1;
      if (n > 100) return 1;
      if (n > 0 && Irreversible(h.move)) return 0;
    }
  }
  return 0;
}

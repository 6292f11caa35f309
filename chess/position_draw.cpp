// Repetition and fifty-move rule over the position's records: looks back along the moves
// made since setup (SHV), then the game before it, for an equal position since the last
// irreversible move, or for more than 100 reversible half-moves. The engine looks at the
// frames of its search first (search_line.cpp).
#include "chess/position.h"

namespace {

inline bool SamePosition(uint64_t key, char castlingRights, char ep, char sd,
                         const GameHistory& h) {
  return key == h.key && castlingRights == h.castling && ep == h.epFile && sd == h.side;
}

}  // namespace

int Position::DrawInRecords(uint64_t k, char castlingRights, char ep, char sd,
                            int plies) const {
  int n = plies;
  for (int i = SHVCount - 1; i >= 0; --i, ++n) {
    const GameHistory& h = SHV[i];
    if (n > 0 && SamePosition(k, castlingRights, ep, sd, h)) return 1;
    if (n > 100) return 1;
    if (Irreversible(h.move)) return 0;
  }
  if (history) {
    for (int i = historyCount - 1; i >= 0; --i, ++n) {
      const GameHistory& h = history[i];
      if (n > 0 && SamePosition(k, castlingRights, ep, sd, h)) return 1;
      if (n > 100) return 1;
      if (n > 0 && Irreversible(h.move)) return 0;
    }
  }
  return 0;
}

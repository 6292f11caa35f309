// Check tests of a move. Before it is made (GivesCheck): a direct check by the moved (or
// promoted) piece, or a discovered check by a slider behind the square it leaves; castling
// and en-passant captures are answered true (rare; the caller then simply treats the move
// as checking). After it is made (MoveChecks, DiscoveredOnto): whether the piece on its
// target or a line opened through the square it left reaches the king.
#include "chess/position.h"

using trusted_make::kPromoCode;

bool Position::GivesCheck(const Move_t& m, char sd) {
  if (m.flags & (MV_CASTLE | MV_EP)) return true;
  const int kingType = sd ? 12 : 6;
  if (pieceCount[kingType] <= 0) return false;
  const int k = pieceList[kingType][0];
  const int from = m.from, to = m.to;
  int16_t code = board[from];
  if (code <= 0) return false;
  const int promo = m.flags & MV_PROMO;
  if (promo) code = kPromoCode[sd ? 1 : 0][promo];

  // Direct check from the target square.
  if (code & PAWNS) {
    if (sd ? (k == to - 15 || k == to - 17) : (k == to + 15 || k == to + 17)) return true;
  } else if (!(code & KINGS)) {
    const int r = interfere[k - to + 144];
    if (r == 9) {
      if (code & KNIGHTS) return true;
    } else if (r != 0 && (code & (r <= 4 ? ROOK_MOVERS : BISHOP_MOVERS))) {
      const int d = InterfereStep[r];
      int c = k + d;
      while (c != to && (board[c] == 0 || c == from)) c += d;
      if (c == to) return true;
    }
  }

  // Discovered check: `from` is the first piece on a line from the king, the move leaves
  // that line, and behind `from` stands an own slider of the line's kind.
  const int r = interfere[k - from + 144];
  if (r == 0 || r == 9) return false;
  if (interfere[k - to + 144] == r) {
    // Staying on the same ray from the king keeps the line closed.
    return false;
  }
  const int d = InterfereStep[r];
  int c = k + d;
  while (board[c] == 0) c += d;
  if (c != from) return false;
  c += d;
  while (board[c] == 0) c += d;
  const int16_t behind = board[c];
  if (behind <= 0) return false;
  const int16_t own = sd ? WHITE_PIECES : BLACK_PIECES;
  return (behind & own) && (behind & (r <= 4 ? ROOK_MOVERS : BISHOP_MOVERS));
}

// Whether a slider of side `sd` attacks the square `king` along the line through the empty
// square `vacated`: the first piece met from the king in that direction is one.
bool Position::DiscoveredOnto(int king, int vacated, char sd) const {
  const int r = interfere[king - vacated + 144];
  if (r == 0 || r > 8) return false;
  const int d = InterfereStep[r];
  const int16_t* c = board + king + d;
  while (*c == 0) c += d;
  return (*c & InterfereMovers[r] & (sd ? WHITE_PIECES : BLACK_PIECES)) != 0;
}

// Whether side `sd`, which has just moved a piece from `from` to `to` (no castling, no
// en-passant capture) and could not reach the square `king` before, now attacks it: the
// piece on `to` reaches it, or a line through `from` has opened onto it.
bool Position::MoveChecks(int king, int from, int to, char sd) const {
  const int16_t piece = board[to];
  const int r = interfere[king - to + 144];
  bool hit;
  if (piece & PAWNS) {
    hit = sd ? (king == to - 15 || king == to - 17) : (king == to + 15 || king == to + 17);
  } else if (piece & KNIGHTS) {
    hit = r == 9;
  } else if (piece & KINGS) {
    const int dd = king - to;
    hit = dd == 1 || dd == -1 || dd == 15 || dd == -15 || dd == 16 || dd == -16 || dd == 17 ||
          dd == -17;
  } else if (r >= 1 && r <= 8 && (piece & InterfereMovers[r])) {
    const int d = InterfereStep[r];
    const int16_t* c = board + king + d;
    while (*c == 0) c += d;
    hit = c == board + to;
  } else {
    hit = false;
  }
  return hit || DiscoveredOnto(king, from, sd);
}

// Gives-check test before a move is made: a direct check by the moved (or promoted) piece,
// or a discovered check by a slider behind the square it leaves. Castling and en-passant
// captures are answered true (rare; the caller then simply treats the move as checking).
#include "chess/quorchess.h"

namespace {
const int kLineStep[10] = {0, -16, 16, 1, -1, -15, 15, 17, -17, 0};
const int16_t kPromoWhite[6] = {0, 0, WKNIGHT, WBISHOP, WROOK, WQUEEN};
}  // namespace

bool QUORchess::GivesCheck(const Move_t& m, char sd) {
  if (m.flags & (MV_CASTLE | MV_EP)) return true;
  const int kingType = sd ? 12 : 6;
  if (pieceCount[kingType] <= 0) return false;
  const int k = pieceList[kingType][0];
  const int from = m.from, to = m.to;
  int16_t code = board[from];
  if (code <= 0) return false;
  const int promo = m.flags & MV_PROMO;
  if (promo) code = static_cast<int16_t>(sd ? kPromoWhite[promo] : kPromoWhite[promo] << 6);

  // Direct check from the target square.
  if (code & PAWNS) {
    if (sd ? (k == to - 15 || k == to - 17) : (k == to + 15 || k == to + 17)) return true;
  } else if (!(code & KINGS)) {
    const int r = interfere[k - to + 144];
    if (r == 9) {
      if (code & KNIGHTS) return true;
    } else if (r != 0 && (code & (r <= 4 ? ROOK_MOVERS : BISHOP_MOVERS))) {
      const int d = kLineStep[r];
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
  const int d = kLineStep[r];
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

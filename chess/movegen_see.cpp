// Static exchange evaluation: the material balance of the capture sequence on one square
// when both sides always recapture with their least valuable attacker and either may stop.
// Pieces that have taken part are lifted off the board for the scan, so sliders behind them
// (x-rays) join in; the board is restored before returning.
#include "chess/position.h"

namespace {

// Exchange values by piece type, 1..6 white and 7..12 black alike.
struct TypeValues {
  int value[13];
  constexpr TypeValues() : value() {
    for (int t = 1; t <= 6; ++t) value[t] = value[t + 6] = Position::SEE_VALUE[t];
  }
};
constexpr TypeValues kTypeValue;

constexpr int kPawnValue = Position::SEE_VALUE[1];
constexpr int kQueenValue = Position::SEE_VALUE[5];

}  // namespace

int Position::SeeValue(int16_t code) {
  // Looked up through the code-to-type table.
  if (code <= 0 || code > 0x0800) return 0;  // empty, or the border
  return kTypeValue.value[StaticPieceIndex[code]];
}

// Square of the least valuable piece of `sd` (1 white) that attacks `sq` on the current
// board, or -1. Pieces lifted off the board (their cell no longer holds their code) are
// passed over, and lines are walked over the current board, so x-rays count.
int Position::LeastAttacker(int sq, char sd) {
  const int16_t* b = board;
  if (sd) {
    if (b[sq + 15] == WPAWN) return sq + 15;
    if (b[sq + 17] == WPAWN) return sq + 17;
  } else {
    if (b[sq - 15] == BPAWN) return sq - 15;
    if (b[sq - 17] == BPAWN) return sq - 17;
  }
  const int base = sd ? 0 : 6;
  for (int t = base + 2; t <= base + 6; ++t) {
    const int16_t code = static_cast<int16_t>(1 << (t - 1));
    const uint8_t* row = pieceList[t];
    for (int i = 0; i < pieceCount[t]; ++i) {
      const int from = row[i];
      if (b[from] != code) continue;
      const int r = interfere[sq - from + 144];
      if (r == 0) continue;
      if (code & KINGS) {
        const int dr = (from >> 4) - (sq >> 4), dc = (from & 15) - (sq & 15);
        if (dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1) return from;
        continue;
      }
      if (r == 9) {
        if (code & KNIGHTS) return from;
        continue;
      }
      if (!(code & (r <= 4 ? ROOK_MOVERS : BISHOP_MOVERS))) continue;
      const int d = InterfereStep[r];
      int c = sq + d;
      while (b[c] == 0) c += d;
      if (c == from) return from;
    }
  }
  return -1;
}

int Position::SEE(const Move_t& m, char sd) {
  const int to = m.to, from = m.from;
  const int16_t mover = board[from];
  if (mover <= 0) return 0;
  int gain[40];
  int lifted[40];
  int16_t liftedCode[40];
  int nLifted = 0;

  int victim = SeeValue(board[to]);
  int epSquare = -1;
  if (m.flags & MV_EP) {
    victim = kPawnValue;
    epSquare = sd ? to + 16 : to - 16;
  }
  int onSquare = SeeValue(mover);  // value of the piece standing on `to` after the capture
  const int promo = m.flags & MV_PROMO;
  if (promo) {
    victim += SEE_VALUE[promo] - kPawnValue;
    onSquare = SEE_VALUE[promo];
  }
  gain[0] = victim;
  lifted[nLifted] = from;
  liftedCode[nLifted++] = mover;
  board[from] = 0;
  if (epSquare >= 0) {
    lifted[nLifted] = epSquare;
    liftedCode[nLifted++] = board[epSquare];
    board[epSquare] = 0;
  }

  char toMove = static_cast<char>(1 - sd);
  int d = 0;
  while (d < 38) {
    const int a = LeastAttacker(to, toMove);
    if (a < 0) break;
    ++d;
    gain[d] = onSquare - gain[d - 1];
    const int16_t code = board[a];
    // A pawn that takes on the last rank becomes a queen.
    const int row = to >> 4;
    if ((code & PAWNS) && (row == 0 || row == 7)) {
      gain[d] += kQueenValue - kPawnValue;
      onSquare = kQueenValue;
    } else {
      onSquare = SeeValue(code);
    }
    lifted[nLifted] = a;
    liftedCode[nLifted++] = code;
    board[a] = 0;
    toMove = static_cast<char>(1 - toMove);
  }
  while (d > 0) {
    // The side that could capture at d does so only when that beats stopping.
    const int stay = -gain[d - 1];
    gain[d - 1] = -(stay > gain[d] ? stay : gain[d]);
    --d;
  }
  for (int i = nLifted - 1; i >= 0; --i) board[lifted[i]] = liftedCode[i];
  return gain[0];
}

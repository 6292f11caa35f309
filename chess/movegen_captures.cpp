// Generation for quiescence: captures (en passant included) and promotions to a queen,
// with the flags the full generator gives them; no other quiet move, no castling, no
// under-promotion. Order: pieces as the full generator visits them, no sorting.
#include "chess/position.h"

namespace {

const int kQueenSteps[8] = {16, -16, 1, -1, 15, -15, 17, -17};

inline void Put(Move_t* list, int& n, int from, int to, unsigned flags) {
  if (n < MAX_TACTICAL)
    list[n++] =
        Move_t{static_cast<uint8_t>(from), static_cast<uint8_t>(to), static_cast<uint16_t>(flags)};
}

inline void Captures(const int16_t* b, Move_t* list, int& n, int from, int16_t enemy,
                     const int* steps, int nSteps, bool slide) {
  for (int k = 0; k < nSteps; ++k) {
    const int d = steps[k];
    int s = from + d;
    if (slide)
      while (b[s] == 0) s += d;
    if (b[s] & enemy) Put(list, n, from, s, MV_CAPTURE);
  }
}

}  // namespace

int Position::GenerateCaptures(Move_t* list, char sd) {
  const int16_t* b = board;
  const bool white = sd != 0;
  const int base = white ? 0 : 6;
  const int16_t enemy = white ? BLACK_PIECES : WHITE_PIECES;
  const int fwd = white ? -16 : 16;
  const int promoRow = white ? 0 : 7;
  int n = 0;

  for (int i = 0; i < pieceCount[base + 1]; ++i) {
    const int from = pieceList[base + 1][i];
    const int one = from + fwd;
    const bool promotes = (one >> 4) == promoRow;
    if (promotes && b[one] == 0) Put(list, n, from, one, 0x85);
    const int caps[2] = {white ? from - 15 : from + 15, white ? from - 17 : from + 17};
    for (int to : caps)
      if (b[to] & enemy) Put(list, n, from, to, promotes ? 0xc5 : (MV_PAWN | MV_CAPTURE));
    if (epFile) {
      const int f = epFile - 'a';
      const int col = from & 15;
      if ((col == f - 1 || col == f + 1) && (from >> 4) == (white ? 3 : 4))
        Put(list, n, from, (white ? 0x20 : 0x50) + f, MV_PAWN | MV_CAPTURE | MV_EP);
    }
  }
  for (int i = 0; i < pieceCount[base + 2]; ++i)
    Captures(b, list, n, pieceList[base + 2][i], enemy, KnightIncs, 8, false);
  for (int i = 0; i < pieceCount[base + 3]; ++i)
    Captures(b, list, n, pieceList[base + 3][i], enemy, BishopIncs, 4, true);
  for (int i = 0; i < pieceCount[base + 4]; ++i)
    Captures(b, list, n, pieceList[base + 4][i], enemy, RookIncs, 4, true);
  for (int i = 0; i < pieceCount[base + 5]; ++i)
    Captures(b, list, n, pieceList[base + 5][i], enemy, kQueenSteps, 8, true);
  if (pieceCount[base + 6] > 0)
    Captures(b, list, n, pieceList[base + 6][0], enemy, KingIncs, 8, false);
  return n;
}

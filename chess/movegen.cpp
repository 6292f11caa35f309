// Move generation and attack tests: all moves of one side by the movement rules into a quiet
// and a tactical list (captures, en-passant captures, castling), the filter that removes
// moves leaving the own king attacked, and the attack test of a square.
//
// Every move is generated on every call. Appends are guarded by the list capacities
// (MAX_QUIET, MAX_TACTICAL); a position the text setups accept cannot reach them (at most
// 321 quiet and 130 tactical moves, see setup.cpp), so the guard never drops a move there.
#include "chess/quorchess.h"

namespace {

// Appends one move unless the list is full.
inline void Add(Move_t* list, int& n, int capacity, unsigned from, unsigned to,
                unsigned flags) {
  if (n < capacity)
    list[n++] = Move_t{static_cast<uint8_t>(from), static_cast<uint8_t>(to),
                       static_cast<uint16_t>(flags)};
}

// Step of `connected` by interfere code: toward the second square.
const int kLineStep[10] = {0, -16, 16, 1, -1, -15, 15, 17, -17, 0};
const int16_t kLineMask[10] = {0,           ROOK_MOVERS,   ROOK_MOVERS,   ROOK_MOVERS,
                               ROOK_MOVERS, BISHOP_MOVERS, BISHOP_MOVERS, BISHOP_MOVERS,
                               BISHOP_MOVERS, KNIGHTS};

const uint16_t kPromoQuiet[4] = {0x85, 0x82, 0x84, 0x83};
const uint16_t kPromoCapture[4] = {0xc5, 0xc2, 0xc4, 0xc3};

// Moves of a piece along the given steps: sliding when `slide`, else one step each.
inline void StepMoves(const int16_t* b, Move_t* quiet, Move_t* tact, int from, int16_t enemy,
                      const int* incs, int nIncs, bool slide, int& nq, int& nt) {
  for (int k = 0; k < nIncs; ++k) {
    const int d = incs[k];
    int s = from + d;
    if (slide) {
      while (b[s] == 0) {
        Add(quiet, nq, MAX_QUIET, from, s, 0);
        s += d;
      }
      if (b[s] & enemy) Add(tact, nt, MAX_TACTICAL, from, s, MV_CAPTURE);
    } else {
      const int16_t c = b[s];
      if (c == 0)
        Add(quiet, nq, MAX_QUIET, from, s, 0);
      else if (c & enemy)
        Add(tact, nt, MAX_TACTICAL, from, s, MV_CAPTURE);
    }
  }
}

const int kQueenIncs[8] = {16, -16, 1, -1, 15, -15, 17, -17};

}  // namespace

// Pushes, captures, promotions and the en-passant capture of the pawn on `from`.
static inline void PawnStep(const int16_t* b, Move_t* quiet, Move_t* tact, int from, bool white,
                            char epFile, int& nq, int& nt) {
  const int fwd = white ? -16 : 16;
  const int promoRow = white ? 0 : 7;
  const int doubleRow = white ? 6 : 1;
  const int16_t enemy = white ? BLACK_PIECES : WHITE_PIECES;
  const int row = from >> 4;
  const int one = from + fwd;

  if (b[one] == 0) {
    if ((one >> 4) == promoRow) {
      for (uint16_t f : kPromoQuiet) Add(quiet, nq, MAX_QUIET, from, one, f);
    } else {
      Add(quiet, nq, MAX_QUIET, from, one, MV_PAWN);
      if (row == doubleRow && b[one + fwd] == 0)
        Add(quiet, nq, MAX_QUIET, from, one + fwd, MV_PAWN);
    }
  }
  const int caps[2] = {white ? from - 15 : from + 15, white ? from - 17 : from + 17};
  for (int to : caps) {
    if (b[to] & enemy) {
      if ((to >> 4) == promoRow) {
        for (uint16_t f : kPromoCapture) Add(tact, nt, MAX_TACTICAL, from, to, f);
      } else {
        Add(tact, nt, MAX_TACTICAL, from, to, MV_PAWN | MV_CAPTURE);
      }
    }
  }
  if (epFile) {
    const int f = epFile - 'a';
    const int col = from & 15;
    if ((col == f - 1 || col == f + 1) && row == (white ? 3 : 4))
      Add(tact, nt, MAX_TACTICAL, from, (white ? 0x20 : 0x50) + f,
          MV_PAWN | MV_CAPTURE | MV_EP);
  }
}

void QUORchess::PawnMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                          int* nQuiet, int* nTactical) {
  PawnStep(board, quiet, tact, from, sd != 0, epFile, *nQuiet, *nTactical);
}

void QUORchess::KnightMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                            int* nQuiet, int* nTactical) {
  StepMoves(board, quiet, tact, from, sd ? BLACK_PIECES : WHITE_PIECES, KnightIncs, 8, false,
            *nQuiet, *nTactical);
}

void QUORchess::BishopMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                            int* nQuiet, int* nTactical) {
  StepMoves(board, quiet, tact, from, sd ? BLACK_PIECES : WHITE_PIECES, BishopIncs, 4, true,
            *nQuiet, *nTactical);
}

void QUORchess::RookMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                          int* nQuiet, int* nTactical) {
  StepMoves(board, quiet, tact, from, sd ? BLACK_PIECES : WHITE_PIECES, RookIncs, 4, true,
            *nQuiet, *nTactical);
}

// King steps, then castling king side and queen side (tactical list, flag MV_CASTLE only).
void QUORchess::KingMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                          int* nQuiet, int* nTactical) {
  const int16_t* b = board;
  StepMoves(b, quiet, tact, from, sd ? BLACK_PIECES : WHITE_PIECES, KingIncs, 8, false,
            *nQuiet, *nTactical);
  const int kingSide = sd ? 1 : 4, queenSide = sd ? 2 : 8;
  if (!(castling & (kingSide | queenSide))) return;
  const bool kingFree = (castling & kingSide) && b[from + 1] == 0 && b[from + 2] == 0;
  const bool queenFree =
      (castling & queenSide) && b[from - 1] == 0 && b[from - 2] == 0 && b[from - 3] == 0;
  if ((!kingFree && !queenFree) || FieldIsAttacked(from, sd)) return;
  if (kingFree && !FieldIsAttacked(from + 1, sd) && !FieldIsAttacked(from + 2, sd))
    Add(tact, *nTactical, MAX_TACTICAL, from, from + 2, MV_CASTLE);
  if (queenFree && !FieldIsAttacked(from - 1, sd) && !FieldIsAttacked(from - 2, sd))
    Add(tact, *nTactical, MAX_TACTICAL, from, from - 2, MV_CASTLE);
}

void QUORchess::GenerateMoves(Move_t* quiet, Move_t* tact, char sd, int* nQuiet,
                              int* nTactical) {
  const int16_t* b = board;
  const int base = sd ? 0 : 6;
  const int16_t enemy = sd ? BLACK_PIECES : WHITE_PIECES;
  *nQuiet = 0;
  *nTactical = 0;

  int nq = 0, nt = 0;
  for (int i = 0; i < pieceCount[base + 1]; ++i)
    PawnStep(b, quiet, tact, pieceList[base + 1][i], sd != 0, epFile, nq, nt);
  for (int i = 0; i < pieceCount[base + 2]; ++i)
    StepMoves(b, quiet, tact, pieceList[base + 2][i], enemy, KnightIncs, 8, false, nq, nt);
  for (int i = 0; i < pieceCount[base + 3]; ++i)
    StepMoves(b, quiet, tact, pieceList[base + 3][i], enemy, BishopIncs, 4, true, nq, nt);
  for (int i = 0; i < pieceCount[base + 4]; ++i)
    StepMoves(b, quiet, tact, pieceList[base + 4][i], enemy, RookIncs, 4, true, nq, nt);
  for (int i = 0; i < pieceCount[base + 5]; ++i)
    StepMoves(b, quiet, tact, pieceList[base + 5][i], enemy, kQueenIncs, 8, true, nq, nt);
  *nQuiet = nq;
  *nTactical = nt;
  if (pieceCount[base + 6] > 0) KingMoves(quiet, tact, pieceList[base + 6][0], sd, nQuiet, nTactical);

  // Largest target codes first: up to five bubble passes from the end of the list (a pass
  // without a swap ends it; further passes would change nothing).
  const int n = *nTactical;
  const int passes = n - 1 < 5 ? n - 1 : 5;
  for (int p = 0; p < passes; ++p) {
    bool swapped = false;
    for (int j = n - 1; j > p; --j)
      if (b[tact[j - 1].to] < b[tact[j].to]) {
        const Move_t m = tact[j - 1];
        tact[j - 1] = tact[j];
        tact[j] = m;
        swapped = true;
      }
    if (!swapped) break;
  }
}

// Removes, keeping the order of the rest, every move after which the mover's king is
// attacked (tactical list first, then the quiet list). Each move is made and taken back,
// except where the answer is plain without: with the king not in check, a plain move or
// capture of a piece that no enemy slider pins is legal, and a king step is legal when its
// target is not attacked with the king lifted off the board. Taking back a capture puts the
// captured piece at the end of its list; for the moves that are not made the same swap is
// done directly, so the piece lists end up exactly as if every move had been made.
void QUORchess::ExtractLegalMoves(Move_t* quiet, Move_t* tact, char sd, int* nQuiet,
                                  int* nTactical) {
  const int kingType = sd ? 6 : 12;
  if (pieceCount[kingType] <= 0) {
    *nQuiet = *nTactical = 0;
    return;
  }
  const int16_t* b = board;
  const int king = pieceList[kingType][0];
  const bool inCheck = FieldIsAttacked(static_cast<unsigned char>(king), sd) != 0;

  // Own pieces pinned to the king by an enemy bishop, rook or queen.
  uint8_t pinned[8];
  int nPinned = 0;
  if (!inCheck) {
    const int16_t own = sd ? WHITE_PIECES : BLACK_PIECES;
    const int base = sd ? 6 : 0;
    for (int t = base + 3; t <= base + 5; ++t) {
      for (int i = 0; i < pieceCount[t]; ++i) {
        const int from = pieceList[t][i];
        const int r = interfere[king - from + 144];
        if (r == 0 || r == 9 || !(b[from] & kLineMask[r])) continue;
        const int d = kLineStep[r];
        int c = king + d;
        while (b[c] == 0) c += d;
        if (c == from || !(b[c] & own)) continue;
        int c2 = c + d;
        while (b[c2] == 0) c2 += d;
        if (c2 == from && nPinned < 8) pinned[nPinned++] = static_cast<uint8_t>(c);
      }
    }
  }

  Move_t* lists[2] = {tact, quiet};
  int* counts[2] = {nTactical, nQuiet};
  for (int l = 0; l < 2; ++l) {
    Move_t* list = lists[l];
    const int n = *counts[l];
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      const Move_t mv = list[i];
      bool decided = false, legal = false;
      if (!(mv.flags & (MV_EP | MV_CASTLE | MV_PROMO))) {
        if (mv.from == king) {
          // A king step is legal when its target is not attacked with the king gone from
          // its square (a piece it takes attacks nothing of its own square).
          board[king] = 0;
          legal = !FieldIsAttacked(mv.to, sd);
          board[king] = sd ? WKING : BKING;
          decided = true;
        } else if (!inCheck && b[mv.from] != 0) {
          decided = legal = true;
          for (int k = 0; k < nPinned; ++k)
            if (pinned[k] == mv.from) decided = legal = false;
        }
      }
      if (decided) {
        const int16_t cap = b[mv.to];
        if (cap) {
          const int ct = pieceIndex[cap];
          uint8_t* row = pieceList[ct];
          const int last = pieceCount[ct] - 1;
          const int j = pieceSlot[mv.to];
          if (j < last) {
            row[j] = row[last];
            row[last] = mv.to;
            pieceSlot[row[j]] = static_cast<uint8_t>(j);
            pieceSlot[mv.to] = static_cast<uint8_t>(last);
          }
        }
        if (legal) list[kept++] = mv;
        continue;
      }
      const char savedCastling = castling, savedEp = epFile;
      int16_t captured;
      MakeMove(&list[i], &captured, &castling, &epFile, sd, 0);
      const bool ok = captured != MOVE_NOT_MADE && pieceCount[kingType] > 0 &&
                      !FieldIsAttacked(pieceList[kingType][0], sd);
      UnmakeMove(&list[i], captured, &epFile, savedEp, &castling, savedCastling, sd, 0);
      if (ok) list[kept++] = mv;
    }
    *counts[l] = kept;
  }
}

int16_t QUORchess::FieldIsAttacked(unsigned char square, char sd) {
  const int16_t* b = board;
  const int s = square;
  const int base = sd ? 6 : 0;  // the attacker's type offset
  if (sd) {
    if (b[s - 17] == BPAWN || b[s - 15] == BPAWN) return BPAWN;
  } else {
    if (b[s + 17] == WPAWN || b[s + 15] == WPAWN) return WPAWN;
  }
  if (pieceCount[base + 6] > 0) {
    const int k = pieceList[base + 6][0];
    const int dr = (k >> 4) - (s >> 4), dc = (k & 15) - (s & 15);
    if (dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1) return b[k];
  }
  for (int t = base + 2; t <= base + 5; ++t) {
    const int n = pieceCount[t];
    const uint8_t* row = pieceList[t];
    for (int i = 0; i < n; ++i) {
      const int from = row[i];
      const int r = interfere[s - from + 144];
      if (r == 0) continue;
      const int16_t code = b[from];
      if (!(code & kLineMask[r])) continue;
      if (r == 9) return code;
      const int d = kLineStep[r];
      int c = s + d;
      while (b[c] == 0) c += d;
      if (c == from) return code;
    }
  }
  return 0;
}

int QUORchess::connected(unsigned char a, unsigned char b, int16_t code) {
  const int r = interfere[a - b + 144];
  if (r == 0 || !(code & kLineMask[r])) return 0;
  if (r == 9) return 1;
  const int d = kLineStep[r];
  int c = a + d;
  while (board[c] == 0) c += d;
  return c == b;
}

int QUORchess::IsLegalMove(Move_t* first, int* nFirst, Move_t* second, int* nSecond,
                           Move_t* cand) {
  for (int i = 0; i < *nFirst; ++i)
    if (first[i].from == cand->from && first[i].to == cand->to) return 1;
  for (int i = 0; i < *nSecond; ++i)
    if (second[i].from == cand->from && second[i].to == cand->to) return 1;
  return 0;
}

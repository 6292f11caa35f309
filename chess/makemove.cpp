// Making and unmaking moves: the only operations that change a set-up position. Both keep
// board, piece lists, counts, hashKey, pawnKey, materialSignature, castling rights and the
// en-passant file consistent in constant time and allocate nothing.
//
// Each operation first checks that the move fits the board (every piece it moves, takes or
// puts back is where the move says and has its list entry) and only then changes anything,
// so a move that does not fit leaves the position untouched instead of half made.
#include <cassert>
#include <cstdio>

#include "chess/quorchess.h"

int positionCheckInterval = 32;

namespace {

// Castling rights that survive a move from / to a square (a8 8, h8 4, a1 2, h1 1; the
// king squares count as "from" only).
struct RightsTables {
  uint8_t keepFrom[128];
  uint8_t keepTo[128];
  constexpr RightsTables() : keepFrom(), keepTo() {
    for (int s = 0; s < 128; ++s) keepFrom[s] = keepTo[s] = 15;
    keepFrom[0x00] = keepTo[0x00] = 15 & ~8;
    keepFrom[0x07] = keepTo[0x07] = 15 & ~4;
    keepFrom[0x70] = keepTo[0x70] = 15 & ~2;
    keepFrom[0x77] = keepTo[0x77] = 15 & ~1;
    keepFrom[0x04] = 15 & ~12;
    keepFrom[0x74] = 15 & ~3;
  }
};
constexpr RightsTables kRights;

// Rook squares of the castling move whose king lands on `to`; false for any other target.
inline bool CastleRook(unsigned to, unsigned* rookFrom, unsigned* rookTo, int16_t* rook) {
  switch (to) {
    case 0x76: *rookFrom = 0x77; *rookTo = 0x75; *rook = WROOK; return true;
    case 0x72: *rookFrom = 0x70; *rookTo = 0x73; *rook = WROOK; return true;
    case 0x06: *rookFrom = 0x07; *rookTo = 0x05; *rook = BROOK; return true;
    case 0x02: *rookFrom = 0x00; *rookTo = 0x03; *rook = BROOK; return true;
    default: return false;
  }
}

const int16_t kPromoCode[2][6] = {{0, 0, BKNIGHT, BBISHOP, BROOK, BQUEEN},
                                  {0, 0, WKNIGHT, WBISHOP, WROOK, WQUEEN}};

#ifndef NDEBUG
// Debug builds check the whole position after make and unmake: after each one in the
// position tests (interval 1), after every positionCheckInterval-th one otherwise, which
// keeps sanitizer runs of the search at a bearable speed.
bool PositionCheckDue() {
  static unsigned calls = 0;
  const int every = positionCheckInterval > 0 ? positionCheckInterval : 1;
  return ++calls % static_cast<unsigned>(every) == 0;
}
#endif

void ReportMissing() {
  fprintf(stderr, "Fatal Error: Piece not found in 'FindPiece(.)'\n");
  fflush(stderr);
}

}  // namespace

// List entry of `square` in row `type`, or nullptr; no message (callers report).
static inline uint8_t* Entry(uint8_t (*lists)[12], const int8_t* counts, int type,
                             unsigned square) {
  uint8_t* row = lists[type];
  const int n = counts[type];
  for (int i = 0; i < n; ++i)
    if (row[i] == square) return row + i;
  return nullptr;
}

void QUORchess::DoMove(Move_t* move, int16_t* captured, char* castlingRights, char* ep,
                       char sd, char guest) {
  if (guest) GuestDoMove(move, *castlingRights, *ep, sd);
  const unsigned from = move->from, to = move->to;
  const unsigned flags = move->flags;
  if (from == NULL_MOVE) {
    *captured = 0;
    return;
  }
  int16_t* const b = board;
  const int white = sd != 0;

  // ---- check that the move fits before changing anything ----
  if ((from | to) & 0x88) goto failed;
  {
    const int16_t piece = b[from];
    if (piece <= 0 || piece > 0x0800) goto failed;
    const int t = pieceIndex[piece];
    if (t == 0) goto failed;
    uint8_t* moverEntry = Entry(pieceList, pieceCount, t, from);
    if (!moverEntry) goto failed;
    const int16_t cap = b[to];
    int ct = 0;
    uint8_t* capEntry = nullptr;
    if (cap) {
      if (cap < 0 || cap > 0x0800 || (ct = pieceIndex[cap]) == 0) goto failed;
      capEntry = Entry(pieceList, pieceCount, ct, to);
      if (!capEntry) goto failed;
    }
    unsigned rookFrom = 0, rookTo = 0, victim = 0;
    int16_t rook = 0;
    uint8_t* specialEntry = nullptr;
    int promo = 0;
    if (flags & MV_CASTLE) {
      if (CastleRook(to, &rookFrom, &rookTo, &rook)) {
        if (b[rookFrom] != rook || b[rookTo] != 0 || rookTo == from) goto failed;
        specialEntry = Entry(pieceList, pieceCount, pieceIndex[rook], rookFrom);
        if (!specialEntry) goto failed;
      }
    } else if (flags & MV_EP) {
      victim = white ? to + 16 : to - 16;
      if ((victim & 0x88) || victim == from || b[victim] != (white ? BPAWN : WPAWN))
        goto failed;
      specialEntry = Entry(pieceList, pieceCount, white ? 7 : 1, victim);
      if (!specialEntry) goto failed;
    } else if ((promo = flags & MV_PROMO) != 0) {
      if (piece != (white ? WPAWN : BPAWN)) goto failed;
      if (promo >= 2 && promo <= 5 && pieceCount[pieceIndex[kPromoCode[white][promo]]] >= 12)
        goto failed;
    }

    // ---- make it ----
    char cr = *castlingRights;
    if (flags & MV_CASTLE) cr &= white ? 12 : 3;
    *castlingRights = static_cast<char>(cr & kRights.keepFrom[from] & kRights.keepTo[to]);
    const int diff = static_cast<int>(from) - static_cast<int>(to);
    *ep = ((t == 1 || t == 7) && (diff == 32 || diff == -32))
              ? static_cast<char>('a' + (from & 15))
              : 0;
    *captured = cap;

    if (cap) {
      const int n = --pieceCount[ct];
      *capEntry = pieceList[ct][n];
      if (ct == 1 || ct == 7) pawnKey ^= Hconst[ct][to];
      hashKey ^= Hconst[ct][to];
      materialSignature ^= MSconst[ct][n];
      b[to] = 0;
      if (ct == t) moverEntry = Entry(pieceList, pieceCount, t, from);  // own-type capture
    }

    const uint64_t moveKey = Hconst[t][from] ^ Hconst[t][to];
    hashKey ^= moveKey;
    if (t == 1 || t == 7) pawnKey ^= moveKey;
    *moverEntry = static_cast<uint8_t>(to);
    b[to] = piece;
    b[from] = 0;

    if (flags & MV_CASTLE) {
      if (rook) {
        const int rt = pieceIndex[rook];
        hashKey ^= Hconst[rt][rookFrom] ^ Hconst[rt][rookTo];
        *specialEntry = static_cast<uint8_t>(rookTo);
        b[rookTo] = rook;
        b[rookFrom] = 0;
      }
    } else if (flags & MV_EP) {
      const int vt = white ? 7 : 1;
      const int n = --pieceCount[vt];
      *specialEntry = pieceList[vt][n];
      pawnKey ^= Hconst[vt][victim];
      hashKey ^= Hconst[vt][victim];
      materialSignature ^= MSconst[vt][n];
      b[victim] = 0;
    } else if (promo) {
      // The pawn leaves the board; the new piece (if the type is one) takes its square.
      const int n = --pieceCount[t];
      *moverEntry = pieceList[t][n];
      pawnKey ^= Hconst[t][to];
      hashKey ^= Hconst[t][to];
      materialSignature ^= MSconst[t][n];
      b[to] = 0;
      if (promo >= 2 && promo <= 5) {
        const int16_t code = kPromoCode[white][promo];
        const int pt = pieceIndex[code];
        const int k = pieceCount[pt]++;
        pieceList[pt][k] = static_cast<uint8_t>(to);
        hashKey ^= Hconst[pt][to];
        materialSignature ^= MSconst[pt][k];
        b[to] = code;
      }
    }
    EvalAfterMove(move, cap, sd);
    assert(PositionCheckDue() ? CheckConsistency(0) : true);
    return;
  }

failed:
  ReportMissing();
  *captured = MOVE_NOT_MADE;
}

void QUORchess::UndoMove(Move_t* move, int16_t captured, char* ep, char savedEp,
                         char* castlingRights, char savedCastling, char sd, char guest) {
  const unsigned from = move->from, to = move->to;
  const unsigned flags = move->flags;
  int16_t* const b = board;
  const int white = sd != 0;

  if (from == NULL_MOVE || captured == MOVE_NOT_MADE) goto done;
  if ((from | to) & 0x88) goto failed;
  {
    // ---- check that the move can be taken back before changing anything ----
    if (b[from] != 0) goto failed;
    int ct = 0;
    if (captured) {
      if (captured < 0 || captured > 0x0800 || (ct = pieceIndex[captured]) == 0) goto failed;
      if (pieceCount[ct] >= 12) goto failed;
    }
    unsigned rookFrom = 0, rookTo = 0, victim = 0;
    int16_t rook = 0;
    uint8_t* specialEntry = nullptr;
    int promo = 0;
    const int pawnType = white ? 1 : 7;
    int16_t piece = b[to];
    if (flags & MV_CASTLE) {
      if (CastleRook(to, &rookFrom, &rookTo, &rook)) {
        if (b[rookTo] != rook || b[rookFrom] != 0) goto failed;
        specialEntry = Entry(pieceList, pieceCount, pieceIndex[rook], rookTo);
        if (!specialEntry) goto failed;
      }
    } else if (flags & MV_EP) {
      victim = white ? to + 16 : to - 16;
      if ((victim & 0x88) || victim == from || b[victim] != 0) goto failed;
      if (pieceCount[white ? 7 : 1] >= 12) goto failed;
    } else if ((promo = flags & MV_PROMO) != 0) {
      if (promo >= 2 && promo <= 5) {
        if (piece != kPromoCode[white][promo]) goto failed;
        specialEntry = Entry(pieceList, pieceCount, pieceIndex[piece], to);
        if (!specialEntry) goto failed;
      } else if (piece != 0) {
        goto failed;
      }
      if (pieceCount[pawnType] >= 12) goto failed;
      piece = white ? WPAWN : BPAWN;
    }
    if (piece <= 0 || piece > 0x0800) goto failed;
    const int t = pieceIndex[piece];
    uint8_t* moverEntry = nullptr;
    if (!promo) {
      if (t == 0) goto failed;
      moverEntry = Entry(pieceList, pieceCount, t, to);
      if (!moverEntry) goto failed;
    }

    // ---- take it back ----
    *ep = savedEp;
    *castlingRights = savedCastling;
    if (flags & MV_CASTLE) {
      if (rook) {
        const int rt = pieceIndex[rook];
        hashKey ^= Hconst[rt][rookFrom] ^ Hconst[rt][rookTo];
        *specialEntry = static_cast<uint8_t>(rookFrom);
        b[rookFrom] = rook;
        b[rookTo] = 0;
      }
    } else if (flags & MV_EP) {
      const int vt = white ? 7 : 1;
      const int16_t pawn = white ? BPAWN : WPAWN;
      const int k = pieceCount[vt]++;
      pieceList[vt][k] = static_cast<uint8_t>(victim);
      pawnKey ^= Hconst[vt][victim];
      hashKey ^= Hconst[vt][victim];
      materialSignature ^= MSconst[vt][k];
      b[victim] = pawn;
    } else if (promo) {
      if (promo >= 2 && promo <= 5) {
        const int pt = pieceIndex[b[to]];
        const int n = --pieceCount[pt];
        *specialEntry = pieceList[pt][n];
        hashKey ^= Hconst[pt][to];
        materialSignature ^= MSconst[pt][n];
      }
      const int k = pieceCount[t]++;
      pieceList[t][k] = static_cast<uint8_t>(to);
      moverEntry = pieceList[t] + k;
      pawnKey ^= Hconst[t][to];
      hashKey ^= Hconst[t][to];
      materialSignature ^= MSconst[t][k];
      b[to] = piece;
    }

    const uint64_t moveKey = Hconst[t][from] ^ Hconst[t][to];
    hashKey ^= moveKey;
    if (t == 1 || t == 7) pawnKey ^= moveKey;
    *moverEntry = static_cast<uint8_t>(from);
    b[from] = piece;
    b[to] = 0;

    if (captured) {
      const int k = pieceCount[ct]++;
      pieceList[ct][k] = static_cast<uint8_t>(to);
      if (ct == 1 || ct == 7) pawnKey ^= Hconst[ct][to];
      hashKey ^= Hconst[ct][to];
      materialSignature ^= MSconst[ct][k];
      b[to] = captured;
    }
    EvalAfterUndo(move, captured, sd);
    assert(PositionCheckDue() ? CheckConsistency(0) : true);
    goto done;
  }

failed:
  ReportMissing();
done:
  if (guest) GuestUndoMove(move, captured, *ep, *castlingRights, sd);
}

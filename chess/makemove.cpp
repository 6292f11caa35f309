// Making and unmaking moves: the only operations that change a set-up position. They keep
// board, piece lists, the square-to-slot index, counts, hashKey, pawnKey,
// materialSignature, castling rights and the en-passant file consistent in constant time
// and allocate nothing.
//
// MakeMove / UnmakeMove are the trusted pair for moves the generator produced in this very
// position: no check at all. DoMove / UndoMove, for moves from text or from another
// process, first check that the move fits the board (every piece it moves, takes or puts
// back is where the move says and has its list entry) and only then make it with the
// trusted pair, so a move that does not fit leaves the position untouched.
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

// List entry of `square` in row `type`, or nullptr; no message (callers report). The slot
// index answers first; a stale index (lists written by hand) falls back to the search and
// is rebuilt, so the trusted operations that follow find it right.
uint8_t* QUORchess::CheckedEntry(int type, unsigned square) {
  uint8_t* row = pieceList[type];
  const int n = pieceCount[type];
  const unsigned slot = pieceSlot[square & 127];
  if (static_cast<int>(slot) < n && row[slot] == square) return row + slot;
  for (int i = 0; i < n && i < 12; ++i)
    if (row[i] == square) {
      IndexSlots();
      return row + i;
    }
  return nullptr;
}

void QUORchess::MakeMove(Move_t* move, int16_t* captured, char* castlingRights, char* ep,
                         char sd, char guest) {
  if (guest) GuestDoMove(move, *castlingRights, *ep, sd);
  const unsigned from = move->from, to = move->to;
  if (from == NULL_MOVE) {
    *captured = 0;
    return;
  }
  const unsigned flags = move->flags;
  int16_t* const b = board;
  const int white = sd != 0;
  const int16_t piece = b[from];
  const int t = pieceIndex[piece];
  const int16_t cap = b[to];
  *captured = cap;

  char cr = *castlingRights;
  if (cr) {
    if (flags & MV_CASTLE) cr &= white ? 12 : 3;
    *castlingRights = static_cast<char>(cr & kRights.keepFrom[from] & kRights.keepTo[to]);
  }
  const int isPawn = (t == 1) | (t == 7);
  const int diff = static_cast<int>(from) - static_cast<int>(to);
  *ep = (isPawn && (diff == 32 || diff == -32)) ? static_cast<char>('a' + (from & 15)) : 0;

  if (cap) {
    const int ct = pieceIndex[cap];
    const int n = --pieceCount[ct];
    const unsigned slot = pieceSlot[to];
    const uint8_t last = pieceList[ct][n];
    pieceList[ct][slot] = last;
    pieceSlot[last] = static_cast<uint8_t>(slot);
    if (ct == 1 || ct == 7) pawnKey ^= Hconst[ct][to];
    hashKey ^= Hconst[ct][to];
    materialSignature ^= MSconst[ct][n];
  }

  const uint64_t moveKey = Hconst[t][from] ^ Hconst[t][to];
  hashKey ^= moveKey;
  if (isPawn) pawnKey ^= moveKey;
  const unsigned slot = pieceSlot[from];
  pieceList[t][slot] = static_cast<uint8_t>(to);
  pieceSlot[to] = static_cast<uint8_t>(slot);
  b[to] = piece;
  b[from] = 0;

  if (flags & (MV_CASTLE | MV_EP | MV_PROMO)) {
    unsigned rookFrom, rookTo;
    int16_t rook;
    if (flags & MV_CASTLE) {
      if (CastleRook(to, &rookFrom, &rookTo, &rook)) {
        const int rt = pieceIndex[rook];
        hashKey ^= Hconst[rt][rookFrom] ^ Hconst[rt][rookTo];
        const unsigned rs = pieceSlot[rookFrom];
        pieceList[rt][rs] = static_cast<uint8_t>(rookTo);
        pieceSlot[rookTo] = static_cast<uint8_t>(rs);
        b[rookTo] = rook;
        b[rookFrom] = 0;
      }
    } else if (flags & MV_EP) {
      const unsigned victim = white ? to + 16 : to - 16;
      const int vt = white ? 7 : 1;
      const int n = --pieceCount[vt];
      const unsigned vs = pieceSlot[victim];
      const uint8_t last = pieceList[vt][n];
      pieceList[vt][vs] = last;
      pieceSlot[last] = static_cast<uint8_t>(vs);
      pawnKey ^= Hconst[vt][victim];
      hashKey ^= Hconst[vt][victim];
      materialSignature ^= MSconst[vt][n];
      b[victim] = 0;
    } else {
      // The pawn leaves the board; the new piece (if the type is one) takes its square.
      const int promo = flags & MV_PROMO;
      const int n = --pieceCount[t];
      const uint8_t last = pieceList[t][n];
      pieceList[t][slot] = last;
      pieceSlot[last] = static_cast<uint8_t>(slot);
      pawnKey ^= Hconst[t][to];
      hashKey ^= Hconst[t][to];
      materialSignature ^= MSconst[t][n];
      b[to] = 0;
      if (promo >= 2 && promo <= 5) {
        const int16_t code = kPromoCode[white][promo];
        const int pt = pieceIndex[code];
        const int k = pieceCount[pt]++;
        pieceList[pt][k] = static_cast<uint8_t>(to);
        pieceSlot[to] = static_cast<uint8_t>(k);
        hashKey ^= Hconst[pt][to];
        materialSignature ^= MSconst[pt][k];
        b[to] = code;
      }
    }
  }
  assert(PositionCheckDue() ? CheckConsistency(0) : true);
}

void QUORchess::UnmakeMove(Move_t* move, int16_t captured, char* ep, char savedEp,
                           char* castlingRights, char savedCastling, char sd, char guest) {
  const unsigned from = move->from, to = move->to;
  if (from != NULL_MOVE && captured != MOVE_NOT_MADE) {
    const unsigned flags = move->flags;
    int16_t* const b = board;
    const int white = sd != 0;
    *ep = savedEp;
    *castlingRights = savedCastling;
    int16_t piece = b[to];
    if (flags & (MV_CASTLE | MV_EP | MV_PROMO)) {
      unsigned rookFrom, rookTo;
      int16_t rook;
      if (flags & MV_CASTLE) {
        if (CastleRook(to, &rookFrom, &rookTo, &rook)) {
          const int rt = pieceIndex[rook];
          hashKey ^= Hconst[rt][rookFrom] ^ Hconst[rt][rookTo];
          const unsigned rs = pieceSlot[rookTo];
          pieceList[rt][rs] = static_cast<uint8_t>(rookFrom);
          pieceSlot[rookFrom] = static_cast<uint8_t>(rs);
          b[rookFrom] = rook;
          b[rookTo] = 0;
        }
      } else if (flags & MV_EP) {
        const unsigned victim = white ? to + 16 : to - 16;
        const int vt = white ? 7 : 1;
        const int k = pieceCount[vt]++;
        pieceList[vt][k] = static_cast<uint8_t>(victim);
        pieceSlot[victim] = static_cast<uint8_t>(k);
        pawnKey ^= Hconst[vt][victim];
        hashKey ^= Hconst[vt][victim];
        materialSignature ^= MSconst[vt][k];
        b[victim] = white ? BPAWN : WPAWN;
      } else {
        const int promo = flags & MV_PROMO;
        if (promo >= 2 && promo <= 5) {
          const int pt = pieceIndex[piece];
          const int n = --pieceCount[pt];
          const unsigned ps = pieceSlot[to];
          const uint8_t last = pieceList[pt][n];
          pieceList[pt][ps] = last;
          pieceSlot[last] = static_cast<uint8_t>(ps);
          hashKey ^= Hconst[pt][to];
          materialSignature ^= MSconst[pt][n];
        }
        piece = white ? WPAWN : BPAWN;
        const int t = white ? 1 : 7;
        const int k = pieceCount[t]++;
        pieceList[t][k] = static_cast<uint8_t>(to);
        pieceSlot[to] = static_cast<uint8_t>(k);
        pawnKey ^= Hconst[t][to];
        hashKey ^= Hconst[t][to];
        materialSignature ^= MSconst[t][k];
      }
    }

    const int t = pieceIndex[piece];
    const uint64_t moveKey = Hconst[t][from] ^ Hconst[t][to];
    hashKey ^= moveKey;
    if (t == 1 || t == 7) pawnKey ^= moveKey;
    const unsigned slot = pieceSlot[to];
    pieceList[t][slot] = static_cast<uint8_t>(from);
    pieceSlot[from] = static_cast<uint8_t>(slot);
    b[from] = piece;
    b[to] = 0;

    if (captured) {
      const int ct = pieceIndex[captured];
      const int k = pieceCount[ct]++;
      pieceList[ct][k] = static_cast<uint8_t>(to);
      pieceSlot[to] = static_cast<uint8_t>(k);
      if (ct == 1 || ct == 7) pawnKey ^= Hconst[ct][to];
      hashKey ^= Hconst[ct][to];
      materialSignature ^= MSconst[ct][k];
      b[to] = captured;
    }
    assert(PositionCheckDue() ? CheckConsistency(0) : true);
  }
  if (guest) GuestUndoMove(move, captured, *ep, *castlingRights, sd);
}

void QUORchess::DoMove(Move_t* move, int16_t* captured, char* castlingRights, char* ep,
                       char sd, char guest) {
  const unsigned from = move->from, to = move->to;
  const unsigned flags = move->flags;
  if (from == NULL_MOVE) {
    MakeMove(move, captured, castlingRights, ep, sd, guest);
    return;
  }
  const int16_t* const b = board;
  const int white = sd != 0;

  // ---- check that the move fits before changing anything ----
  if (((from | to) & 0x88) || from == to) goto failed;
  {
    const int16_t piece = b[from];
    if (piece <= 0 || piece > 0x0800) goto failed;
    const int t = pieceIndex[piece];
    if (t == 0 || !CheckedEntry(t, from)) goto failed;
    const int16_t cap = b[to];
    if (cap) {
      int ct;
      if (cap < 0 || cap > 0x0800 || (ct = pieceIndex[cap]) == 0) goto failed;
      if (!CheckedEntry(ct, to)) goto failed;
    }
    if (flags & MV_CASTLE) {
      unsigned rookFrom, rookTo;
      int16_t rook;
      if (CastleRook(to, &rookFrom, &rookTo, &rook)) {
        if (b[rookFrom] != rook || b[rookTo] != 0 || rookTo == from) goto failed;
        if (!CheckedEntry(pieceIndex[rook], rookFrom)) goto failed;
      }
    } else if (flags & MV_EP) {
      const unsigned victim = white ? to + 16 : to - 16;
      if ((victim & 0x88) || victim == from || b[victim] != (white ? BPAWN : WPAWN))
        goto failed;
      if (!CheckedEntry(white ? 7 : 1, victim)) goto failed;
    } else if (const int promo = flags & MV_PROMO) {
      if (piece != (white ? WPAWN : BPAWN)) goto failed;
      if (promo >= 2 && promo <= 5 && pieceCount[pieceIndex[kPromoCode[white][promo]]] >= 12)
        goto failed;
    }
    MakeMove(move, captured, castlingRights, ep, sd, guest);
    return;
  }

failed:
  if (guest) GuestDoMove(move, *castlingRights, *ep, sd);
  ReportMissing();
  *captured = MOVE_NOT_MADE;
}

void QUORchess::UndoMove(Move_t* move, int16_t captured, char* ep, char savedEp,
                         char* castlingRights, char savedCastling, char sd, char guest) {
  const unsigned from = move->from, to = move->to;
  const unsigned flags = move->flags;
  const int16_t* const b = board;
  const int white = sd != 0;

  if (from == NULL_MOVE || captured == MOVE_NOT_MADE) goto trusted;
  if ((from | to) & 0x88) goto failed;
  {
    // ---- check that the move can be taken back before changing anything ----
    if (b[from] != 0) goto failed;
    if (captured) {
      int ct;
      if (captured < 0 || captured > 0x0800 || (ct = pieceIndex[captured]) == 0) goto failed;
      if (pieceCount[ct] >= 12) goto failed;
    }
    const int pawnType = white ? 1 : 7;
    int16_t piece = b[to];
    int promo = 0;
    if (flags & MV_CASTLE) {
      unsigned rookFrom, rookTo;
      int16_t rook;
      if (CastleRook(to, &rookFrom, &rookTo, &rook)) {
        if (b[rookTo] != rook || b[rookFrom] != 0) goto failed;
        if (!CheckedEntry(pieceIndex[rook], rookTo)) goto failed;
      }
    } else if (flags & MV_EP) {
      const unsigned victim = white ? to + 16 : to - 16;
      if ((victim & 0x88) || victim == from || b[victim] != 0) goto failed;
      if (pieceCount[white ? 7 : 1] >= 12) goto failed;
    } else if ((promo = flags & MV_PROMO) != 0) {
      if (promo >= 2 && promo <= 5) {
        if (piece != kPromoCode[white][promo]) goto failed;
        if (!CheckedEntry(pieceIndex[piece], to)) goto failed;
      } else if (piece != 0) {
        goto failed;
      }
      if (pieceCount[pawnType] >= 12) goto failed;
      piece = white ? WPAWN : BPAWN;
    }
    if (piece <= 0 || piece > 0x0800) goto failed;
    const int t = pieceIndex[piece];
    if (!promo && (t == 0 || !CheckedEntry(t, to))) goto failed;
  }
trusted:
  UnmakeMove(move, captured, ep, savedEp, castlingRights, savedCastling, sd, guest);
  return;

failed:
  ReportMissing();
  if (guest) GuestUndoMove(move, captured, *ep, *castlingRights, sd);
}

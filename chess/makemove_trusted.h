// The trusted make and unmake, defined inline so the search's inner loops and perft pay
// no call for them: moves the generator produced in this very position, made and taken
// back without any check, keeping board, piece lists, slot index, slider sets, counts,
// keys, castling rights and the en-passant file consistent. Included at the end of chess/quorchess.h.
#pragma once

#include <cassert>

// Debug builds: whether the position check after this make or unmake is due.
bool PositionCheckDue();

namespace trusted_make {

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
inline constexpr RightsTables kRights{};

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

// Piece code of a promotion type, by colour (0 black, 1 white).
inline constexpr int16_t kPromoCode[2][6] = {{0, 0, BKNIGHT, BBISHOP, BROOK, BQUEEN},
                                             {0, 0, WKNIGHT, WBISHOP, WROOK, WQUEEN}};

}  // namespace trusted_make

template <bool kEvalSums>
[[gnu::always_inline]] inline void QUORchess::MakeMoveT(Move_t* move, int16_t* captured,
                                                      char* castlingRights, char* ep, char sd,
                                                      char guest) {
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
    *castlingRights = static_cast<char>(cr & trusted_make::kRights.keepFrom[from] & trusted_make::kRights.keepTo[to]);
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
    ToggleSlider(ct, to);
  }

  const uint64_t moveKey = Hconst[t][from] ^ Hconst[t][to];
  hashKey ^= moveKey;
  if (isPawn) pawnKey ^= moveKey;
  MoveSlider(t, from, to);
  const unsigned slot = pieceSlot[from];
  pieceList[t][slot] = static_cast<uint8_t>(to);
  pieceSlot[to] = static_cast<uint8_t>(slot);
  b[to] = piece;
  b[from] = 0;

  if (flags & (MV_CASTLE | MV_EP | MV_PROMO)) {
    unsigned rookFrom, rookTo;
    int16_t rook;
    if (flags & MV_CASTLE) {
      if (trusted_make::CastleRook(to, &rookFrom, &rookTo, &rook)) {
        const int rt = pieceIndex[rook];
        hashKey ^= Hconst[rt][rookFrom] ^ Hconst[rt][rookTo];
        MoveSlider(rt, rookFrom, rookTo);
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
        const int16_t code = trusted_make::kPromoCode[white][promo];
        const int pt = pieceIndex[code];
        const int k = pieceCount[pt]++;
        pieceList[pt][k] = static_cast<uint8_t>(to);
        pieceSlot[to] = static_cast<uint8_t>(k);
        hashKey ^= Hconst[pt][to];
        materialSignature ^= MSconst[pt][k];
        ToggleSlider(pt, to);
        b[to] = code;
      }
    }
  }
  if (kEvalSums) {
    EvalAfterMove(move, cap, sd);
    assert(PositionCheckDue() ? CheckConsistency(0) : true);
  }
}

template <bool kEvalSums>
[[gnu::always_inline]] inline void QUORchess::UnmakeMoveT(Move_t* move, int16_t captured,
                                                        char* ep, char savedEp,
                                                        char* castlingRights,
                                                        char savedCastling, char sd,
                                                        char guest) {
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
        if (trusted_make::CastleRook(to, &rookFrom, &rookTo, &rook)) {
          const int rt = pieceIndex[rook];
          hashKey ^= Hconst[rt][rookFrom] ^ Hconst[rt][rookTo];
          MoveSlider(rt, rookTo, rookFrom);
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
          ToggleSlider(pt, to);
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
    MoveSlider(t, to, from);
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
      ToggleSlider(ct, to);
      b[to] = captured;
    }
    if (kEvalSums) {
      EvalAfterUndo(move, captured, sd);
      assert(PositionCheckDue() ? CheckConsistency(0) : true);
    }
  }
  if (guest) GuestUndoMove(move, captured, *ep, *castlingRights, sd);
}

[[gnu::always_inline]] inline void QUORchess::MakeMove(Move_t* move, int16_t* captured,
                                                     char* castlingRights, char* ep, char sd,
                                                     char guest) {
  MakeMoveT<true>(move, captured, castlingRights, ep, sd, guest);
}

[[gnu::always_inline]] inline void QUORchess::UnmakeMove(Move_t* move, int16_t captured,
                                                       char* ep, char savedEp,
                                                       char* castlingRights,
                                                       char savedCastling, char sd,
                                                       char guest) {
  UnmakeMoveT<true>(move, captured, ep, savedEp, castlingRights, savedCastling, sd, guest);
}

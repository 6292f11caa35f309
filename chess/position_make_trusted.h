// The trusted make and unmake, defined inline so the search's inner loops and perft pay
// no call for them (only castling, en passant and promotions, rare, call their part kept
// out of line): moves the generator produced in this very position, made and taken
// back without any check, keeping board, piece lists, slot index, slider sets, counts,
// keys, castling rights, the en-passant file and the evaluation sums consistent. Included
// at the end of chess/position.h.
#pragma once

#include <cassert>

#include "chess/eval.h"

namespace trusted_make {

// Rook squares of the castling move written as the king's step to `to` (the rook of the
// right on that side, from the position's rules); false for any other target.
inline bool CastleRook(const Position& p, unsigned to, unsigned* rookFrom, unsigned* rookTo,
                       int16_t* rook) {
  switch (to) {
    case 0x76: *rookFrom = p.castleRules.rook[0]; *rookTo = 0x75; *rook = WROOK; return true;
    case 0x72: *rookFrom = p.castleRules.rook[1]; *rookTo = 0x73; *rook = WROOK; return true;
    case 0x06: *rookFrom = p.castleRules.rook[2]; *rookTo = 0x05; *rook = BROOK; return true;
    case 0x02: *rookFrom = p.castleRules.rook[3]; *rookTo = 0x03; *rook = BROOK; return true;
    default: return false;
  }
}

// Where king and rook end a castling on `row` towards the h-file (`hSide`) or the a-file:
// g and f, or c and d, whatever their start files.
inline void CastleEnds(unsigned row, bool hSide, unsigned* kingTo, unsigned* rookTo) {
  *kingTo = row | (hSide ? 6u : 2u);
  *rookTo = row | (hSide ? 5u : 3u);
}

// The targets of a castling written as king takes rook (Chess960): the king's square `to`
// after the main part of the make is the rook's first square; the king ends on g or c of
// the rank and the rook on f or d, by the side the rook stood on.
inline void CastleTargets(unsigned from, unsigned rookSquare, unsigned* kingTo,
                          unsigned* rookTo) {
  CastleEnds(rookSquare & 0x70, rookSquare > from, kingTo, rookTo);
}

// Piece code of a promotion type, by colour (0 black, 1 white).
inline constexpr int16_t kPromoCode[2][6] = {{0, 0, BKNIGHT, BBISHOP, BROOK, BQUEEN},
                                             {0, 0, WKNIGHT, WBISHOP, WROOK, WQUEEN}};

inline constexpr bool IsPawnType(int t) { return t == 1 || t == 7; }

// What a caller knows of the type it hands to the list operations: anything, a pawn, or
// never a pawn. Knowing spares the pawn-key test (and for a pawn the slider sets).
enum class Known { kAny, kPawn, kNoPawn };

template <Known kKnown>
constexpr bool KeysPawn(int t) {
  return kKnown == Known::kPawn || (kKnown == Known::kAny && IsPawnType(t));
}

// The three list operations every make and unmake is built from. Each keeps the piece
// list row and count, the square-to-slot index, hashKey, pawnKey, materialSignature and
// the slider sets of one piece, and with kSums the evaluation sums (psqMg, psqEg,
// gamePhase); the board square is the caller's to write.

// Takes the piece of type t standing on `square` off the lists: the row's last entry
// fills its slot.
template <bool kSums, Known kKnown = Known::kAny>
[[gnu::always_inline]] inline void RemovePiece(Position& p, int t, unsigned square) {
  const int n = --p.pieceCount[t];
  const unsigned slot = p.pieceSlot[square];
  const uint8_t last = p.pieceList[t][n];
  p.pieceList[t][slot] = last;
  p.pieceSlot[last] = static_cast<uint8_t>(slot);
  if (KeysPawn<kKnown>(t)) p.pawnKey ^= Hconst[t][square];
  p.hashKey ^= Hconst[t][square];
  p.materialSignature ^= MSconst[t][n];
  if (kKnown != Known::kPawn) p.ToggleSlider(t, square);
  if (kSums) {
    p.psqMg -= evalSumTables.mg[t][square];
    p.psqEg -= evalSumTables.eg[t][square];
    if (kKnown != Known::kPawn) p.gamePhase -= evalSumTables.phase[t];
  }
}

// Puts a piece of type t on `square` into the lists, at the end of its row.
template <bool kSums, Known kKnown = Known::kAny>
[[gnu::always_inline]] inline void PutPiece(Position& p, int t, unsigned square) {
  const int k = p.pieceCount[t]++;
  p.pieceList[t][k] = static_cast<uint8_t>(square);
  p.pieceSlot[square] = static_cast<uint8_t>(k);
  if (KeysPawn<kKnown>(t)) p.pawnKey ^= Hconst[t][square];
  p.hashKey ^= Hconst[t][square];
  p.materialSignature ^= MSconst[t][k];
  if (kKnown != Known::kPawn) p.ToggleSlider(t, square);
  if (kSums) {
    p.psqMg += evalSumTables.mg[t][square];
    p.psqEg += evalSumTables.eg[t][square];
    if (kKnown != Known::kPawn) p.gamePhase += evalSumTables.phase[t];
  }
}

// Moves the piece of type t from `from` to `to` in the lists; it keeps its slot.
template <bool kSums, Known kKnown = Known::kAny>
[[gnu::always_inline]] inline void MovePiece(Position& p, int t, unsigned from, unsigned to) {
  const uint64_t key = Hconst[t][from] ^ Hconst[t][to];
  p.hashKey ^= key;
  if (KeysPawn<kKnown>(t)) p.pawnKey ^= key;
  if (kKnown != Known::kPawn) p.MoveSlider(t, from, to);
  const unsigned slot = p.pieceSlot[from];
  p.pieceList[t][slot] = static_cast<uint8_t>(to);
  p.pieceSlot[to] = static_cast<uint8_t>(slot);
  if (kSums) {
    p.psqMg += evalSumTables.mg[t][to] - evalSumTables.mg[t][from];
    p.psqEg += evalSumTables.eg[t][to] - evalSumTables.eg[t][from];
  }
}

// The castling, en-passant and promotion part of a make, after the mover has reached `to`
// (t its type): rare, so kept out of line, which keeps every inline make small. A castling
// written as king takes rook has gone through the main part as a capture of the own rook:
// the king stands on the rook's square and the rook is off the board (`cap` its code); here
// the king goes on to its target and the rook comes back on its own.
template <bool kSums>
[[gnu::noinline]] void MakeSpecial(Position& p, unsigned from, unsigned to, unsigned flags,
                                   int white, int t, int16_t cap, char* castlingRights) {
  int16_t* const b = p.board;
  unsigned rookFrom, rookTo;
  int16_t rook;
  if (flags & MV_CASTLE) {
    *castlingRights = static_cast<char>(*castlingRights & (white ? 12 : 3));
    if (cap) {
      unsigned kingTo;
      CastleTargets(from, to, &kingTo, &rookTo);
      const int16_t king = b[to];
      MovePiece<kSums, Known::kNoPawn>(p, t, to, kingTo);
      b[to] = 0;
      b[kingTo] = king;
      PutPiece<kSums, Known::kNoPawn>(p, p.pieceIndex[cap], rookTo);
      b[rookTo] = cap;
    } else if (CastleRook(p, to, &rookFrom, &rookTo, &rook)) {
      MovePiece<kSums, Known::kNoPawn>(p, p.pieceIndex[rook], rookFrom, rookTo);
      b[rookTo] = rook;
      b[rookFrom] = 0;
    }
  } else if (flags & MV_EP) {
    const unsigned victim = white ? to + 16 : to - 16;
    RemovePiece<kSums, Known::kPawn>(p, white ? 7 : 1, victim);
    b[victim] = 0;
  } else {
    // The pawn leaves the board; the new piece (if the type is one) takes its square.
    const int promo = flags & MV_PROMO;
    RemovePiece<kSums, Known::kPawn>(p, t, to);
    b[to] = 0;
    if (promo >= 2 && promo <= 5) {
      const int16_t code = kPromoCode[white][promo];
      PutPiece<kSums, Known::kNoPawn>(p, p.pieceIndex[code], to);
      b[to] = code;
    }
  }
}

// Takes back the castling, en-passant or promotion part of a move whose mover (code
// `piece`) still stands on `to`; returns the code that moves back (the pawn of a
// promotion). A castling written as king takes rook (`captured` the own rook) ends with the
// king back on the rook's square and the rook off the board, as the main part left them.
template <bool kSums>
[[gnu::noinline]] int16_t UnmakeSpecial(Position& p, unsigned from, unsigned to,
                                        unsigned flags, int white, int16_t piece,
                                        int16_t captured) {
  int16_t* const b = p.board;
  unsigned rookFrom, rookTo;
  int16_t rook;
  if (flags & MV_CASTLE) {
    if (captured) {
      unsigned kingTo;
      CastleTargets(from, to, &kingTo, &rookTo);
      const int16_t king = white ? WKING : BKING;
      RemovePiece<kSums, Known::kNoPawn>(p, p.pieceIndex[captured], rookTo);
      b[rookTo] = 0;
      MovePiece<kSums, Known::kNoPawn>(p, p.pieceIndex[king], kingTo, to);
      b[kingTo] = 0;
      b[to] = king;
      piece = king;
    } else if (CastleRook(p, to, &rookFrom, &rookTo, &rook)) {
      MovePiece<kSums, Known::kNoPawn>(p, p.pieceIndex[rook], rookTo, rookFrom);
      b[rookFrom] = rook;
      b[rookTo] = 0;
    }
  } else if (flags & MV_EP) {
    const unsigned victim = white ? to + 16 : to - 16;
    PutPiece<kSums, Known::kPawn>(p, white ? 7 : 1, victim);
    b[victim] = white ? BPAWN : WPAWN;
  } else {
    const int promo = flags & MV_PROMO;
    if (promo >= 2 && promo <= 5)
      RemovePiece<kSums, Known::kNoPawn>(p, p.pieceIndex[piece], to);
    piece = white ? WPAWN : BPAWN;
    PutPiece<kSums, Known::kPawn>(p, white ? 1 : 7, to);
  }
  return piece;
}

}  // namespace trusted_make

template <bool kEvalSums>
[[gnu::always_inline]] inline void Position::MakeMoveT(Move_t* move, int16_t* captured,
                                                      char* castlingRights, char* ep, char sd,
                                                      char guest) {
  using namespace trusted_make;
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

  const char cr = *castlingRights;
  if (cr) {
    *castlingRights = static_cast<char>(cr & castleKeepFrom[from] & castleKeepTo[to]);
  }
  // A double step: two rows either way (the difference +-32, so adding 32 leaves 0 or 64).
  const bool twoRows = ((from - to + 32) & ~64u) == 0;
  *ep = (twoRows && IsPawnType(t)) ? static_cast<char>('a' + (from & 15)) : 0;

  if (cap) RemovePiece<kEvalSums>(*this, pieceIndex[cap], to);
  MovePiece<kEvalSums>(*this, t, from, to);
  b[to] = piece;
  b[from] = 0;

  if (flags & (MV_CASTLE | MV_EP | MV_PROMO))
    MakeSpecial<kEvalSums>(*this, from, to, flags, white, t, cap, castlingRights);
  if (kEvalSums) assert(PositionCheckDue() ? CheckConsistency(0) : true);
}

template <bool kEvalSums>
[[gnu::always_inline]] inline void Position::UnmakeMoveT(Move_t* move, int16_t captured,
                                                        char* ep, char savedEp,
                                                        char* castlingRights,
                                                        char savedCastling, char sd,
                                                        char guest) {
  using namespace trusted_make;
  const unsigned from = move->from, to = move->to;
  if (from != NULL_MOVE && captured != MOVE_NOT_MADE) {
    const unsigned flags = move->flags;
    int16_t* const b = board;
    const int white = sd != 0;
    *ep = savedEp;
    *castlingRights = savedCastling;
    int16_t piece = b[to];
    if (flags & (MV_CASTLE | MV_EP | MV_PROMO))
      piece = UnmakeSpecial<kEvalSums>(*this, from, to, flags, white, piece, captured);

    MovePiece<kEvalSums>(*this, pieceIndex[piece], to, from);
    b[from] = piece;
    b[to] = 0;

    if (captured) {
      PutPiece<kEvalSums>(*this, pieceIndex[captured], to);
      b[to] = captured;
    }
    if (kEvalSums) assert(PositionCheckDue() ? CheckConsistency(0) : true);
  }
  if (guest) GuestUndoMove(move, captured, *ep, *castlingRights, sd);
}

[[gnu::always_inline]] inline void Position::MakeMove(Move_t* move, int16_t* captured,
                                                     char* castlingRights, char* ep, char sd,
                                                     char guest) {
  MakeMoveT<true>(move, captured, castlingRights, ep, sd, guest);
}

[[gnu::always_inline]] inline void Position::UnmakeMove(Move_t* move, int16_t captured,
                                                       char* ep, char savedEp,
                                                       char* castlingRights,
                                                       char savedCastling, char sd,
                                                       char guest) {
  UnmakeMoveT<true>(move, captured, ep, savedEp, castlingRights, savedCastling, sd, guest);
}

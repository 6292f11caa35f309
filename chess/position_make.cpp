// Making and unmaking moves: the only operations that change a set-up position. They keep
// board, piece lists, the square-to-slot index, counts, hashKey, pawnKey,
// materialSignature, castling rights and the en-passant file consistent in constant time
// and allocate nothing.
//
// MakeMove / UnmakeMove (chess/position_make_trusted.h) are the trusted pair for moves the
// generator produced in this very position: no check at all. DoMove / UndoMove, here, for
// moves from text or from another process, first check that the move fits the board (every
// piece it moves, takes or puts back is where the move says and has its list entry) and
// only then make it with the trusted pair, so a move that does not fit leaves the position
// untouched. MakeRecordedMove, last here, is the one way the game history (text setups),
// the checked setup's replay and a worker's path (SHV) take in a move, so every record
// holds the position it was played in and the piece it took, whoever wrote it.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "chess/engine_texts.h"
#include "chess/position.h"

using namespace trusted_make;

namespace {

void ReportMissing() {
  fputs(texts::diag::kPieceNotFound, stderr);
  fflush(stderr);
}

}  // namespace

// List entry of `square` in row `type`, or nullptr; no message (callers report). The slot
// index answers first; a stale index (lists written by hand) falls back to the search and
// is rebuilt, so the trusted operations that follow find it right.
uint8_t* Position::CheckedEntry(int type, unsigned square) {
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

void Position::DoMove(Move_t* move, int16_t* captured, char* castlingRights, char* ep,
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
      // The king and its rook; their targets empty or left by the two.
      unsigned kingTo, rookFrom, rookTo;
      const int16_t rook = white ? WROOK : BROOK;
      if (piece != (white ? WKING : BKING)) goto failed;
      if (CastlingSquares(*move, white, &kingTo, &rookFrom, &rookTo)) {
        if (b[rookFrom] != rook || !CheckedEntry(pieceIndex[rook], rookFrom)) goto failed;
        if (rookFrom != to && b[to] != 0) goto failed;  // the king's step lands on its target
        if (b[kingTo] != 0 && kingTo != from && kingTo != rookFrom) goto failed;
        if (b[rookTo] != 0 && rookTo != from && rookTo != rookFrom) goto failed;
      } else if (cap) {
        goto failed;  // no castling takes anything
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

void Position::UndoMove(Move_t* move, int16_t captured, char* ep, char savedEp,
                         char* castlingRights, char savedCastling, char sd, char guest) {
  const unsigned from = move->from, to = move->to;
  const unsigned flags = move->flags;
  const int16_t* const b = board;
  const int white = sd != 0;

  int16_t rookCodeUnused;
  if (from == NULL_MOVE || captured == MOVE_NOT_MADE) goto trusted;
  if ((from | to) & 0x88) goto failed;
  {
    // ---- check that the move can be taken back before changing anything ----
    if (b[from] != 0 && !((flags & MV_CASTLE) && captured)) goto failed;
    if (captured) {
      int ct;
      if (captured < 0 || captured > 0x0800 || (ct = pieceIndex[captured]) == 0) goto failed;
      if (pieceCount[ct] >= 12) goto failed;
    }
    const int pawnType = white ? 1 : 7;
    int16_t piece = b[to];
    int promo = 0;
    if (flags & MV_CASTLE) {
      unsigned kingTo, rookFrom, rookTo;
      const int16_t rook = white ? WROOK : BROOK, king = white ? WKING : BKING;
      if (captured) {
        // King takes rook: king and rook on their targets, the two first squares free.
        if (captured != rook) goto failed;
        CastleTargets(from, to, &kingTo, &rookTo);
        if (b[kingTo] != king || b[rookTo] != rook) goto failed;
        if (!CheckedEntry(pieceIndex[rook], rookTo) || !CheckedEntry(pieceIndex[king], kingTo))
          goto failed;
        if (b[from] != 0 && from != kingTo && from != rookTo) goto failed;
        if (b[to] != 0 && to != kingTo && to != rookTo) goto failed;
        goto trusted;
      }
      if (CastleRook(*this, to, &rookFrom, &rookTo, &rookCodeUnused)) {
        if (b[rookTo] != rook || (b[rookFrom] != 0 && rookFrom != from)) goto failed;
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

void Position::MakeRecordedMove(const Move_t& move, GameHistory* record, char guest) {
  memset(record, 0, sizeof *record);
  record->move = move;
  record->key = hashKey;
  record->side = side;
  record->castling = castling;
  record->epFile = epFile;
  if (move.from == NULL_MOVE) epFile = 0;  // a null move leaves no en-passant right
  int16_t captured = 0;
  DoMove(&record->move, &captured, &castling, &epFile, side, guest);
  record->captured = captured;
  side = side ? 0 : 1;
}

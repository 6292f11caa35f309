// Castling rules of a position: the rook square each right stands for, the tables make and
// unmake read the surviving rights from, the key part that tells rook files apart, the
// squares of a castling move in either way of writing it, the test whether a right may be
// used now, and the FEN castling field (reading X-FEN and Shredder-FEN, writing either) and
// the whole FEN.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "chess/engine_texts.h"
#include "chess/position_fen.h"
#include "chess/position.h"

using fen_text::SetError;
namespace reason = texts::reason;

namespace {

constexpr int kRightBit[CASTLE_RIGHTS] = {1, 2, 4, 8};

// Right index 0..3 of the right of side `white` towards the h-file (`hSide`) or the a-file.
inline int RightIndex(bool white, bool hSide) { return (white ? 0 : 2) + (hSide ? 0 : 1); }

// The first rank of a side: its row in the 0x88 numbering and in the 64-square array (a8
// first) of the FEN readers.
inline unsigned HomeRow(bool white) { return white ? 0x70u : 0x00u; }
inline int HomeRow64(bool white) { return white ? 56 : 0; }

}  // namespace

void Position::SetCastlingRules(const CastlingRules& rules) {
  // A right is held only while its king stands where it started, so the king's square now
  // is that square.
  const unsigned whiteKing = pieceCount[WKING_TYPE] > 0 ? pieceList[WKING_TYPE][0] & 0x7f : 0x74;
  const unsigned blackKing = pieceCount[BKING_TYPE] > 0 ? pieceList[BKING_TYPE][0] & 0x7f : 0x04;
  BuildCastlingTables(rules, whiteKing, blackKing);
}

void Position::BuildCastlingTables(const CastlingRules& rules, unsigned whiteKing,
                                   unsigned blackKing) {
  castleRules = rules;
  for (int s = 0; s < 128; ++s) castleKeepFrom[s] = castleKeepTo[s] = 15;
  castleKey = 0;
  for (int i = 0; i < CASTLE_RIGHTS; ++i) {
    const unsigned r = rules.rook[i] & 0x7f;
    castleKeepFrom[r] = static_cast<uint8_t>(castleKeepFrom[r] & ~kRightBit[i]);
    castleKeepTo[r] = static_cast<uint8_t>(castleKeepTo[r] & ~kRightBit[i]);
    // Row 0 of the key table belongs to no piece: its entries key the rook squares.
    if (rules.rook[i] != kStandardCastling.rook[i]) castleKey ^= Hconst[0][r];
  }
  // A king leaving its square takes both rights of its side.
  castleKeepFrom[blackKing] &= static_cast<uint8_t>(~12);
  castleKeepFrom[whiteKing] &= static_cast<uint8_t>(~3);
}

bool Position::CastlingSquares(const Move_t& m, int sd, unsigned* kingTo, unsigned* rookFrom,
                               unsigned* rookTo) const {
  const bool white = sd != 0;
  const unsigned row = HomeRow(white);
  if ((m.from & 0xf0) != row || (m.to & 0xf0) != row) return false;
  const int16_t rook = white ? WROOK : BROOK;
  for (int hSide = 1; hSide >= 0; --hSide) {
    const int i = RightIndex(white, hSide != 0);
    // King takes its own rook: the square of a right's rook, on that right's side.
    const bool rookWritten = m.to == castleRules.rook[i] && board[m.to] == rook &&
                             (hSide ? m.to > m.from : m.to < m.from);
    // The king's two-square step: its target square.
    const bool targetWritten = !rookWritten && m.to == (row | (hSide ? 6u : 2u)) &&
                               board[m.to] != rook;
    if (rookWritten || targetWritten) {
      trusted_make::CastleEnds(row, hSide != 0, kingTo, rookTo);
      *rookFrom = castleRules.rook[i];
      return true;
    }
  }
  return false;
}

bool Position::CastlingAllowed(int right, unsigned king, char sd) {
  const bool white = sd != 0;
  const bool hSide = (right & 5) != 0;
  const unsigned row = HomeRow(white);
  const unsigned rook = castleRules.rook[RightIndex(white, hSide)];
  unsigned kingTo, rookTo;
  trusted_make::CastleEnds(row, hSide, &kingTo, &rookTo);
  if (board[rook] != (white ? WROOK : BROOK)) return false;
  unsigned lo = king, hi = king;
  for (const unsigned s : {kingTo, rook, rookTo}) {
    if (s < lo) lo = s;
    if (s > hi) hi = s;
  }
  for (unsigned s = lo; s <= hi; ++s)
    if (s != king && s != rook && board[s] != 0) return false;
  const int16_t rookCode = board[rook];
  board[rook] = 0;
  bool safe = true;
  const unsigned a = king < kingTo ? king : kingTo, b = king < kingTo ? kingTo : king;
  for (unsigned s = a; s <= b && safe; ++s)
    safe = FieldIsAttacked(static_cast<unsigned char>(s), sd) == 0;
  board[rook] = rookCode;
  return safe;
}

void Position::CastlingField(bool shredder, char* out) const {
  char* p = out;
  for (int i = 0; i < CASTLE_RIGHTS; ++i) {
    if (!(castling & kRightBit[i])) continue;
    const bool white = i < 2, hSide = (i & 1) == 0;
    const unsigned rook = castleRules.rook[i];
    const int file = static_cast<int>(rook & 7);
    bool outermost = true;  // no other own rook between it and the edge
    const int16_t code = white ? WROOK : BROOK;
    for (int f = hSide ? file + 1 : file - 1; f >= 0 && f <= 7; f += hSide ? 1 : -1)
      if (board[HomeRow(white) | static_cast<unsigned>(f)] == code) outermost = false;
    char c;
    if (!shredder && outermost)
      c = hSide ? 'K' : 'Q';
    else
      c = static_cast<char>('A' + file);
    *p++ = white ? c : static_cast<char>(c - 'A' + 'a');
  }
  if (p == out) *p++ = '-';
  *p = 0;
}

int Position::ReadCastlingField(const char* field, const int16_t* sq, bool chess960,
                                char* rights, CastlingRules* rules, char* error,
                                size_t errorSize) {
  *rights = 0;
  *rules = kStandardCastling;
  rules->chess960 = chess960 ? 1 : 0;
  if (strcmp(field, "-") == 0) return 1;
  if (strlen(field) > 4) {
    SetError(error, errorSize, reason::kCastlingField);
    return 0;
  }
  int seen = 0;
  for (const char* q = field; *q; ++q) {
    const char c = *q;
    const bool white = c >= 'A' && c <= 'Z';
    const char u = white ? c : static_cast<char>(c - 'a' + 'A');
    const bool letter = u == 'K' || u == 'Q' || (chess960 && u >= 'A' && u <= 'H');
    if (!letter || !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      SetError(error, errorSize, reason::kCastlingField);
      return 0;
    }
    const int16_t king = white ? WKING : BKING, rook = white ? WROOK : BROOK;
    const int home = HomeRow64(white);
    int kingFile = -1;
    for (int f = 0; f < 8; ++f)
      if (sq[home + f] == king) kingFile = f;
    int rookFile = -1;
    bool hSide;
    if (!chess960) {
      // The standard game: king on e1 / e8, rooks in the corners.
      hSide = u == 'K';
      if (kingFile == 4 && sq[home + (hSide ? 7 : 0)] == rook) rookFile = hSide ? 7 : 0;
    } else if (u == 'K' || u == 'Q') {
      // X-FEN: the outermost rook on that side of the king.
      hSide = u == 'K';
      if (kingFile >= 0)
        for (int f = hSide ? 7 : 0; f != kingFile; f += hSide ? -1 : 1)
          if (sq[home + f] == rook) {
            rookFile = f;
            break;
          }
    } else {
      // Shredder-FEN or X-FEN with the rook's file named.
      const int f = u - 'A';
      hSide = f > kingFile;
      if (kingFile >= 0 && f != kingFile && sq[home + f] == rook) rookFile = f;
    }
    if (rookFile < 0) {
      SetError(error, errorSize, reason::kCastlingWithoutPieces);
      return 0;
    }
    const int i = RightIndex(white, hSide);
    if (seen & kRightBit[i]) {
      SetError(error, errorSize, reason::kCastlingField);
      return 0;
    }
    seen |= kRightBit[i];
    rules->rook[i] = static_cast<uint8_t>(HomeRow(white) | static_cast<unsigned>(rookFile));
  }
  *rights = static_cast<char>(seen);
  return 1;
}

void Position::WriteFEN(bool shredder, char* out, size_t size) const {
  char text[128];
  char* p = text;
  for (int r = 0; r < 8; ++r) {
    int empty = 0;
    for (int c = 0; c < 8; ++c) {
      const int16_t v = board[16 * r + c];
      const int t = (v > 0 && v <= 0x0800) ? StaticPieceIndex[v] : 0;
      if (t == 0) {
        ++empty;
        continue;
      }
      if (empty) *p++ = static_cast<char>('0' + empty);
      empty = 0;
      *p++ = " PNBRQKpnbrqk"[t];
    }
    if (empty) *p++ = static_cast<char>('0' + empty);
    if (r < 7) *p++ = '/';
  }
  *p++ = ' ';
  *p++ = side ? 'w' : 'b';
  *p++ = ' ';
  CastlingField(shredder, p);
  p += strlen(p);
  *p++ = ' ';
  if (epFile) {
    *p++ = epFile;
    *p++ = side ? '6' : '3';
  } else {
    *p++ = '-';
  }
  *p = 0;
  snprintf(out, size, "%s 0 1", text);
}

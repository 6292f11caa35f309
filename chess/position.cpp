// Position core: the constructor, the empty hooks, FindPiece, the square-to-slot index of the
// piece lists and the slider sets, the from-scratch keys and the consistency check of board,
// lists, counts, keys, castling rights and the en-passant file.
#include <cstdio>

#include "chess/engine_texts.h"
#include "chess/position.h"

Position::Position() {
  InitBasics();
  SHVCount = 0;
  historyCount = 0;
  // Row 0 of the lists is never used; a defined count keeps every scan of it empty.
  pieceCount[0] = 0;
  // The standard game until a setup says otherwise. Reused job storage keeps its lists,
  // not its rules: whoever reuses a position's board gives it its rules again.
  BuildCastlingTables(kStandardCastling, 0x74, 0x04);
  // The slot index and the slider sets belong to the position like the board: reused job
  // storage keeps them with its board, so the constructor leaves them alone.
}

// Hooks for a derived engine; the position does nothing in them.
void Position::GuestSetup() {}
void Position::GuestDoMove(Move_t*, char, char, char) {}
void Position::GuestUndoMove(Move_t*, int16_t, char, char, char) {}

void Position::IndexSlots() {
  lineSliders[0] = lineSliders[1] = diagSliders[0] = diagSliders[1] = 0;
  for (int t = 1; t <= 12; ++t) {
    const int n = pieceCount[t] < 0 ? 0 : (pieceCount[t] > 12 ? 12 : pieceCount[t]);
    for (int i = 0; i < n; ++i) {
      const unsigned s = pieceList[t][i];
      if (s & 0x88) continue;
      pieceSlot[s] = static_cast<uint8_t>(i);
      ToggleSlider(t, s);
    }
  }
}

void Position::InitBasics() {
  FillTables();
  pieceIndex = StaticPieceIndex;
  board = boardArray + 33;
  StaticPieceIndex[0] = 0;
  for (int t = 1; t <= 12; ++t) StaticPieceIndex[TypeCode[t]] = static_cast<uint8_t>(t);
}

uint8_t* Position::FindPiece(char type, unsigned char square) {
  if (type > 0 && type <= 12) {
    const int n = pieceCount[static_cast<int>(type)];
    uint8_t* row = pieceList[static_cast<int>(type)];
    for (int i = 0; i < n && i < 12; ++i)
      if (row[i] == square) return row + i;
  }
  fputs(texts::diag::kPieceNotFound, stderr);
  fflush(stderr);
  return nullptr;
}

void Position::ComputeKeys(uint64_t* hash, uint64_t* pawn, uint32_t* material) const {
  uint64_t h = 0, p = 0;
  uint32_t m = 0;
  for (int t = 1; t <= 12; ++t) {
    const int n = pieceCount[t] < 0 ? 0 : (pieceCount[t] > 12 ? 12 : pieceCount[t]);
    for (int i = 0; i < n; ++i) {
      const unsigned s = pieceList[t][i] < 192 ? pieceList[t][i] : 0;
      m ^= MSconst[t][i];
      h ^= Hconst[t][s];
      if (t == 1 || t == 7) p ^= Hconst[t][s];
    }
  }
  *hash = h ^ castleKey;
  *pawn = p;
  *material = m;
}

int Position::CheckConsistency() const { return CheckConsistency(1); }

int Position::CheckConsistency(int requireKings) const {
  if (board != boardArray + 33 || pieceIndex != StaticPieceIndex) return 0;
  if (side != 0 && side != 1) return 0;
  if (castling < 0 || castling > 15) return 0;
  if (epFile != 0 && (epFile < 'a' || epFile > 'h')) return 0;

  if (requireKings) {
    // Border cells, and nothing but known piece codes on the squares.
    for (int row = 0; row < 12; ++row)
      for (int col = 0; col < 16; ++col) {
        const int16_t v = boardArray[16 * row + col];
        if (row < 2 || row > 9 || col < 1 || col > 8) {
          if (v != BORDER) return 0;
        } else if (v != 0 && (v < 0 || v > 0x0800 || (v & (v - 1)) != 0)) {
          return 0;
        }
      }
  }

  // Lists: every entry a square holding its type and indexed by its slot, as many entries as
  // occupied squares, and (full check) no square twice. With the keys below, a square listed
  // twice is found by the lean check too.
  int listed = 0, occupied = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) occupied += board[16 * r + c] != 0;
  for (int t = 1; t <= 12; ++t) {
    const int n = pieceCount[t];
    if (n < 0 || n > 12) return 0;
    listed += n;
    for (int i = 0; i < n; ++i) {
      const unsigned s = pieceList[t][i];
      if ((s & 0x88) || board[s] != TypeCode[t] || pieceSlot[s] != i) return 0;
      if (requireKings)
        for (int j = 0; j < i; ++j)
          if (pieceList[t][j] == s) return 0;
    }
  }
  if (listed != occupied) return 0;
  // Slider sets: exactly the squares of the listed sliders.
  uint64_t line[2] = {0, 0}, diag[2] = {0, 0};
  for (int t = 1; t <= 12; ++t)
    for (int i = 0; i < pieceCount[t]; ++i) {
      const uint64_t bit = 1ull << Square64(pieceList[t][i]);
      if (SliderKind[t] & 1) line[t <= 6] |= bit;
      if (SliderKind[t] & 2) diag[t <= 6] |= bit;
    }
  for (int c = 0; c < 2; ++c)
    if (line[c] != lineSliders[c] || diag[c] != diagSliders[c]) return 0;
  if (pieceCount[6] > 1 || pieceCount[12] > 1) return 0;
  if (requireKings) {
    if (pieceCount[6] != 1 || pieceCount[12] != 1) return 0;
    // Every castling right with its king on its first rank and its rook on the square the
    // rules name, on the right's side of the king (in the standard game the king on e1 /
    // e8 and the rook in the corner), as the text setups demand and make/unmake keep: the
    // generator castles on the right alone.
    if (castleRules.chess960 > 1) return 0;
    for (int i = 0; i < CASTLE_RIGHTS; ++i) {
      if (!(castling & (1 << i))) continue;
      const bool white = i < 2, hSide = (i & 1) == 0;
      const unsigned row = white ? 0x70 : 0x00;
      const unsigned king = pieceList[white ? WKING_TYPE : BKING_TYPE][0];
      const unsigned rook = castleRules.rook[i];
      if ((king & 0xf0) != row || (rook & 0xf0) != row || (rook & 0x88)) return 0;
      if (board[rook] != (white ? WROOK : BROOK)) return 0;
      if (hSide ? rook < king : rook > king) return 0;
      if (!castleRules.chess960 && (king != (row | 4) || rook != kStandardCastling.rook[i]))
        return 0;
    }
    // An en-passant file needs the pawn that has just stepped two, with both squares it
    // crossed empty: the generator offers the capture on the file alone.
    if (epFile) {
      const int f = epFile - 'a';
      const int pawnRow = side ? 3 : 4, step = side ? -16 : 16;
      const int sq = 16 * pawnRow + f;
      if (board[sq] != (side ? BPAWN : WPAWN) || board[sq + step] != 0 ||
          board[sq + 2 * step] != 0)
        return 0;
    }
    // The material the text setups accept (and every position reached from it keeps): at
    // most 16 pieces and 8 pawns a side, no more promoted pieces than missing pawns, no
    // pawn on the first or last rank. It keeps the move lists below their capacity.
    for (int base = 0; base <= 6; base += 6) {
      const int8_t* n = pieceCount + base;
      auto over = [](int have, int start) { return have > start ? have - start : 0; };
      if (n[1] + n[2] + n[3] + n[4] + n[5] + n[6] > 16 || n[1] > 8) return 0;
      if (over(n[2], 2) + over(n[3], 2) + over(n[4], 2) + over(n[5], 1) > 8 - n[1]) return 0;
      for (int i = 0; i < n[1]; ++i) {
        const int row = pieceList[base + 1][i] >> 4;
        if (row == 0 || row == 7) return 0;
      }
    }
  }

  uint64_t h, p;
  uint32_t m;
  ComputeKeys(&h, &p, &m);
  if (h != hashKey || p != pawnKey || m != materialSignature) return 0;
  // The evaluation's piece-square sums and phase, which make and unmake keep as well.
  int32_t mg, eg, phase;
  ComputeEvalSums(&mg, &eg, &phase);
  if (mg != psqMg || eg != psqEg || phase != gamePhase) return 0;
  return 1;
}

// Position core of QUORchess: the constant tables every position operation reads (piece
// types, start and empty boards, piece texts, square relations, step tables, key tables),
// the constructor, FindPiece, the from-scratch keys and the consistency check of board,
// lists, counts and keys.
//
// The key tables come from a fixed-seed generator, so every process of a run (and every run)
// has the same keys; keys and signatures travel between processes and into the table.
#include <algorithm>
#include <cstdio>

#include "chess/quorchess.h"

uint8_t StaticPieceIndex[2049];

#define B_ BORDER
#define BORDER_ROW B_, B_, B_, B_, B_, B_, B_, B_, B_, B_, B_, B_, B_, B_, B_, B_
#define BOARD_ROW(a, b, c, d, e, f, g, h) \
  B_, a, b, c, d, e, f, g, h, B_, B_, B_, B_, B_, B_, B_
#define EMPTY_ROW BOARD_ROW(0, 0, 0, 0, 0, 0, 0, 0)

const int16_t StdBoard[192] = {
    BORDER_ROW,
    BORDER_ROW,
    BOARD_ROW(BROOK, BKNIGHT, BBISHOP, BQUEEN, BKING, BBISHOP, BKNIGHT, BROOK),
    BOARD_ROW(BPAWN, BPAWN, BPAWN, BPAWN, BPAWN, BPAWN, BPAWN, BPAWN),
    EMPTY_ROW,
    EMPTY_ROW,
    EMPTY_ROW,
    EMPTY_ROW,
    BOARD_ROW(WPAWN, WPAWN, WPAWN, WPAWN, WPAWN, WPAWN, WPAWN, WPAWN),
    BOARD_ROW(WROOK, WKNIGHT, WBISHOP, WQUEEN, WKING, WBISHOP, WKNIGHT, WROOK),
    BORDER_ROW,
    BORDER_ROW,
};

const int16_t EmptyBoard[192] = {
    BORDER_ROW, BORDER_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW,
    EMPTY_ROW,  EMPTY_ROW,  EMPTY_ROW, EMPTY_ROW, BORDER_ROW, BORDER_ROW,
};

#undef EMPTY_ROW
#undef BOARD_ROW
#undef BORDER_ROW
#undef B_

const char* const c2s[13] = {"  ", "wB", "wS", "wL", "wT", "wD", "wK",
                             "sB", "sS", "sL", "sT", "sD", "sK"};

uint8_t interfere[288];
uint64_t Hconst[13][192];
uint32_t MSconst[13][12];

const int RookIncs[4] = {16, -16, 1, -1};
const int BishopIncs[4] = {15, -15, 17, -17};
const int KingIncs[8] = {16, -16, 1, -1, 15, -15, 17, -17};
const int KnightIncs[8] = {31, 33, -31, -33, -14, 18, 14, -18};

namespace {

const int16_t kCodes[13] = {0,       WPAWN, WKNIGHT, WBISHOP, WROOK,  WQUEEN, WKING,
                            BPAWN,   BKNIGHT, BBISHOP, BROOK, BQUEEN, BKING};

// splitmix64: a small generator with a fixed seed, so the tables are the same everywhere.
uint64_t NextRandom(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Both 32-bit halves below 2^31.
uint64_t Key63(uint64_t* state) { return NextRandom(state) & 0x7FFFFFFF7FFFFFFFull; }

// Fills interfere, Hconst and MSconst. Deterministic, so calling it again is harmless; the
// constructor calls it, which makes the tables ready before any engine exists.
void FillTables() {
  static bool done = false;
  if (done) return;
  done = true;

  for (int i = 0; i < 288; ++i) interfere[i] = 0;
  for (int k = 1; k <= 7; ++k) {
    interfere[144 + 16 * k] = 1;
    interfere[144 - 16 * k] = 2;
    interfere[144 - k] = 3;
    interfere[144 + k] = 4;
    interfere[144 + 15 * k] = 5;
    interfere[144 - 15 * k] = 6;
    interfere[144 - 17 * k] = 7;
    interfere[144 + 17 * k] = 8;
  }
  const int knight[8] = {14, -14, 18, -18, 31, -31, 33, -33};
  for (int d : knight) interfere[144 + d] = 9;

  // Draw every value, then check that all are distinct; on the (improbable) repeat the
  // whole draw is made again from the advanced generator, so the result stays fixed.
  uint64_t state = 0x426F7276696B2105ull;
  static uint64_t all[13 * 192 + 13 * 12];
  for (;;) {
    int n = 0;
    for (int t = 0; t < 13; ++t)
      for (int s = 0; s < 192; ++s) all[n++] = Hconst[t][s] = Key63(&state);
    for (int t = 0; t < 13; ++t)
      for (int i = 0; i < 12; ++i)
        all[n++] = MSconst[t][i] = static_cast<uint32_t>(NextRandom(&state) & 0x7FFFFFFFull);
    std::sort(all, all + n);
    bool distinct = all[0] != 0;
    for (int i = 1; i < n && distinct; ++i) distinct = all[i] != all[i - 1];
    if (distinct) break;
  }
}

// Makes the tables ready at program start as well, for code that reads them before the
// first engine is built.
struct TableInit {
  TableInit() { FillTables(); }
} tableInit;

}  // namespace

QUORchess::QUORchess() {
  InitBasics();
  SHVCount = 0;
  historyCount = 0;
  // Row 0 of the lists is never used; a defined count keeps every scan of it empty.
  pieceCount[0] = 0;
}

void QUORchess::InitBasics() {
  FillTables();
  pieceIndex = StaticPieceIndex;
  board = boardArray + 33;
  StaticPieceIndex[0] = 0;
  for (int t = 1; t <= 12; ++t) StaticPieceIndex[kCodes[t]] = static_cast<uint8_t>(t);
}

uint8_t* QUORchess::FindPiece(char type, unsigned char square) {
  if (type > 0 && type <= 12) {
    const int n = pieceCount[static_cast<int>(type)];
    uint8_t* row = pieceList[static_cast<int>(type)];
    for (int i = 0; i < n && i < 12; ++i)
      if (row[i] == square) return row + i;
  }
  fprintf(stderr, "Fatal Error: Piece not found in 'FindPiece(.)'\n");
  fflush(stderr);
  return nullptr;
}

void QUORchess::ComputeKeys(uint64_t* hash, uint64_t* pawn, uint32_t* material) const {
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
  *hash = h;
  *pawn = p;
  *material = m;
}

int QUORchess::CheckConsistency() const { return CheckConsistency(1); }

int QUORchess::CheckConsistency(int requireKings) const {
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

  // Lists: every entry a square holding its type, as many entries as occupied squares, and
  // (full check) no square twice. With the keys below, a square listed twice is found
  // by the lean check too.
  int listed = 0, occupied = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) occupied += board[16 * r + c] != 0;
  for (int t = 1; t <= 12; ++t) {
    const int n = pieceCount[t];
    if (n < 0 || n > 12) return 0;
    listed += n;
    for (int i = 0; i < n; ++i) {
      const unsigned s = pieceList[t][i];
      if ((s & 0x88) || board[s] != kCodes[t]) return 0;
      if (requireKings)
        for (int j = 0; j < i; ++j)
          if (pieceList[t][j] == s) return 0;
    }
  }
  if (listed != occupied) return 0;
  if (pieceCount[6] > 1 || pieceCount[12] > 1) return 0;
  if (requireKings) {
    if (pieceCount[6] != 1 || pieceCount[12] != 1) return 0;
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

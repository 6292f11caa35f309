// The constant tables every position operation reads: piece types by code, the start and
// empty boards, piece texts, the relation of two squares, the step tables and the key
// tables. Filled once at start from a fixed seed, so every process of a run (and every run)
// has the same keys; keys and signatures travel between processes and into the table.
#include "chess/position_tables.h"

#include <algorithm>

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

const int16_t TypeCode[13] = {0,     WPAWN,   WKNIGHT, WBISHOP, WROOK,  WQUEEN, WKING,
                              BPAWN, BKNIGHT, BBISHOP, BROOK,   BQUEEN, BKING};

namespace {

// splitmix64: a small generator with a fixed seed, so the tables are the same everywhere.
uint64_t NextRandom(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Both 32-bit halves below 2^31.
uint64_t Key63(uint64_t* state) { return NextRandom(state) & 0x7FFFFFFF7FFFFFFFull; }

}  // namespace

void FillTables() {
  static bool done = false;
  if (done) return;
  done = true;

  StaticPieceIndex[0] = 0;
  for (int t = 1; t <= 12; ++t) StaticPieceIndex[TypeCode[t]] = static_cast<uint8_t>(t);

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

namespace {

// Makes the tables ready at program start, for code that reads them before the first
// engine is built.
struct TableInit {
  TableInit() { FillTables(); }
} tableInit;

}  // namespace

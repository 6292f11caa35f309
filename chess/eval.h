// Static evaluation of a position, from the view of the side to move.
//
// Two forms, chosen by the search mode (search_mode.h):
//   plain  the material balance in the plain search's units (a pawn is 180), cached per
//          material signature in MStab;
//   full   centipawns (a pawn is about 100): material and tapered middlegame/endgame
//          piece-square sums that make and unmake keep up to date (eval_sums.cpp:
//          Position::psqMg, psqEg, gamePhase), pawn structure (cached per pawn key),
//          mobility, threats, men left hanging, king safety (attack, shelter, safe
//          checks), bishop pair, rooks and queens on open files, rooks on the seventh,
//          candidate passers, the king's distance to its pawns, tempo, and the scaling
//          of drawish endings. Clamped to
//          +-EVAL_LIMIT, far from the mate values. Given a window, a position whose
//          material, squares and pawns lie far outside it is answered from those alone.
//
// The caches (EvalCaches, one per process in its search context) hold only what depends on
// their key alone (material; pawns; the whole placement with the side to move); none
// allocates.
#pragma once

#include <cstdint>

// ---- plain evaluation ----
// Material values by piece type (white positive), in the plain search's units.
extern const int32_t mat[13];
struct MStabEntry {
  uint32_t key;
  int32_t value;
};

// ---- full evaluation ----
// The full evaluation never leaves [-EVAL_LIMIT, EVAL_LIMIT].
constexpr int EVAL_LIMIT = 4000;
// Game phase: knight and bishop 1, rook 2, queen 4; 24 with all pieces on the board
// (more after promotions; the taper caps it at PHASE_MAX).
constexpr int PHASE_MAX = 24;

// What make and unmake add and take away for a piece on a square: material plus
// piece-square value by type and 0x88 square, middlegame and endgame (White positive,
// Black negative; the rows' unused columns hold 0), and the phase weight by type
// (eval_sums.cpp).
struct EvalSumTables {
  int16_t mg[13][128];
  int16_t eg[13][128];
  int8_t phase[13];
};
extern const EvalSumTables evalSumTables;

// Pawn structure of one pawn key: white minus black, and what the passer terms need.
struct PawnEntry {
  uint64_t key;
  int16_t mg, eg;
  uint8_t passed[2][8];  // passed pawns' squares, [0] black, [1] white
  uint8_t passedCount[2];
  uint8_t files[2];  // bit f set: a pawn of that colour on file f
  // Bit 8 * row + column set: a pawn of that colour attacks the square now or after it
  // advances.
  uint64_t span[2];
  uint64_t attacks[2];  // bit 8 * row + column set: a pawn of that colour attacks the square
};
// One position key with the side to move: the full value and the quick one, each White's
// view or kUnknown when not yet computed.
struct EvalEntry {
  uint64_t key;
  int16_t full;
  int16_t quick;
};

// The evaluation's caches of one process.
struct EvalCaches {
  static constexpr int kPawnEntries = 8192;
  static constexpr int kEvalEntries = 32768;
  MStabEntry MStab[1024] = {};  // the plain material balance per material signature
  PawnEntry pawnTable[kPawnEntries] = {};
  EvalEntry evalTable[kEvalEntries] = {};
  PawnEntry scratch = {};  // the pawn entry of a call with the caches off
  // Whether the pawn structure is cached per pawn key and whole evaluations per position
  // key and side to move (on by default; off computes everything at every call, to
  // compare).
  bool evalCachesEnabled = true;
};

// Static evaluation of a position, from the view of the side to move.
//
// Two forms, chosen by the search mode (search_mode.h):
//   plain  the material balance in the plain search's units (a pawn is 180), cached per
//          material signature in MStab;
//   full   centipawns (a pawn is about 100): material and tapered middlegame/endgame
//          piece-square sums that make and unmake keep up to date (eval_sums.cpp:
//          QUORchess::psqMg, psqEg, gamePhase), pawn structure (cached per pawn key),
//          mobility, king safety, bishop pair, rooks and queens on open files, rooks on
//          the seventh, tempo, and the scaling of drawish endings. Clamped to
//          +-EVAL_LIMIT, far from the mate values. Given a window, a position whose
//          material, squares and pawns lie far outside it is answered from those alone.
//
// The caches are process-wide and hold only what depends on their key alone (material;
// pawns; the whole placement with the side to move); none allocates.
#pragma once

#include <cstdint>

// ---- plain evaluation ----
// Material values by piece type (white positive), in the plain search's units.
extern const int32_t mat[13];
struct MStabEntry {
  uint32_t key;
  int32_t value;
};
extern MStabEntry MStab[1024];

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

// Whether the pawn structure is cached per pawn key and whole evaluations per position key
// and side to move (on by default; off computes everything at every call, to compare).
extern bool evalCachesEnabled;

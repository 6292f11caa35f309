// The constant tables of the position code, filled once at start and identical in every
// process: piece type by piece code, the start and empty boards, piece texts, the relation
// code of two squares, the step tables of the pieces and the key tables of the incremental
// hash, pawn and material keys.
#pragma once

#include <cstdint>

#include "chess/types.h"

// Type 1..12 of each piece code (0 for no piece); 2049 entries so every code indexes it.
extern uint8_t StaticPieceIndex[2049];
// Piece code of each type 0..12 (0 for type 0).
extern const int16_t TypeCode[13];
// Boards in the bordered 12 x 16 form: the start position and the empty board.
extern const int16_t StdBoard[192];
extern const int16_t EmptyBoard[192];
// Piece texts by type.
extern const char* const c2s[13];
// Relation of two squares by (first - second) + 144: 1..4 rook lines, 5..8 bishop lines,
// 9 a knight's jump, 0 none.
extern uint8_t interfere[288];
// By relation code: the step from the first square toward the second along its line (0
// for none and for the knight's jump), and the pieces that attack along it.
inline constexpr int InterfereStep[10] = {0, -16, 16, 1, -1, -15, 15, 17, -17, 0};
inline constexpr int16_t InterfereMovers[10] = {
    0,           ROOK_MOVERS,   ROOK_MOVERS,   ROOK_MOVERS,   ROOK_MOVERS,
    BISHOP_MOVERS, BISHOP_MOVERS, BISHOP_MOVERS, BISHOP_MOVERS, KNIGHTS};
// Hash keys by type and square; material keys by type and ordinal.
extern uint64_t Hconst[13][192];
extern uint32_t MSconst[13][12];
// Step tables, in generation order.
extern const int RookIncs[4];
extern const int BishopIncs[4];
extern const int KingIncs[8];
extern const int KnightIncs[8];

// Number 0..63 (row * 8 + column) of a square, for 64-bit square sets.
inline int Square64(unsigned square) { return static_cast<int>((square >> 4) * 8 + (square & 7)); }

// Slider kind of each type: 1 moves along lines (rook, queen), 2 along diagonals (bishop,
// queen), 0 no slider.
inline constexpr uint8_t SliderKind[13] = {0, 0, 0, 2, 1, 3, 0, 0, 0, 2, 1, 3, 0};

// Fills StaticPieceIndex, interfere, Hconst and MSconst. Deterministic; calls after the
// first change nothing.
void FillTables();

// Move generation in stages: the tactical list alone (captures, en-passant captures,
// castling) and the quiet list alone, each equal, entry for entry, to the list GenerateMoves
// gives in the same position. A search that often stops after the first captures generates
// the quiet moves only once it reaches them.
#pragma once

#include <cstdint>
#include <cstring>

#include "chess/position.h"

// The list rows and counts of one side's pieces, pawns to king. The order of a list decides
// the order of the generated moves, and searching a child can reorder the lists (taking back
// a capture puts the piece at the end of its row), so a node that generates its quiet moves
// late copies its side's rows when it is entered.
struct SidePieces {
  uint8_t square[6][12];
  int8_t count[6];
};

inline void TakeSidePieces(const Position& e, char sd, SidePieces* out) {
  static_assert(sizeof e.pieceList[0] == sizeof out->square[0], "list rows of one size");
  const int base = sd ? 1 : 7;
  memcpy(out->square, e.pieceList[base], sizeof out->square);
  memcpy(out->count, e.pieceCount + base, sizeof out->count);
}

// The tactical list of side `sd`, ordered as GenerateMoves orders it. `inCheck` is whether
// the side's king is attacked (FieldIsAttacked on its square), when the caller knows it;
// -1 lets the generator find out.
void GenerateTacticalMoves(Position& e, Move_t* tact, char sd, int* nTactical,
                           int inCheck = -1);

// The quiet list of side `sd` with its pieces taken from `pieces` (a copy made in this very
// position; the board, rights and en-passant file are read from `e`).
void GenerateQuietMoves(Position& e, const SidePieces& pieces, Move_t* quiet, char sd,
                        int* nQuiet);

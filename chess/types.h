// Basic chess types and constants shared by the position, the search and the protocol:
// squares, piece codes, the move record, the played-move record, value conventions.
//
// A square is 16 * row + column (row 0 = rank 8, column 0 = file a; a8 = 0x00, h1 = 0x77).
// Side to move: 1 = white, 0 = black. Values are int16 from the side to move's view.
#pragma once

#include <cstdint>

// Piece codes: one bit per kind and colour.
enum : int16_t {
  WPAWN = 0x0001,
  WKNIGHT = 0x0002,
  WBISHOP = 0x0004,
  WROOK = 0x0008,
  WQUEEN = 0x0010,
  WKING = 0x0020,
  BPAWN = 0x0040,
  BKNIGHT = 0x0080,
  BBISHOP = 0x0100,
  BROOK = 0x0200,
  BQUEEN = 0x0400,
  BKING = 0x0800,
};
constexpr int16_t BORDER = static_cast<int16_t>(0x8000);
constexpr int16_t WHITE_PIECES = 0x003f;
constexpr int16_t BLACK_PIECES = 0x0fc0;
constexpr int16_t PAWNS = 0x0041;
constexpr int16_t KINGS = 0x0820;
constexpr int16_t ROOK_MOVERS = 0x0618;
constexpr int16_t BISHOP_MOVERS = 0x0514;
constexpr int16_t KNIGHTS = 0x0082;
// Rows of the kings in a position's piece lists (1-6 white pawn to king, 7-12 black).
constexpr uint8_t WKING_TYPE = 6, BKING_TYPE = 12;

// Move flags.
constexpr uint16_t MV_PROMO = 0x0007;  // promotion type as the white type: 2 N, 3 B, 4 R, 5 Q
constexpr uint16_t MV_EP = 0x0008;
constexpr uint16_t MV_CASTLE = 0x0020;
constexpr uint16_t MV_CAPTURE = 0x0040;
constexpr uint16_t MV_PAWN = 0x0080;

// Castling rights, one bit each: 1 White towards the h-file (the king ends on g1, its rook
// on f1), 2 White towards the a-file (king c1, rook d1), 4 and 8 the same for Black.
constexpr int CASTLE_RIGHTS = 4;
// Where each right's rook starts and how castling moves are written. A right stands for the
// one rook it names, so rights are per rook file; every setup sets the rook squares and
// make and unmake never change them. With `chess960` 0 (the standard game) a castling
// move's `to` is the king's target square (e1g1); with 1 it is the square of the king's own
// rook (e1h1, king takes rook), as Chess960 interfaces write it and which, unlike the
// king's target, no other move of the position shares.
struct CastlingRules {
  uint8_t rook[CASTLE_RIGHTS];  // first square of the rook of right 1, 2, 4, 8
  uint8_t chess960;
};
inline constexpr CastlingRules kStandardCastling = {{0x77, 0x70, 0x07, 0x00}, 0};

// Markers in Move_t::from.
constexpr uint8_t NULL_MOVE = 10;
constexpr uint8_t NO_MOVE = 255;

// A move: 4 bytes, from, to, flags (little-endian on the wire).
struct Move_t {
  uint8_t from;
  uint8_t to;
  uint16_t flags;
};
static_assert(sizeof(Move_t) == 4, "Move_t is four bytes");

// Same move: from, to and promotion type agree.
inline bool SameMove(const Move_t& a, const Move_t& b) {
  return a.from == b.from && a.to == b.to && (a.flags & MV_PROMO) == (b.flags & MV_PROMO);
}

// Null moves, pawn moves, captures, castling and en-passant captures cannot be undone: no
// position before one of them can come back, and the fifty-move count starts again.
inline bool Irreversible(const Move_t& m) {
  return m.from == NULL_MOVE || (m.flags & (MV_PAWN | MV_CAPTURE | MV_CASTLE | MV_EP)) != 0;
}

// One played move with the state of the position in which it was played.
// Wire layout (24 bytes): 0 move, 4 reserved, 8 key, 16 captured, 18 side, 19 castling,
// 20 epFile, 21..23 reserved.
struct GameHistory {
  Move_t move;
  uint32_t reserved;
  uint64_t key;
  int16_t captured;
  char side;
  char castling;
  char epFile;
  char reserved2[3];
};

// Capacities of move lists. A position the engine accepts has at most 16 pieces per side
// (the text setups refuse more), which bounds the pseudo-legal moves of one side below
// these sizes; the generator's appends are guarded all the same.
constexpr int MAX_QUIET = 352;
constexpr int MAX_TACTICAL = 160;
constexpr int MAX_MOVES = MAX_QUIET + MAX_TACTICAL;

constexpr int SHV_SIZE = 50;         // moves made on a position since its setup
constexpr int GAMEHIST_SIZE = 1000;  // moves of the game before the set-up position

// Value conventions.
// No search value lies beyond it (a king that can be taken scores it); the full window is
// -VALUE_INFINITE..VALUE_INFINITE.
constexpr int16_t VALUE_INFINITE = 15000;
// Starting best value; the result after an illegal move.
constexpr int16_t VALUE_START = -VALUE_INFINITE;
constexpr int16_t VALUE_KING_CAPTURE = VALUE_INFINITE;  // the side to move can take the king
constexpr int16_t MATE_VALUE = 7168;  // mate at ply p: 7168 - p for the winner
// Values within MATE_RANGE of +-MATE_VALUE are mate scores: beyond +-MATE_BOUND.
constexpr int MATE_RANGE = 512;
constexpr int MATE_BOUND = MATE_VALUE - MATE_RANGE;

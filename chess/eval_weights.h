// The weights of the full evaluation: every figure it adds is one entry of one table of
// (middlegame, endgame) pairs, in centipawns, named by EvalWeight. The table itself is in
// eval_weights_table.h (written whole by the tuner, bench/tune.cpp); the groups below name
// the ranges of the table for the tuner's output and for reading it.
//
// A term adds n times its weight for one side; the evaluation's trace (eval_trace.h)
// records those counts n per side, so the evaluation is a linear form in the weights
// before the taper and the endgame scale.
#pragma once

#include <cstdint>

struct EvalWeightPair {
  int16_t mg, eg;
};

enum EvalWeight : int {
  // Material by white type, pawn to queen (the king's is none).
  kWMaterial = 0,
  // Piece squares by type (pawn .. king, 64 each), laid out as the board is printed, a8
  // first, from White's view; Black reads the square mirrored across the middle rank.
  kWSquare = kWMaterial + 5,
  // Passed pawn by rank counted from its own side (0 first .. 7 eighth; 0 and 7 never count).
  kWPassedRank = kWSquare + 6 * 64,
  // Per rank above the third (rank - 2 times): kings' distances to a passer's stop square,
  // and a free stop square.
  kWPassedOwnKing = kWPassedRank + 8,
  kWPassedEnemyKing,
  kWPassedFreeStop,
  // A passer the bare enemy king cannot catch (rule of the square, path free).
  kWUnstoppable,
  kWDoubled,
  kWIsolated,
  kWBackward,
  // A pawn beside an own pawn or defended by one, by rank from its own side.
  kWConnected,
  // Mobility by the number of squares a piece reaches that no enemy pawn covers.
  kWMobilityKnight = kWConnected + 8,
  kWMobilityBishop = kWMobilityKnight + 9,
  kWMobilityRook = kWMobilityBishop + 14,
  kWMobilityQueen = kWMobilityRook + 15,
  // A piece (knight .. queen) that an enemy pawn attacks.
  kWPawnThreat = kWMobilityQueen + 28,
  // An enemy piece (pawn .. queen) that a minor piece, or a rook, attacks.
  kWMinorThreat = kWPawnThreat + 4,
  kWRookThreat = kWMinorThreat + 5,
  // A knight or bishop on the fourth to sixth rank, defended by a pawn, where no enemy pawn
  // can ever attack it.
  kWOutpost = kWRookThreat + 5,
  // The attack on the enemy king by its weighted hits on the squares around it (index the
  // hits, the last entry all counts beyond), counted once two pieces take part.
  kWKingAttack = kWOutpost + 2,
  // The own king's shelter on a wing: a pawn right in front, one further, none; a file
  // next to it without own pawns, and also without enemy pawns.
  kWShieldNear = kWKingAttack + 64,
  kWShieldFar,
  kWShieldMissing,
  kWKingFileHalfOpen,
  kWKingFileOpen,
  kWBishopPair,
  kWRookOpen,
  kWRookHalfOpen,
  kWQueenOpen,
  kWQueenHalfOpen,
  // A rook on the seventh that cuts off the enemy king or finds pawns there.
  kWRookSeventh,
  // Mating with a bare enemy king: its distance from the centre, the kings' nearness.
  kWMopUpCentre,
  kWMopUpTogether,
  // The side to move's move.
  kWTempo,
  // An enemy piece (pawn .. queen) that one of the side's pieces or pawns attacks and none
  // of the enemy's defends.
  kWHanging,
  // Safe checks by knight, bishop, rook, queen: squares from which a piece of that kind
  // would check the enemy king, that one of the side's pieces of that kind reaches, that
  // no piece of the side stands on and that the enemy does not attack (each counts, at
  // most three per kind).
  kWSafeCheck = kWHanging + 5,
  // A candidate passer by rank from its own side: no enemy pawn ahead on its file, and at
  // least as many own pawns level or behind on the files beside it as enemy pawns ahead
  // on them.
  kWCandidate = kWSafeCheck + 4,
  // The king's distance to its nearest own pawn.
  kWKingPawnDistance = kWCandidate + 8,
  kWeightCount
};

constexpr int kKingAttackEntries = 64;
// The first mobility entry of knight .. queen.
constexpr int kMobilityFirst[4] = {kWMobilityKnight, kWMobilityBishop, kWMobilityRook,
                                   kWMobilityQueen};
constexpr int kMobilityEntries[4] = {9, 14, 15, 28};

// Named ranges of the table: name, first entry, entries, entries per line of the source.
struct EvalWeightGroup {
  const char* name;
  int first;
  int count;
  int perLine;
};
inline constexpr EvalWeightGroup kEvalWeightGroups[] = {
    {"material", kWMaterial, 5, 5},
    {"pawn squares", kWSquare + 0 * 64, 64, 8},
    {"knight squares", kWSquare + 1 * 64, 64, 8},
    {"bishop squares", kWSquare + 2 * 64, 64, 8},
    {"rook squares", kWSquare + 3 * 64, 64, 8},
    {"queen squares", kWSquare + 4 * 64, 64, 8},
    {"king squares", kWSquare + 5 * 64, 64, 8},
    {"passed pawn by rank", kWPassedRank, 8, 8},
    {"passer: own king, enemy king, free stop; unstoppable", kWPassedOwnKing, 4, 4},
    {"doubled, isolated, backward", kWDoubled, 3, 3},
    {"connected pawn by rank", kWConnected, 8, 8},
    {"knight mobility", kWMobilityKnight, 9, 9},
    {"bishop mobility", kWMobilityBishop, 14, 7},
    {"rook mobility", kWMobilityRook, 15, 8},
    {"queen mobility", kWMobilityQueen, 28, 7},
    {"attacked by a pawn: knight, bishop, rook, queen", kWPawnThreat, 4, 4},
    {"attacked by a minor piece: pawn .. queen", kWMinorThreat, 5, 5},
    {"attacked by a rook: pawn .. queen", kWRookThreat, 5, 5},
    {"outpost: knight, bishop", kWOutpost, 2, 2},
    {"king attack by weighted hits", kWKingAttack, kKingAttackEntries, 8},
    {"shelter: near, far, missing; half-open file, open file", kWShieldNear, 5, 5},
    {"bishop pair; rook open, half-open; queen open, half-open; rook seventh", kWBishopPair, 6, 6},
    {"mop-up: centre, kings together", kWMopUpCentre, 2, 2},
    {"tempo", kWTempo, 1, 1},
    {"hanging: pawn .. queen", kWHanging, 5, 5},
    {"safe check: knight, bishop, rook, queen", kWSafeCheck, 4, 4},
    {"candidate passer by rank", kWCandidate, 8, 8},
    {"king to nearest own pawn", kWKingPawnDistance, 1, 1},
};

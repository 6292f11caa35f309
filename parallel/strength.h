// The weakened engine of "UCI_LimitStrength": how many nodes a move may take at a given
// strength, how far a choice may stray from the best line, and the seeded choice among the
// root's lines. The root control applies them (chessmaster_root.cpp).
//
// The method: the search runs as usual, but stops after a node budget that halves with
// every STRENGTH_ELO_PER_HALVING below STRENGTH_SCALE_TOP (faster below the knee); it
// searches STRENGTH_LINES lines, and the move played is the line whose score plus a random
// bonus (uniform in [0, spread)) is highest, the spread growing as the strength falls. The
// constants were fitted in games against reference engines of known strength.
#pragma once

#include <cstdint>

struct RootLine;

// The scale is anchored at STRENGTH_SCALE_TOP, once about the full engine's strength at
// 10+0.1 (it scored 6.5 of 20 against Stockfish 15.1 at UCI_Elo 2200 there; the engine has
// grown stronger since, most of all at small budgets, hence the knee). The
// option's range is where games put the engine within 100 Elo of the value asked: below
// 1300 it plays no weaker (1200 asked measured about 1400), above 2000 it falls short by
// more (2100 asked measured about 1985).
constexpr int32_t STRENGTH_SCALE_TOP = 2100;
constexpr int32_t STRENGTH_ELO_MIN = 1300;
constexpr int32_t STRENGTH_ELO_MAX = 2000;
constexpr int32_t STRENGTH_ELO_DEFAULT = 1700;
constexpr int STRENGTH_LINES = 4;               // lines searched to choose from
constexpr int64_t STRENGTH_NODES_AT_TOP = 450000;  // node budget at STRENGTH_SCALE_TOP
constexpr int STRENGTH_ELO_PER_HALVING = 100;   // Elo per halving of the budget above the knee
// Below STRENGTH_ELO_KNEE the budget halves every STRENGTH_ELO_PER_HALVING_LOW Elo: the
// search gives up less strength for each halving of a small budget.
constexpr int32_t STRENGTH_ELO_KNEE = 2000;
constexpr int STRENGTH_ELO_PER_HALVING_LOW = 65;
constexpr int STRENGTH_SPREAD_PER_100 = 24;     // cp of spread per 100 Elo below the top

// The node budget of one move at `elo` (clamped to the range); at least 1000 nodes.
int64_t StrengthNodeBudget(int elo);
// The spread of the random bonus in engine units at `elo`: 0 at the top.
int StrengthSpread(int elo);
// Index of the line to play among `lines[0..n)` (best first): the highest score plus a
// bonus drawn from `*state` (a splitmix64 state, advanced). 0 when n <= 1 or spread <= 0.
int PickWeakLine(const RootLine* lines, int n, int spread, uint64_t* state);

// Search modes: the engine's full search (positional evaluation, learned move ordering,
// pruning and reductions) or the plain search (material-only evaluation, the generator's
// order with captures first, no pruning), kept as the reference the stepwise search is
// checked against. The mode is a property of each engine (QUORchess::plainSearch); the UCI
// option "Plain Search" sets it on every process before a search.
#pragma once

// Engine value of one pawn in a search of the given mode: the unit in which scores are
// reported to the GUI as centipawns (a pawn is 180 in the plain search's material values,
// 100 in the full evaluation).
inline int PawnUnit(bool plain) { return plain ? 180 : 100; }

// Preparation of a search from a job's root: what earlier searches left in the killer,
// history, node-count, principal-variation and transposition tables is forgotten, and the
// job's root frame is pushed. The root control, the search bench and the stepwise tests
// start their searches here, so all of them search from the same state.
#pragma once

#include <cstdint>

#include "chess/localvariables.h"
#include "chess/types.h"

class Hashtable;
class QUORchess;

// The root frame of one search: its window from the side to move's view, its depth, and
// where its results go.
struct RootFrame {
  int16_t alpha = 0;
  int16_t beta = 0;
  int16_t depth = 0;
  int64_t* moveNodes = nullptr;  // the nodes of each root move
  Move_t* lastMove = nullptr;    // the root's previous-move record
  int16_t* result = nullptr;     // the negated root value
  Move_t* bestMove = nullptr;    // the best root move
};

// How the table forgets: kStale keeps its entries answering but lets every store replace
// them; kErase empties every entry.
enum class TableClear { kStale, kErase };

// Clears the killers, the history, the node counts, `engine`'s principal variation and,
// when `table` is given, the table as `how` says.
void ClearSearchMemory(QUORchess* engine, Hashtable* table, TableClear how);

// Pushes `engine`'s root frame onto `stack` (ply 0, class 1, no flags above it) and
// returns it.
LocalVariables* PushRootFrame(QUORchess* engine, ParStack<LocalVariables>* stack,
                              const RootFrame& root);

// Both, in that order: a fresh search of `root` is ready to be stepped.
LocalVariables* PrepareRootSearch(QUORchess* engine, ParStack<LocalVariables>* stack,
                                  Hashtable* table, TableClear how, const RootFrame& root);

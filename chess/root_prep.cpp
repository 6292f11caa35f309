// Preparation of a search from a job's root (root_prep.h).
#include "chess/root_prep.h"

#include "chess/hash.h"
#include "chess/quorchess.h"

void ClearSearchMemory(QUORchess* engine, Hashtable* table, TableClear how) {
  // A fresh start forgets what earlier searches learned; the next search of a game keeps
  // it, aged (the plain search always starts afresh).
  if (how == TableClear::kErase || engine->plainSearch) {
    engine->ctx->ClearKillers();
    engine->ctx->ClearHistory();
  } else {
    engine->ctx->AgeHistory();
  }
  engine->ctx->ClearNodes();
  engine->ClearPVLine();
  if (table) {
    table->mode = engine->plainSearch ? TableMode::kPlainSearch : TableMode::kFullSearch;
    table->ClearHash(how == TableClear::kErase ? 1 : 0);
  }
}

LocalVariables* PushRootFrame(QUORchess* engine, ParStack<LocalVariables>* stack,
                              const RootFrame& root) {
  FrameSetup s;
  s.alpha = root.alpha;
  s.beta = root.beta;
  s.depth = root.depth;
  s.side = engine->side;
  s.nodeCounter = root.moveNodes;
  s.lastMove = root.lastMove;
  s.result = root.result;
  s.bestMoveSlot = root.bestMove;
  LocalVariables* f = engine->ctx->frames.Take();
  InitFrame(f, s);
  stack->Push(f);
  return f;
}

LocalVariables* PrepareRootSearch(QUORchess* engine, ParStack<LocalVariables>* stack,
                                  Hashtable* table, TableClear how, const RootFrame& root) {
  ClearSearchMemory(engine, table, how);
  return PushRootFrame(engine, stack, root);
}

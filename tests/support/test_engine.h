// TestEngine: an engine for tests that owns its search context. A process gives its engines
// the context they share; an engine made alone by a test to evaluate, order or search needs
// one of its own.
#pragma once

#include <memory>

#include "chess/quorchess.h"
#include "chess/search_context.h"

class TestEngine : public QUORchess {
 public:
  TestEngine() : own(new SearchContext) { ctx = own.get(); }
  SearchContext& Ctx() { return *own; }

 private:
  std::unique_ptr<SearchContext> own;
};

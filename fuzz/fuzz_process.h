// The engine process of a fuzz target: made at the first input and current from then on,
// as main() makes one for the engine.
#pragma once

#include "parallel/engine_process.h"

inline EngineProcess& FuzzProcess() {
  static EngineProcess* const process = [] {
    EngineProcess* p = new EngineProcess;
    p->MakeCurrent();
    return p;
  }();
  return *process;
}

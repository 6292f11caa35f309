// Debugger start: argument scan and a shell-free background start of ddd or gdb.
#include "framework/debugger.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

DebuggerKind ScanDebuggerArgs(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) break;
    if (strcmp(argv[i], "-ddd") == 0) return DEBUGGER_DDD;
    if (strcmp(argv[i], "-gdb") == 0) return DEBUGGER_GDB;
  }
  return DEBUGGER_NONE;
}

int DebuggerCommand(DebuggerKind kind, const char* program, const char* pidText,
                    const char** out) {
  int n = 0;
  if (kind == DEBUGGER_DDD) {
    out[n++] = "ddd";
  } else if (kind == DEBUGGER_GDB) {
    out[n++] = "xterm";
    out[n++] = "-e";
    out[n++] = "gdb";
  } else {
    out[0] = nullptr;
    return 0;
  }
  out[n++] = program;
  out[n++] = pidText;
  out[n] = nullptr;
  return n;
}

void StartDebugger(DebuggerKind kind, const char* program) {
  char pidText[24];
  snprintf(pidText, sizeof pidText, "%d", static_cast<int>(getpid()));
  const char* args[6];
  if (DebuggerCommand(kind, program, pidText, args) == 0) return;
  pid_t child;
  // The debugger runs beside the engine; a missing debugger only costs the pause.
  posix_spawnp(&child, args[0], nullptr, nullptr, const_cast<char* const*>(args), environ);
  sleep(3);
}

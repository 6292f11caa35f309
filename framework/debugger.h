// Optional debugger start at process start-up: an argument "-ddd" or "-gdb" attaches a
// debugger to the running process.
#pragma once

enum DebuggerKind { DEBUGGER_NONE = 0, DEBUGGER_DDD = 1, DEBUGGER_GDB = 2 };

// Scans argv[0] .. argv[argc-1] in order; the first argument that equals "-ddd" or "-gdb"
// (whole string, case as written) decides, later ones are not looked at.
DebuggerKind ScanDebuggerArgs(int argc, char** argv);

// Fills `out` (room for 6 pointers) with the argument vector that starts the debugger on
// `program` and process `pidText`: "ddd <program> <pid>" or "xterm -e gdb <program> <pid>".
// Returns the number of arguments (0 for DEBUGGER_NONE).
int DebuggerCommand(DebuggerKind kind, const char* program, const char* pidText,
                    const char** out);

// Starts the debugger in the background without a shell (the program path is passed as
// one argument, never interpreted), ignores whether that worked, then waits 3 seconds so
// that it can attach.
void StartDebugger(DebuggerKind kind, const char* program);

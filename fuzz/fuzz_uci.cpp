// libFuzzer target: arbitrary console lines for the master's command interpreter, and
// arbitrary FEN and move texts for the position parser, in one process on the built-in
// transport.
//
// Input: first byte selects the mode. Mode 0..127: the rest is split at line feeds into
// console lines (cut and cleaned as the console reader does); after every line the search
// runs a bounded number of turns, and the input ends with "stop", so no iteration can run
// for ever. Mode 128..255: the rest is "FEN|moves" for the validating setup on a scratch
// engine.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_process.h"
#include "chess/hash.h"
#include "chess/quorchess.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"

namespace {

constexpr int kTurnsPerLine = 4;
constexpr int kMaxLines = 64;

Communicator* comm = nullptr;
ChessMaster* master = nullptr;

void Init() {
  static int argc = 1;
  static char name[] = "fuzz_uci";
  static char* args[] = {name, nullptr};
  static char** argv = args;
  comm = new Communicator(&argc, &argv, 1 << 16, 108000, 108000);
  master = new ChessMaster;
  master->idleWaitMs = 0;
  master->maxPerftDepth = 3;
  // A small table made the way the first "isready" makes it keeps every "go" (which clears
  // the table) cheap; the interpreter then finds the table in place.
  ThisProcess().H = new Hashtable(comm, 4096);
  ThisProcess().bor.work.leafDepth = 3;
}

void Turns(int n) {
  for (int i = 0; i < n && master->search.se_online; ++i) master->DoStep(comm);
}

void Line(const char* text) {
  static char line[KeyPress::LINEBUF_SIZE];
  snprintf(line, sizeof line, "%s", text);
  master->UserCommando(comm, line);
  Turns(kTurnsPerLine);
}

void Commands(const uint8_t* data, size_t size) {
  static char line[KeyPress::LINEBUF_SIZE];
  size_t len = 0;
  int lines = 0;
  for (size_t i = 0; i <= size && lines < kMaxLines; ++i) {
    if (i == size || data[i] == '\n') {
      line[len] = '\0';
      master->UserCommando(comm, line);  // "quit" ends nothing here: the input goes on
      Turns(kTurnsPerLine);
      len = 0;
      ++lines;
      continue;
    }
    // Like the console reader: NUL bytes vanish, bytes beyond the buffer are dropped.
    if (data[i] == '\0' || len >= sizeof line - 1) continue;
    line[len++] = static_cast<char>(data[i]);
  }
  Line("stop");
  Turns(kTurnsPerLine);
  master->search.pondering = 0;
  // Jobs that no search turn has collected ("NEW chessjob" while idle) are let go here, so
  // that memory does not grow over millions of inputs.
  while (Job* j = ThisProcess().jobs.SelectJob()) {
    ChessJob* job = AsChessJob(j);
    if (!job->searchStack.Empty()) {
      master->search.se_online = 1;
      Line("stop");
      continue;
    }
    ChessJob::Release(job);
  }
  master->search.se_online = 0;
}

void PositionText(const uint8_t* data, size_t size) {
  static Borvik scratch;
  static GameHistory hist[GAMEHIST_SIZE];
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  char* fen = text.data();
  const char* moves = "";
  if (char* bar = strchr(fen, '|')) {
    *bar = '\0';
    moves = bar + 1;
  }
  if (strlen(moves) >= 4000) return;  // the interpreter refuses longer move texts
  char error[160];
  QUORchess::ValidateFEN(fen, error, sizeof error);
  if (scratch.SetupChecked(comm, nullptr, master, nullptr, fen[0] ? fen : nullptr, moves, hist,
                           error, sizeof error)) {
    if (!scratch.CheckConsistency(1)) __builtin_trap();  // an accepted position is sound
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzProcess();
  if (master == nullptr) Init();
  if (size == 0) return 0;
  if (data[0] < 128) {
    Commands(data + 1, size - 1);
  } else {
    PositionText(data + 1, size - 1);
  }
  return 0;
}

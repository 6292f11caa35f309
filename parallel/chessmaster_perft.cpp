// "go perft" on the console: the divide count of bor's position (per legal move
// "<move>: <count>", an empty line, "Nodes searched: <total>"), counted with the position's
// fast perft (Position::Perft, what bench_perft measures) in slices: the plies above the
// last three are walked here and every sub-tree of three plies is one call of the fast
// count; between slices the console is looked at about every million nodes. A deep count can take hours, so "stop"
// ends it early, "quit" (or "ENDE") ends it and the engine, "isready" is answered at once,
// and every other line is carried out after the count.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chess/engine_texts.h"
#include "chess/quorchess.h"
#include "framework/keypress.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"

namespace {

struct PerftRun {
  ChessMaster* master;
  Communicator* comm;
  uint64_t sinceLook = 0;  // nodes counted since the last look at the console
  bool stopped = false;
  bool quit = false;
  std::vector<std::string> later;  // lines to carry out after the count
  std::vector<char> line = std::vector<char>(KeyPress::LINEBUF_SIZE);  // a console line
};

void Look(PerftRun& r) {
  if (r.master->atEnd() || !r.master->keypress()) return;
  r.master->psgets(r.line.data());
  std::string text(r.line.data());
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  size_t a = text.find_first_not_of(' ');
  const std::string word =
      a == std::string::npos ? "" : text.substr(a, text.find_first_of(" ,.;", a) - a);
  if (word == "stop") {
    r.stopped = true;
  } else if (word == "quit" || text == "ENDE") {
    r.stopped = r.quit = true;
  } else if (word == "isready") {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    r.master->UserCommando(r.comm, copy.data());
  } else if (!text.empty() || !r.master->atEnd()) {
    r.later.push_back(text);
  }
}

// Plies counted by one call of the fast perft: well below a millisecond on a middlegame
// position. The console is looked at once a slice has brought the count kNodesPerLook
// further (some 20 ms of counting), so the answers stay prompt while the looks cost
// nothing measurable, and a short count, which never gets there, keeps every line for
// after its output.
constexpr int kSliceDepth = 3;
constexpr uint64_t kNodesPerLook = 1u << 20;

// Sub-tree of `depth` plies below the current position, in slices of kSliceDepth plies.
uint64_t CountSliced(Position& e, int depth, PerftRun& r) {
  if (depth <= kSliceDepth) {
    const uint64_t n = e.Perft(depth);
    r.sinceLook += n;
    if (r.sinceLook >= kNodesPerLook) {
      r.sinceLook = 0;
      Look(r);
    }
    return n;
  }
  Move_t moves[MAX_MOVES];
  const int n = e.LegalMoves(moves);
  const char sd = e.side, savedCastling = e.castling, savedEp = e.epFile;
  uint64_t total = 0;
  for (int i = 0; i < n && !r.stopped; ++i) {
    int16_t captured;
    e.MakeMove(&moves[i], &captured, &e.castling, &e.epFile, sd, 0);
    e.side = static_cast<char>(1 - sd);
    total += CountSliced(e, depth - 1, r);
    e.side = sd;
    e.UnmakeMove(&moves[i], captured, &e.epFile, savedEp, &e.castling, savedCastling, sd, 0);
  }
  return total;
}

// The divide: every legal root move in the generator's order (tactical list first) with
// the count of its sub-tree, written as soon as it is complete.
uint64_t Count(Position& e, int depth, PerftRun& r, FILE* divide) {
  Move_t quiet[MAX_QUIET];
  Move_t tact[MAX_TACTICAL];
  int nq, nt;
  const char sd = e.side;
  e.GenerateLegalMoves(quiet, tact, sd, &nq, &nt);
  uint64_t total = 0;
  const char savedCastling = e.castling, savedEp = e.epFile;
  for (int l = 0; l < 2 && !r.stopped; ++l) {
    Move_t* list = l == 0 ? tact : quiet;
    const int n = l == 0 ? nt : nq;
    for (int i = 0; i < n && !r.stopped; ++i) {
      const Move_t m = list[i];
      int16_t captured;
      e.MakeMove(&list[i], &captured, &e.castling, &e.epFile, sd, 0);
      e.side = static_cast<char>(1 - sd);
      const uint64_t count = CountSliced(e, depth - 1, r);
      e.side = sd;
      e.UnmakeMove(&list[i], captured, &e.epFile, savedEp, &e.castling, savedCastling, sd, 0);
      if (r.stopped) break;
      total += count;
      fprintf(divide, texts::console::kDivideLine, QUORchess::Move2Str(&m).text, count);
      fflush(divide);
    }
  }
  return total;
}

}  // namespace

int ChessMaster::RunPerft(Communicator* c, int depth) {
  PerftRun r;
  r.master = this;
  r.comm = c;
  // A copy of the position: a "position" carried out later must not meet a half-made move.
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(c, nullptr, this, nullptr, ThisProcess().bor.boardArray, ThisProcess().bor.epFile, ThisProcess().bor.side, ThisProcess().bor.castling,
                ThisProcess().bor.pieceList, ThisProcess().bor.pieceCount, ThisProcess().bor.history, ThisProcess().bor.historyCount,
                static_cast<int64_t>(ThisProcess().bor.hashKey), static_cast<int64_t>(ThisProcess().bor.pawnKey),
                static_cast<int32_t>(ThisProcess().bor.materialSignature), ThisProcess().bor.setupWord,
                ThisProcess().bor.castleRules);
  const uint64_t total = Count(*e, depth, r, stdout);
  if (r.stopped) {
    fputs(texts::gui::kPerftStopped, stdout);
  } else {
    printf(texts::console::kPerftTotal, total);
  }
  fflush(stdout);
  if (r.quit) return 1;
  for (std::string& line : r.later) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    if (UserCommando(c, text.data())) return 1;
  }
  return 0;
}

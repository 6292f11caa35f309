// The master's command interpreter: the UCI commands a chess interface sends ("uci",
// "isready", "setoption", "ucinewgame", "position", "go", "stop", "ponderhit", "quit",
// "debug"), the console commands USER, PRINT, NEW, MOVE, TESTGO and "bench". "go" is read
// here into its limits; the root control starts the search from them.
//
// Bad input never changes state: a command that cannot be carried out as a whole prints one
// line "info string error: <reason>" and leaves position, history, tables and search as they
// were. Words hold at most 199 characters and lines up to 1 MiB; a game may be of any length
// that fits a line (the history keeps what the draw rules need). A "go" limit without a
// readable value in its range gets such a line too, and the search is then the shortest
// one, so that the interface still gets its bestmove when it waits for one.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "chess/quorchess.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/options.h"
#include "parallel/search_bench.h"

using namespace texts;

namespace {

constexpr int kWordSize = 200;         // a word: at most 199 characters

void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  printf(gui::kErrorLine, text);
  fflush(stdout);
}

bool IsSeparator(char ch) {
  return ch == '\0' || ch == '\n' || ch == ' ' || ch == ',' || ch == '.' || ch == ';';
}

// Reads the next word of *rest into `word`; false (after the error line) when it is too long.
// At the end of the text the word is empty.
bool NextWord(char** rest, char* word) {
  if (*rest == nullptr) {
    word[0] = '\0';
    return true;
  }
  char* next = ChessMaster::GetToken(word, *rest, kWordSize);
  if (next == nullptr) {
    Error(reason::kWordTooLong, kWordSize - 1);
    return false;
  }
  *rest = next;
  return true;
}

// A decimal number at the start of `text`, like "%d" (sign, digits, anything after them is
// ignored), clamped to the int32 range. False when there is no number.
bool ReadNumber(const char* text, int32_t* value) {
  while (*text == ' ' || *text == '\t') ++text;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  errno = 0;
  long long v = strtoll(text, nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *value = static_cast<int32_t>(v);
  return true;
}

// The limit words of "go": where each value goes and the values it accepts. Below the
// minimum a limit would mean "none" (an unbounded search) or nothing at all; the largest
// mate keeps the mate's depth bound (2 * moves + 1 plies) far inside the int32 range.
struct GoLimit {
  const char* word;
  int64_t min, max;
  int32_t SearchLimits::*target;  // null: the 64-bit node count
  int SearchLimits::*given;       // the clock word was named; null for the others
};
constexpr GoLimit kGoLimits[] = {
    {"wtime", 0, INT32_MAX, &SearchLimits::wtime, &SearchLimits::wGiven},
    {"btime", 0, INT32_MAX, &SearchLimits::btime, &SearchLimits::bGiven},
    {"winc", 0, INT32_MAX, &SearchLimits::winc, nullptr},
    {"binc", 0, INT32_MAX, &SearchLimits::binc, nullptr},
    {"movestogo", 0, INT32_MAX, &SearchLimits::movestogo, nullptr},  // 0: as if not given
    {"movetime", 1, INT32_MAX, &SearchLimits::movetime, nullptr},
    {"depth", 1, INT32_MAX, &SearchLimits::depth, nullptr},
    {"mate", 1, 1000, &SearchLimits::mate, nullptr},
    {"nodes", 1, INT64_MAX, nullptr, nullptr},
};

const GoLimit* FindGoLimit(const char* word) {
  for (const GoLimit& g : kGoLimits)
    if (strcmp(word, g.word) == 0) return &g;
  return nullptr;
}

// A word that "go" reads as a word of its own, never as a value.
bool IsGoWord(const char* word) {
  return FindGoLimit(word) != nullptr || strcmp(word, "ponder") == 0 ||
         strcmp(word, "infinite") == 0 || strcmp(word, "searchmoves") == 0 ||
         strcmp(word, "perft") == 0;
}

// The value word of a limit: a whole decimal number (an optional sign, digits only) within
// the limit's range. Otherwise one error line that names limit, value and fault.
bool ReadGoValue(const GoLimit& g, const char* value, int64_t* out) {
  const char* p = value;
  if (*p == '+' || *p == '-') ++p;
  bool digits = *p != '\0';
  for (const char* q = p; *q; ++q) digits = digits && *q >= '0' && *q <= '9';
  if (!digits) {
    Error(reason::kGoNotANumber, g.word, value);
    return false;
  }
  errno = 0;
  const long long v = strtoll(value, nullptr, 10);
  if (errno == ERANGE || v < g.min || v > g.max) {
    Error(reason::kGoOutOfRange, g.word, value, g.min, g.max);
    return false;
  }
  *out = v;
  return true;
}

void SendToWorkers(Communicator* c, int32_t code) {
  for (int i = 1; i < c->GetN(); ++i) {
    Message m = MakeMessage(code, 0, i, 0, 0, nullptr, 0);
    c->Send(&m);
  }
}

// A move token: two squares in coordinate form and an optional promotion letter.
bool MoveShaped(const char* w) {
  const size_t n = strlen(w);
  return (n == 4 || n == 5) && w[0] >= 'a' && w[0] <= 'h' && w[1] >= '1' && w[1] <= '8' &&
         w[2] >= 'a' && w[2] <= 'h' && w[3] >= '1' && w[3] <= '8';
}

void SendOptions(Communicator* c, const OptionsRecord& r) {
  uint8_t payload[OPTIONS_SIZE];
  EncodeOptions(r, payload);
  for (int i = 1; i < c->GetN(); ++i) {
    Message m = MakeMessage(OPTIONS_MESSAGE, 0, i, 0, 0, payload, OPTIONS_SIZE);
    c->Send(&m);
  }
}

}  // namespace

char* ChessMaster::GetToken(char* word, char* text, size_t wordSize) {
  if (wordSize == 0) return nullptr;  // no room even for the terminator
  while (*text == ' ') ++text;
  size_t n = 0;
  bool fits = true;
  while (!IsSeparator(*text)) {
    if (n + 1 < wordSize) {
      word[n++] = *text;
    } else {
      fits = false;
    }
    ++text;
  }
  word[fits ? n : 0] = '\0';
  if (*text) ++text;
  return fits ? text : nullptr;
}

int ChessMaster::UserCommando(Communicator* c, char* line) {
  if (line == nullptr) return 0;
  size_t len = strlen(line);
  while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) line[--len] = '\0';
  if (strcmp(line, "USER") == 0) {
    fputs(console::kUser, stdout);
    fflush(stdout);
  }
  mefprint(0, log::kLine, line);
  if (len >= static_cast<size_t>(KeyPress::LINEBUF_SIZE - 1)) {
    Error(reason::kLineTooLong, KeyPress::LINEBUF_SIZE - 2);
    return 0;
  }

  char word[kWordSize];
  char* rest = line;
  if (!NextWord(&rest, word)) return 0;

  if (strcmp(word, "stop") == 0) {
    RequestStop(c);
    return 0;
  }
  if (strcmp(word, "ponderhit") == 0) {
    PonderHit();
    return 0;
  }
  if (strcmp(word, "quit") == 0) return 1;
  if (strcmp(word, "TESTGO") == 0) return CmdTestGo(c, rest);
  if (strcmp(word, "go") == 0) return CmdGo(c, rest);
  if (strcmp(word, "isready") == 0) {
    CmdIsReady(c);
    return 0;
  }
  if (strcmp(word, "debug") == 0) {
    if (!NextWord(&rest, word)) return 0;
    debug_mode = strcmp(word, "on") == 0 ? 1 : 0;
    return 0;
  }
  if (strcmp(word, "MOVE") == 0) {
    CmdMove(c, rest);
    return 0;
  }
  if (strcmp(word, "uci") == 0) {
    UCI_mode = 1;
    fputs(gui::kIdLines, stdout);
    PrintOptionLines(stdout);
    fputs(gui::kUciOk, stdout);
    fflush(stdout);
    return 0;
  }
  if (strcmp(word, "setoption") == 0) {
    CmdSetOption(c, rest);
    return 0;
  }
  if (strcmp(word, "ucinewgame") == 0) {
    CmdNewGame(c);
    return 0;
  }
  if (strcmp(word, "bench") == 0) {
    CmdBench(c);
    return 0;
  }
  if (strcmp(word, "NEW") == 0) {
    CmdNew(c, rest);
    return 0;
  }
  if (strcmp(word, "position") == 0) {
    CmdPosition(c, line, rest);
    return 0;
  }
  if (strcmp(word, "PRINT") == 0) {
    CmdPrint(c, rest);
    return 0;
  }
  return 0;
}

// Creates the transposition table on first use and brings changed options to this process
// and, by message ahead of the next search, to the workers; "isready" announces the size of
// a table it has created.
void ChessMaster::EnsureTable(Communicator* c, int announce) {
  const bool first = ThisProcess().H == nullptr;
  if (!first && optionsSent_ && !pendingClear_) return;
  if (!first && FindRootJob() != nullptr) return;  // never under a running search: at the next go
  OptionsRecord r;
  r.hashMB = ThisProcess().engineOptions.hashMB;
  r.flags = (ThisProcess().engineOptions.plainSearch ? OPTIONS_PLAIN : 0) |
            (pendingClear_ ? OPTIONS_CLEAR : 0);
  r.distribution = ThisProcess().engineOptions.distribution;
  const uint32_t before = ThisProcess().H ? ThisProcess().H->count : 0;
  SendOptions(c, r);
  char error[128];
  if (!ApplyOptions(c, r, error, sizeof error)) {
    Error("%s", error);
    ThisProcess().engineOptions.hashMB = static_cast<int32_t>(
        ThisProcess().H->SizeBytes() / (1024 * 1024));
  }
  optionsSent_ = 1;
  pendingClear_ = 0;
  if (announce && (first || ThisProcess().H->count != before)) {
    const uint64_t bytes = static_cast<uint64_t>(ThisProcess().H->count) * sizeof(Hashtable::Entry);
    printf(gui::kHashTable, bytes / (1024 * 1024), ThisProcess().H->count,
           static_cast<unsigned>(sizeof(Hashtable::Entry)));
    fflush(stdout);
  }
  if (first) ThisProcess().bor.work.leafDepth = 3;
}

void ChessMaster::CmdSetOption(Communicator*, char* rest) {
  int effect = OPTION_NONE;
  char error[160];
  if (!ParseSetOption(rest, &effect, error, sizeof error)) {
    Error("%s", error);
    return;
  }
  // Applied to the tables and the workers before the next search (or "isready").
  if (effect & (OPTION_RESIZE | OPTION_FLAGS)) optionsSent_ = 0;
  if (effect & OPTION_CLEAR) pendingClear_ = 1;
}

void ChessMaster::CmdNewGame(Communicator* c) {
  pendingClear_ = 1;
  if (FindRootJob() == nullptr) EnsureTable(c, 0);  // at once when nothing is searched
}

void ChessMaster::CmdBench(Communicator* c) {
  if (FindRootJob() != nullptr) {
    Error(reason::kBenchBusy);
    return;
  }
  EnsureTable(c, 0);
  const BenchTotals t = RunSearchBench(BENCH_DEPTH, nullptr);
  PrintBenchSummary(t, stdout);
  fflush(stdout);
  // The bench used the tables of this process: the next game starts from clean ones.
  pendingClear_ = 1;
}

// Sets up the start position when no "position" has been given yet.
void ChessMaster::EnsurePosition(Communicator* c) {
  if (positionSet_) return;
  char error[160];
  if (ThisProcess().bor.SetupChecked(c, nullptr, this, &ThisProcess().bor.searchStack, nullptr, "", ThisProcess().GamHist, error,
                       sizeof error)) {
    ThisProcess().search.ClearNodes();
    positionSet_ = 1;
  }
}

void ChessMaster::CmdIsReady(Communicator* c) {
  // During a search every worker has its table (the search started only after all had
  // taken the root position) and options wait for the next search: nothing to ask them,
  // and busy workers on a crowded host would be slow to answer.
  if (c->GetN() > 1 && WaitForISREADYMessages == 0 && FindRootJob() != nullptr) {
    fputs(gui::kReadyOk, stdout);
    fflush(stdout);
    return;
  }
  SendToWorkers(c, ISREADY_MESSAGE);
  // Answers to an earlier "isready" may still be on their way: every "isready" waits for
  // its own N - 1 answers and gets its own "readyok".
  WaitForISREADYMessages += c->GetN() - 1;
  EnsureTable(c, 1);
  if (c->GetN() <= 1) {
    fputs(gui::kReadyOk, stdout);
    fflush(stdout);
  }
}

void ChessMaster::CmdPosition(Communicator* c, char* line, char* rest) {
  // The running search's root is the root of every path its workers send: it stays.
  if (FindRootJob() != nullptr) {
    Error(reason::kPositionBusy);
    return;
  }
  char kind[kWordSize];
  if (!NextWord(&rest, kind)) return;
  const bool fen = strcmp(kind, "fen") == 0;
  if (!fen && strcmp(kind, "startpos") != 0) return;

  // The move text is everything after the first "moves"; the line is cut there.
  const char* moveText = "";
  char* moves = strstr(rest, "moves");
  if (moves != nullptr) {
    *moves = '\0';
    moveText = moves + 5;
  }
  char error[160];
  if (!ThisProcess().bor.SetupChecked(c, nullptr, this, &ThisProcess().bor.searchStack, fen ? rest : nullptr, moveText,
                        ThisProcess().GamHist, error, sizeof error)) {
    Error("%s", error);
    return;
  }
  positionSet_ = 1;
  ThisProcess().search.ClearNodes();
  if (fen) {
    DebugLine(gui::kEchoPositionFen, rest);
  } else {
    DebugLine(gui::kEchoPosition, line);
  }
}

void ChessMaster::DebugText(const char* text) {
  if (ShowsDebugLines()) {
    fputs(text, stdout);
    fflush(stdout);
  }
  mefprint(0, "%s", text);
}

void ChessMaster::DebugLine(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  DebugText(text.data());
}

void ChessMaster::CmdPrint(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return;
  if (strcmp(word, "position") != 0) return;
  int32_t k = 0;
  if (!ReadNumber(rest, &k)) k = 0;
  if (k != 0) {
    if (k < 0 || k >= c->GetN()) {
      Error(reason::kNoProcess, static_cast<int>(k));
      return;
    }
    Message m = MakeMessage(PRINT_MESSAGE, 0, k, 0, 0, nullptr, 0);
    c->Send(&m);
  } else {
    EnsurePosition(c);
    for (Job* j = ThisProcess().jobs.SelectJob(); j; j = Job::NextJob_Pointer(j)) {
      AsChessJob(j)->PrintBoard();
      fputc('\n', stderr);
    }
    ThisProcess().bor.PrintBoard();
    fflush(stderr);
  }
  printf(console::kPrintEcho, rest);
  fflush(stdout);
}

void ChessMaster::CmdNew(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return;
  if (strcmp(word, "chessjob") != 0) return;
  fputs(console::kNewJobEcho, stdout);
  fflush(stdout);
  EnsurePosition(c);
  ChessJob* job = ChessJob::Create();
  job->work.leafDepth = -1000;
  // Give the job bor's position, so that its board never holds stale storage.
  job->SetupFromBor(c, nullptr, this);
  job->work.leafDepth = -1000;
  SendToWorkers(c, NEW_JOB_MESSAGE);
}

void ChessMaster::CmdMove(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return;
  EnsurePosition(c);
  if (ThisProcess().bor.history == nullptr) {
    Error(reason::kNoGameHistory);
    return;
  }
  Move_t move;
  char error[160];
  if (!ThisProcess().bor.ParseLegalMove(word, &move, error, sizeof error)) {
    Error("%s", error);
    return;
  }
  printf(console::kMoveEcho, word);
  fflush(stdout);
  if (ThisProcess().bor.historyCount >= GAMEHIST_SIZE) {
    // The oldest record gives way: the draw rules look back far less than the history holds.
    memmove(ThisProcess().bor.history, ThisProcess().bor.history + 1, sizeof(GameHistory) * (GAMEHIST_SIZE - 1));
    ThisProcess().bor.historyCount = GAMEHIST_SIZE - 1;
  }
  ThisProcess().bor.MakeRecordedMove(move, &ThisProcess().bor.history[ThisProcess().bor.historyCount], 1);
  ++ThisProcess().bor.historyCount;
  ThisProcess().bor.PrintBoard();
}

bool ChessMaster::ParseGo(char* rest, SearchLimits* l) {
  // Clocks that "go" does not name keep the values of the last one.
  l->wtime = limits.wtime;
  l->btime = limits.btime;
  char word[kWordSize], value[kWordSize];
  bool pending = false;  // `word` already holds the next word
  bool bad = false;      // a limit's value could not be read
  for (;;) {
    if (!pending && !NextWord(&rest, word)) return false;
    pending = false;
    if (word[0] == '\0') break;
    if (strcmp(word, "ponder") == 0) {
      l->ponder = 1;
      continue;
    }
    if (strcmp(word, "infinite") == 0) {
      l->infinite = 1;
      continue;
    }
    if (strcmp(word, "searchmoves") == 0) {
      // Moves up to the next word that is no move; each must be legal in the position.
      for (;;) {
        if (!NextWord(&rest, word)) return false;
        if (!MoveShaped(word)) {
          pending = true;
          break;
        }
        Move_t m;
        char error[96];
        if (!ThisProcess().bor.ParseLegalMove(word, &m, error, sizeof error)) {
          Error(reason::kSearchMoveLeftOut, error, word);
          continue;
        }
        bool seen = false;
        for (int i = 0; i < l->searchMoveCount; ++i) seen = seen || SameMove(l->searchMoves[i], m);
        if (!seen && l->searchMoveCount < MAX_MOVES) l->searchMoves[l->searchMoveCount++] = m;
      }
      continue;
    }
    if (strcmp(word, "perft") == 0) {
      l->wantPerft = 1;
      if (!NextWord(&rest, value)) return false;
      ReadNumber(value, &l->perft);  // not a number: 0, which the perft command refuses
      continue;
    }
    const GoLimit* g = FindGoLimit(word);
    if (g == nullptr) continue;  // other words are skipped
    if (!NextWord(&rest, value)) return false;
    if (value[0] == '\0' || IsGoWord(value)) {
      Error(reason::kGoValueMissing, g->word);
      bad = true;
      if (value[0] == '\0') break;
      strcpy(word, value);  // the next word of its own
      pending = true;
      continue;
    }
    int64_t v = 0;
    if (!ReadGoValue(*g, value, &v)) {
      bad = true;
      continue;
    }
    if (g->target == nullptr) {
      l->nodes = v;
    } else {
      l->*(g->target) = static_cast<int32_t>(v);  // within the int32 range by the table
      if (g->given) l->*(g->given) = 1;
    }
  }
  if (bad && !l->wantPerft) {
    // A limit the interface meant could not be read: none of the command's limits is
    // trusted, and the search is the shortest one (its first iteration). Its answer comes
    // when the interface waits for it: at once, or on "stop" / "ponderhit" after "go
    // infinite" / "go ponder". The clocks of the last "go" stay for the next one.
    SearchLimits shortest;
    shortest.wtime = limits.wtime;
    shortest.btime = limits.btime;
    shortest.depth = 1;
    shortest.ponder = l->ponder;
    shortest.infinite = l->infinite;
    shortest.searchMoveCount = l->searchMoveCount;
    for (int i = 0; i < l->searchMoveCount; ++i) shortest.searchMoves[i] = l->searchMoves[i];
    *l = shortest;
  }
  return true;
}

int ChessMaster::CmdGo(Communicator* c, char* rest) {
  EnsurePosition(c);
  goWords_ = SearchLimits();
  if (!ParseGo(rest, &goWords_)) return 0;  // a bad word refuses the whole command
  if (goWords_.wantPerft) {
    if (goWords_.perft < 1 || goWords_.perft > maxPerftDepth) {
      Error(reason::kPerftDepth, maxPerftDepth);
      return 0;
    }
    return RunPerft(c, goWords_.perft);
  }
  StartSearch(c, goWords_);
  return 0;
}

int ChessMaster::CmdTestGo(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return 0;  // the word has no effect
  EnsurePosition(c);
  StartTestSearch(c);
  fputs(console::kTestGoDone, stdout);
  fflush(stdout);
  return 0;
}

void ChessMaster::SendRootPosition(Communicator* c) {
  EncodeOracle(ThisProcess().bor, ThisProcess().GamHist, oracleImage_);
  for (int i = 1; i < c->GetN(); ++i) {
    // The acknowledgement names the iteration back.
    Message m = MakeMessage(ORACLE_MESSAGE, 0, i, 0, ThisProcess().bor.work.iterationID,
                            oracleImage_, ORACLE_SIZE);
    c->Send(&m);
  }
}

int ChessMaster::InputClosed(Communicator* c) {
  ChessJob* root = FindRootJob();
  if (root == nullptr) return 1;
  if (search.pondering || !SearchHasLimit()) {
    StopSearch(c, root);  // nobody will send "stop" any more
    return 1;
  }
  se_quitafter = 1;  // the limited search ends by itself and answers first
  return 0;
}

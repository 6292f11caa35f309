// The master's command interpreter: the UCI commands a chess interface sends ("uci",
// "isready", "position", "go", "stop", "ponderhit", "quit", "debug") and the console commands
// USER, PRINT, NEW, MOVE and TESTGO.
//
// Bad input never changes state: a command that cannot be carried out as a whole prints one
// line "info string error: <reason>" and leaves position, history, tables and search as they
// were. Words hold at most 199 characters, move texts 3,999, the game history 1,000 moves.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "chess/hash.h"
#include "chess/quorchess.h"
#include "parallel/chessjob.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"

namespace {

constexpr int kWordSize = 200;         // a word: at most 199 characters
constexpr int kMoveTextSize = 4000;    // move text of "position": at most 3,999 characters
constexpr uint32_t kTableEntries = 400000;

int positionSet = 0;      // bor holds a position set up by this process
int32_t nextRootJobID = 0;  // root jobs take 1, 2, 3, ...; other jobs keep -1

void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  printf("info string error: %s\n", text);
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
    Error("word too long (more than %d characters)", kWordSize - 1);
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

void SendToWorkers(Communicator* c, int32_t code) {
  for (int i = 1; i < c->GetN(); ++i) {
    Message m;
    m.code = code;
    m.size = 0;
    m.sender = 0;
    m.receiver = i;
    c->Send(&m);
  }
}

int32_t NewRootJobID() {
  if (nextRootJobID >= INT32_MAX - 1) nextRootJobID = 0;
  return ++nextRootJobID;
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
    printf("Userkommando!\n");
    fflush(stdout);
  }
  mefprint(0, "%s\n", line);
  if (len >= static_cast<size_t>(KeyPress::LINEBUF_SIZE - 1)) {
    Error("line too long (more than %d characters)", KeyPress::LINEBUF_SIZE - 2);
    return 0;
  }

  char word[kWordSize];
  char* rest = line;
  if (!NextWord(&rest, word)) return 0;

  if (strcmp(word, "stop") == 0) {
    ChessJob* root = FindRootJob();
    if (root != nullptr && !se_online) {
      StopSearch(c, root);  // still waiting for the workers: answer at once
    } else {
      se_stop = 1;
    }
    return 0;
  }
  if (strcmp(word, "ponderhit") == 0) {
    if (pondering) StartClockAtPonderhit();
    pondering = 0;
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
    printf("id author the Borvik developers\nid name Borvik 1.05\nuciok\n");
    fflush(stdout);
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

// Creates the transposition table on first use; "isready" announces it.
void ChessMaster::EnsureTable(Communicator* c, int announce) {
  if (H != nullptr) return;
  H = new Hashtable(c, kTableEntries);
  if (announce) {
    printf("\nsetoption name Hash value 15\n");
    fflush(stdout);
  }
  prevMov.from = NULL_MOVE;
  prevMov.to = 0;
  prevMov.flags = 0;
  bor.leafDepth = 3;
}

// Sets up the start position when no "position" has been given yet.
void ChessMaster::EnsurePosition(Communicator* c) {
  if (positionSet) return;
  char error[160];
  if (bor.SetupChecked(c, nullptr, this, &bor.searchStack, nullptr, "", GamHist, error,
                       sizeof error)) {
    QUORchess::ClearNodes();
    positionSet = 1;
  }
}

void ChessMaster::CmdIsReady(Communicator* c) {
  SendToWorkers(c, ISREADY_MESSAGE);
  // Answers to an earlier "isready" may still be on their way: every "isready" waits for
  // its own N - 1 answers and gets its own "readyok".
  WaitForISREADYMessages += c->GetN() - 1;
  EnsureTable(c, 1);
  if (c->GetN() <= 1) {
    printf("readyok\n");
    fflush(stdout);
  }
}

void ChessMaster::CmdPosition(Communicator* c, char* line, char* rest) {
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
  if (strlen(moveText) >= static_cast<size_t>(kMoveTextSize)) {
    Error("move text too long (more than %d characters)", kMoveTextSize - 1);
    return;
  }
  int tokens = 0;
  for (const char* p = moveText; *p;) {
    while (*p && IsSeparator(*p)) ++p;
    if (!*p) break;
    ++tokens;
    while (*p && !IsSeparator(*p)) ++p;
  }
  if (tokens > GAMEHIST_SIZE) {
    Error("too many moves (more than %d)", GAMEHIST_SIZE);
    return;
  }

  char error[160];
  if (!bor.SetupChecked(c, nullptr, this, &bor.searchStack, fen ? rest : nullptr, moveText,
                        GamHist, error, sizeof error)) {
    Error("%s", error);
    return;
  }
  positionSet = 1;
  QUORchess::ClearNodes();
  if (fen) {
    printf("info string Userkommando: position fen %s\n", rest);
  } else {
    printf("info string Userkommando: %s\n", line);
  }
  fflush(stdout);
}

void ChessMaster::CmdPrint(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return;
  if (strcmp(word, "position") != 0) return;
  int32_t k = 0;
  if (!ReadNumber(rest, &k)) k = 0;
  if (k != 0) {
    if (k < 0 || k >= c->GetN()) {
      Error("no process %d", static_cast<int>(k));
      return;
    }
    Message m;
    m.code = PRINT_MESSAGE;
    m.size = 0;
    m.sender = 0;
    m.receiver = k;
    c->Send(&m);
  } else {
    EnsurePosition(c);
    for (Job* j = jobs.SelectJob(); j; j = Job::NextJob_Pointer(j)) {
      AsChessJob(j)->PrintBoard();
      fprintf(stderr, "\n");
    }
    bor.PrintBoard();
    fflush(stderr);
  }
  printf("Userkommando: PRINT position %s\n", rest);
  fflush(stdout);
}

void ChessMaster::CmdNew(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return;
  if (strcmp(word, "chessjob") != 0) return;
  printf("Userkommando: NEW chessjob\n");
  fflush(stdout);
  EnsurePosition(c);
  ChessJob* job = ChessJob::Create();
  job->leafDepth = -1000;
  // Give the job bor's position, so that its board never holds stale storage.
  job->SetupFromBor(c, nullptr, this);
  job->leafDepth = -1000;
  SendToWorkers(c, NEW_JOB_MESSAGE);
}

void ChessMaster::CmdMove(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return;
  EnsurePosition(c);
  if (bor.history == nullptr || bor.historyCount >= GAMEHIST_SIZE) {
    Error("game history full (%d moves)", GAMEHIST_SIZE);
    return;
  }
  Move_t move;
  char error[160];
  if (!bor.ParseLegalMove(word, &move, error, sizeof error)) {
    Error("%s", error);
    return;
  }
  printf("'%s'\n", word);
  fflush(stdout);
  GameHistory& h = bor.history[bor.historyCount];
  memset(&h, 0, sizeof h);
  h.move = move;
  h.key = bor.hashKey;
  h.side = bor.side;
  h.castling = bor.castling;
  h.epFile = bor.epFile;
  int16_t captured = 0;
  bor.DoMove(&move, &captured, &bor.castling, &bor.epFile, bor.side, 1);
  h.captured = captured;
  ++bor.historyCount;
  bor.side = bor.side ? 0 : 1;
  bor.PrintBoard();
}

int ChessMaster::CmdGo(Communicator* c, char* rest) {
  // Read every word first; a bad word refuses the whole command.
  int32_t wtime = se_wtime, btime = se_btime, winc = 0, binc = 0, movestogo = -255;
  int32_t movetime = 0, depth = 0, nodeLimit = 0, perft = 0;
  int ponder = 0, infinite = 0, wGiven = 0, bGiven = 0, wantPerft = 0;
  char word[kWordSize], value[kWordSize];
  for (;;) {
    if (!NextWord(&rest, word)) return 0;
    if (word[0] == '\0') break;
    if (strcmp(word, "ponder") == 0) {
      ponder = 1;
      continue;
    }
    if (strcmp(word, "infinite") == 0) {
      infinite = 1;
      continue;
    }
    int32_t* target = nullptr;
    int* given = nullptr;
    if (strcmp(word, "wtime") == 0) {
      target = &wtime;
      given = &wGiven;
    } else if (strcmp(word, "btime") == 0) {
      target = &btime;
      given = &bGiven;
    } else if (strcmp(word, "winc") == 0) {
      target = &winc;
    } else if (strcmp(word, "binc") == 0) {
      target = &binc;
    } else if (strcmp(word, "movestogo") == 0) {
      target = &movestogo;
    } else if (strcmp(word, "movetime") == 0) {
      target = &movetime;
    } else if (strcmp(word, "depth") == 0) {
      target = &depth;
    } else if (strcmp(word, "nodes") == 0) {
      target = &nodeLimit;
    } else if (strcmp(word, "perft") == 0) {
      target = &perft;
      wantPerft = 1;
    }
    if (target == nullptr) continue;  // other words (searchmoves and its moves, ...) skipped
    if (!NextWord(&rest, value)) return 0;
    ReadNumber(value, target);  // not a number: the old value stays
    if (given) *given = 1;
  }

  if (wantPerft) {
    if (perft < 1 || perft > maxPerftDepth) {
      Error("perft depth must be 1 to %d", maxPerftDepth);
      return 0;
    }
    EnsurePosition(c);
    bor.PerftDivide(perft, stdout);
    fflush(stdout);
    return 0;
  }

  // A search still running is answered first, as "stop" would.
  if (ChessJob* old = FindRootJob()) StopSearch(c, old);
  se_stop = 0;
  se_atlimit = 0;
  EnsureTable(c, 0);
  EnsurePosition(c);

  pondering = ponder;
  se_infinite = infinite;
  se_wtime = wtime;
  se_btime = btime;
  se_winc = winc;
  se_binc = binc;
  se_movestogo = movestogo > 0 ? movestogo : -255;  // 0 or less: as if missing
  se_movetime = movetime > 0 ? movetime : 0;
  se_maxdepth = depth > 0 ? depth : 0;
  se_nodes = nodeLimit > 0 ? nodeLimit : 0;
  ++ringSearch;
  ringNodes = 0;
  se_ownclock = bor.side ? wGiven : bGiven;
  tim = static_cast<int32_t>(time(nullptr));

  ChessJob* job = ChessJob::Create();
  job->JobID = RootJobID = NewRootJobID();
  memset(RootNodeCnt, 0, sizeof RootNodeCnt);
  job->leafDepth = bor.leafDepth;
  job->SetupFromBor(c, nullptr, this);
  job->GuestSetup();
  QUORchess::ClearNodes();

  se_depth = 3;
  job->ClearPVLine();
  QUORchess::ClearKillers();
  QUORchess::ClearHistory();
  H->ClearHash(0);
  alpha = -15000;
  beta = 15000;
  se_scored = 0;
  fixed_result = 0;

  int nQuiet = 0, nTactical = 0;
  job->GenerateMoves(RootMoves, RootXMoves, job->side, &nQuiet, &nTactical);
  job->ExtractLegalMoves(RootMoves, RootXMoves, job->side, &nQuiet, &nTactical);
  CntRootMoves = nQuiet;
  CntRootXMoves = nTactical;
  CntLegalRootMoves = nQuiet + nTactical;
  se_rootlist = 1;
  if (CntLegalRootMoves == 0) {
    // Mate or stalemate on the board: nothing to search.
    const int kingRow = job->side ? 6 : 12;
    const bool inCheck = job->pieceCount[kingRow] > 0 &&
                         job->FieldIsAttacked(job->pieceList[kingRow][0], job->side) != 0;
    printf("info depth 0 score %s\n", inCheck ? "mate 0" : "cp 0");
    printf("bestmove 0000 \n");
    fflush(stdout);
    ChessJob::Release(job);
    if (se_quitafter) running = 0;
    return 0;
  }

  job->iterationID = bor.iterationID = IterationCounter++;
  job->depthMark = bor.depthMark = static_cast<int8_t>(se_depth + 11);
  PushRootFrame(job);

  const int ownClock = job->side ? se_wtime : se_btime;
  const int ownInc = job->side ? se_winc : se_binc;
  SetResponseTime(CntLegalRootMoves, (job->historyCount + 1) / 2, CntLegalRootMoves <= 1 ? 1 : 0,
                  se_movestogo, ownClock, ownInc, se_movestogo);
  se_fail = 0;
  aliveCheck = 1;
  nextAlive = static_cast<int32_t>(time(nullptr));
  if (c->GetN() <= 1) {
    se_online = 1;
  } else {
    SendRootPosition(c);
    WaitForORACLEMessages = c->GetN() - 1;
  }
  return 0;
}

int ChessMaster::CmdTestGo(Communicator* c, char* rest) {
  char word[kWordSize];
  if (!NextWord(&rest, word)) return 0;  // the word has no effect
  EnsureTable(c, 0);
  EnsurePosition(c);
  tim = static_cast<int32_t>(time(nullptr));
  ChessJob* job = ChessJob::Create();
  // Taken for the root job exactly when jobs used to share one ID: after the first "go".
  job->JobID = RootJobID > 0 ? RootJobID : -1;
  job->SetupFromBor(c, nullptr, this);
  QUORchess::ClearNodes();
  job->GuestSetup();
  se_depth = 3;
  alpha = -15000;
  beta = 15000;
  QUORchess::ClearNodes();
  bor.iterationID = IterationCounter;
  bor.depthMark = static_cast<int8_t>(se_depth + 11);
  memset(RootNodeCnt, 0, sizeof RootNodeCnt);
  ++IterationCounter;
  job->depthMark = static_cast<int8_t>(se_depth + 11);
  job->iterationID = IterationCounter - 1;
  PushRootFrame(job);
  se_rootlist = 0;  // the root lists belong to the last "go", not to this job
  se_atlimit = 0;
  se_fail = 0;
  se_online = 1;
  aliveCheck = 1;
  nextAlive = static_cast<int32_t>(time(nullptr));
  printf("done\n");
  fflush(stdout);
  return 0;
}

void ChessMaster::SendRootPosition(Communicator* c) {
  static uint8_t image[ORACLE_SIZE];
  EncodeOracle(bor, GamHist, image);
  for (int i = 1; i < c->GetN(); ++i) {
    Message m;
    m.code = ORACLE_MESSAGE;
    m.size = ORACLE_SIZE;
    m.sender = 0;
    m.receiver = i;
    m.iterRef = bor.iterationID;  // the acknowledgement names it back
    m.payload = image;
    c->Send(&m);
  }
}

int ChessMaster::InputClosed(Communicator* c) {
  ChessJob* root = FindRootJob();
  if (root == nullptr) return 1;
  if (pondering || !SearchHasLimit()) {
    StopSearch(c, root);  // nobody will send "stop" any more
    return 1;
  }
  se_quitafter = 1;  // the limited search ends by itself and answers first
  return 0;
}

// Root search control of the master: the start of a search from its limits, iterative
// deepening from depth 3 with aspiration windows, the info line of every iteration, the end
// of a search and the stop path, and the node counts of the workers (Ping / Echo). The only
// writer of the master's RootSearchState.
#include <poll.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "chess/engine_texts.h"
#include "chess/search_params.h"
#include "chess/hash.h"
#include "chess/quorchess.h"
#include "chess/root_prep.h"
#include "chess/search_mode.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/chessworker.h"
#include "parallel/handlers.h"
#include "parallel/options.h"
#include "parallel/strength.h"
#include "parallel/wdl.h"

using namespace texts;

static_assert(MULTIPV_MAX >= MULTIPV_MAX_LINES, "every line the option allows has its room");
static_assert(ROOT_LINE_MOVES == QUORchess::PV_LINE, "a line holds the root's principal line");

namespace {

constexpr int kNoScore = INT32_MIN;            // an info line without a score

// Node counts of the workers (RootSearchState::workerNodes).
constexpr int32_t kNodeRingTag = 0x4e4f;  // jobRef of the master's own node-count pings
constexpr int kNodeRingEveryMs = 5;        // a new ping this long after the last came back
constexpr int kNodeRingLostMs = 2000;      // a ping not back by then is sent anew

int16_t ClampValue(int v) {
  if (v < -VALUE_INFINITE) return -VALUE_INFINITE;
  if (v > VALUE_INFINITE) return VALUE_INFINITE;
  return static_cast<int16_t>(v);
}

// Re-search width for a window: 128, 576 or 2000 by the width of the old window.
int16_t ResearchWidth(int a, int b) {
  const int d = b - a;
  if (d <= 64) return 128;
  if (d <= 192) return 576;
  return 2000;
}

// UCI score text of a side-to-move score: "cp N" in centipawns (the engine's pawn is 100)
// or "mate N" (moves, negative when mated).
void ScoreText(int score, char* text, size_t size) {
  if (score >= MATE_BOUND && score <= MATE_VALUE) {
    snprintf(text, size, gui::kScoreMate, (MATE_VALUE - score + 1) / 2);
  } else if (score <= -MATE_BOUND && score >= -MATE_VALUE) {
    snprintf(text, size, gui::kScoreMate, -((MATE_VALUE + score + 1) / 2));
  } else {
    snprintf(text, size, gui::kScoreCp, score * 100 / PawnUnit(ThisProcess().bor.plainSearch));
  }
}

bool IsMateScore(int score) {
  return (score >= MATE_BOUND && score <= MATE_VALUE) ||
         (score <= -MATE_BOUND && score >= -MATE_VALUE);
}

// Appends formatted text to buf (room for size bytes, *len used); text that does not fit is
// cut, and the buffer stays terminated.
void Append(char* buf, size_t size, size_t* len, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Append(char* buf, size_t size, size_t* len, const char* format, ...) {
  if (*len + 1 >= size) return;
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf + *len, size - *len, format, args);
  va_end(args);
  if (n > 0) *len = std::min(size - 1, *len + static_cast<size_t>(n));
}

// Used entries of the table per thousand, from its first thousand entries.
int HashFull() {
  if (ThisProcess().H == nullptr || ThisProcess().H->count == 0) return 0;
  const uint32_t n = ThisProcess().H->count < 1000 ? ThisProcess().H->count : 1000;
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Hashtable::Entry& e = ThisProcess().H->entries[i];
    if ((e.flags & Hashtable::BOUND_TYPE) != 0 && (e.flags & Hashtable::STALE) == 0) ++used;
  }
  return static_cast<int>(used * 1000 / n);
}

bool InList(const Move_t* list, int n, const Move_t& m) {
  for (int i = 0; i < n; ++i)
    if (SameMove(list[i], m)) return true;
  return false;
}

// Keeps the moves of `list` that "searchmoves" names, in their order.
void KeepSearchMoves(const SearchLimits& l, Move_t* list, int* count) {
  int k = 0;
  for (int i = 0; i < *count; ++i)
    if (InList(l.searchMoves, l.searchMoveCount, list[i])) list[k++] = list[i];
  *count = k;
}

// The JobID after `*last` (which it becomes): 1, 2, ... and 1 again before INT32_MAX.
int32_t NewRootJobID(int32_t* last) {
  if (*last >= INT32_MAX - 1) *last = 0;
  return ++*last;
}

bool IsRootMove(const RootSearchState& s, const Move_t& m) {
  for (int i = 0; i < s.CntRootXMoves; ++i)
    if (SameMove(s.RootXMoves[i], m)) return true;
  for (int i = 0; i < s.CntRootMoves; ++i)
    if (SameMove(s.RootMoves[i], m)) return true;
  return false;
}

// The move to answer with: the first move of the principal line when there is one (and it
// is a legal root move), else the first legal root move, else "0000".
void BestMoveText(const RootSearchState& s, ChessJob* job, char* text, size_t size) {
  if (job->CntPVLine() > 0 && (!s.se_rootlist || IsRootMove(s, job->varTable[0]))) {
    snprintf(text, size, "%s", QUORchess::Move2Str(&job->varTable[0]).text);
    return;
  }
  if (s.se_rootlist && s.CntRootXMoves > 0) {
    snprintf(text, size, "%s", QUORchess::Move2Str(&s.RootXMoves[0]).text);
  } else if (s.se_rootlist && s.CntRootMoves > 0) {
    snprintf(text, size, "%s", QUORchess::Move2Str(&s.RootMoves[0]).text);
  } else {
    snprintf(text, size, "%s", gui::kNullMove);
  }
}

void PrintBestMove(const RootSearchState& s, ChessJob* job) {
  char text[16];
  BestMoveText(s, job, text, sizeof text);
  printf(gui::kBestMove, text);
  fflush(stdout);
}

}  // namespace

int16_t ChessMaster::GetFLalpha(int16_t a, int16_t b) { return ResearchWidth(a, b); }
int16_t ChessMaster::GetFHbeta(int16_t a, int16_t b) { return ResearchWidth(a, b); }

// Starts a node-count ping around the ring: 0 from the master, each worker adds its own.
int ChessMaster::Ping(Message* m) {
  search.mystats = 0;
  EncodePing(search.mystats, search.mystatsWire);
  m->size = PING_SIZE;
  m->payload = search.mystatsWire;
  m->iterRef = search.RootJobID;  // counts of another search are not taken
  return 0;
}

// A ping back from the ring: the workers' latest total for the running search.
int ChessMaster::Echo(Message* m) {
  if (m->jobRef == kNodeRingTag) search.nodeRingOut = 0;
  int64_t n = 0;
  if (m->payload == nullptr || !DecodePing(m->payload, m->size, &n)) return 0;  // malformed
  if (m->iterRef == search.RootJobID && n >= 0) search.workerNodes = n;
  return 0;
}

// The workers' count comes from the ring: the sum saturates.
int64_t ChessMaster::TotalNodes() const {
  return ThisProcess().search.AllNodesPlus(search.workerNodes);
}

void ChessMaster::PollWorkerNodes(Communicator* c) {
  if (c == nullptr || c->GetN() < 2) return;
  const int32_t now = GetTime();
  const int32_t since = now - search.nodeRingSentAt;
  if (search.nodeRingOut ? since < kNodeRingLostMs : since < kNodeRingEveryMs) return;
  Message* m = &search.StatMess[0];
  *m = MakeMessage(MSG_PING, 0, 1, kNodeRingTag, 0, nullptr, 0);
  Ping(m);  // the count, its size and the search it belongs to
  search.nodeRingOut = 1;
  search.nodeRingSentAt = now;
  c->Send(m);
}

void ChessMaster::InfoLine(ChessJob* job, int depth, int score, const char* bound) {
  const int pvLength = job->CntPVLine();
  LineInfo(depth, score, bound, 0, pvLength > 0 ? job->PVline2Str().text : "", pvLength);
}

void ChessMaster::LineInfo(int depth, const RootLine& line, int lineNo) {
  char pv[ROOT_LINE_MOVES * 8 + 1];
  size_t len = 0;
  pv[0] = '\0';
  for (int i = 0; i < line.length; ++i)
    Append(pv, sizeof pv, &len, "%s ", QUORchess::Move2Str(&line.pv[i]).text);
  LineInfo(depth, line.score, "", lineNo, pv, line.length);
}

void ChessMaster::LineInfo(int depth, int score, const char* bound, int lineNo,
                           const char* pvText, int pvLength) {
  char text[32];
  const int selDepth = pvLength > depth ? pvLength : depth;
  const int64_t n = TotalNodes();
  const long elapsed = GetElapsedTime();
  const int64_t nps = n * 1000 / (elapsed > 0 ? elapsed : 1);
  // One write: standard output is unbuffered, and a GUI should never see half a line.
  char line[512];
  size_t len = 0;
  Append(line, sizeof line, &len, gui::kInfoDepth, depth, selDepth);
  if (lineNo > 0) Append(line, sizeof line, &len, gui::kInfoMultiPv, lineNo);
  if (score != kNoScore) {
    ScoreText(score, text, sizeof text);
    Append(line, sizeof line, &len, gui::kInfoScore, text, bound);
    if (ThisProcess().engineOptions.showWDL) {
      const WdlChances w =
          IsMateScore(score) ? WdlOfMate(score > 0)
                             : WdlFromScore(score * 100 / PawnUnit(ThisProcess().bor.plainSearch),
                                            search.rootPly);
      Append(line, sizeof line, &len, gui::kInfoWdl, w.win, w.draw, w.loss);
    }
  }
  Append(line, sizeof line, &len, gui::kInfoCounts, n, nps, HashFull(), elapsed);
  if (pvLength > 0) Append(line, sizeof line, &len, gui::kInfoPv, pvText);
  Append(line, sizeof line, &len, "\n");
  if (line[len - 1] != '\n') {  // cut: the line still ends
    line[sizeof line - 2] = '\n';
    line[sizeof line - 1] = '\0';
  }
  fputs(line, stdout);
  fflush(stdout);
}

ChessJob* ChessMaster::FindRootJob() const {
  if (search.RootJobID <= 0) return nullptr;
  for (Job* j = ThisProcess().jobs.SelectJob(); j; j = Job::NextJob_Pointer(j))
    if (j->JobID == search.RootJobID) return AsChessJob(j);
  return nullptr;
}

void ChessMaster::PushRootFrame(ChessJob* job) {
  RootFrame root;
  if (job->side) {
    root.alpha = search.alpha;
    root.beta = search.beta;
  } else {
    root.alpha = static_cast<int16_t>(-search.beta);
    root.beta = static_cast<int16_t>(-search.alpha);
  }
  root.depth = static_cast<int16_t>(search.se_depth);
  root.lastMove = &search.prevMov;
  root.moveNodes = search.RootNodeCnt;
  root.result = &search.result;
  root.bestMove = &search.bRMv;
  ::PushRootFrame(job, &job->searchStack, root);
}

// Starts an iteration of the root job at se_depth with the window (alpha, beta) and the
// aspiration state `fail`: the next iteration identifier and the depth mark for the job and
// bor, node counts of the root moves from 0, the root frame.
void ChessMaster::StartIteration(ChessJob* job, int fail) {
  job->work.iterationID = ThisProcess().bor.work.iterationID = search.IterationCounter++;
  job->work.depthMark = ThisProcess().bor.work.depthMark =
      static_cast<int8_t>(search.se_depth + 11);
  memset(search.RootNodeCnt, 0, sizeof search.RootNodeCnt);
  PushRootFrame(job);
  search.se_fail = fail;
  fflush(stdout);
}

void ChessMaster::StartSearch(Communicator* c, const SearchLimits& l) {
  ResetTime();  // the move's time counts from here
  // A search still running is answered first, as "stop" would.
  if (ChessJob* old = FindRootJob()) StopSearch(c, old);
  // Jobs left with the last root JobID (TESTGO gives it) are no root job of the next search.
  for (Job* j = ThisProcess().jobs.SelectJob(); j; j = Job::NextJob_Pointer(j))
    AsChessJob(j)->masterRoot = false;
  search.se_stop = 0;
  search.se_atlimit = 0;
  EnsureTable(c, 0);

  search.pondering = l.ponder;
  limits = l;
  if (limits.movestogo <= 0) limits.movestogo = -255;  // 0 or less: as if missing
  if (limits.movetime < 0) limits.movetime = 0;
  if (limits.depth < 0) limits.depth = 0;
  if (limits.nodes < 0) limits.nodes = 0;
  if (limits.mate < 0) limits.mate = 0;
  search.se_ownclock = ThisProcess().bor.side ? limits.wGiven : limits.bGiven;
  search.tim = MonotonicSeconds();

  ChessJob* job = ChessJob::Create();
  job->JobID = search.RootJobID = NewRootJobID(&search.lastRootJobID);
  job->masterRoot = true;
  memset(search.RootNodeCnt, 0, sizeof search.RootNodeCnt);
  job->work.leafDepth = ThisProcess().bor.work.leafDepth;
  job->SetupFromBor(c, nullptr, this);
  const ChessJob& bor = ThisProcess().bor;
  const int kept = bor.historyCount < 0 ? 0
                   : bor.historyCount > GAMEHIST_SIZE ? GAMEHIST_SIZE : bor.historyCount;
  for (int i = 0; i < kept; ++i)
    search.rootHistory[i] = bor.history ? bor.history[i] : ThisProcess().GamHist[i];
  job->history = search.rootHistory;
  job->historyCount = kept;
  search.rootPly = kept;
  job->GuestSetup();
  ClearSearchMemory(job, ThisProcess().H, TableClear::kStale);
  search.workerNodes = 0;
  search.nodeRingOut = 0;

  search.se_depth = 3;
  search.alpha = -VALUE_INFINITE;
  search.beta = VALUE_INFINITE;
  search.se_scored = 0;
  search.se_lastdepth = 0;
  search.se_lastscore = 0;
  search.fixed_result = 0;

  int nQuiet = 0, nTactical = 0;
  job->GenerateMoves(search.RootMoves, search.RootXMoves, job->side, &nQuiet, &nTactical);
  job->ExtractLegalMoves(search.RootMoves, search.RootXMoves, job->side, &nQuiet, &nTactical);
  if (limits.searchMoveCount > 0) {
    KeepSearchMoves(limits, search.RootMoves, &nQuiet);
    KeepSearchMoves(limits, search.RootXMoves, &nTactical);
    if (nQuiet + nTactical == 0) {  // none of them is legal here: every move
      limits.searchMoveCount = 0;
      job->GenerateMoves(search.RootMoves, search.RootXMoves, job->side, &nQuiet, &nTactical);
      job->ExtractLegalMoves(search.RootMoves, search.RootXMoves, job->side, &nQuiet,
                             &nTactical);
    }
  }
  search.CntRootMoves = nQuiet;
  search.CntRootXMoves = nTactical;
  search.CntLegalRootMoves = nQuiet + nTactical;
  search.se_rootlist = 1;
  const EngineOptions& options = ThisProcess().engineOptions;
  const bool weak = options.limitStrength && !job->plainSearch;
  const int lines = weak ? std::max(options.multiPV, STRENGTH_LINES) : options.multiPV;
  search.lineCount = std::max(1, std::min(lines, search.CntLegalRootMoves));
  search.strengthNodes = weak ? StrengthNodeBudget(options.uciElo) : 0;
  search.strengthSpread = weak ? StrengthSpread(options.uciElo) : 0;
  search.lineIndex = 0;
  search.linesDone = 0;
  search.depthNodes = 0;
  search.firstLineNodes = 0;

  const int ownClock = job->side ? limits.wtime : limits.btime;
  const int ownInc = job->side ? limits.winc : limits.binc;
  SetResponseTime(search.CntLegalRootMoves, (job->historyCount + 1) / 2,
                  search.CntLegalRootMoves <= 1 ? 1 : 0, limits.movestogo, ownClock, ownInc,
                  limits.movestogo);
  search.se_fail = 0;
  aliveCheck = 1;
  nextAlive = MonotonicSeconds();

  if (search.CntLegalRootMoves == 0) {
    // Mate or stalemate on the board: nothing to search. The answer "0000" comes at once,
    // or on "stop" / "ponderhit" when the interface asked for an open-ended search.
    const int kingRow = job->side ? 6 : 12;
    const bool inCheck = job->pieceCount[kingRow] > 0 &&
                         job->FieldIsAttacked(job->pieceList[kingRow][0], job->side) != 0;
    fputs(inCheck ? gui::kInfoMated : gui::kInfoStalemate, stdout);
    fflush(stdout);
    search.se_atlimit = 1;
    search.se_online = 1;
    if (!search.pondering && SearchHasLimit()) EndSearch(job);
    return;
  }

  StartIteration(job, 0);
  if (c->GetN() <= 1) {
    search.se_online = 1;
  } else {
    SendRootPosition(c);
    WaitForORACLEMessages = c->GetN() - 1;
  }
}

void ChessMaster::StartTestSearch(Communicator* c) {
  EnsureTable(c, 0);
  search.tim = MonotonicSeconds();
  ChessJob* job = ChessJob::Create();
  // Taken for the root job exactly when jobs used to share one ID: after the first "go".
  job->JobID = search.RootJobID > 0 ? search.RootJobID : -1;
  job->masterRoot = search.RootJobID > 0;
  job->SetupFromBor(c, nullptr, this);
  ThisProcess().search.ClearNodes();
  job->GuestSetup();
  search.se_depth = 3;
  search.alpha = -VALUE_INFINITE;
  search.beta = VALUE_INFINITE;
  ThisProcess().search.ClearNodes();
  search.workerNodes = 0;
  search.lineCount = 1;
  search.lineIndex = 0;
  search.linesDone = 0;
  search.strengthNodes = 0;
  StartIteration(job, 0);
  search.se_rootlist = 0;  // the root lists belong to the last "go", not to this job
  limits.searchMoveCount = 0;
  search.se_atlimit = 0;
  search.se_online = 1;
  aliveCheck = 1;
  nextAlive = MonotonicSeconds();
}

void ChessMaster::RequestStop(Communicator* c) {
  ChessJob* root = FindRootJob();
  if (root != nullptr && !search.se_online) {
    StopSearch(c, root);  // still waiting for the workers: answer at once
  } else {
    search.se_stop = 1;
  }
}

void ChessMaster::PonderHit() {
  if (search.pondering) StartClockAtPonderhit();
  search.pondering = 0;
}

// At the root of the master's search only the moves of "searchmoves" stay in the list.
void ChessJob::RestrictRootMoves(Move_t* list, int* count) {
  if (masterRoot && master != nullptr) master->KeepRootSearchMoves(this, list, count);
}

void ChessMaster::KeepRootSearchMoves(const ChessJob* job, Move_t* list, int* count) const {
  if (!IsRootJob(job)) return;
  if (limits.searchMoveCount > 0) KeepSearchMoves(limits, list, count);
  if (search.lineCount <= 1) return;
  // The first moves of the lines found at this depth are left out; the first moves of the
  // last depth's lines come first, best first.
  int k = 0;
  for (int i = 0; i < *count; ++i) {
    bool taken = false;
    for (int l = 0; l < search.lineIndex && !taken; ++l)
      taken = search.lines[l].length > 0 && SameMove(search.lines[l].pv[0], list[i]);
    if (!taken) list[k++] = list[i];
  }
  *count = k;
  int front = 0;
  for (int l = 0; l < search.linesDone && front < *count; ++l) {
    if (search.lastLines[l].length == 0) continue;
    for (int i = front; i < *count; ++i) {
      if (!SameMove(list[i], search.lastLines[l].pv[0])) continue;
      const Move_t m = list[i];
      for (int j = i; j > front; --j) list[j] = list[j - 1];
      list[front++] = m;
      break;
    }
  }
}

bool ChessMaster::StrengthBudgetUsed(bool atDepthEnd) const {
  if (search.strengthNodes <= 0) return false;
  const int64_t n = TotalNodes();
  return atDepthEnd ? n * 2 >= search.strengthNodes : n >= search.strengthNodes;
}

void ChessMaster::ChooseWeakLine(ChessJob* job) {
  if (search.strengthNodes <= 0 || search.linesDone <= 1) return;
  // The position takes part, so that the same game does not repeat its choices.
  uint64_t state = strengthRng_ ^ static_cast<uint64_t>(job->hashKey);
  const int i = PickWeakLine(search.lastLines, search.linesDone, search.strengthSpread, &state);
  strengthRng_ = state;
  SetPrincipalLine(job, search.lastLines[i]);
}

void ChessMaster::SetPrincipalLine(ChessJob* job, const RootLine& line) {
  const int n = std::min<int>(line.length, QUORchess::PV_LINE - 1);
  for (int i = 0; i < n; ++i) job->varTable[i] = line.pv[i];
  job->varTable[n].from = NO_MOVE;
}

// Line lineIndex of this depth is finished with `score` (side to move's view): it is kept,
// and the next line starts, with a window around that line's last score. False when it was
// the last: the lines are ordered by score, printed, and the best becomes the root's line.
bool ChessMaster::NextLine(ChessJob* job, int score) {
  RootLine& line = search.lines[search.lineIndex];
  line.length = std::min(job->CntPVLine(), ROOT_LINE_MOVES);
  for (int i = 0; i < line.length; ++i) line.pv[i] = job->varTable[i];
  if (line.length == 0 && search.bRMv.from != NO_MOVE && IsRootMove(search, search.bRMv)) {
    line.pv[0] = search.bRMv;  // no line came with the value: its move is left out all the same
    line.length = 1;
  }
  line.score = score;
  for (int i = 0; i < search.CntLegalRootMoves && i < MAX_MOVES; ++i)
    search.depthNodes += search.RootNodeCnt[i];
  if (search.lineIndex == 0) search.firstLineNodes = search.RootNodeCnt[0];
  if (++search.lineIndex < search.lineCount) {
    const bool white = job->side != 0;
    if (search.lineIndex < search.linesDone) {
      const int last = search.lastLines[search.lineIndex].score;
      const int w = white ? last : -last;
      search.alpha = ClampValue(w - ASPIRATION_WINDOW);
      search.beta = ClampValue(w + ASPIRATION_WINDOW);
    } else {
      search.alpha = -VALUE_INFINITE;
      search.beta = VALUE_INFINITE;
    }
    StartIteration(job, 0);
    return true;
  }
  const int n = search.lineCount;
  std::stable_sort(search.lines, search.lines + n,
                   [](const RootLine& x, const RootLine& y) { return x.score > y.score; });
  for (int i = 0; i < n; ++i) {
    search.lastLines[i] = search.lines[i];
    LineInfo(search.se_depth, search.lines[i], i + 1);
  }
  search.linesDone = n;
  search.lineIndex = 0;
  SetPrincipalLine(job, search.lastLines[0]);
  return false;
}

void ChessMaster::DoStep(Communicator* c) {
  if (!search.se_online) {
    search.se_stop = 0;
    IdleWait();
    return;
  }
  PollWorkerNodes(c);
  Job* front = ThisProcess().jobs.SelectJob();
  if (!search.pondering && TimeOut()) search.se_stop = 1;
  // A weakened search ends at its budget once a depth has given it lines to choose from.
  if (!search.pondering && search.se_scored && SearchHasLimit() && StrengthBudgetUsed(false))
    search.se_stop = 1;
  if (front == nullptr) {
    aliveCheck = 0;
    nextAlive = MonotonicSeconds();
    search.se_online = 0;
    search.se_atlimit = 0;
    return;
  }
  if (search.se_stop) {
    search.se_stop = 0;
    // "stop" is meant for the root search, wherever its job stands in the list.
    ChessJob* root = FindRootJob();
    StopSearch(c, root ? root : AsChessJob(front));
    return;
  }
  // Work the master took to help comes first in the list; the root job is the one stepped.
  ChessJob* job = FindRootJob();
  if (job == nullptr) {
    DropHelpJobs();
    return;
  }
  if (!job->searchStack.Empty()) {
    // Step until the job waits, its stack empties, or the turn's time budget is used, so
    // that the loop returns to the console often.
    StepJob(job, ThisProcess().H, ROOT_TURN_MICROS);
    ThisProcess().search.AllNodes();  // folded every turn, so that the 32-bit node identifier never wraps unseen
    // A frame that collects waits for the results of other processes: look for them,
    // yielding the processor to workers that share it.
    if (!job->searchStack.Empty() && job->searchStack.GetLstStEl()->state == STEP_COLLECT &&
        !HelpWhileWaiting(c, job))
      c->PollForMessage(COLLECT_POLL_MICROS);
    return;
  }
  if (search.se_atlimit) {
    // The search is complete; it waits for "stop" (infinite) or "ponderhit".
    if (!search.pondering && SearchHasLimit()) {
      EndSearch(job);
    } else {
      IdleWait();
    }
    return;
  }
  EndOfIteration(c, job);
}

void ChessMaster::EndOfIteration(Communicator*, ChessJob* job) {
  const bool white = job->side != 0;
  if (white) search.result = static_cast<int16_t>(-search.result);  // now White's score
  const int r = search.result;
  const int own = white ? r : -r;  // the side to move's score

  const int a = search.alpha, b = search.beta;
  const bool failLow = white ? r <= a : r >= b;
  const bool failHigh = white ? r >= b : r <= a;
  const bool fullWindow = a <= -VALUE_INFINITE && b >= VALUE_INFINITE;
  // The plain search accepts a fail low that follows a fail high; the full search takes
  // neither bound of two that contradict each other and searches the whole window.
  const bool plain = job->plainSearch;
  const bool researches = plain ? (failLow && search.se_fail != 1) || (!failLow && failHigh)
                                : (failLow || failHigh) && !fullWindow;
  if (researches) {
    // The side to move failed high: the score is at least this; low: at most.
    if (search.lineCount <= 1)
      InfoLine(job, search.se_depth, own, failLow ? gui::kUpperBound : gui::kLowerBound);
    const int g = ResearchWidth(a, b);
    if (failLow) AddExtrTime(4, 1);
    const int fail = failLow ? 2 : 1;
    if (!plain && search.se_fail != 0 && search.se_fail != fail) {
      search.alpha = -VALUE_INFINITE;
      search.beta = VALUE_INFINITE;
    } else if (r >= b) {
      search.alpha = ClampValue(r - 1);
      search.beta = ClampValue(search.alpha + g);
    } else {
      search.beta = ClampValue(r + 1);
      search.alpha = ClampValue(search.beta - g);
    }
    StartIteration(job, fail);
    return;
  }

  // Accepted.
  int score = own;  // the depth's score: of its line, or of the best of its lines
  int64_t sum = 0, first = search.RootNodeCnt[0];
  if (search.lineCount > 1) {
    if (NextLine(job, own)) return;
    score = search.lastLines[0].score;
    sum = search.depthNodes;
    first = search.firstLineNodes;
    search.depthNodes = 0;
    search.firstLineNodes = 0;
  } else {
    InfoLine(job, search.se_depth, own, "");
    for (int i = 0; i < search.CntLegalRootMoves && i < MAX_MOVES; ++i)
      sum += search.RootNodeCnt[i];
  }
  // The depth is finished.
  const int whiteScore = white ? score : -score;
  search.fixed_result = score;
  search.se_scored = 1;
  search.se_lastdepth = search.se_depth;
  search.se_lastscore = score;
  const int further =
      StartFurtherIteration(search.CntLegalRootMoves, search.se_depth, 1, -whiteScore,
                            -whiteScore, job->PVLineIsEmpty() ? 0 : 1, sum, first) &&
      !StrengthBudgetUsed(true);
  const bool atCap = search.se_depth >= ROOT_MAX_DEPTH;
  if (!atCap) ++search.se_depth;
  if (further && !atCap) {
    search.alpha = ClampValue(whiteScore - ASPIRATION_WINDOW);
    search.beta = ClampValue(whiteScore + ASPIRATION_WINDOW);
    StartIteration(job, 0);
    return;
  }
  if (search.pondering || !SearchHasLimit()) {
    // Nothing more to search, but the interface has not asked for the move yet.
    search.se_atlimit = 1;
    return;
  }
  EndSearch(job);
}

void ChessMaster::EndSearch(ChessJob* job) {
  DebugText(ThisProcess().bor.TypeCountLine().text);
  DebugText(ThisProcess().bor.NodeCountLine().text);
  ChooseWeakLine(job);
  PrintBestMove(search, job);
  ChessJob::Release(job);
  DropHelpJobs();
  search.se_atlimit = 0;
  if (se_quitafter) running = 0;
}

void ChessMaster::StopSearch(Communicator*, ChessJob* job) {
  if (IsRootJob(job)) {
    if (search.lineCount > 1 && search.lineIndex > 0) {
      // The first line of this depth is done, the others are not: it answers, and it is
      // printed alone, so that the GUI shows the line of the move played (a weakened search
      // plays among the last finished depth's lines instead).
      SetPrincipalLine(job, search.lines[0]);
      search.fixed_result = search.lines[0].score;
      search.se_lastdepth = search.se_depth;
      search.se_scored = 1;
      if (search.strengthNodes <= 0) LineInfo(search.se_depth, search.lines[0], 1);
    }
    // The last word on the search: its best result so far with the final node count (with
    // several lines, their last depth was printed whole).
    if (job->CntPVLine() > 0 && search.lineCount <= 1)
      InfoLine(job, search.se_scored ? search.se_lastdepth : search.se_depth,
               search.se_scored ? search.fixed_result : kNoScore, "");
    ChooseWeakLine(job);
    PrintBestMove(search, job);
    search.se_atlimit = 0;
    if (se_quitafter) running = 0;
  }
  const bool root = IsRootJob(job);
  UnwindJob(job);  // frames, their remote work and the path moves
  ChessJob::Release(job);
  if (root) DropHelpJobs();
}

void ChessMaster::DropHelpJobs() {
  for (Job* j = ThisProcess().jobs.SelectJob(); j != nullptr;) {
    Job* next = Job::NextJob_Pointer(j);
    if (!IsRootJob(j)) {
      ChessJob* help = AsChessJob(j);
      UnwindJob(help);
      ReleaseWorkJob(help);
    }
    j = next;
  }
}

// Waits up to idleWaitMs for console input, so an idle loop does not spin at full speed and
// still sees a new line at once.
void ChessMaster::IdleWait() {
  if (idleWaitMs <= 0) return;
  struct pollfd p;
  p.fd = 0;
  p.events = POLLIN;
  p.revents = 0;
  poll(&p, 1, idleWaitMs);
}

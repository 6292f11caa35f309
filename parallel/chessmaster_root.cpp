// Root search control of the master: the start of a search from its limits, iterative
// deepening from depth 3 with aspiration windows, the info line of every iteration, the end
// of a search and the stop path, and the node counts of the workers (Ping / Echo). The only
// writer of the root-state globals, which are defined here.
#include <poll.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "chess/hash.h"
#include "chess/quorchess.h"
#include "chess/root_prep.h"
#include "chess/search_mode.h"
#include "parallel/chessjob.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/handlers.h"

int32_t se_online = 0;
int32_t se_stop = 0;
int32_t pondering = 0;
int32_t se_winc = 0;
int32_t se_binc = 0;
int32_t se_depth = 0;
int64_t se_nodes = 0;
int32_t se_fail = 0;
int32_t IterationCounter = 0;
int16_t alpha = 0;
int16_t beta = 0;
int16_t result = 0;
int32_t fixed_result = 0;
Move_t prevMov = {0, 0, 0};
Move_t bRMv = {0, 0, 0};
int64_t RootNodeCnt[MAX_MOVES];
Move_t RootMoves[MAX_QUIET];
int32_t CntRootMoves = 0;
Move_t RootXMoves[MAX_TACTICAL];
int32_t CntRootXMoves = 0;
int32_t CntLegalRootMoves = 0;
int32_t RootJobID = 0;
int32_t tim = 0;
int64_t mystats = 0;
Communicator::Message StatMess[2];

int32_t se_movetime = 0;
int32_t se_infinite = 0;
int32_t se_maxdepth = 0;
int32_t se_ownclock = 0;
int32_t se_scored = 0;
int32_t se_atlimit = 0;
int32_t se_rootlist = 0;
int32_t se_mate = 0;
int32_t se_lastdepth = 0;
int32_t se_lastscore = 0;
Move_t se_searchmoves[MAX_MOVES];
int32_t se_searchmovesCount = 0;

namespace {

constexpr int kMaxDepth = 32;
constexpr int16_t kInf = 15000;
constexpr int kMateBound = MATE_VALUE - 512;  // scores beyond are mate distances
constexpr int kNoScore = INT32_MIN;            // an info line without a score

uint8_t mystatsWire[PING_SIZE];  // payload of the node-count message, little-endian

// Node counts of the workers: the ring starts at the master with 0, every worker adds its
// count of the running search, so what comes back is the workers' latest total.
constexpr int32_t kNodeRingTag = 0x4e4f;  // jobRef of the master's own node-count pings
constexpr int kNodeRingEveryMs = 5;        // a new ping this long after the last came back
constexpr int kNodeRingLostMs = 2000;      // a ping not back by then is sent anew
int64_t workerNodes = 0;
int nodeRingOut = 0;
int32_t nodeRingSentAt = 0;

// Root job's own copy of the game before the root: a "position" during the search rewrites
// the master's game history, which the running search must not see.
GameHistory rootHistory[GAMEHIST_SIZE];

int16_t ClampValue(int v) {
  if (v < -kInf) return -kInf;
  if (v > kInf) return kInf;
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
  if (score >= kMateBound && score <= MATE_VALUE) {
    snprintf(text, size, "mate %d", (MATE_VALUE - score + 1) / 2);
  } else if (score <= -kMateBound && score >= -MATE_VALUE) {
    snprintf(text, size, "mate %d", -((MATE_VALUE + score + 1) / 2));
  } else {
    snprintf(text, size, "cp %d", score * 100 / PawnUnit());
  }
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
  if (H == nullptr || H->count == 0) return 0;
  const uint32_t n = H->count < 1000 ? H->count : 1000;
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Hashtable::Entry& e = H->entries[i];
    if ((e.flags & 7) != 0 && (e.flags & Hashtable::STALE) == 0) ++used;
  }
  return static_cast<int>(used * 1000 / n);
}

bool InList(const Move_t* list, int n, const Move_t& m) {
  for (int i = 0; i < n; ++i)
    if (SameMove(list[i], m)) return true;
  return false;
}

// Keeps the moves of `list` that "searchmoves" names, in their order.
void KeepSearchMoves(Move_t* list, int* count) {
  int k = 0;
  for (int i = 0; i < *count; ++i)
    if (InList(se_searchmoves, se_searchmovesCount, list[i])) list[k++] = list[i];
  *count = k;
}

int32_t NewRootJobID() {
  static int32_t next = 0;
  if (next >= INT32_MAX - 1) next = 0;
  return ++next;
}

bool IsRootMove(const Move_t& m) {
  for (int i = 0; i < CntRootXMoves; ++i)
    if (SameMove(RootXMoves[i], m)) return true;
  for (int i = 0; i < CntRootMoves; ++i)
    if (SameMove(RootMoves[i], m)) return true;
  return false;
}

// The move to answer with: the first move of the principal line when there is one (and it
// is a legal root move), else the first legal root move, else "0000".
void BestMoveText(ChessJob* job, char* text, size_t size) {
  if (job->CntPVLine() > 0 && (!se_rootlist || IsRootMove(job->varTable[0]))) {
    snprintf(text, size, "%s", QUORchess::Move2Str(&job->varTable[0]));
    return;
  }
  if (se_rootlist && CntRootXMoves > 0) {
    snprintf(text, size, "%s", QUORchess::Move2Str(&RootXMoves[0]));
  } else if (se_rootlist && CntRootMoves > 0) {
    snprintf(text, size, "%s", QUORchess::Move2Str(&RootMoves[0]));
  } else {
    snprintf(text, size, "0000");
  }
}

void PrintBestMove(ChessJob* job) {
  char text[16];
  BestMoveText(job, text, sizeof text);
  printf("bestmove %s \n", text);
  fflush(stdout);
}

}  // namespace

int16_t ChessMaster::GetFLalpha(int16_t a, int16_t b) { return ResearchWidth(a, b); }
int16_t ChessMaster::GetFHbeta(int16_t a, int16_t b) { return ResearchWidth(a, b); }

// Starts a node-count ping around the ring: 0 from the master, each worker adds its own.
int ChessMaster::Ping(Message* m) {
  mystats = 0;
  EncodePing(mystats, mystatsWire);
  m->size = PING_SIZE;
  m->payload = mystatsWire;
  m->iterRef = RootJobID;  // counts of another search are not taken
  return 0;
}

// A ping back from the ring: the workers' latest total for the running search.
int ChessMaster::Echo(Message* m) {
  if (m->jobRef == kNodeRingTag) nodeRingOut = 0;
  int64_t n = 0;
  if (m->payload == nullptr || !DecodePing(m->payload, m->size, &n)) return 0;  // malformed
  if (m->iterRef == RootJobID && n >= 0) workerNodes = n;
  return 0;
}

// The workers' count comes from the ring: the sum saturates.
int64_t ChessMaster::TotalNodes() { return AllNodesPlus(workerNodes); }

void ChessMaster::PollWorkerNodes(Communicator* c) {
  if (c == nullptr || c->GetN() < 2) return;
  const int32_t now = GetTime();
  const int32_t since = now - nodeRingSentAt;
  if (nodeRingOut ? since < kNodeRingLostMs : since < kNodeRingEveryMs) return;
  Message* m = &StatMess[0];
  m->next = nullptr;
  m->code = MSG_PING;
  m->sender = 0;
  m->receiver = 1;
  m->jobRef = kNodeRingTag;
  Ping(m);
  nodeRingOut = 1;
  nodeRingSentAt = now;
  c->Send(m);
}

void ChessMaster::InfoLine(ChessJob* job, int depth, int score, const char* bound) {
  char text[32];
  const int pvLength = job->CntPVLine();
  const int selDepth = pvLength > depth ? pvLength : depth;
  const int64_t n = TotalNodes();
  const long elapsed = GetElapsedTime();
  const int64_t nps = n * 1000 / (elapsed > 0 ? elapsed : 1);
  // One write: standard output is unbuffered, and a GUI should never see half a line.
  char line[512];
  size_t len = 0;
  Append(line, sizeof line, &len, "info depth %d seldepth %d", depth, selDepth);
  if (score != kNoScore) {
    ScoreText(score, text, sizeof text);
    Append(line, sizeof line, &len, " score %s%s", text, bound);
  }
  Append(line, sizeof line, &len, " nodes %" PRId64 " nps %" PRId64 " hashfull %d time %ld", n,
         nps, HashFull(), elapsed);
  if (pvLength > 0) Append(line, sizeof line, &len, " pv %s", job->PVline2Str());
  Append(line, sizeof line, &len, "\n");
  if (line[len - 1] != '\n') {  // cut: the line still ends
    line[sizeof line - 2] = '\n';
    line[sizeof line - 1] = '\0';
  }
  fputs(line, stdout);
  fflush(stdout);
}

ChessJob* ChessMaster::FindRootJob() {
  if (RootJobID <= 0) return nullptr;
  for (Job* j = jobs.SelectJob(); j; j = Job::NextJob_Pointer(j))
    if (j->JobID == RootJobID) return AsChessJob(j);
  return nullptr;
}

void ChessMaster::PushRootFrame(ChessJob* job) {
  RootFrame root;
  if (job->side) {
    root.alpha = alpha;
    root.beta = beta;
  } else {
    root.alpha = static_cast<int16_t>(-beta);
    root.beta = static_cast<int16_t>(-alpha);
  }
  root.depth = static_cast<int16_t>(se_depth);
  root.lastMove = &prevMov;
  root.moveNodes = RootNodeCnt;
  root.result = &result;
  root.bestMove = &bRMv;
  ::PushRootFrame(job, &job->searchStack, root);
}

// Starts an iteration at se_depth with the window (alpha, beta) and aspiration state `fail`.
void ChessMaster::StartIteration(ChessJob* job, int fail) {
  job->iterationID = bor.iterationID = IterationCounter++;
  job->depthMark = bor.depthMark = static_cast<int8_t>(se_depth + 11);
  memset(RootNodeCnt, 0, sizeof RootNodeCnt);
  PushRootFrame(job);
  se_fail = fail;
  fflush(stdout);
}

void ChessMaster::StartSearch(Communicator* c, const SearchLimits& l) {
  // A search still running is answered first, as "stop" would.
  if (ChessJob* old = FindRootJob()) StopSearch(c, old);
  se_stop = 0;
  se_atlimit = 0;
  EnsureTable(c, 0);

  pondering = l.ponder;
  se_infinite = l.infinite;
  se_wtime = l.wtime;
  se_btime = l.btime;
  se_winc = l.winc;
  se_binc = l.binc;
  se_movestogo = l.movestogo > 0 ? l.movestogo : -255;  // 0 or less: as if missing
  se_movetime = l.movetime > 0 ? l.movetime : 0;
  se_maxdepth = l.depth > 0 ? l.depth : 0;
  se_nodes = l.nodes > 0 ? l.nodes : 0;
  se_mate = l.mate > 0 ? l.mate : 0;
  se_ownclock = bor.side ? l.wGiven : l.bGiven;
  se_searchmovesCount = l.searchMoveCount;
  for (int i = 0; i < l.searchMoveCount; ++i) se_searchmoves[i] = l.searchMoves[i];
  tim = static_cast<int32_t>(time(nullptr));

  ChessJob* job = ChessJob::Create();
  job->JobID = RootJobID = NewRootJobID();
  memset(RootNodeCnt, 0, sizeof RootNodeCnt);
  job->leafDepth = bor.leafDepth;
  job->SetupFromBor(c, nullptr, this);
  const int kept = bor.historyCount < 0 ? 0
                   : bor.historyCount > GAMEHIST_SIZE ? GAMEHIST_SIZE : bor.historyCount;
  for (int i = 0; i < kept; ++i) rootHistory[i] = bor.history ? bor.history[i] : GamHist[i];
  job->history = rootHistory;
  job->historyCount = kept;
  job->GuestSetup();
  ClearSearchMemory(job, H, TableClear::kStale);
  workerNodes = 0;
  nodeRingOut = 0;

  se_depth = 3;
  alpha = -15000;
  beta = 15000;
  se_scored = 0;
  se_lastdepth = 0;
  se_lastscore = 0;
  fixed_result = 0;

  int nQuiet = 0, nTactical = 0;
  job->GenerateMoves(RootMoves, RootXMoves, job->side, &nQuiet, &nTactical);
  job->ExtractLegalMoves(RootMoves, RootXMoves, job->side, &nQuiet, &nTactical);
  if (se_searchmovesCount > 0) {
    KeepSearchMoves(RootMoves, &nQuiet);
    KeepSearchMoves(RootXMoves, &nTactical);
    if (nQuiet + nTactical == 0) {  // none of them is legal here: every move
      se_searchmovesCount = 0;
      job->GenerateMoves(RootMoves, RootXMoves, job->side, &nQuiet, &nTactical);
      job->ExtractLegalMoves(RootMoves, RootXMoves, job->side, &nQuiet, &nTactical);
    }
  }
  CntRootMoves = nQuiet;
  CntRootXMoves = nTactical;
  CntLegalRootMoves = nQuiet + nTactical;
  se_rootlist = 1;

  const int ownClock = job->side ? se_wtime : se_btime;
  const int ownInc = job->side ? se_winc : se_binc;
  SetResponseTime(CntLegalRootMoves, (job->historyCount + 1) / 2, CntLegalRootMoves <= 1 ? 1 : 0,
                  se_movestogo, ownClock, ownInc, se_movestogo);
  se_fail = 0;
  aliveCheck = 1;
  nextAlive = static_cast<int32_t>(time(nullptr));

  if (CntLegalRootMoves == 0) {
    // Mate or stalemate on the board: nothing to search. The answer "0000" comes at once,
    // or on "stop" / "ponderhit" when the interface asked for an open-ended search.
    const int kingRow = job->side ? 6 : 12;
    const bool inCheck = job->pieceCount[kingRow] > 0 &&
                         job->FieldIsAttacked(job->pieceList[kingRow][0], job->side) != 0;
    printf("info depth 0 score %s\n", inCheck ? "mate 0" : "cp 0");
    fflush(stdout);
    se_atlimit = 1;
    se_online = 1;
    if (!pondering && SearchHasLimit()) EndSearch(job);
    return;
  }

  job->iterationID = bor.iterationID = IterationCounter++;
  job->depthMark = bor.depthMark = static_cast<int8_t>(se_depth + 11);
  PushRootFrame(job);
  if (c->GetN() <= 1) {
    se_online = 1;
  } else {
    SendRootPosition(c);
    WaitForORACLEMessages = c->GetN() - 1;
  }
}

void ChessMaster::StartTestSearch(Communicator* c) {
  EnsureTable(c, 0);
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
  workerNodes = 0;
  bor.iterationID = IterationCounter;
  bor.depthMark = static_cast<int8_t>(se_depth + 11);
  memset(RootNodeCnt, 0, sizeof RootNodeCnt);
  ++IterationCounter;
  job->depthMark = static_cast<int8_t>(se_depth + 11);
  job->iterationID = IterationCounter - 1;
  PushRootFrame(job);
  se_rootlist = 0;  // the root lists belong to the last "go", not to this job
  se_searchmovesCount = 0;
  se_atlimit = 0;
  se_fail = 0;
  se_online = 1;
  aliveCheck = 1;
  nextAlive = static_cast<int32_t>(time(nullptr));
}

void ChessMaster::RequestStop(Communicator* c) {
  ChessJob* root = FindRootJob();
  if (root != nullptr && !se_online) {
    StopSearch(c, root);  // still waiting for the workers: answer at once
  } else {
    se_stop = 1;
  }
}

void ChessMaster::PonderHit() {
  if (pondering) StartClockAtPonderhit();
  pondering = 0;
}

// At the root of the master's search only the moves of "searchmoves" stay in the list.
void ChessJob::RestrictRootMoves(Move_t* list, int* count) {
  if (se_searchmovesCount > 0 && JobID == RootJobID && RootJobID > 0)
    KeepSearchMoves(list, count);
}

void ChessMaster::DoStep(Communicator* c) {
  if (!se_online) {
    se_stop = 0;
    IdleWait();
    return;
  }
  PollWorkerNodes(c);
  Job* front = jobs.SelectJob();
  if (!pondering && TimeOut()) se_stop = 1;
  if (front == nullptr) {
    aliveCheck = 0;
    nextAlive = static_cast<int32_t>(time(nullptr));
    se_online = 0;
    se_atlimit = 0;
    return;
  }
  if (se_stop) {
    se_stop = 0;
    // "stop" is meant for the root search, wherever its job stands in the list.
    ChessJob* root = FindRootJob();
    StopSearch(c, root ? root : AsChessJob(front));
    return;
  }
  // Work the master took to help comes first in the list; the root job is the one stepped.
  ChessJob* job = FindRootJob();
  if (job == nullptr) job = AsChessJob(front);
  if (!job->searchStack.Empty()) {
    // Step until the job waits, its stack empties, or the turn's time budget is used, so
    // that the loop returns to the console often.
    StepJob(job, H, ROOT_TURN_MICROS);
    AllNodes();  // folded every turn, so that the 32-bit node identifier never wraps unseen
    // A frame that collects waits for the results of other processes: look for them,
    // yielding the processor to workers that share it.
    if (!job->searchStack.Empty() && job->searchStack.GetLstStEl()->state == STEP_COLLECT &&
        !HelpWhileWaiting(c, job))
      c->PollForMessage(kCollectPollMicros);
    return;
  }
  if (job->JobID != RootJobID || RootJobID <= 0) {
    ChessJob::Release(job);
    return;
  }
  if (se_atlimit) {
    // The search is complete; it waits for "stop" (infinite) or "ponderhit".
    if (!pondering && SearchHasLimit()) {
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
  if (white) result = static_cast<int16_t>(-result);  // now White's score
  const int r = result;
  const int own = white ? r : -r;  // the side to move's score

  const int a = alpha, b = beta;
  const bool failLow = white ? r <= a : r >= b;
  const bool failHigh = white ? r >= b : r <= a;
  if ((failLow && se_fail != 1) || (!failLow && failHigh)) {
    // The side to move failed high: the score is at least this; low: at most.
    InfoLine(job, se_depth, own, failLow ? " upperbound" : " lowerbound");
    const int g = ResearchWidth(a, b);
    if (failLow) AddExtrTime(4, 1);
    if (r >= b) {
      alpha = ClampValue(r - 1);
      beta = ClampValue(alpha + g);
    } else {
      beta = ClampValue(r + 1);
      alpha = ClampValue(beta - g);
    }
    StartIteration(job, failLow ? 2 : 1);
    return;
  }

  // Accepted.
  InfoLine(job, se_depth, own, "");
  fixed_result = own;
  se_scored = 1;
  se_lastdepth = se_depth;
  se_lastscore = own;
  int64_t sum = 0;
  for (int i = 0; i < CntLegalRootMoves && i < MAX_MOVES; ++i) sum += RootNodeCnt[i];
  const int further = StartFurtherIteration(CntLegalRootMoves, se_depth, 1, -result, -result,
                                            job->PVLineIsEmpty() ? 0 : 1, sum, RootNodeCnt[0]);
  const bool atCap = se_depth >= kMaxDepth;
  if (!atCap) ++se_depth;
  if (further && !atCap) {
    alpha = ClampValue(r - 32);
    beta = ClampValue(r + 32);
    StartIteration(job, 0);
    return;
  }
  if (pondering || !SearchHasLimit()) {
    // Nothing more to search, but the interface has not asked for the move yet.
    se_atlimit = 1;
    return;
  }
  EndSearch(job);
}

void ChessMaster::EndSearch(ChessJob* job) {
  QUORchess::PrintTypeCnt();
  QUORchess::PrintNodeCnt();
  PrintBestMove(job);
  ChessJob::Release(job);
  se_atlimit = 0;
  if (se_quitafter) running = 0;
}

void ChessMaster::StopSearch(Communicator*, ChessJob* job) {
  if (job->JobID == RootJobID && RootJobID > 0) {
    // The last word on the search: its best result so far with the final node count.
    if (job->CntPVLine() > 0)
      InfoLine(job, se_scored ? se_lastdepth : se_depth, se_scored ? fixed_result : kNoScore,
               "");
    PrintBestMove(job);
    se_atlimit = 0;
    if (se_quitafter) running = 0;
  }
  UnwindJob(job);  // frames, their remote work and the path moves
  ChessJob::Release(job);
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

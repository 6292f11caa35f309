// Root search control of the master: iterative deepening from depth 3 with aspiration
// windows, the info lines of every iteration, the end of a search and the stop path, and the
// node-count line (Ping / Echo). Also the definitions of the root-state globals.
#include <poll.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "chess/quorchess.h"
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
int32_t se_nodes = 0;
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
int32_t UCI_mode = 0;
int32_t debug_mode = 0;
int32_t WaitForISREADYMessages = 0;
int32_t WaitForORACLEMessages = 0;
int64_t mystats = 0;
Communicator::Message StatMess[2];

int32_t se_movetime = 0;
int32_t se_infinite = 0;
int32_t se_maxdepth = 0;
int32_t se_ownclock = 0;
int32_t se_scored = 0;
int32_t se_atlimit = 0;
int32_t se_rootlist = 0;
int32_t se_quitafter = 0;

namespace {

constexpr int kMaxDepth = 32;
constexpr int16_t kInf = 15000;
constexpr int kMateBound = MATE_VALUE - 512;  // scores beyond are mate distances

uint8_t mystatsWire[PING_SIZE];  // payload of the node-count message, little-endian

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

// UCI score text of a side-to-move score: "cp N" or "mate N" (moves, negative when mated).
void ScoreText(int score, char* text, size_t size) {
  if (score >= kMateBound && score <= MATE_VALUE) {
    snprintf(text, size, "mate %d", (MATE_VALUE - score + 1) / 2);
  } else if (score <= -kMateBound && score >= -MATE_VALUE) {
    snprintf(text, size, "mate %d", -((MATE_VALUE + score + 1) / 2));
  } else {
    snprintf(text, size, "cp %d", score);
  }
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

int ChessMaster::Ping(Message* m) {
  mystats = QUORchess::GetNodes();
  EncodePing(mystats, mystatsWire);
  m->size = PING_SIZE;
  m->payload = mystatsWire;
  return 0;
}

int ChessMaster::Echo(Message* m) {
  int64_t n = 0;
  if (m->payload == nullptr || !DecodePing(m->payload, m->size, &n)) return 0;  // malformed
  char text[32];
  if (n / 1000000 > 0) {
    snprintf(text, sizeof text, "%" PRId64 "%6d", n / 1000000, static_cast<int>(n % 1000000));
  } else {
    snprintf(text, sizeof text, "%d", static_cast<int>(n % 1000000));
  }
  for (char* p = text; *p; ++p)
    if (*p == ' ') *p = '0';
  long nps = 0;
  const int elapsed = GetElapsedTime();
  if (elapsed > 1000) nps = static_cast<long>(n / (elapsed / 1000));
  printf("info nodes %s nps %ld\n", text, nps);
  fflush(stdout);
  return 0;
}

// Fills node-count message `which` (0 stop path, 1 iteration end) and prints it at once
// with one process, or sends it around the ring of processes.
void ChessMaster::NodeCountLine(Communicator* c, int which) {
  Message* m = &StatMess[which];
  m->next = nullptr;
  m->code = MSG_PING;
  m->sender = 0;
  m->receiver = 1;
  m->jobRef = 0;
  m->iterRef = 0;
  Ping(m);
  if (c == nullptr || c->GetN() < 2) {
    Echo(m);
  } else {
    c->Send(m);
  }
}

ChessJob* ChessMaster::FindRootJob() {
  if (RootJobID <= 0) return nullptr;
  for (Job* j = jobs.SelectJob(); j; j = Job::NextJob_Pointer(j))
    if (j->JobID == RootJobID) return AsChessJob(j);
  return nullptr;
}

void ChessMaster::PushRootFrame(ChessJob* job) {
  LocalVariables* f = new LocalVariables;
  if (job->side) {
    f->alpha = alpha;
    f->beta = beta;
  } else {
    f->alpha = static_cast<int16_t>(-beta);
    f->beta = static_cast<int16_t>(-alpha);
  }
  f->depth = static_cast<int16_t>(se_depth);
  f->ply = 0;
  f->nodeType = 1;
  f->lastMove = &prevMov;
  f->lastCaptured = 0;
  f->side = job->side;
  f->nodeCounter = RootNodeCnt;
  f->result = &result;
  f->bestMoveSlot = &bRMv;
  f->state = STEP_NEW;
  f->sideExtensions = 0;
  f->otherExtensions = 0;
  f->hashMove.from = NO_MOVE;
  f->extMove.from = NO_MOVE;
  f->hashType = 0;
  f->hashExtFlag = 0;
  f->nodeFlags = 0;
  f->parentFlags = 0;
  f->grandparentFlags = 0;
  f->nullMove.from = NULL_MOVE;
  f->nullMove.to = 0;
  f->nullMove.flags = 0;
  f->extAmount = 0;
  f->extValid = 0;
  f->queryId = 0;
  job->searchStack.Push(f);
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

void ChessMaster::DoStep(Communicator* c) {
  if (!se_online) {
    se_stop = 0;
    IdleWait();
    return;
  }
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
  ChessJob* job = AsChessJob(front);
  if (!job->searchStack.Empty()) {
    // Step until the job waits, its stack empties, or the turn's time budget is used, so
    // that the loop returns to the console often.
    StepJob(job, H, ROOT_TURN_MICROS);
    // A frame that collects waits for the results of other processes: nap briefly instead
    // of spinning, so that workers sharing the processor get it.
    if (!job->searchStack.Empty() && job->searchStack.GetLstStEl()->state == STEP_COLLECT) {
      const struct timespec nap = {0, kCollectNapNs};
      nanosleep(&nap, nullptr);
    }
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

void ChessMaster::EndOfIteration(Communicator* c, ChessJob* job) {
  NodeCountLine(c, 1);
  const bool white = job->side != 0;
  if (white) result = static_cast<int16_t>(-result);  // now White's score
  const int r = result;
  const int own = white ? r : -r;  // the side to move's score
  char score[24];
  ScoreText(own, score, sizeof score);
  printf("info score %s depth %d time %ld pv %s\n", score, se_depth,
         static_cast<long>(GetElapsedTime()), job->PVline2Str());
  fixed_result = own;
  se_scored = 1;
  fflush(stdout);

  const int a = alpha, b = beta;
  const bool failLow = white ? r <= a : r >= b;
  const bool failHigh = white ? r >= b : r <= a;
  if ((failLow && se_fail != 1) || (!failLow && failHigh)) {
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

void ChessMaster::StopSearch(Communicator* c, ChessJob* job) {
  if (job->JobID == RootJobID && RootJobID > 0) {
    if (job->CntPVLine() > 0) {
      NodeCountLine(c, 0);
      const long elapsed = GetElapsedTime();
      if (se_scored) {
        char score[24];
        ScoreText(fixed_result, score, sizeof score);
        printf("info score %s depth %d time %ld pv %s\n", score, se_depth, elapsed,
               job->PVline2Str());
      } else {
        printf("info depth %d time %ld pv %s\n", se_depth, elapsed, job->PVline2Str());
      }
    }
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

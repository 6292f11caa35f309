// The worker's chess role: root position, table creation, work requests with back-off,
// accepting and searching work, the single re-search, raised bounds from the giver,
// reporting, and the idle yield.
#include "parallel/chessworker.h"
#include "parallel/engine_process.h"

#include <time.h>

#include <cstdio>

#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "chess/quorchess.h"
#include "framework/clock.h"
#include "parallel/chessjob.h"
#include "parallel/chessmessages.h"
#include "parallel/handlers.h"
#include "parallel/remote_work.h"
#include "parallel/options.h"

using namespace texts;

namespace {

constexpr uint32_t kWorkerTableEntries = 1000000;

// The job's board holds bor's position (the root the work paths start from).
bool BoardAtRoot(const ChessJob& j) {
  return j.hashKey == ThisProcess().bor.hashKey && j.side == ThisProcess().bor.side && j.castling == ThisProcess().bor.castling &&
         j.epFile == ThisProcess().bor.epFile;
}

void Reply(Communicator* c, const Message* m, int32_t code, int32_t iterRef) {
  Message out = MakeMessage(code, c->GetID(), m->sender, 0, iterRef, nullptr, 0);
  c->Send(&out);
}

// A path move that the position can take: a piece of the side to move leaves `from`, and
// `to` holds no piece of its own side. Keeps a move from a confused peer off the board.
bool MoveFits(const QUORchess& e, const Move_t& m) {
  if (m.from == NULL_MOVE) return true;
  if (!OnBoard(m.from) || !OnBoard(m.to)) return false;
  const int16_t piece = e.board[m.from];
  const int16_t own = e.side ? WHITE_PIECES : BLACK_PIECES;
  if (piece == 0 || piece == BORDER || (piece & own) == 0) return false;
  const int16_t target = e.board[m.to];
  return target == 0 || (target != BORDER && (target & own) == 0);
}

}  // namespace

void ChessWorker::Draws::Seed(uint32_t seed) {
  if (seed == 0) seed = 1;
  state_[0] = seed;
  // state[i] = 16807 * state[i - 1] mod (2^31 - 1), without overflowing 31 bits.
  int32_t word = static_cast<int32_t>(seed);
  for (int i = 1; i < 31; ++i) {
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    state_[i] = static_cast<uint32_t>(word);
  }
  front_ = 3;
  rear_ = 0;
  for (int i = 0; i < 310; ++i) Next();  // the first draws are passed over
}

int32_t ChessWorker::Draws::Next() {
  state_[front_] += state_[rear_];
  const int32_t draw = static_cast<int32_t>(state_[front_] >> 1);
  front_ = front_ == 30 ? 0 : front_ + 1;
  rear_ = rear_ == 30 ? 0 : rear_ + 1;
  return draw;
}

void ChessWorker::SendWorkRequest(Communicator* c, int target) {
  Message out = MakeMessage(WORK_REQUEST_MESSAGE, c->GetID(), target, 0, 0, nullptr, 0);
  request.request_on_tour = 1;
  ++ThisProcess().distCounters.requestsSent;
  RequestSent();
  c->Send(&out);
}

void ChessWorker::RequestSent() { request.requestSince = MonotonicMicros(); }

void ChessWorker::RequestAnswered() {
  if (request.requestSince != 0)
    ThisProcess().distCounters.answerMicros += MonotonicMicros() - request.requestSince;
  request.requestSince = 0;
}

int ChessWorker::ChooseRequestTarget(Communicator* c) {
  // Every process would draw the same sequence from the same seed, so that idle workers
  // would ask the same process at the same moments: seeded by the process number.
  if (!seeded) {
    draws_.Seed(static_cast<uint32_t>(1 + 7919 * c->GetID()));
    seeded = true;
  }
  const int n = c->GetN();
  const int self = c->GetID();
  const int32_t hint = request.requestHint;
  if (hint >= 0 && hint < n && hint != self) return hint;
  // Any other process, the one that refused last left out where there is a choice.
  const int32_t refuser = request.lastRefuser;
  const bool skip = refuser >= 0 && refuser < n && refuser != self && n > 2;
  const int choices = n - 1 - (skip ? 1 : 0);
  int r = draws_.Next() % choices;
  for (int p = 0; p < n; ++p) {
    if (p == self || (skip && p == refuser)) continue;
    if (r-- == 0) return p;
  }
  return self == 0 ? 1 : 0;
}

namespace {

bool Waits(const ChessJob* j) {
  return !j->searchStack.Empty() && FrameWaits(j->searchStack.GetLstStEl());
}

bool IsWork(const ChessJob* j) { return j->work.given.workID != 0 && j->work.given.workID != -1; }

}  // namespace

int ChessWorker::WorkJobs() {
  int n = 0;
  for (Job* jb = ThisProcess().jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb))
    if (IsWork(AsChessJob(jb))) ++n;
  return n;
}

ChessJob* ChessWorker::CurrentJob() {
  // The job list holds the newest first; the oldest job is the one its giver has waited
  // for longest, and the ones after it help its own sub-tree.
  ChessJob* oldest = nullptr;
  ChessJob* oldestReady = nullptr;
  for (Job* jb = ThisProcess().jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* j = AsChessJob(jb);
    if (!IsWork(j)) continue;
    oldest = j;
    if (!Waits(j)) oldestReady = j;
  }
  return oldestReady ? oldestReady : oldest;
}

int ChessWorker::HelpTarget(const ChessJob* j, int turn) {
  if (j == nullptr || j->searchStack.Empty()) return -1;
  const LocalVariables* f = j->searchStack.GetLstStEl();
  if (!FrameWaits(f)) return -1;
  return FrameHolder(f, static_cast<uint32_t>(turn < 0 ? -turn : turn), -1);
}

void ChessWorker::UserMessage(Communicator* c, Message* m) {
  // Anything but a refusal or another idle process's request may bring or announce work:
  // idle naps start short again.
  if (m->code != NO_WORK_MESSAGE && m->code != WORK_REQUEST_MESSAGE)
    idleSince_ = MonotonicMicros();
  switch (m->code) {
    case NO_WORK_MESSAGE: {
      // A refusal that names a process holding some of the refuser's work: that process
      // next, without a longer wait. Otherwise, refused by a worker: the master next, which
      // holds the root; refused by the master: some other process.
      RequestAnswered();
      // The header word comes from the peer: range-check it before any arithmetic.
      const int32_t named = m->jobRef > 0 && m->jobRef <= c->GetN() ? m->jobRef - 1 : -1;
      const bool useful = named >= 0 && named != c->GetID();
      request.requestHint = useful ? named : (m->sender == 0 ? -1 : 0);
      request.lastRefuser = m->sender;
      request.request_on_tour = 0;
      request.waitcnt = 1;
      if (!useful)
        request.waitim = request.waitim > MAX_WAITIM / 2 ? MAX_WAITIM : 2 * request.waitim;
      break;
    }
    case WORK_MESSAGE:
      WorkAnswered();
      request.requestHint = m->sender;  // it had work to give: ask it first next time
      AcceptWork(c, m);
      break;
    case WORK_REQUEST_MESSAGE:
      HandOutWork(c, m, false);
      break;
    case RESULT_MESSAGE:
      MergeResult(c, m, false);
      if (m->jobRef == RESULT_ASKS_FOR_WORK) HandOutWork(c, m, false);
      break;
    case ISREADY_MESSAGE:
      if (ThisProcess().H == nullptr) ThisProcess().H = new Hashtable(c, kWorkerTableEntries);
      Reply(c, m, ISREADY_MESSAGE, 0);
      break;
    case ORACLE_MESSAGE:
      // A new search begins: the counters of the last one are complete.
      EndSearchCounters(c->GetID(), searchesSeen++);
      InstallRootPosition(c, m);
      // The acknowledgement names the root position it answers.
      Reply(c, m, ORACLE_MESSAGE, m->iterRef);
      break;
    case STOP_MESSAGE:
      StopWork(c, m, false);
      break;
    case BOUND_MESSAGE:
      LearnBound(c, m);
      break;
    case NEW_JOB_MESSAGE:
      CreateEmptyJob(c);
      break;
    case OPTIONS_MESSAGE:
      HandleOptionsMessage(c, m);
      break;
    case PRINT_MESSAGE:
      for (Job* jb = ThisProcess().jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
        AsChessJob(jb)->PrintBoard();
        fputc('\n', stderr);
      }
      fflush(stderr);
      LogDistCounters(c->GetID());
      break;
    case HISTORY_MESSAGE:
      HandleHistory(c, m, &ThisProcess().search);
      break;
    default:
      HandleHashMessage(c, m);  // the table messages; other codes are ignored
      break;
  }
}

// Installs the root position of a new search; an image that does not hang together leaves
// the worker without a position, and such a worker asks for no work.
void ChessWorker::InstallRootPosition(Communicator* c, Message* m) {
  oldchessjob = nullptr;
  if (!DecodeOracle(m->payload, m->size, &oracle)) {
    LogRefused(c, m, reason::kRootImage);
    hasRootPosition = 0;
    return;
  }
  ThisProcess().bor.SetupBoard(c, this, nullptr, &ThisProcess().bor.searchStack, oracle.boardArray, oracle.epFile,
                 oracle.side, oracle.castling, oracle.pieceList, oracle.pieceCount, ThisProcess().GamHist,
                 oracle.historyCount, static_cast<int64_t>(oracle.hashKey),
                 static_cast<int64_t>(oracle.pawnKey),
                 static_cast<int32_t>(oracle.materialSignature), oracle.setupWord,
                 oracle.castleRules);
  ThisProcess().bor.work.depthMark = oracle.depthMark;
  ThisProcess().bor.work.iterationID = oracle.iterationID;
  ThisProcess().bor.work.leafDepth = oracle.leafDepth;
  for (int i = 0; i < oracle.historyCount; ++i) ThisProcess().GamHist[i] = oracle.history[i];
  ThisProcess().search.ClearKillers();
  ThisProcess().search.ClearHistory();
  if (ThisProcess().H) ThisProcess().H->ClearHash(0);
  ThisProcess().search.ClearNodes();
  hasRootPosition = 1;
}

void ChessWorker::WorkAnswered() {
  RequestAnswered();
  request.request_on_tour = 0;
  request.waitim = 1;
  request.waitcnt = 1;
}

void ChessWorker::AcceptWork(Communicator* c, Message* m) {
  if (!DecodeWork(m->payload, m->size, &work)) {
    LogRefused(c, m, reason::kWork);
    ++ThisProcess().distCounters.workDropped;
    return;
  }
  if (work.iterationID < ThisProcess().bor.work.iterationID) {
    ++ThisProcess().distCounters.workDropped;  // work of an older iteration
    return;
  }
  if (!hasRootPosition) {
    LogRefused(c, m, reason::kWorkBeforeRoot);
    ++ThisProcess().distCounters.workDropped;
    return;
  }

  const bool helping = WorkJobs() > 0;  // an earlier job is still alive
  ChessJob* j = ChessJob::Create();
  if (j == oldchessjob) {
    // The storage of the work job released last: its board holds bor's position again.
    // The engine constructor has reset the history count, so the game before the root is
    // given back here (repetitions reach back into it), with the job's own links.
    j->history = ThisProcess().GamHist;
    j->historyCount = ThisProcess().bor.historyCount;
    j->SetCastlingRules(ThisProcess().bor.castleRules);
    j->stack = &j->searchStack;
    j->comm = c;
    j->worker = this;
    j->master = nullptr;
    if (!BoardAtRoot(*j)) {
      mefprint(c->GetID(), log::kReusedStorageLost);
      j->SetupFromBor(c, this, nullptr);
    }
  } else {
    // Another storage than the one released last only while an earlier job is still alive
    // (this one helps it); otherwise the bookkeeping of the storage went wrong.
    if (oldchessjob != nullptr && !helping)
      mefprint(c->GetID(), log::kJobStorageError);
    j->work.leafDepth = ThisProcess().bor.work.leafDepth;
    j->SetupFromBor(c, this, nullptr);
  }
  oldchessjob = nullptr;  // that storage is in use until the job is released

  j->ClearPVLine();
  j->work.given = work;  // the giver's part of the record, as sent
  j->work.iterationID = work.iterationID;
  j->work.depthMark = static_cast<int8_t>(work.depthMark);
  j->work.parentProcess = static_cast<int16_t>(m->sender);
  if (work.iterationID > ThisProcess().bor.work.iterationID)
    ThisProcess().bor.work.iterationID = work.iterationID;
  j->work.windowAlpha = work.curAlpha > work.bestValue ? work.curAlpha : work.bestValue;
  j->work.windowBeta = static_cast<int16_t>(j->work.windowAlpha + 1);
  j->work.workReduction = work.reduction;
  j->work.reSearched = 0;
  j->work.workResult = VALUE_START;
  j->work.workNodes = 0;
  j->work.workBestMove.from = NO_MOVE;
  j->SHVCount = 0;

  if (!MakePath(c, j, work)) {
    LogRefused(c, m, reason::kWorkPath);
    ++ThisProcess().distCounters.workDropped;
    ReleaseWork(j);
    return;
  }
  j->AddVar(j->work.given.ply, &j->SHV[j->SHVCount - 1].move);
  // As in the giver's frame: a move that gives check is searched at full depth, and the
  // reduced search keeps at least one ply.
  if (j->work.workReduction > 0 && j->KingAttacked(j->side)) j->work.workReduction = 0;
  const int16_t most = static_cast<int16_t>(j->work.given.depth > 2 ? j->work.given.depth - 2 : 0);
  if (j->work.workReduction > most) j->work.workReduction = most;  // a giver's value is not trusted
  if (j->SHVCount == 0) mefprint(c->GetID(), log::kWorkWithoutPath);
  ++ThisProcess().distCounters.workAccepted;
  // The killers below the work's node are those of whatever this process searched last:
  // killer moves are not reduced, so stale ones keep moves at full depth that the giver's
  // frame would reduce. The piece starts without them.
  ThisProcess().search.ClearKillers(j->work.given.ply + 1);
  j->startNodes = static_cast<uint32_t>(j->ctx->NODE_ID);
  PushWorkFrame(j, static_cast<int16_t>(-j->work.windowBeta),
                static_cast<int16_t>(-j->work.windowAlpha));
}

bool ChessWorker::MakePath(Communicator*, ChessJob* j, const WorkRecord& w) {
  for (int k = 0; k < w.pathLength; ++k) {
    Move_t mv = w.path[k];
    if (!MoveFits(*j, mv)) {
      UnwindJob(j);
      return false;
    }
    j->MakeRecordedMove(mv, &j->SHV[j->SHVCount], 1);
    ++j->SHVCount;
  }
  return true;
}

void ChessWorker::PushWorkFrame(ChessJob* j, int16_t a, int16_t b) {
  GameHistory& last = j->SHV[j->SHVCount - 1];
  FrameSetup s;
  s.alpha = a;
  s.beta = b;
  j->work.searchAlpha = static_cast<int16_t>(-b);
  s.depth = static_cast<int16_t>(j->work.given.depth - 1 - j->work.workReduction);
  s.ply = static_cast<int16_t>(j->work.given.ply + 1);
  s.nodeType =
      static_cast<int8_t>(QUORchess::NodeType(j->work.given.nodeType, j->work.given.moveIndex));
  s.nodeCounter = &j->work.workNodes;
  s.lastMove = &last.move;
  s.lastCaptured = last.captured;
  s.side = j->side;
  s.result = &j->work.workResult;
  s.bestMoveSlot = &j->work.workBestMove;
  // The giver's extension counts and amount are within what a giver sends (DecodeWork
  // refuses work beyond them).
  s.sideExtensions = j->work.given.otherExtensions;
  s.otherExtensions = j->work.given.sideExtensions;
  // As the giver's own child: the move it marked for an extension is searched deeper. The
  // move handed out is the path's last (the giver's currentMove is the one it searches
  // itself meanwhile).
  if (j->work.given.extValid != 0 && SameMove(j->work.given.extMove, last.move)) {
    s.otherExtensions += j->work.given.extAmount;
    s.depth = static_cast<int16_t>(s.depth + j->work.given.extAmount);
  }
  s.parentFlags = static_cast<uint8_t>(j->work.given.nodeFlags);
  s.grandparentFlags = static_cast<uint8_t>(j->work.given.parentFlags);
  LocalVariables* f = j->ctx->frames.Take();
  InitFrame(f, s);
  j->searchStack.Push(f);
}

void ChessWorker::CreateEmptyJob(Communicator* c) {
  ChessJob* j = ChessJob::Create();
  if (j == oldchessjob) oldchessjob = nullptr;  // that storage is taken for good now
  j->work.given.workID = 0;  // no work: never searched, reported or stopped
  j->work.iterationID = -1;
  j->SHVCount = 0;
  if (hasRootPosition) {
    j->SetupFromBor(c, this, nullptr);
  } else {
    // No position yet: an empty board keeps the job printable.
    static const uint8_t lists[13][12] = {};
    static const int8_t counts[13] = {};
    j->SetupBoard(c, this, nullptr, &j->searchStack, EmptyBoard, 0, 1, 0, lists, counts,
                  ThisProcess().GamHist, 0, 0, 0, 0, 0);
  }
}

void ChessWorker::DoStep(Communicator* c) {
  if (!running) {
    if (!countersLogged) LogDistCounters(c->GetID());
    countersLogged = true;
    return;
  }
  ChessJob* j = CurrentJob();
  if (j == nullptr) {
    const int n = c->GetN();
    if (hasRootPosition) ChargeTime(Activity::kIdle);
    if (n < 2 || request.request_on_tour || !hasRootPosition) return;
    if (request.waitcnt < request.waitim) {
      ++request.waitcnt;
      return;
    }
    SendWorkRequest(c, ChooseRequestTarget(c));
    return;
  }
  StepWork(c, j);
}

void ChessWorker::StepWork(Communicator* c, ChessJob* j) {
  if (!j->searchStack.Empty()) {
    // A bounded slice of search, so that work requests and stops are answered promptly.
    StepJob(j, ThisProcess().H, WORKER_TURN_MICROS);
    ChessJob* next = CurrentJob();
    if (next != nullptr && Waits(next)) {
      // Every job waits for other processes. The younger ones may have all their results:
      // a step lets each notice it (one that can go on is stepped first next turn). Then
      // help those that hold the waiting moves.
      for (Job* jb = ThisProcess().jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
        ChessJob* k = AsChessJob(jb);
        if (k != next && IsWork(k) && Waits(k)) StepJob(k, ThisProcess().H, WORKER_TURN_MICROS);
      }
      RequestHelp(c, next);
    }
    return;
  }
  // The search has ended: workResult holds the move's value from the parent's view, for a
  // window from searchAlpha. A reduced search that beats its window is searched again at
  // full depth, as the giver's frame would.
  const bool counts = InMoveSearch(j->work.given.state);
  if (j->work.workReduction > 0) {
    j->work.workReduction = 0;
    if (counts && j->work.workResult > j->work.searchAlpha) {
      ++ThisProcess().distCounters.reducedResearches;
      PushWorkFrame(j, static_cast<int16_t>(-j->work.windowBeta),
                    static_cast<int16_t>(-j->work.windowAlpha));
      return;
    }
  }
  // A zero-window search that beat a bound the giver has raised since (LearnBound) says
  // nothing about the new one: once more at it.
  if (counts && j->work.reSearched == 0 && j->work.searchAlpha < j->work.windowAlpha &&
      j->work.workResult > j->work.searchAlpha && j->work.workResult <= j->work.windowAlpha) {
    PushWorkFrame(j, static_cast<int16_t>(-j->work.windowBeta),
                  static_cast<int16_t>(-j->work.windowAlpha));
    return;
  }
  if (counts && j->work.windowAlpha < j->work.workResult &&
      j->work.workResult < j->work.given.beta && j->work.given.moveIndex > 0 &&
      j->work.reSearched == 0) {
    j->work.reSearched = 1;
    ++ThisProcess().distCounters.researches;
    PushWorkFrame(j, static_cast<int16_t>(-j->work.given.beta),
                  static_cast<int16_t>(-j->work.workResult));
    return;
  }
  Report(c, j);
}

void ChessWorker::LearnBound(Communicator* c, Message* m) {
  int16_t bound = 0;
  if (!DecodeBound(m->payload, m->size, &bound)) {
    LogRefused(c, m, reason::kBound);
    return;
  }
  ChessJob* j = WorkJobNamed(m);
  // Reported already, or a bound that is no news; one at or above the giver's beta would
  // have closed the frame (a stop follows).
  if (j == nullptr || bound <= j->work.windowAlpha || bound >= j->work.given.beta) return;
  ++ThisProcess().distCounters.boundsReceived;
  j->work.windowAlpha = bound;
  j->work.windowBeta = static_cast<int16_t>(bound + 1);
  if (j->searchStack.Empty() || bound <= j->work.searchAlpha) return;
  // What the search below has stored stays in the table: the new search finds it.
  while (!j->searchStack.Empty()) CloseTopFrame(j, true);
  ++ThisProcess().distCounters.boundRestarts;
  if (j->work.reSearched) {
    PushWorkFrame(j, static_cast<int16_t>(-j->work.given.beta), static_cast<int16_t>(-bound));
  } else {
    PushWorkFrame(j, static_cast<int16_t>(-j->work.windowBeta),
                  static_cast<int16_t>(-j->work.windowAlpha));
  }
}

void ChessWorker::ReleaseWork(ChessJob* j) {
  oldchessjob = BoardAtRoot(*j) ? j : nullptr;
  ChessJob::Release(j);
}

void ReleaseWorkJob(ChessJob* j) {
  if (j->worker != nullptr) {
    j->worker->ReleaseWork(j);
  } else {
    ChessJob::Release(j);
  }
}

void ChessWorker::DropLateWork() {
  WorkAnswered();
  ++ThisProcess().distCounters.workDropped;
}

bool ChessWorker::HelpWaitingRoot(Communicator* c, ChessJob* root) {
  // The master's own position is the root position its work paths start from.
  hasRootPosition = 1;
  root->work.given.workID = 0;  // the root job carries no work: never stepped or reported here
  // Each piece of work is set up afresh from the root position: the storage of the last
  // one may hold the position of an earlier search.
  oldchessjob = nullptr;
  ChessJob* j = CurrentJob();
  if (j == nullptr) {
    if (c->GetN() > 1) RequestHelp(c, root);
    return false;
  }
  StepWork(c, j);
  return true;
}

void ChessWorker::RequestHelp(Communicator* c, ChessJob* j) {
  if (request.request_on_tour || !hasRootPosition || WorkJobs() >= MAX_WORKER_JOBS) return;
  if (request.waitcnt < request.waitim) {
    ++request.waitcnt;
    return;
  }
  const int target = HelpTarget(j, helpTurn_++);
  if (target < 0 || target == c->GetID() || target >= c->GetN()) return;
  ++ThisProcess().distCounters.helpRequests;
  SendWorkRequest(c, target);
}

void ChessWorker::Report(Communicator* c, ChessJob* j) {
  ResultRecord r;
  r.workNodes = j->work.workNodes;
  r.workID = j->work.given.workID;
  r.parentPly = j->work.given.ply;
  r.workResult = j->work.workResult;
  r.workType = j->work.given.state;
  r.workMoveIndex = j->work.given.moveIndex;
  r.iterationID = j->work.iterationID;
  r.parentFrame = j->work.given.parentFrame;
  const GameHistory& last = j->SHV[j->SHVCount - 1];
  r.key = last.key;
  r.castling = last.castling;
  r.epFile = last.epFile;

  // The line: the parent's row of the table, at most what the parent's row can take.
  int n = 0;
  if (j->work.given.ply >= 0 && j->work.given.ply < 19) {
    const Move_t* row = &j->varTable[QUORchess::ComputeVIndex(j->work.given.ply)];
    int room = 19 - j->work.given.ply;
    if (room > MAX_RESULT_LINE) room = MAX_RESULT_LINE;
    while (n < room && row[n].from != NO_MOVE) {
      r.line[n] = row[n];
      ++n;
    }
    if (n < 1) {
      mefprint(c->GetID(), log::kStartMoveDeleted);
    } else if (r.line[0].from != last.move.from || r.line[0].to != last.move.to) {
      mefprint(c->GetID(), log::kStartMoveUnclear);
    }
  }
  r.line[0] = last.move;
  if (n == 0) n = 1;
  if (r.line[0].from == 0 && r.line[0].to == 0)
    mefprint(c->GetID(), log::kStartMoveEmpty);
  r.lineLength = n;
  if (j->work.reSearched) {
    if (j->work.workResult > j->work.windowAlpha) {
      ++ThisProcess().distCounters.researchesImproved;
    } else {
      ++ThisProcess().distCounters.researchesNotImproved;
    }
  }

  UnwindJob(j);  // takes back the path: the board holds bor's position again
  const int size = EncodeResult(r, resultbuffer, sizeof resultbuffer);
  Message out = MakeMessage(RESULT_MESSAGE, c->GetID(), j->work.parentProcess, 0, 0, resultbuffer, size);
  ReleaseWork(j);
  ++ThisProcess().distCounters.resultsSent;
  // A worker left without work asks the giver for more with the result itself, which saves
  // the round trip of a request. (The master searches work only while its root waits and
  // asks for it itself.)
  if (c->GetID() != 0 && WorkJobs() == 0 && !request.request_on_tour && hasRootPosition) {
    out.jobRef = RESULT_ASKS_FOR_WORK;
    request.request_on_tour = 1;
    request.requestHint = out.receiver;
    ++ThisProcess().distCounters.requestsSent;
    RequestSent();
  }
  c->Send(&out);
}

int ChessWorker::PingEcho(Message* m) {
  int64_t count = 0;
  if (!DecodePing(m->payload, m->size, &count)) return 0;
  EncodePing(ThisProcess().search.AllNodesPlus(count), m->payload);  // the ring's count comes from a peer
  return 0;
}

void ChessWorker::Idle(Communicator* c) {
  ChessJob* j = CurrentJob();
  // A job whose top frame collects results of other processes has nothing to step either.
  const bool waiting = j != nullptr && !j->searchStack.Empty() &&
                       j->searchStack.GetLstStEl()->state == STEP_COLLECT;
  if (j != nullptr) idleSince_ = MonotonicMicros();
  if (j != nullptr && !waiting) {
    idleTurns_ = 0;
    return;
  }
  if (++idleTurns_ <= IDLE_SPIN_TURNS) return;
  struct timespec ts;
  ts.tv_sec = 0;
  // Waiting for results: short naps, a result is usually near.
  ts.tv_nsec = waiting || request.request_on_tour ? WAIT_SLEEP_NS : IDLE_SLEEP_NS;
  if (!waiting) {
    const int64_t idleNs = 1000 * (MonotonicMicros() - idleSince_) / IDLE_NAP_SHARE;
    if (idleNs > ts.tv_nsec)
      ts.tv_nsec = idleNs < LONGEST_IDLE_NAP_NS ? static_cast<long>(idleNs) : LONGEST_IDLE_NAP_NS;
  }
  // In a search, a worker idle only a short while looks for messages for as long as the
  // nap would last instead of napping: a core that sleeps runs the search slower for a
  // while after it wakes (nodes per busy microsecond at 8 processes 1.45 against 1.37).
  int turns = IDLE_SLEEP_TURNS - 1;
  const int64_t now = MonotonicMicros();
  if (hasRootPosition && now - idleSince_ < POLLING_IDLE_MICROS) {
    const int64_t napMicros = ts.tv_nsec / 1000;
    c->PollForMessage(napMicros);
    const int64_t spent = MonotonicMicros() - now;
    // A look cut short by a message counts for its share of the nap.
    if (spent < napMicros) turns = static_cast<int>(turns * spent / napMicros);
  } else {
    SleepNanos(ts.tv_nsec);
  }
  // A sleeping turn lasts as long as many polling turns; count it so for the back-off,
  // which keeps the wait before the next request as short in time as when polling.
  if (!request.request_on_tour && request.waitcnt < request.waitim) {
    request.waitcnt += turns;
    if (request.waitcnt > request.waitim) request.waitcnt = request.waitim;
  }
}

void ChessWorker::Deliver(LocalVariables* frame, Communicator* comm, int iterationID) {
  DeliverStops(frame, comm, iterationID);
}

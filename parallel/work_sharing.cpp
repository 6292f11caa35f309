// Work sharing between processes: choosing the move to give away and handing it out,
// merging returned results, stopping jobs and unwinding them.
#include "parallel/handlers.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "chess/ordering.h"
#include "chess/quorchess.h"
#include "chess/search_mode.h"
#include "framework/commprint.h"
#include "parallel/chessjob.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/chessworker.h"
#include "parallel/engine_process.h"
#include "parallel/remote_work.h"

using namespace texts;

namespace {


constexpr int kRowSave = 25;  // entries of a row saved around a publication

void Log(Communicator* c, const char* text) { CommPrint().mefprint(c ? c->GetID() : 0, "%s", text); }

// Adds a leaving frame's sub-tree counts to its counter, as a finishing node does. A frame
// still in STEP_NEW was never entered: its counts are stale storage and are left out.
void AddNodeCounts(LocalVariables* g) {
  if (g->state == STEP_NEW || g->nodeCounter == nullptr) return;
  int n = g->moveCount;
  if (n < 0) n = 0;
  if (n > MAX_MOVES) n = MAX_MOVES;
  int64_t sum = g->nullNodes;
  for (int i = 0; i < n; ++i) sum += g->moveNodes[i];
  *g->nodeCounter += sum;
  if (g->ply == 0)
    for (int i = 0; i < n; ++i) g->nodeCounter[i] = g->moveNodes[i];
}

// A job whose work record names real work (positionless jobs carry work identifier 0).
bool IsWorkJob(const ChessJob* j) {
  return j->work.given.workID != 0 && j->work.given.workID != -1;
}

// Writes the received line into F's row of the job's table, lets the row above (or the
// root line) take it, and restores F's own row.
void PublishLine(ChessJob* j, LocalVariables* f, const ResultRecord& r) {
  const int base = QUORchess::ComputeVIndex(f->ply);
  const int rowLen = 20 - f->ply;
  Move_t* row = &j->varTable[base];
  int k = 0;
  while (k < rowLen && k < kRowSave && row[k].from != NO_MOVE) {
    ThisProcess().tmpPVline[k] = row[k];
    ++k;
  }
  ThisProcess().tmpPVline[k].from = NO_MOVE;
  if (k < rowLen) row[k].from = NO_MOVE;
  for (int i = 0; i < r.lineLength; ++i) row[i] = r.line[i];
  row[r.lineLength].from = NO_MOVE;  // fits: lineLength < rowLen was checked
  j->VarImproved(f->ply);
  for (int i = 0; i < k; ++i) row[i] = ThisProcess().tmpPVline[i];
  if (k < rowLen) row[k].from = NO_MOVE;
}

}  // namespace

int FrameMoveSlots(const LocalVariables* f) {
  int n = f->moveCount + f->tacticalCount;
  if (n < 0) n = 0;
  if (n > MAX_MOVES) n = MAX_MOVES;
  return n;
}

void TakeBackFrameMove(ChessJob* j, LocalVariables* g) {
  if (g->state & STEP_NULL) {
    j->UndoMove(&g->nullMove, 0, &j->epFile, g->savedEpFile, &j->castling, g->savedCastling,
                g->side, 1);
  } else if (g->state & STEP_MOVE_ON_BOARD) {
    j->UndoMove(&g->currentMove, g->moveCaptured, &j->epFile, g->savedEpFile, &j->castling,
                g->savedCastling, g->side, 1);
  }
}

void CloseTopFrame(ChessJob* j, bool countNodes) {
  LocalVariables* g = j->searchStack.Pop();
  TakeBackFrameMove(j, g);
  if (countNodes) AddNodeCounts(g);
  DeliverStops(g, j->comm, j->work.iterationID);
  delete g;
}

void UnwindJob(ChessJob* job) {
  while (!job->searchStack.Empty()) CloseTopFrame(job, false);
  for (int i = job->SHVCount - 1; i >= 0 && i < SHV_SIZE; --i) {
    GameHistory& h = job->SHV[i];
    job->UndoMove(&h.move, h.captured, &job->epFile, h.epFile, &job->castling, h.castling,
                  h.side, 1);
    job->side = h.side;
  }
  job->SHVCount = 0;
}

bool ChooseWorkToGive(WorkChoice* choice) {
  const int minDepth = ThisProcess().distribution.minGivenDepth;
  for (Job* jb = ThisProcess().jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* j = AsChessJob(jb);
    if (j->SHVCount < 0) continue;
    int below = 0;
    // From the job's root frame upwards: the lowest frame with a free move gives the
    // largest sub-tree.
    for (ParItem<LocalVariables>* it = j->searchStack.first; it; it = it->next, ++below) {
      const LocalVariables* p = it->data;
      if (!InMoveSearch(p->state)) continue;
      const int slots = FrameMoveSlots(p);
      // Young brothers wait: siblings go out only once the first move has been searched,
      // at an expected cut node once the first two have.
      if (p->moveIndex <= 0 || p->moveIndex + 1 >= slots) continue;
      if (p->nodeType == QUORchess::NODE_EXPECTED_CUT && p->moveIndex < CUT_NODE_WAIT) continue;
      if (p->depth - 1 < minDepth) break;  // the frames above are shallower still
      if (j->SHVCount + below + 1 > MAX_WORK_PATH) break;
      int i = p->moveIndex + 1;
      while (i < slots && p->remoteJob[i] != 0) ++i;
      if (i >= slots) continue;  // every later move is out: a higher frame may have one
      choice->job = j;
      choice->frame = it;
      choice->below = below;
      choice->moveIndex = i;
      return true;
    }
  }
  return false;
}

namespace {

void RefuseWork(Communicator* c, int32_t asker) {
  const int32_t holder = BusyHolder(asker);
  Message out = MakeMessage(NO_WORK_MESSAGE, c->GetID(), asker,
                            holder >= 0 ? RefusalNames(holder) : 0, 0, nullptr, 0);
  ++ThisProcess().distCounters.noWorkGiven;
  c->Send(&out);
}

}  // namespace

void HandOutWork(Communicator* c, const Message* request, bool master) {
  ++ThisProcess().distCounters.requestsAnswered;
  if (!GiveWork(c, request->sender, master)) RefuseWork(c, request->sender);
}

void AnswerRequestsNow(Communicator* c) {
  if (!c->MessageWaiting()) return;
  c->HiddenRecv();
  const bool master = c->GetID() == 0;
  for (Message* m = c->received.first; m != nullptr;) {
    Message* next = m->next;
    if (m->code == WORK_REQUEST_MESSAGE) {
      c->Unlink(&c->received, m);
      HandOutWork(c, m, master);
      c->FreeMess(m);
    } else if (m->code == RESULT_MESSAGE && m->jobRef == RESULT_ASKS_FOR_WORK) {
      m->jobRef = 0;
      HandOutWork(c, m, master);
    }
    m = next;
  }
}

int32_t FrameHolder(const LocalVariables* f, uint32_t turn, int32_t except) {
  // A frame not yet past its entry has no moves out: a recycled one's move count and
  // remote slots still hold what its last use left.
  if ((f->state & STEP_PAST_ENTRY) == 0) return -1;
  const int slots = FrameMoveSlots(f);
  uint32_t count = 0;
  for (int k = 0; k < slots; ++k)
    if (MoveIsOut(f, k) && f->remoteProc[k] != except) ++count;
  if (count == 0) return -1;
  uint32_t pick = turn % count;
  for (int k = 0; k < slots; ++k)
    if (MoveIsOut(f, k) && f->remoteProc[k] != except && pick-- == 0) return f->remoteProc[k];
  return -1;
}

int32_t BusyHolder(int32_t asker) {
  uint32_t& turn = ThisProcess().busyHolderTurn;
  const LocalVariables* best = nullptr;
  for (Job* jb = ThisProcess().jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
    for (ParItem<LocalVariables>* it = AsChessJob(jb)->searchStack.first; it; it = it->next) {
      const LocalVariables* p = it->data;
      if ((best == nullptr || p->depth > best->depth) && FrameHolder(p, 0, asker) >= 0) best = p;
    }
  }
  return best == nullptr ? -1 : FrameHolder(best, turn++, asker);
}

namespace {

// The master's trace of the path moves of work it hands out: each move and a blank, in one
// write to the log (a log write opens and closes the file).
void LogPathMoves(Communicator* c, const ChessJob* j) {
  char text[SHV_SIZE * 7 + 1];
  size_t used = 0;
  for (int h = 0; h < j->SHVCount && h < SHV_SIZE; ++h) {
    const int n = snprintf(text + used, sizeof text - used, "%s ",
                           QUORchess::Move2Str(&j->SHV[h].move).text);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text - used) break;
    used += static_cast<size_t>(n);
  }
  text[used] = '\0';
  CommPrint().mefprint(c->GetID(), "%s", text);
}

}  // namespace

bool GiveWork(Communicator* c, int32_t asker, bool master) {
  WorkChoice choice;
  if (ChooseWorkToGive(&choice)) {
    ChessJob* j = choice.job;
    LocalVariables* p = choice.frame->data;
    const int i = choice.moveIndex;
    WorkRecord w;
    w.workID = NextWorkID(&ThisProcess().message_code);
    w.ply = p->ply;
    w.depth = p->depth;
    w.nullDepth = p->nullDepth;
    w.alpha = p->alpha;
    w.beta = p->beta;
    w.curAlpha = p->curAlpha;
    w.nullBound = p->nullBound;
    w.bestValue = p->bestValue;
    w.state = p->state;
    w.moveIndex = i;
    w.nodeType = p->nodeType;
    // The frame would search this move first at a reduced depth, as its own late moves.
    w.reduction = static_cast<int8_t>(j->plainSearch ? 0 : j->PlannedReduction(p, i, p->moves[i]));
    w.sideExtensions = p->sideExtensions;
    w.otherExtensions = p->otherExtensions;
    // The job's own iteration: a stop for this work names it, and a receiver that has
    // moved on to a newer root position drops the work instead of misreading its path.
    w.depthMark = j->work.depthMark;
    w.iterationID = j->work.iterationID;
    w.nodeFlags = static_cast<int8_t>(p->nodeFlags);
    w.parentFlags = static_cast<int8_t>(p->parentFlags);
    w.extValid = p->extValid;
    w.extAmount = p->extAmount;
    w.extMove = p->extMove;
    w.currentMove = p->currentMove;
    w.parentFrame = p->token;
    w.pathLength = j->SHVCount + choice.below + 1;
    int k = 0;
    for (int h = 0; h < j->SHVCount; ++h) w.path[k++] = j->SHV[h].move;
    for (ParItem<LocalVariables>* b = j->searchStack.first; b != choice.frame; b = b->next)
      w.path[k++] = b->data->currentMove;
    w.path[k++] = p->moves[i];
    const int size = EncodeWork(w, ThisProcess().workbuffer, sizeof ThisProcess().workbuffer);
    if (size > 0) {
      if (master && j->SHVCount > 0) LogPathMoves(c, j);
      p->remoteJob[i] = w.workID;
      p->remoteProc[i] = asker;
      Message out =
          MakeMessage(WORK_MESSAGE, c->GetID(), asker, 0, 0, ThisProcess().workbuffer, size);
      ++ThisProcess().distCounters.workGiven;
      CountGivenDepth(p->depth - 1);
      c->Send(&out);
      return true;
    }
  }
  return false;
}

void MergeResult(Communicator* c, const Message* m, bool master) {
  ResultRecord r;
  if (!DecodeResult(m->payload, m->size, &r)) {
    LogRefused(c, m, reason::kResult);
    ++ThisProcess().distCounters.resultsDropped;
    return;
  }
  // The frame by its token, then the move by the work identifier (a token alone could name
  // a newer frame in recycled storage).
  ChessJob* j = nullptr;
  LocalVariables* f = nullptr;
  for (Job* jb = ThisProcess().jobs.SelectJob(); jb && !f; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* cj = AsChessJob(jb);
    for (ParItem<LocalVariables>* it = cj->searchStack.first; it; it = it->next) {
      if (it->data->token == r.parentFrame) {
        j = cj;
        f = it->data;
        break;
      }
    }
  }
  if (!f) {
    ++ThisProcess().distCounters.resultsDropped;
    return;
  }
  const int slots = FrameMoveSlots(f);
  int i = 0;
  while (i < slots && f->remoteJob[i] != r.workID) ++i;
  if (i >= slots) {
    ++ThisProcess().distCounters.resultsDropped;
    return;
  }
  ++ThisProcess().distCounters.resultsMerged;
  f->remoteJob[i] = -1;
  f->moveNodes[i] = r.workNodes;
  if (!TakesResults(f->state) || !InMoveSearch(r.workType)) return;

  const int16_t v = r.workResult;
  if (v > VALUE_START) ++f->legalCount;
  if (v <= f->bestValue) return;
  if (j->KeepsRootMove(f, v)) {
    f->bestValue = v;
    return;
  }

  if (r.lineLength >= 1) {
    *f->bestMoveSlot = r.line[0];
    if (r.line[0].from == 0 && r.line[0].to == 0)
      Log(c, log::kStrangeMove);
  }
  if (f->ply >= 0 && f->ply <= 18 && r.lineLength >= 1) {
    if (r.lineLength < 20 - f->ply) {
      PublishLine(j, f, r);
    } else {
      LogRefused(c, m, reason::kResultLine);
    }
  }
  if (r.lineLength < 1) {
    Log(c, log::kImprovementWithoutMove);
    return;
  }
  f->bestValue = v;
  if (master && f->ply == 0 && j->master) j->master->RootImproved(j, f->depth, f->bestValue);
  if (v < f->beta) {
    // The frame's bound rose: its other moves out are searched against the old one.
    if (v > f->curAlpha) DeliverBound(f, c, j->work.iterationID, v);
    return;
  }

  // Cut-off: store, record the move, then close F and every frame above it.
  ++ThisProcess().distCounters.cutoffs;
  // Mate values go into the table relative to the node, as the search's own stores do.
  if (ThisProcess().H)
    ThisProcess().H->PushHash(f->bestMoveSlot, 2, ValueToTable(f->beta, f->ply), f->depth, 1,
                static_cast<int64_t>(r.key), r.castling, r.epFile, f->side);
  if (j->plainSearch) {
    j->InsertKiller(f->ply, f->bestMoveSlot);
    j->InsertHistory(r.workNodes, f->bestMoveSlot);
  } else if (!IsTactical(*f->bestMoveSlot)) {
    // The moves tried before it were searched elsewhere: no malus for them.
    const Move_t prev = f->lastMove ? *f->lastMove : Move_t{NO_MOVE, 0, 0};
    RecordQuietCut(*j, f->ply, f->depth, f->side, *f->bestMoveSlot, prev, nullptr, 0);
  }
  for (;;) {
    LocalVariables* g = j->searchStack.GetLstStEl();
    if (g == f) {
      *f->result = static_cast<int16_t>(-f->bestValue);
      CloseTopFrame(j, true);
      break;
    }
    CloseTopFrame(j, true);
  }
}

ChessJob* WorkJobNamed(const Message* m) {
  for (Job* jb = ThisProcess().jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* j = AsChessJob(jb);
    // Work identifiers are counted by each giver: a helping process may hold two jobs
    // with the same identifier from two givers, and a message names its giver's job only.
    if (IsWorkJob(j) && m->iterRef == j->work.iterationID && m->jobRef == j->work.given.workID &&
        m->sender == j->work.parentProcess)
      return j;
  }
  return nullptr;
}

int StopWork(Communicator* c, const Message* m, bool master) {
  ++ThisProcess().distCounters.stopsReceived;
  ChessJob* j = WorkJobNamed(m);
  if (j == nullptr || (master && j->masterRoot)) return 0;
  if (master) Log(c, log::kStopFound);
  ++ThisProcess().distCounters.stopsMatched;
  ThisProcess().distCounters.stoppedNodes += static_cast<uint32_t>(j->ctx->NODE_ID) - j->startNodes;
  UnwindJob(j);
  ReleaseWorkJob(j);
  return 1;
}


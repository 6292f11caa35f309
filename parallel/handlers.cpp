// Shared message handlers of master and workers: work hand-out, result merge with line
// publication and cut-off, recursive stop, transposition-table messages, root broadcast.
#include "parallel/handlers.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chess/hash.h"
#include "chess/quorchess.h"
#include "framework/commprint.h"
#include "parallel/chessjob.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"

// Gives moves of running searches to other processes, merges their results, cancels work that is
// no longer wanted and serves table messages. HandOutWork marks a move slot with a work
// identifier; MergeResult finds the frame by its token and the slot by that identifier, then
// raises the best value or, at beta, closes frames. Cut-offs, stops and restarts after a table
// answer all pop frames through CloseTop, which keeps the board and the remote work in step with
// the stack. Jobs are found by walking the shared job list.
DistCounters distCounters;

namespace {

uint8_t workbuffer[WORK_MAX_SIZE];
uint8_t answerbuffer[HASH_ANSWER_SIZE];
uint8_t oraclebuffer[ORACLE_SIZE];
CommPrint logOut;

constexpr int kRowSave = 25;  // entries of a row saved around a publication

void Log(Communicator* c, const char* text) { logOut.mefprint(c ? c->GetID() : 0, "%s", text); }

// Number of slots in use in the frame's move arrays, clamped to 0..MAX_MOVES so that loops over
// remoteJob and moves stay inside them.
int MoveSlots(const LocalVariables* f) {
  int n = f->moveCount + f->tacticalCount;
  if (n < 0) n = 0;
  if (n > MAX_MOVES) n = MAX_MOVES;
  return n;
}

// Takes back the move a frame has on its job's board (the null move for STEP_NULL).
void TakeBackFrameMove(ChessJob* j, LocalVariables* g) {
  // At most one of the two branches runs, and a frame with neither state bit has nothing on the
  // board. The saved en-passant file and castling rights are handed back because they cannot be
  // worked out from the move alone.
  if (g->state & STEP_NULL) {
    j->UndoMove(&g->nullMove, 0, &j->epFile, g->savedEpFile, &j->castling, g->savedCastling,
                g->side, 1);
  } else if (g->state & STEP_MOVE_ON_BOARD) {
    j->UndoMove(&g->currentMove, g->moveCaptured, &j->epFile, g->savedEpFile, &j->castling,
                g->savedCastling, g->side, 1);
  }
}

// Adds a leaving frame's sub-tree counts to its counter, as a finishing node does. A frame
// still in STEP_NEW was never entered: its counts are stale storage and are left out.
void AddNodeCounts(LocalVariables* g) {
  if (g->state == STEP_NEW || g->nodeCounter == nullptr) return;
  int n = g->moveCount;
  if (n < 0) n = 0;
  if (n > MAX_MOVES) n = MAX_MOVES;
  // Nodes spent on the null move belong to the sub-tree as well, so the sum starts with them.
  int64_t sum = g->nullNodes;
  for (int i = 0; i < n; ++i) sum += g->moveNodes[i];
  *g->nodeCounter += sum;
  if (g->ply == 0)
    for (int i = 0; i < n; ++i) g->nodeCounter[i] = g->moveNodes[i];
}

// Pops the top frame of the job: takes back its move, cancels its remote work, frees it.
void CloseTop(ChessJob* j, bool countNodes) {
  // Frames must leave from the top down, because moves have to come off the board in reverse
  // order. The frame is deleted last: the take-back, the counts and the stop messages all read it.
  LocalVariables* g = j->searchStack.Pop();
  TakeBackFrameMove(j, g);
  if (countNodes) AddNodeCounts(g);
  DeliverStops(g, j->comm, j->iterationID);
  delete g;
}

// A job whose work record names real work (positionless jobs carry work identifier 0).
bool IsWorkJob(const ChessJob* j) { return j->workID != 0 && j->workID != -1; }

// Score text for an info line: "cp N", or "mate N" in moves for mate values.
void ScoreText(int score, char* text, size_t size) {
  // Scores within 512 of MATE_VALUE are distances in plies, rounded up to moves: MATE_VALUE - 3
  // gives (3 + 1) / 2, "mate 2", and -MATE_VALUE + 4 gives "mate -2".
  const int bound = MATE_VALUE - 512;
  if (score >= bound && score <= MATE_VALUE) {
    snprintf(text, size, "mate %d", (MATE_VALUE - score + 1) / 2);
  } else if (score <= -bound && score >= -MATE_VALUE) {
    snprintf(text, size, "mate %d", -((MATE_VALUE + score + 1) / 2));
  } else {
    snprintf(text, size, "cp %d", score);
  }
}

// Writes the received line into F's row of the job's table, lets the row above (or the
// root line) take it, and restores F's own row.
void PublishLine(ChessJob* j, LocalVariables* f, const ResultRecord& r) {
  const int base = QUORchess::ComputeVIndex(f->ply);
  // Rows get shorter with the ply: at ply 5 a row has 15 entries, enough for 14 moves and the
  // terminator.
  const int rowLen = 20 - f->ply;
  Move_t* row = &j->varTable[base];
  int k = 0;
  // The row's present line is set aside first, since the received line is written over it.
  while (k < rowLen && k < kRowSave && row[k].from != NO_MOVE) {
    tmpPVline[k] = row[k];
    ++k;
  }
  tmpPVline[k].from = NO_MOVE;
  if (k < rowLen) row[k].from = NO_MOVE;
  for (int i = 0; i < r.lineLength; ++i) row[i] = r.line[i];
  row[r.lineLength].from = NO_MOVE;  // fits: lineLength < rowLen was checked
  // The received line must already stand in the row here, as this call passes on what the row
  // holds.
  j->VarImproved(f->ply);
  for (int i = 0; i < k; ++i) row[i] = tmpPVline[i];
  // The terminator also hides the rest of a longer received line: with k = 2 and five received
  // moves, entries 2 to 4 are cut off again.
  if (k < rowLen) row[k].from = NO_MOVE;
}

}  // namespace

bool distCountersLogged = false;

void LogDistCounters(int id) {
  distCountersLogged = true;
  const DistCounters& d = distCounters;
  logOut.mefprint(id,
                  "Counters: requests answered %" PRId64 ", work given %" PRId64
                  ", no work %" PRId64 ", results merged %" PRId64 ", results dropped %" PRId64
                  ", cutoffs %" PRId64 ", stops received %" PRId64 ", stops matched %" PRId64
                  ", requests sent %" PRId64 ", work accepted %" PRId64 ", work dropped %" PRId64
                  ", results sent %" PRId64 ", researches %" PRId64 ", refused %" PRId64 ", idle us %" PRId64 ", wait us %" PRId64
                  ", all nodes %" PRId64 "\n",
                  d.requestsAnswered, d.workGiven, d.noWorkGiven, d.resultsMerged,
                  d.resultsDropped, d.cutoffs, d.stopsReceived, d.stopsMatched,
                  d.requestsSent, d.workAccepted, d.workDropped, d.resultsSent, d.researches,
                  d.refused, d.idleMicros, d.waitMicros,
                  static_cast<int64_t>(static_cast<uint32_t>(NODE_ID)));
}

void LogRefused(Communicator* c, const Message* m, const char* why) {
  ++distCounters.refused;
  logOut.mefprint(c ? c->GetID() : 0,
                  "refused message 0x%x of %d bytes from process %d: %s\n",
                  static_cast<unsigned>(m->code), static_cast<int>(m->size),
                  static_cast<int>(m->sender), why);
}

void UnwindJob(ChessJob* job) {
  while (!job->searchStack.Empty()) CloseTop(job, false);
  // With the search frames gone, the path moves are next on the board. They come off last to
  // first, which leads back to the position the path started from.
  for (int i = job->SHVCount - 1; i >= 0 && i < SHV_SIZE; --i) {
    GameHistory& h = job->SHV[i];
    job->UndoMove(&h.move, h.captured, &job->epFile, h.epFile, &job->castling, h.castling,
                  h.side, 1);
    // UndoMove gets the en-passant and castling fields by address but not the job's side, so the
    // side is restored here.
    job->side = h.side;
  }
  job->SHVCount = 0;
}

// Sends exactly one answer per request: the first move that can be given away, or a refusal. Each
// stack is walked from the bottom, because frames near the root usually have the largest sub-trees
// left and so repay the cost of a message best.
void HandOutWork(Communicator* c, const Message* request, bool master) {
  ++distCounters.requestsAnswered;
  Message out;
  out.sender = c->GetID();
  out.receiver = request->sender;
  out.jobRef = 0;
  out.iterRef = 0;
  for (Job* jb = jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* j = AsChessJob(jb);
    int below = 0;
    for (ParItem<LocalVariables>* it = j->searchStack.first; it; it = it->next, ++below) {
      LocalVariables* p = it->data;
      const int s = p->state;
      const int slots = MoveSlots(p);
      if ((s & 3) == 0 || s == 0x40 || s == STEP_NULL) continue;
      // Nothing is given away while the frame is still at its first move, whose value gives the
      // others a useful bound. There must also be a slot after the current one: at moveIndex 3
      // with 10 slots, slots 4 to 9 are candidates.
      if (p->moveIndex <= 0 || p->moveIndex + 1 >= slots) continue;
      // The lowest qualifying frame decides for this job.
      int i = p->moveIndex + 1;
      while (i < slots && p->remoteJob[i] != 0) ++i;
      // The receiver replays the whole path from the root position: the job's own path, one move
      // for each frame below this one, and the move given away. With SHVCount 2 and two frames
      // below, that makes 5.
      const int pathLength = j->SHVCount + below + 1;
      // A slot that is not 0 is out or finished. If none is free, or the path would not fit the
      // record, this job is given up and the next one tried.
      if (i >= slots || pathLength > MAX_WORK_PATH || j->SHVCount < 0) break;

      WorkRecord w;
      w.workID = NextWorkID(&message_code);
      w.ply = p->ply;
      w.depth = p->depth;
      w.nullDepth = p->nullDepth;
      w.alpha = p->alpha;
      w.beta = p->beta;
      w.curAlpha = p->curAlpha;
      w.nullBound = p->nullBound;
      w.bestValue = p->bestValue;
      w.state = p->state;
      // The slot of the move given away, not the index the frame itself has reached.
      w.moveIndex = i;
      w.nodeType = p->nodeType;
      w.sideExtensions = p->sideExtensions;
      w.otherExtensions = p->otherExtensions;
      // The job's own iteration: a stop for this work names it, and a receiver that has
      // moved on to a newer root position drops the work instead of misreading its path.
      w.depthMark = j->depthMark;
      w.iterationID = j->iterationID;
      w.nodeFlags = static_cast<int8_t>(p->nodeFlags);
      w.parentFlags = static_cast<int8_t>(p->parentFlags);
      w.extValid = p->extValid;
      w.extAmount = p->extAmount;
      w.extMove = p->extMove;
      w.currentMove = p->currentMove;
      // MergeResult compares a result's parentFrame with this token to find the frame again.
      w.token = p->token;
      w.pathLength = pathLength;
      int k = 0;
      for (int h = 0; h < j->SHVCount; ++h) w.path[k++] = j->SHV[h].move;
      // Stops short of this frame: its own currentMove is being searched here, and moves[i] takes
      // its place as the last path move.
      for (ParItem<LocalVariables>* b = j->searchStack.first; b != it; b = b->next)
        w.path[k++] = b->data->currentMove;
      w.path[k++] = p->moves[i];
      if (master)
        for (int h = 0; h < j->SHVCount; ++h)
          logOut.mefprint(c->GetID(), "%s ", QUORchess::Move2Str(&j->SHV[h].move));

      const int size = EncodeWork(w, workbuffer, sizeof workbuffer);
      if (size == 0) break;
      // Marked only once encoding has succeeded, so a failed attempt leaves the move free. The
      // mark keeps later requests away from it and lets the result find its slot.
      p->remoteJob[i] = w.workID;
      p->remoteProc[i] = request->sender;
      out.code = WORK_MESSAGE;
      out.size = size;
      out.payload = workbuffer;
      ++distCounters.workGiven;
      c->Send(&out);
      return;
    }
  }
  // Reached when no job had a move to give.
  out.code = NO_WORK_MESSAGE;
  out.size = 0;
  out.payload = nullptr;
  ++distCounters.noWorkGiven;
  c->Send(&out);
}

// Counts every valid, matching result as a finished move, even one that does not improve the
// frame. Only a better value that comes with a move changes the best value, and only one at or
// above beta closes frames.
void MergeResult(Communicator* c, const Message* m, bool master) {
  ResultRecord r;
  if (!DecodeResult(m->payload, m->size, &r)) {
    LogRefused(c, m, "result does not fit its size or holds off-board squares");
    ++distCounters.resultsDropped;
    return;
  }
  // The frame by its token, then the move by the work identifier (a token alone could name
  // a newer frame in recycled storage).
  ChessJob* j = nullptr;
  LocalVariables* f = nullptr;
  for (Job* jb = jobs.SelectJob(); jb && !f; jb = Job::NextJob_Pointer(jb)) {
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
    ++distCounters.resultsDropped;
    return;
  }
  const int slots = MoveSlots(f);
  // No matching slot means that the frame no longer waits for this work, for example after a
  // restart cleared its marks.
  int i = 0;
  while (i < slots && f->remoteJob[i] != r.workID) ++i;
  if (i >= slots) {
    ++distCounters.resultsDropped;
    return;
  }
  ++distCounters.resultsMerged;
  // -1 marks the move as finished: HandOutWork passes over it, and a restart in HandleHashAnswer
  // does not search it again.
  f->remoteJob[i] = -1;
  // Stored before the early returns, so the remote nodes reach the frame's total whatever the
  // value is.
  f->moveNodes[i] = r.workNodes;
  if ((f->state & 0x803) == 0 || (r.workType & 3) == 0) return;

  const int16_t v = r.workResult;
  if (v > VALUE_START) ++f->legalCount;
  if (v <= f->bestValue) return;

  if (r.lineLength >= 1) {
    *f->bestMoveSlot = r.line[0];
    if (r.line[0].from == 0 && r.line[0].to == 0)
      Log(c, "error:received a strange move!!\n");
  }
  // Ply 18 is the last with room for a move and its terminator; at ply 19 the row would have a
  // single entry.
  if (f->ply >= 0 && f->ply <= 18 && r.lineLength >= 1) {
    if (r.lineLength < 20 - f->ply) {
      PublishLine(j, f, r);
    } else {
      LogRefused(c, m, "line longer than the frame's row; not published");
    }
  }
  // A value without a move is not taken over, as the frame would have a best value and no move to
  // go with it.
  if (r.lineLength < 1) {
    Log(c, "Result 1/2: improvement, but no move\n");
    return;
  }
  f->bestValue = v;
  // Only the root frame of the master reports to the user interface. The flush matters because
  // output to a pipe is buffered and would arrive late.
  if (master && f->ply == 0) {
    char score[24];
    ScoreText(f->bestValue, score, sizeof score);
    printf("info score %s depth %d pv %s\n", score, f->depth, j->PVline2Str());
    fflush(stdout);
  }
  if (v < f->beta) return;

  // Cut-off: store, record the move, then close F and every frame above it.
  ++distCounters.cutoffs;
  // The stored value is beta, not the possibly higher result. This and the killer and history
  // updates read the frame, so they must precede the loop that deletes it.
  if (H) H->PushHash(f->bestMoveSlot, 2, f->beta, f->depth, 1, static_cast<int64_t>(r.key),
                     r.castling, r.epFile, f->side);
  j->InsertKiller(f->ply, f->bestMoveSlot);
  QUORchess::InsertHistory(r.workNodes, f->bestMoveSlot);
  // Frames above F hold local search of another move that the cut-off has made pointless. They go
  // first, then F, and CloseTop also stops F's other remote moves.
  for (;;) {
    LocalVariables* g = j->searchStack.GetLstStEl();
    if (g == f) {
      *f->result = static_cast<int16_t>(-f->bestValue);
      // The result has been written by now, negated for the side to move in the parent (35 here is
      // -35 there); the call frees F, so nothing may touch it afterwards.
      CloseTop(j, true);
      break;
    }
    CloseTop(j, true);
  }
}

// Returns 1 when a job was ended, and 0 when none matches, as when its result has already been
// sent. Iteration and work identifier must both match.
int StopWork(Communicator* c, const Message* m, bool master) {
  ++distCounters.stopsReceived;
  for (Job* jb = jobs.SelectJob(); jb; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* j = AsChessJob(jb);
    if (!IsWorkJob(j) || m->iterRef != j->iterationID || m->jobRef != j->workID) continue;
    // The master's own root job is never ended by a message.
    if (master && RootJobID > 0 && j->JobID == RootJobID) continue;
    if (master) Log(c, "found problem to stop\n");
    ++distCounters.stopsMatched;
    // Must precede the release: it clears the board of the job's moves and sends stops for work
    // given away from this job, which is how a stop spreads down the tree.
    UnwindJob(j);
    ChessJob::Release(j);
    // Leaves at once, because the loop would otherwise step on from a job that has been released.
    return 1;
  }
  return 0;
}

// ---- table messages ----

void HandleHashStore(Communicator* c, const Message* m) {
  // A process without a table ignores the message before decoding it.
  if (!H) return;
  HashStoreRecord r;
  if (!DecodeHashStore(m->payload, m->size, &r)) {
    LogRefused(c, m, "table store does not fit");
    return;
  }
  H->PushHash(&r.move, r.type, r.value, r.depth, 0, static_cast<int64_t>(r.key), 0, 0, 1);
}

void HandleHashExt(Communicator* c, const Message* m) {
  if (!H) return;
  HashExtRecord r;
  if (!DecodeHashExt(m->payload, m->size, &r)) {
    LogRefused(c, m, "extension record does not fit");
    return;
  }
  H->PushExt(r.amount, 0, static_cast<int64_t>(r.key), 0, 0, 1, &r.move, r.flag);
}

void HandleHashQuery(Communicator* c, const Message* m) {
  if (!H) return;
  HashQueryRecord q;
  if (!DecodeHashQuery(m->payload, m->size, &q)) {
    LogRefused(c, m, "table query does not fit");
    return;
  }
  HashAnswerRecord a;
  memset(&a, 0, sizeof a);
  a.key = q.key;
  a.queryId = q.queryId;
  // Clearing the record is not enough for the moves, since a zero square would read as a real
  // move.
  a.move.from = NO_MOVE;
  a.extMove.from = NO_MOVE;
  char type = 0, extFlag = 0;
  H->SendQuery(static_cast<int64_t>(q.key), 0, 0, 1, 1, 0, &a.value, &a.depth, &type, &a.move,
               &extFlag, &a.extMove, &a.extAmount, 0);
  a.type = type;
  a.extFlag = extFlag;
  // With neither an entry nor an extension found, nothing is sent, so the asking process cannot
  // count on an answer.
  if (a.type == 0 && a.extFlag == 0) return;
  EncodeHashAnswer(a, answerbuffer);
  Message out;
  out.code = HASH_ANSWER_MESSAGE;
  out.size = HASH_ANSWER_SIZE;
  out.sender = c->GetID();
  out.receiver = m->sender;
  out.payload = answerbuffer;
  c->Send(&out);
}

void HandleHashAnswer(Communicator* c, const Message* m) {
  if (!H) return;
  HashAnswerRecord a;
  if (!DecodeHashAnswer(m->payload, m->size, &a)) {
    LogRefused(c, m, "table answer does not fit");
    return;
  }
  // The local table answers at once, so every frame's queryId is 0 ("no query out"); an
  // answer naming 0 belongs to no frame.
  if (a.queryId == 0) return;
  ChessJob* j = nullptr;
  ParItem<LocalVariables>* at = nullptr;
  for (Job* jb = jobs.SelectJob(); jb && !at; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* cj = AsChessJob(jb);
    for (ParItem<LocalVariables>* it = cj->searchStack.first; it; it = it->next) {
      if (it->data->queryId == a.queryId) {
        j = cj;
        at = it;
        break;
      }
    }
  }
  if (!at) return;
  LocalVariables* f = at->data;
  f->hashPending = 0;
  f->hashValue = a.value;
  f->hashDepth = a.depth;
  f->hashType = a.type;
  // An answer may carry an extension alone; the hash move already in the frame is then kept.
  if (a.type != 0) f->hashMove = a.move;
  f->hashExtFlag = a.extFlag;
  if (a.extFlag != 0) f->extMove = a.extMove;
  f->hashExtAmount = a.extAmount;
  if (a.type == 0) return;

  // Decides whether the frame must start over to profit from the hash move. During the null move
  // it always does; while it searches moves, only if the hash move has not had its turn. In other
  // states the stored fields are enough.
  bool restart = f->state == STEP_NULL;
  if (f->state == STEP_CHILD || f->state == STEP_RESEARCH) {
    restart = true;
    // Looks through the moves up to the current one: at moveIndex 4, a hash move in slot 2 lets
    // the search go on, while one in slot 7 restarts the frame.
    const int last = f->moveIndex < MAX_MOVES ? f->moveIndex : MAX_MOVES - 1;
    for (int i = 0; i <= last && f->moveIndex >= 0; ++i)
      if (f->moves[i].from == a.move.from && f->moves[i].to == a.move.to) restart = false;
  }
  if (!restart) return;
  while (j->searchStack.GetLstStEl() != f) CloseTop(j, false);
  // Possible only now that the frames above are closed, which leaves this frame's move as the last
  // one on the board.
  TakeBackFrameMove(j, f);
  // Comes before the marks are cleared below, because the stops are taken from them.
  DeliverStops(f, j->comm, j->iterationID);
  // The stopped moves are the frame's own again, so that it can search them itself.
  const int slots = MoveSlots(f);
  for (int i = 0; i < slots; ++i)
    if (f->remoteJob[i] != -1) f->remoteJob[i] = 0;
  // The frame starts again from the probe with the window it was entered with, as the search may
  // have narrowed the present one.
  f->state = STEP_PROBE;
  f->alpha = f->entryAlpha;
  f->beta = f->entryBeta;
}

// Encodes the position once and sends the same bytes to each process from 1 up; process 0 is left
// out, and a run with one process sends nothing.
void BroadcastRootPosition(Communicator* c) {
  EncodeOracle(bor, GamHist, oraclebuffer);
  Message out;
  out.code = ORACLE_MESSAGE;
  out.size = ORACLE_SIZE;
  out.sender = c->GetID();
  out.jobRef = 0;
  out.iterRef = bor.iterationID;
  out.payload = oraclebuffer;
  for (int i = 1; i < c->GetN(); ++i) {
    out.receiver = i;
    c->Send(&out);
  }
}

// 1 says that the code was a table message, even if its content was refused or there is no table;
// 0 leaves the message to the caller.
int HandleHashMessage(Communicator* c, const Message* m) {
  switch (m->code) {
    case HASH_STORE_MESSAGE: HandleHashStore(c, m); return 1;
    case HASH_EXT_MESSAGE: HandleHashExt(c, m); return 1;
    case HASH_QUERY_MESSAGE: HandleHashQuery(c, m); return 1;
    case HASH_ANSWER_MESSAGE: HandleHashAnswer(c, m); return 1;
    default: return 0;
  }
}

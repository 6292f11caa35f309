// The distributed search in one process: master and worker handlers driven through a
// recording transport (sent messages captured, received ones injected). Work hand-out,
// result merge and cut-off, recursive stop, acknowledgements, and the worker's accept /
// drop / re-search / report / storage-reuse rules.
#include <gtest/gtest.h>

#include <algorithm>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chess/hash.h"
#include "chess/leafsearch.h"
#include "chess/ordering.h"
#include "chess/quorchess.h"
#include "chess/root_prep.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/chessworker.h"
#include "parallel/handlers.h"
#include "parallel/remote_work.h"
#include "tests/support/recording_transport.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void ReleaseAllJobs() {
  while (Job* jb = ThisProcess().jobs.SelectJob()) {
    ChessJob* j = AsChessJob(jb);
    UnwindJob(j);
    ChessJob::Release(j);
  }
}

// One process of an n-process run, with the chess globals reset to a fresh start position.
struct Rig {
  Rig(int n, int rank) : t(n, rank), c(nullptr, nullptr, 1000, 108000, 108000, &t) {
    ReleaseAllJobs();
    ThisProcess().Attach(&c);
    ThisProcess().message_code = 0;
    memset(ThisProcess().GamHist, 0, sizeof ThisProcess().GamHist);
    ThisProcess().bor.SetupBoard(&c, nullptr, nullptr, &ThisProcess().bor.searchStack, "", ThisProcess().GamHist);
    ThisProcess().bor.work.leafDepth = 3;
    ThisProcess().bor.work.iterationID = 0;
    ThisProcess().bor.work.depthMark = 14;
    delete ThisProcess().H;
    ThisProcess().H = new Hashtable(&c, 1 << 12);
  }
  ~Rig() {
    ReleaseAllJobs();
    // Entries and records a search of this test gathered leave through this rig, and
    // nothing points at its communicator afterwards: a later test starts with no batch.
    FlushSharedEntries(true);
    FlushSharedHistory(true);
    SetTableSharing(nullptr, ThisProcess().H);
    SetHistorySharing(nullptr, &ThisProcess().search);
    ThisProcess().Attach(nullptr);
    delete ThisProcess().H;
    ThisProcess().H = nullptr;
  }

  // Injects a message and hands it to the role's handler, as the event loop does.
  template <class Role>
  void Receive(Role& role, int32_t code, int32_t sender, int32_t jobRef = 0,
               int32_t iterRef = 0, const Bytes& payload = {}) {
    t.InjectMessage(code, sender, c.GetID(), jobRef, iterRef, payload);
    c.HiddenRecv();
    Message* m = nullptr;
    while (c.GetNextMessage(&c.received, &m)) {
      role.UserMessage(&c, m);
      c.FreeMess(m);
    }
  }
  std::vector<RecordingTransport::Sent> Sent(int32_t code) const { return t.SentWithCode(code); }
  // The one result sent so far, decoded into `r`: a failure unless exactly one was sent,
  // to `dest` (any process for -1), and it decodes.
  testing::AssertionResult OnlyResult(ResultRecord* r, int dest = -1) const {
    auto res = Sent(RESULT_MESSAGE);
    if (res.size() != 1) return testing::AssertionFailure() << res.size() << " results sent";
    if (dest >= 0 && res[0].dest != dest)
      return testing::AssertionFailure() << "result sent to " << res[0].dest;
    const Bytes p = res[0].Payload();
    if (!DecodeResult(p.data(), static_cast<int>(p.size()), r))
      return testing::AssertionFailure() << "result does not decode";
    return testing::AssertionSuccess();
  }

  ScopedTempDir dir;
  RecordingTransport t;
  Communicator c;
};

// A master's root job at the start position whose root frame searches move `index` of the
// 20 legal moves (made on the board) with window (alpha, beta) and best value `best`.
struct RootJob {
  RootJob(Rig& rig, ChessMaster* master, int index, int16_t a, int16_t b, int16_t best) {
    job = ChessJob::Create();
    job->JobID = master->search.RootJobID = 1;
    job->masterRoot = true;
    job->SetupFromBor(&rig.c, nullptr, master);
    job->work.iterationID = 42;
    job->work.depthMark = 16;
    // The root frame as the root control pushes it, then what it holds while it waits for
    // the child of move `index`.
    RootFrame root;
    root.alpha = a;
    root.beta = b;
    root.depth = 5;
    root.moveNodes = counts;
    root.lastMove = &noMove_;  // the move that led to the root: none
    root.result = &result;
    root.bestMove = &best_;
    f = PushRootFrame(job, &job->searchStack, root);
    int quiet = 0, tact = 0;
    job->GenerateMoves(f->moves, f->tactical, job->side, &quiet, &tact);
    job->ExtractLegalMoves(f->moves, f->tactical, job->side, &quiet, &tact);
    QUORchess::MergeMoves(f->moves, &quiet, f->tactical, &tact);
    f->moveCount = quiet;
    f->tacticalCount = 0;
    f->curAlpha = best > a ? best : a;
    f->nullBound = static_cast<int16_t>(f->curAlpha + 1);
    f->bestValue = best;
    f->nullDepth = 2;
    f->nullNodes = 0;
    f->legalCount = 0;
    for (int i = 0; i < MAX_MOVES; ++i) {
      f->remoteJob[i] = 0;
      f->moveNodes[i] = 0;
      counts[i] = 0;
    }
    f->moveIndex = index;
    f->savedCastling = job->castling;
    f->savedEpFile = job->epFile;
    f->currentMove = f->moves[index];
    job->DoMove(&f->currentMove, &f->moveCaptured, &job->castling, &job->epFile, job->side, 1);
    f->state = STEP_CHILD;
  }
  // The child of the root's current move, past its entry (no move on the board).
  LocalVariables* PushProbingChild(int moves) {
    FrameSetup s;
    s.alpha = static_cast<int16_t>(-f->beta);
    s.beta = static_cast<int16_t>(-f->curAlpha);
    s.depth = static_cast<int16_t>(f->depth - 1);
    s.ply = 1;
    s.side = 0;
    s.nodeCounter = &f->moveNodes[f->moveIndex];
    s.lastMove = &f->currentMove;
    s.lastCaptured = f->moveCaptured;
    s.result = &f->childValue;
    s.bestMoveSlot = &f->childBest;
    LocalVariables* g = new LocalVariables;
    InitFrame(g, s);
    g->state = STEP_PROBE;
    g->staticEval = VALUE_START;  // as its entry leaves them: no static value, no trend
    g->improving = 1;
    g->moveCount = moves;
    g->tacticalCount = 0;
    g->nullNodes = 2;
    for (int i = 0; i < moves; ++i) {
      g->moveNodes[i] = 1;
      g->remoteJob[i] = 0;
    }
    job->searchStack.Push(g);
    return g;
  }
  ChessJob* job;
  LocalVariables* f;
  int64_t counts[MAX_MOVES];
  int16_t result = 0;
  Move_t best_ = {NO_MOVE, 0, 0};
  Move_t noMove_ = {NO_MOVE, 0, 0};  // the move that led to the root: none
};

// A frame collecting the results of its `moves` moves that has every one of them in
// (merged, no nodes counted for them): nothing keeps it waiting.
void ResultsAllIn(LocalVariables* f, int moves) {
  f->state = STEP_COLLECT;
  f->moveCount = moves;
  f->tacticalCount = 0;
  f->nullNodes = 0;
  f->legalCount = 1;
  f->bestMoveNodes = 0;
  f->extAmount = 0;
  for (int k = 0; k < moves; ++k) {
    f->remoteJob[k] = -1;
    f->moveNodes[k] = 0;
  }
}

Bytes ResultBytes(uint32_t token, int32_t workID, int16_t value, int64_t nodes,
                  const std::vector<Move_t>& line) {
  ResultRecord r;
  memset(&r, 0, sizeof r);
  r.workNodes = nodes;
  r.workID = workID;
  r.workResult = value;
  r.workType = STEP_CHILD;
  r.parentFrame = token;
  r.key = ThisProcess().bor.hashKey;
  r.castling = 15;
  r.lineLength = static_cast<int32_t>(line.size());
  for (size_t k = 0; k < line.size(); ++k) r.line[k] = line[k];
  Bytes b(RESULT_MAX_SIZE);
  b.resize(static_cast<size_t>(EncodeResult(r, b.data(), static_cast<int>(b.size()))));
  return b;
}

TEST(MasterHandOut, RootAtMoveThreeOfTwentyGivesMoveFourThenFive) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  ASSERT_EQ(root.f->moveCount, 20);

  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
  auto work = rig.Sent(WORK_MESSAGE);
  ASSERT_EQ(work.size(), 2u);
  const int expectIndex[2] = {4, 5};
  const int expectDest[2] = {2, 1};
  for (int k = 0; k < 2; ++k) {
    const auto& s = work[k];
    EXPECT_EQ(s.dest, expectDest[k]);
    EXPECT_EQ(s.Size(), 96);  // root of a job without game moves: L = 0
    EXPECT_EQ(s.Sender(), 0);
    EXPECT_EQ(s.Receiver(), expectDest[k]);
    Bytes p = s.Payload();
    ASSERT_EQ(p.size(), 96u);
    EXPECT_EQ(RecordingTransport::GetLE32(&p[0]), k + 1);  // work identifiers 1, 2
    EXPECT_EQ(RecordingTransport::GetLE32(&p[24]), 0);    // L
    EXPECT_EQ(RecordingTransport::GetLE32(&p[28]), expectIndex[k]);
    EXPECT_EQ(p[37], 0);  // root moves are never reduced
    EXPECT_EQ(RecordingTransport::GetLE32(&p[20]), STEP_CHILD);
    EXPECT_EQ(RecordingTransport::GetLE32(&p[52]), 42);  // iteration
    EXPECT_EQ(RecordingTransport::GetLE32(&p[48]), 16);  // depth mark
    EXPECT_EQ(static_cast<uint32_t>(RecordingTransport::GetLE32(&p[80])), root.f->token);
    EXPECT_EQ(p[84], root.f->moves[expectIndex[k]].from);
    EXPECT_EQ(p[85], root.f->moves[expectIndex[k]].to);
    EXPECT_EQ(p[76], root.f->currentMove.from);
    EXPECT_EQ(root.f->remoteJob[expectIndex[k]], k + 1);
    EXPECT_EQ(root.f->remoteProc[expectIndex[k]], expectDest[k]);
  }
  EXPECT_TRUE(rig.Sent(NO_WORK_MESSAGE).empty());
}

// Requests among the arrived messages are answered wherever the search stands: a request
// is taken out and answered, a result that also asks for work is answered and keeps its
// place for its merge without the request; everything else waits in arrival order. With
// nothing new arrived, nothing is sent.
TEST(MasterHandOut, RequestsAreAnsweredInsideTheSearchAndEverythingElseWaits) {
  Rig rig(4, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  rig.t.InjectMessage(MSG_PING, 3, 0, 0, 0);
  rig.t.InjectMessage(WORK_REQUEST_MESSAGE, 2, 0, 0, 0);
  rig.t.InjectMessage(RESULT_MESSAGE, 1, 0, RESULT_ASKS_FOR_WORK, 0, Bytes(8, 0));
  rig.t.InjectMessage(STOP_MESSAGE, 3, 0, 5, 6);
  AnswerRequestsNow(&rig.c);
  auto work = rig.Sent(WORK_MESSAGE);
  ASSERT_EQ(work.size(), 2u);
  EXPECT_EQ(work[0].dest, 2);
  EXPECT_EQ(work[1].dest, 1);
  EXPECT_EQ(root.f->remoteProc[4], 2);
  EXPECT_EQ(root.f->remoteProc[5], 1);
  std::vector<int32_t> waiting;
  for (Message* m = rig.c.received.first; m != nullptr; m = m->next) {
    waiting.push_back(m->code);
    if (m->code == RESULT_MESSAGE) {
      EXPECT_NE(m->jobRef, RESULT_ASKS_FOR_WORK);
    }
  }
  EXPECT_EQ(waiting, (std::vector<int32_t>{MSG_PING, RESULT_MESSAGE, STOP_MESSAGE}));
  AnswerRequestsNow(&rig.c);
  EXPECT_EQ(rig.Sent(WORK_MESSAGE).size(), 2u);
  EXPECT_TRUE(rig.Sent(NO_WORK_MESSAGE).empty());
  Message* m = nullptr;
  while (rig.c.GetNextMessage(&rig.c.received, &m)) rig.c.FreeMess(m);
}

// The master traces the path moves of the work it hands out from a job that has some (a
// job it took to help): each move and a blank, once per piece.
TEST(MasterHandOut, WorkFromAJobWithPathMovesIsTracedInTheLog) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  root.job->SHV[0].move = Move_t{0x64, 0x44, 0};  // e2e4
  root.job->SHV[1].move = Move_t{0x14, 0x34, 0};  // e7e5
  root.job->SHVCount = 2;
  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
  ASSERT_EQ(rig.Sent(WORK_MESSAGE).size(), 2u);
  const std::string log = rig.dir.ReadLog(0);
  EXPECT_NE(log.find("e2e4 e7e5 e2e4 e7e5 "), std::string::npos) << log;
  root.job->SHVCount = 0;  // the moves were never made on its board
}

// While every frame is at its first move nothing can go out: the request is refused at
// once, naming a holder of work where there is one, and the frame's moves stay free.
TEST(MasterHandOut, NoWorkWhileEveryFrameIsAtItsFirstMoveRefusesAtOnce) {
  for (int holder = 0; holder < 2; ++holder) {
    Rig rig(3, 0);
    ChessMaster master;
    RootJob root(rig, &master, 0, -15000, 15000, VALUE_START);
    if (holder) {  // a move of the frame is out with process 2 (a re-searched root, say)
      root.f->remoteJob[5] = 77;
      root.f->remoteProc[5] = 2;
    }
    rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
    auto no = rig.Sent(NO_WORK_MESSAGE);
    ASSERT_EQ(no.size(), 1u) << holder;
    EXPECT_EQ(no[0].dest, 1);
    EXPECT_EQ(no[0].Size(), 0);
    EXPECT_EQ(no[0].JobRef(), holder ? RefusalNames(2) : 0);
    EXPECT_TRUE(rig.Sent(WORK_MESSAGE).empty());
    for (int i = 0; i < 20; ++i) {
      if (i == 5) continue;
      EXPECT_EQ(root.f->remoteJob[i], 0) << i;
    }

    // The first move is in: the next request gets a free move (the one after the master's
    // own, skipping any that is out).
    root.f->moveIndex = 1;
    rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
    auto work = rig.Sent(WORK_MESSAGE);
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].dest, 1);
    EXPECT_EQ(root.f->remoteProc[2], 1);
    root.f->moveIndex = 0;
  }
}

// When every later move of the lowest qualifying frame is out, a higher frame with free
// moves gives one; a frame whose moves have too few plies left gives nothing.
TEST(MasterHandOut, HigherFrameGivesWhenTheLowestHasNoFreeMove) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  for (int i = 4; i < 20; ++i) root.f->remoteJob[i] = 100 + i;
  LocalVariables* g = root.PushProbingChild(10);
  g->state = STEP_CHILD;  // a higher frame with free moves
  g->moveIndex = 2;
  g->depth = 4;
  g->alpha = static_cast<int16_t>(g->beta - 1);  // a zero window
  g->moves[3] = Move_t{0x14, 0x24, 0};  // e7e6 for the reply
  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
  auto work = rig.Sent(WORK_MESSAGE);
  ASSERT_EQ(work.size(), 1u);
  WorkRecord w;
  const Bytes payload = work[0].Payload();
  ASSERT_TRUE(DecodeWork(payload.data(), static_cast<int>(payload.size()), &w));
  EXPECT_EQ(w.ply, 1);
  EXPECT_EQ(w.moveIndex, 3);
  EXPECT_EQ(w.reduction, 1);  // a late quiet move of a zero-window frame, as the frame would
  EXPECT_EQ(w.pathLength, 2);
  EXPECT_EQ(g->remoteJob[3], w.workID);
  EXPECT_EQ(g->remoteProc[3], 2);

  g->depth = MIN_GIVEN_DEPTH;  // its moves would have too few plies left
  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
  EXPECT_EQ(rig.Sent(WORK_MESSAGE).size(), 1u);
  EXPECT_EQ(rig.Sent(NO_WORK_MESSAGE).size(), 1u);
  g->state = STEP_PROBE;
}

// An expected cut node whose first move did not cut gives nothing until its second move is
// in too; a node of another class gives once its first move is in.
TEST(MasterHandOut, AnExpectedCutNodeGivesOnlyOnceItsSecondMoveIsIn) {
  struct Case {
    int nodeClass, moveIndex;
    bool gives;
  };
  constexpr int kCut = QUORchess::NODE_EXPECTED_CUT;
  const Case cases[] = {{kCut, 1, false}, {kCut, 2, true}, {3, 1, true}, {4, 1, true}, {1, 1, true}};
  for (const Case& k : cases) {
    Rig rig(3, 0);
    ChessMaster master;
    RootJob root(rig, &master, 3, -15000, 15000, 10);
    for (int i = 4; i < 20; ++i) root.f->remoteJob[i] = 100 + i;  // the root has none free
    LocalVariables* g = root.PushProbingChild(10);
    g->state = STEP_CHILD;
    g->depth = 5;
    g->nodeType = static_cast<int8_t>(k.nodeClass);
    g->moveIndex = k.moveIndex;
    g->moves[2] = Move_t{0x13, 0x23, 0};  // d7d6
    g->moves[3] = Move_t{0x14, 0x24, 0};  // e7e6
    rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
    auto work = rig.Sent(WORK_MESSAGE);
    ASSERT_EQ(work.size(), k.gives ? 1u : 0u) << k.nodeClass << " at " << k.moveIndex;
    EXPECT_EQ(rig.Sent(NO_WORK_MESSAGE).size(), k.gives ? 0u : 1u);
    if (k.gives) {
      WorkRecord w;
      const Bytes payload = work[0].Payload();
      ASSERT_TRUE(DecodeWork(payload.data(), static_cast<int>(payload.size()), &w));
      EXPECT_EQ(w.ply, 1);
      EXPECT_EQ(w.moveIndex, k.moveIndex + 1);
      EXPECT_EQ(g->remoteProc[k.moveIndex + 1], 2);
    } else {
      for (int i = 0; i < 10; ++i) EXPECT_EQ(g->remoteJob[i], 0) << i;
    }
    g->state = STEP_PROBE;
  }
}

// A refusal names a process that holds work of the refuser's deepest frame with moves out,
// never the asker itself, the holders in turn; none when nothing is out.
TEST(MasterHandOut, ARefusalNamesAHolderOfTheLargestPiecesOut) {
  Rig rig(5, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  EXPECT_EQ(BusyHolder(1), -1);
  const int holders[3] = {1, 2, 1};
  for (int k = 0; k < 3; ++k) {
    root.f->remoteJob[4 + k] = 100 + k;
    root.f->remoteProc[4 + k] = holders[k];
  }
  LocalVariables* g = root.PushProbingChild(10);  // a shallower frame with a move out at 3
  g->depth = 4;
  g->remoteJob[5] = 200;
  g->remoteProc[5] = 3;
  struct Case {
    int32_t asker;
    std::vector<int32_t> named;  // successive answers
  } cases[] = {{2, {1, 1}}, {1, {2, 2}}, {4, {1, 2, 1}}};
  for (const Case& c : cases) {
    std::vector<int32_t> got;
    for (size_t k = 0; k < c.named.size(); ++k) got.push_back(BusyHolder(c.asker));
    std::vector<int32_t> want = c.named;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "asker " << c.asker;
  }
  root.f->remoteJob[4] = root.f->remoteJob[5] = root.f->remoteJob[6] = -1;  // all merged
  EXPECT_EQ(BusyHolder(1), 3);  // the shallower frame's holder now

  // The refusal itself: every later root move is out, so the request is refused at once
  // and names the holder.
  for (int i = 4; i < 20; ++i) {
    root.f->remoteJob[i] = 300 + i;
    root.f->remoteProc[i] = 2;
  }
  g->state = STEP_PROBE;
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
  auto no = rig.Sent(NO_WORK_MESSAGE);
  ASSERT_EQ(no.size(), 1u);
  EXPECT_EQ(no[0].dest, 1);
  EXPECT_EQ(no[0].JobRef(), RefusalNames(2));
}

TEST(MasterMerge, ResultThatDoesNotImproveOnlyMarksTheMove) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 50);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
  const int32_t id = root.f->remoteJob[4];
  testing::internal::CaptureStdout();
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0,
              ResultBytes(root.f->token, id, 10, 1234, {root.f->moves[4]}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(root.f->remoteJob[4], -1);
  EXPECT_EQ(root.f->moveNodes[4], 1234);
  EXPECT_EQ(root.f->bestValue, 50);
  EXPECT_EQ(root.f->legalCount, 1);
  EXPECT_EQ(root.job->searchStack.GetLstStEl(), root.f);
  EXPECT_EQ(rig.t.sent.size(), 1u);  // only the work itself

  // The same result again, or one under a stale identifier or token, is dropped.
  const auto before = ThisProcess().distCounters.resultsDropped;
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0,
              ResultBytes(root.f->token, id, 900, 1, {root.f->moves[4]}));
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0,
              ResultBytes(root.f->token + 1000, id, 900, 1, {root.f->moves[4]}));
  EXPECT_EQ(ThisProcess().distCounters.resultsDropped, before + 2);
  EXPECT_EQ(root.f->bestValue, 50);

  // A result that also asks for work gets the next free move, dropped or not.
  rig.Receive(master, RESULT_MESSAGE, 1, RESULT_ASKS_FOR_WORK, 0,
              ResultBytes(root.f->token, id, 900, 1, {root.f->moves[4]}));
  auto work = rig.Sent(WORK_MESSAGE);
  ASSERT_EQ(work.size(), 2u);
  EXPECT_EQ(work[1].dest, 1);
  EXPECT_EQ(root.f->remoteProc[5], 1);
}

TEST(MasterMerge, ImprovementPublishesTheLineAndPrintsTheRootScore) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  root.job->ClearPVLine();
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
  const Move_t m4 = root.f->moves[4];
  const Move_t reply = {0x14, 0x34, 0x80};  // e7e5
  testing::internal::CaptureStdout();
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0,
              ResultBytes(root.f->token, root.f->remoteJob[4], 30, 77, {m4, reply}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(root.f->bestValue, 30);
  EXPECT_EQ(root.best_.from, m4.from);
  EXPECT_EQ(root.job->varTable[0].from, m4.from);  // the root line takes the new line
  EXPECT_EQ(root.job->varTable[1].to, reply.to);
  EXPECT_EQ(root.job->varTable[2].from, NO_MOVE);
  std::string pv = std::string(QUORchess::Move2Str(&m4).text) + " e7e5 ";
  // The iteration's one-line form, at the frame's depth, in centipawns.
  EXPECT_EQ(out.rfind("info depth 5 seldepth 5 score cp 30 nodes ", 0), 0u) << out;
  EXPECT_NE(out.find(" hashfull "), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find(" pv ")), " pv " + pv + "\n");
}

TEST(MasterMerge, ResultAtBetaClosesTheFrameAndAboveAndStopsTheOtherMoves) {
  Rig rig(4, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 100, 40);
  LocalVariables* g = root.PushProbingChild(5);
  (void)g;
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);  // move 4 to process 1
  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);  // move 5 to process 2
  rig.Receive(master, WORK_REQUEST_MESSAGE, 3);  // move 6 to process 3
  const int32_t id4 = root.f->remoteJob[4], id5 = root.f->remoteJob[5], id6 = root.f->remoteJob[6];
  rig.Receive(master, RESULT_MESSAGE, 3, 0, 0,
              ResultBytes(root.f->token, id6, -20, 5, {root.f->moves[6]}));
  const Move_t m4 = root.f->moves[4];
  rig.t.sent.clear();

  testing::internal::CaptureStdout();
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0, ResultBytes(root.f->token, id4, 150, 1000, {m4}));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(root.job->searchStack.Empty());
  EXPECT_EQ(root.result, -150);  // the parent's view, through the frame's result slot
  EXPECT_EQ(root.best_.from, m4.from);
  EXPECT_EQ(root.job->hashKey, ThisProcess().bor.hashKey);  // the frame's own move is taken back
  EXPECT_EQ(root.job->side, ThisProcess().bor.side);
  EXPECT_EQ(root.counts[4], 1000);  // per-move counts of the root
  EXPECT_EQ(root.counts[3], 5 + 2);  // the closed child's moves and null move
  EXPECT_EQ(root.counts[6], 5);
  // Only move 5 is still held elsewhere: one stop, to its holder, naming its work.
  auto stops = rig.Sent(STOP_MESSAGE);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].dest, 2);
  EXPECT_EQ(stops[0].JobRef(), id5);
  EXPECT_EQ(stops[0].IterRef(), 42);
  EXPECT_EQ(stops[0].Size(), 0);
  (void)id4;
  // The cut-off is stored as a lower bound of the frame's beta.
  int16_t v = 0, d = 0, ea = 0;
  char type = 0, ef = 0;
  Move_t hm = {NO_MOVE, 0, 0}, em = {NO_MOVE, 0, 0};
  ThisProcess().H->SendQuery(static_cast<int64_t>(ThisProcess().bor.hashKey), 15, 0, 1, 1, 0, &v, &d, &type, &hm, &ef, &em,
               &ea, 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(hm.from, m4.from);
}

TEST(MasterMessages, IsreadyPrintsReadyokOnceAfterTheLastWorker) {
  Rig rig(4, 0);
  ChessMaster master;
  master.WaitForISREADYMessages = 3;
  std::string outs[4];
  for (int w = 1; w <= 3; ++w) {
    testing::internal::CaptureStdout();
    rig.Receive(master, ISREADY_MESSAGE, w);
    outs[w] = testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(outs[1], "");
  EXPECT_EQ(outs[2], "");
  EXPECT_EQ(outs[3], "readyok\n");
  testing::internal::CaptureStdout();
  rig.Receive(master, ISREADY_MESSAGE, 1);  // a stray one prints nothing
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Two "isready" before the first answers arrive: two "readyok", each after its round.
  master.WaitForISREADYMessages = 6;
  int readyoks = 0;
  for (int i = 0; i < 6; ++i) {
    testing::internal::CaptureStdout();
    rig.Receive(master, ISREADY_MESSAGE, 1 + i % 3);
    const std::string out = testing::internal::GetCapturedStdout();
    if (out == "readyok\n") ++readyoks;
    EXPECT_EQ(out, i == 2 || i == 5 ? "readyok\n" : "") << "answer " << i;
  }
  EXPECT_EQ(readyoks, 2);
}

TEST(MasterMessages, SearchStartsWhenEveryWorkerHasTheCurrentRootPosition) {
  Rig rig(3, 0);
  ChessMaster master;
  ThisProcess().bor.work.iterationID = 7;
  master.WaitForORACLEMessages = 2;
  rig.Receive(master, ORACLE_MESSAGE, 1, 0, 6);  // late answer of an earlier "go"
  rig.Receive(master, ORACLE_MESSAGE, 2, 0, 7);
  EXPECT_EQ(master.search.se_online, 0);
  rig.Receive(master, ORACLE_MESSAGE, 1, 0, 7);
  EXPECT_EQ(master.search.se_online, 1);
}

TEST(MasterMessages, StopNeverEndsTheRootSearchAndABadResultIsRefused) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  root.job->work.given.workID = 5;
  rig.Receive(master, WORK_MESSAGE, 1);  // too short to be work: dropped
  rig.Receive(master, NO_WORK_MESSAGE, 1);
  rig.Receive(master, STOP_MESSAGE, 1, 5, 42);  // never ends the root search
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0, Bytes(70, 0));
  EXPECT_EQ(root.job->searchStack.GetLstStEl(), root.f);
  EXPECT_EQ(ThisProcess().jobs.SelectJob(), root.job);
  EXPECT_EQ(Job::NextJob_Pointer(root.job), nullptr);
  const std::string log = rig.dir.ReadLog(0);
  EXPECT_NE(log.find("refused message 0xd000 of 70 bytes"), std::string::npos);
  EXPECT_EQ(log.find("found problem to stop"), std::string::npos);
}

// ---- worker ----

Bytes OracleBytes(int32_t iteration) {
  ThisProcess().bor.work.iterationID = iteration;
  Bytes b(ORACLE_SIZE);
  EncodeOracle(ThisProcess().bor, ThisProcess().GamHist, b.data());
  return b;
}

Bytes Encoded(const WorkRecord& w) {
  Bytes b(WORK_MAX_SIZE);
  b.resize(static_cast<size_t>(EncodeWork(w, b.data(), static_cast<int>(b.size()))));
  return b;
}

// Work as the master hands it out at its root: path of one move (e2e4 by default).
WorkRecord RootWork(int32_t id, int32_t iteration, int16_t curAlpha, int16_t beta,
                    int index = 4, Move_t move = {0x64, 0x44, 0x80}, int reduction = 0) {
  WorkRecord w;
  memset(&w, 0, sizeof w);
  w.workID = id;
  w.ply = 0;
  w.depth = 5;
  w.alpha = -15000;
  w.beta = beta;
  w.curAlpha = curAlpha;
  w.bestValue = curAlpha;
  w.state = STEP_CHILD;
  w.moveIndex = index;
  w.nodeType = 1;
  w.reduction = static_cast<int8_t>(reduction);
  w.depthMark = 16;
  w.iterationID = iteration;
  w.extMove.from = NO_MOVE;
  w.currentMove = {0x66, 0x46, 0x80};
  w.parentFrame = 0x5150;
  w.pathLength = 1;
  w.path[0] = move;
  return w;
}

Bytes WorkBytes(int32_t id, int32_t iteration, int16_t curAlpha, int16_t beta, int index = 4,
                Move_t move = {0x64, 0x44, 0x80}, int reduction = 0) {
  return Encoded(RootWork(id, iteration, curAlpha, beta, index, move, reduction));
}

struct WorkerRig : Rig {
  explicit WorkerRig(int n = 3, int rank = 1) : Rig(n, rank) {
    worker.running = 1;  // as inside its event loop
    Receive(worker, ISREADY_MESSAGE, 0);
    Receive(worker, ORACLE_MESSAGE, 0, 0, 10, OracleBytes(10));
  }
  ChessWorker worker;
};

TEST(WorkerRootPosition, InstallsAndAcknowledges) {
  WorkerRig rig;
  EXPECT_EQ(rig.worker.hasRootPosition, 1);
  EXPECT_EQ(ThisProcess().bor.work.iterationID, 10);
  auto acks = rig.Sent(ORACLE_MESSAGE);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].dest, 0);
  EXPECT_EQ(acks[0].Size(), 0);
  EXPECT_EQ(acks[0].IterRef(), 10);
  EXPECT_EQ(rig.Sent(ISREADY_MESSAGE).size(), 1u);

  // A broken image is refused but still answered; the worker then asks for no work.
  Bytes bad = OracleBytes(11);
  bad[1632] ^= 1;
  rig.Receive(rig.worker, ORACLE_MESSAGE, 0, 0, 11, bad);
  EXPECT_EQ(rig.worker.hasRootPosition, 0);
  EXPECT_EQ(rig.Sent(ORACLE_MESSAGE).size(), 2u);
  rig.worker.DoStep(&rig.c);
  EXPECT_TRUE(rig.Sent(WORK_REQUEST_MESSAGE).empty());
}

TEST(WorkerBackOff, RequestsOnFirstIdleTurnAndDoublesTheWaitPerRefusal) {
  WorkerRig rig;
  rig.worker.DoStep(&rig.c);
  auto req = rig.Sent(WORK_REQUEST_MESSAGE);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_NE(req[0].dest, 1);
  EXPECT_EQ(rig.worker.request.request_on_tour, 1);
  rig.worker.DoStep(&rig.c);  // one request at a time
  EXPECT_EQ(rig.Sent(WORK_REQUEST_MESSAGE).size(), 1u);

  const int32_t expect[] = {2, 4, 8, 16, 32, 64, MAX_WAITIM, MAX_WAITIM, MAX_WAITIM};
  for (int32_t want : expect) {
    rig.Receive(rig.worker, NO_WORK_MESSAGE, 0);
    EXPECT_EQ(rig.worker.request.request_on_tour, 0);
    EXPECT_EQ(rig.worker.request.waitim, want);
    EXPECT_EQ(rig.worker.request.waitcnt, 1);
    rig.worker.request.waitcnt = rig.worker.request.waitim;  // skip the idle turns
    rig.worker.DoStep(&rig.c);
  }
  // After one refusal (waitim 2) the request waits for one more idle turn.
  rig.worker.request.waitim = 2;
  rig.worker.request.waitcnt = 1;
  rig.worker.request.request_on_tour = 0;
  const size_t before = rig.Sent(WORK_REQUEST_MESSAGE).size();
  rig.worker.DoStep(&rig.c);
  EXPECT_EQ(rig.Sent(WORK_REQUEST_MESSAGE).size(), before);
  rig.worker.DoStep(&rig.c);
  EXPECT_EQ(rig.Sent(WORK_REQUEST_MESSAGE).size(), before + 1);
}

// Whom an idle worker asks: the master first; after the master refused, another process
// than the master; after a worker refused, the master again.
TEST(WorkerBackOff, AsksTheMasterFirstAndAfterAWorkerRefused) {
  WorkerRig rig;
  const int32_t refuser[] = {-1, 0, 2, 0, 2};
  const int32_t want[] = {0, 2, 0, 2, 0};
  for (int k = 0; k < 5; ++k) {
    if (refuser[k] >= 0) rig.Receive(rig.worker, NO_WORK_MESSAGE, refuser[k]);
    rig.worker.request.waitcnt = rig.worker.request.waitim;
    rig.worker.DoStep(&rig.c);
    auto req = rig.Sent(WORK_REQUEST_MESSAGE);
    ASSERT_EQ(req.size(), static_cast<size_t>(k + 1));
    EXPECT_EQ(req.back().dest, want[k]) << "request " << k;
  }
}

// Refused by the master, an idle worker draws whom to ask among the other workers, from a
// sequence of its own seeded by its process number: the same on every run and for every
// worker of that number, and another one for another number.
TEST(WorkerBackOff, DrawsWhomToAskFromASequenceSeededByItsNumber) {
  struct Case {
    int rank;
    int32_t dest[8];
  } cases[] = {
      {1, {3, 3, 3, 2, 2, 3, 2, 4}},
      {2, {1, 4, 3, 1, 1, 1, 3, 3}},
      {1, {3, 3, 3, 2, 2, 3, 2, 4}},  // a fresh worker of number 1 draws the same again
  };
  for (const Case& k : cases) {
    WorkerRig rig(5, k.rank);
    rig.worker.DoStep(&rig.c);  // the master first: no draw
    for (int i = 0; i < 8; ++i) {
      rig.Receive(rig.worker, NO_WORK_MESSAGE, 0);
      rig.worker.request.waitcnt = rig.worker.request.waitim;
      rig.worker.DoStep(&rig.c);
    }
    auto req = rig.Sent(WORK_REQUEST_MESSAGE);
    ASSERT_EQ(req.size(), 9u) << k.rank;
    EXPECT_EQ(req[0].dest, 0) << k.rank;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(req[i + 1].dest, k.dest[i]) << k.rank << " draw " << i;
  }
}

// A refusal that names another process sends the next request there at once; a name that
// is the worker itself or no process at all is passed over.
TEST(WorkerBackOff, ARefusalThatNamesAHolderSendsTheNextRequestThere) {
  struct Case {
    int32_t refuser, jobRef;
    int32_t dest, waitim;  // next request and wait after the refusal (from waitim 4)
  } cases[] = {
      {0, RefusalNames(2), 2, 4},  // named
      {2, RefusalNames(0), 0, 4},  // named: the master
      {0, RefusalNames(1), 2, 8},  // itself: as an unnamed refusal by the master
      {2, RefusalNames(7), 0, 8},  // no such process: as an unnamed refusal by a worker
      {2, 0, 0, 8},
      {0, INT32_MIN, 2, 8},  // the extremes of the header word: no process either
      {2, INT32_MAX, 0, 8},
  };
  for (const Case& k : cases) {
    WorkerRig rig;
    rig.worker.request.waitim = 4;
    rig.worker.request.request_on_tour = 1;
    rig.Receive(rig.worker, NO_WORK_MESSAGE, k.refuser, k.jobRef);
    EXPECT_EQ(rig.worker.request.waitim, k.waitim) << k.jobRef;
    rig.worker.request.waitcnt = rig.worker.request.waitim;
    rig.worker.DoStep(&rig.c);
    auto req = rig.Sent(WORK_REQUEST_MESSAGE);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].dest, k.dest) << k.refuser << " " << k.jobRef;
  }
}

TEST(WorkerAccept, BuildsTheJobFromThePath) {
  WorkerRig rig;
  rig.worker.request.request_on_tour = 1;
  rig.worker.request.waitim = 64;
  // Killers left by an earlier piece: those below the work's node go, the giver's ply keeps
  // its own.
  const Move_t stale{0x14, 0x34, 0};
  ThisProcess().search.Killer0[0] = ThisProcess().search.Killer0[1] = ThisProcess().search.Killer1[5] = ThisProcess().search.Killer3[63] = stale;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  EXPECT_EQ(ThisProcess().search.Killer0[0].from, stale.from);
  EXPECT_EQ(ThisProcess().search.Killer0[1].from, 0);
  EXPECT_EQ(ThisProcess().search.Killer1[5].from, 0);
  EXPECT_EQ(ThisProcess().search.Killer3[63].from, 0);
  EXPECT_EQ(rig.worker.request.request_on_tour, 0);
  EXPECT_EQ(rig.worker.request.waitim, 1);
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->work.given.workID, 9);
  EXPECT_EQ(j->work.iterationID, 10);
  EXPECT_EQ(j->work.parentProcess, 0);
  EXPECT_EQ(j->work.windowAlpha, 20);
  EXPECT_EQ(j->work.windowBeta, 21);
  EXPECT_EQ(j->work.given.parentFrame, 0x5150);
  ASSERT_EQ(j->SHVCount, 1);
  EXPECT_EQ(j->SHV[0].key, ThisProcess().bor.hashKey);
  EXPECT_EQ(j->side, 0);  // black to move after e2e4
  EXPECT_EQ(j->board[0x44], WPAWN);
  EXPECT_EQ(j->varTable[QUORchess::ComputeVIndex(0)].from, 0x64);
  LocalVariables* f = j->searchStack.GetLstStEl();
  EXPECT_EQ(f->alpha, -21);
  EXPECT_EQ(f->beta, -20);
  EXPECT_EQ(f->ply, 1);
  EXPECT_EQ(f->depth, 4);
  EXPECT_EQ(f->nodeType, 2);  // a later move of a class-1 node
  EXPECT_EQ(f->state, STEP_NEW);
  EXPECT_EQ(f->lastMove, &j->SHV[0].move);
}

// The giver's mark of a move for an extension reaches the job's frame as it would the
// giver's own child: a ply deeper and counted, for the move handed out only (the giver's
// currentMove is the move it searches itself).
TEST(WorkerAccept, AMoveMarkedForAnExtensionIsSearchedAPlyDeeper) {
  const Move_t e4{0x64, 0x44, 0x80}, f4{0x65, 0x45, 0x80};
  const struct {
    int32_t valid;
    Move_t marked;
    int depth, other;
  } cases[] = {
      {1, e4, 5, 4},  // the move handed out
      {1, f4, 4, 3},  // another move (here the giver's currentMove)
      {0, e4, 4, 3},  // no mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.valid) + " " + std::to_string(c.marked.from));
    WorkerRig rig;
    WorkRecord w = RootWork(9, 10, 20, 100);
    w.currentMove = f4;
    w.extValid = c.valid;
    w.extMove = c.marked;
    w.extAmount = 1;
    w.sideExtensions = 3;
    w.otherExtensions = 2;
    rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, Encoded(w));
    ChessJob* j = ChessWorker::CurrentJob();
    ASSERT_NE(j, nullptr);
    const LocalVariables* f = j->searchStack.GetLstStEl();
    EXPECT_EQ(f->depth, c.depth);
    EXPECT_EQ(f->sideExtensions, 2);
    EXPECT_EQ(f->otherExtensions, c.other);
  }
}

TEST(WorkerAccept, PathThroughANullMoveOfTheGiver) {
  WorkerRig rig;
  WorkRecord w = RootWork(9, 10, 20, 100);
  w.ply = 2;
  w.pathLength = 3;
  w.path[0] = {0x64, 0x44, 0x80};   // e2e4
  w.path[1] = {NULL_MOVE, 0, 0};    // Black passes
  w.path[2] = {0x63, 0x43, 0x80};   // d2d4
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, Encoded(w));
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->SHVCount, 3);
  EXPECT_EQ(j->side, 0);
  EXPECT_EQ(j->epFile, 'd');
  EXPECT_EQ(j->board[0x43], WPAWN);
  EXPECT_EQ(j->board[0x44], WPAWN);
  UnwindJob(j);
  EXPECT_EQ(j->hashKey, ThisProcess().bor.hashKey);
  EXPECT_EQ(j->side, 1);
  EXPECT_EQ(j->epFile, 0);
}

TEST(WorkerAccept, DropsWorkOfAnOlderIterationAndRefusedWork) {
  WorkerRig rig;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"older iteration", WorkBytes(9, 9, 20, 100)},
      {"truncated", Bytes(95, 0)},
      {"path move from an empty square", WorkBytes(9, 10, 20, 100, 4, {0x44, 0x34, 0})},
      {"path move of the wrong side", WorkBytes(9, 10, 20, 100, 4, {0x14, 0x34, 0})},
      // The handed-out move marked for more than the one ply a giver marks: deeper work
      // than any giver makes.
      {"extension amount of two plies",
       [] {
         WorkRecord w = RootWork(9, 10, 20, 100);
         w.extValid = 1;
         w.extMove = w.path[0];
         w.extAmount = 2;
         return Encoded(w);
       }()},
  };
  for (const Case& c : cases) {
    rig.worker.request.request_on_tour = 1;
    rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, c.bytes);
    // The request is answered all the same.
    EXPECT_EQ(rig.worker.request.request_on_tour, 0) << c.what;
    EXPECT_EQ(ChessWorker::CurrentJob(), nullptr) << c.what;
    EXPECT_EQ(ThisProcess().jobs.SelectJob(), nullptr) << c.what;
  }
  EXPECT_EQ(ThisProcess().bor.work.iterationID, 10);
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 12, 20, 100));
  EXPECT_NE(ChessWorker::CurrentJob(), nullptr);
  EXPECT_EQ(ThisProcess().bor.work.iterationID, 12);  // the newer iteration is taken over
}

// Finishes the worker's job by hand with `value` from the parent's view.
void FinishJob(ChessJob* j, int16_t value) {
  while (!j->searchStack.Empty()) delete j->searchStack.Pop();
  j->work.workResult = value;
}

TEST(WorkerResearch, ExactlyWhenTheNullWindowValueIsStrictlyInsideTheParentWindow) {
  struct Case {
    int16_t value;
    int index;
    int32_t type;
    bool research;
  } cases[] = {
      {20, 4, STEP_CHILD, false},     // equal to windowAlpha
      {21, 4, STEP_CHILD, true},
      {99, 4, STEP_RESEARCH, true},
      {100, 4, STEP_CHILD, false},    // equal to the parent's beta
      {150, 4, STEP_CHILD, false},
      {50, 0, STEP_CHILD, false},     // the first move is never re-searched
      {50, 4, 0, false},              // not handed out from a move loop
  };
  for (const Case& c : cases) {
    WorkerRig rig;
    rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100, c.index));
    ChessJob* j = ChessWorker::CurrentJob();
    ASSERT_NE(j, nullptr);
    j->work.given.state = c.type;
    FinishJob(j, c.value);
    rig.worker.DoStep(&rig.c);
    if (c.research) {
      ASSERT_FALSE(j->searchStack.Empty()) << c.value;
      LocalVariables* f = j->searchStack.GetLstStEl();
      EXPECT_EQ(f->alpha, -100) << c.value;
      EXPECT_EQ(f->beta, -c.value) << c.value;
      EXPECT_EQ(j->work.reSearched, 1);
      EXPECT_TRUE(rig.Sent(RESULT_MESSAGE).empty());
      // The re-search result is reported whatever it is.
      FinishJob(j, 40);
      rig.worker.DoStep(&rig.c);
    }
    ResultRecord r;
    ASSERT_TRUE(rig.OnlyResult(&r)) << c.value;
    EXPECT_EQ(r.workResult, c.research ? 40 : c.value);
    EXPECT_EQ(ChessWorker::CurrentJob(), nullptr);
  }
}

// A search that waits for nobody runs on within its turn: table probes are answered at
// once and do not end the turn.
TEST(WorkerTurn, ASearchThatWaitsForNobodyRunsToItsEndInOneTurn) {
  WorkerRig rig;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  const uint32_t before = static_cast<uint32_t>(ThisProcess().search.NODE_ID);
  StepJob(j, ThisProcess().H, 10 * 1000000);
  EXPECT_TRUE(j->searchStack.Empty());
  EXPECT_GT(static_cast<uint32_t>(ThisProcess().search.NODE_ID) - before, 100u);  // a whole sub-tree, not a node
}

// A turn of search ends early once a message waits, whatever its budget: requests, results
// and stops are answered within tens of microseconds, not at the end of the turn.
TEST(WorkerTurn, AWaitingMessageEndsTheTurnEarly) {
  WorkerRig rig;
  WorkRecord w = RootWork(9, 10, 20, 100);
  w.depth = 40;  // far more than a turn can search
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, Encoded(w));
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  rig.t.InjectMessage(MSG_PING, 2, 1, 0, 0);  // arrives, not yet received
  const uint32_t before = static_cast<uint32_t>(ThisProcess().search.NODE_ID);
  StepJob(j, ThisProcess().H, 10 * 1000000);
  const uint32_t visited = static_cast<uint32_t>(ThisProcess().search.NODE_ID) - before;
  EXPECT_FALSE(j->searchStack.Empty());
  // A 10-second turn would visit millions of nodes; a look for messages comes after
  // 25 microseconds of search and a few steps.
  EXPECT_LT(visited, 500000u);
}

// A request that arrives while a turn of search runs is answered in the turn (work from
// a frame of the running search, or a refusal), and the turn goes on searching.
TEST(WorkerTurn, ARequestIsAnsweredWithinTheTurn) {
  WorkerRig rig;
  WorkRecord w = RootWork(9, 10, 20, 100);
  w.depth = 40;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, Encoded(w));
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  rig.t.InjectMessage(WORK_REQUEST_MESSAGE, 2, 1, 0, 0);
  StepJob(j, ThisProcess().H, 200 * 1000);
  EXPECT_FALSE(j->searchStack.Empty());
  EXPECT_EQ(rig.Sent(WORK_MESSAGE).size() + rig.Sent(NO_WORK_MESSAGE).size(), 1u);
  EXPECT_EQ(rig.c.received.first, nullptr);
  EXPECT_EQ(ThisProcess().search.leafPoll, nullptr);  // the leaf search polls only inside a turn
}

// A late quiet move comes with the giver's reduction: searched that much shallower first,
// and once more at full depth (same window) only where it beats the window, as in the
// giver's own frame; then the re-search rule above. A move that gives check is never reduced.
TEST(WorkerReduction, ReducedFirstThenFullDepthWhereItBeatsTheWindow) {
  struct Case {
    int16_t reducedValue;
    bool fullDepth;
  } cases[] = {{20, false}, {-300, false}, {21, true}, {150, true}};
  for (const Case& c : cases) {
    WorkerRig rig;
    rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0,
                WorkBytes(9, 10, 20, 100, 4, {0x64, 0x44, 0x80}, 2));
    ChessJob* j = ChessWorker::CurrentJob();
    ASSERT_NE(j, nullptr);
    ASSERT_EQ(j->searchStack.GetLstStEl()->depth, 2) << c.reducedValue;  // 5 - 1 - 2
    FinishJob(j, c.reducedValue);
    rig.worker.DoStep(&rig.c);
    if (c.fullDepth) {
      ASSERT_FALSE(j->searchStack.Empty()) << c.reducedValue;
      LocalVariables* f = j->searchStack.GetLstStEl();
      EXPECT_EQ(f->depth, 4);
      EXPECT_EQ(f->alpha, -21);
      EXPECT_EQ(f->beta, -20);
      EXPECT_TRUE(rig.Sent(RESULT_MESSAGE).empty());
      FinishJob(j, 20);  // fails low at full depth: reported as it is
      rig.worker.DoStep(&rig.c);
    }
    ResultRecord r;
    ASSERT_TRUE(rig.OnlyResult(&r)) << c.reducedValue;
    EXPECT_EQ(r.workResult, c.fullDepth ? 20 : c.reducedValue);
  }

  // 1. e4 f5 2. Qh5+: the handed-out move gives check, so it is searched at full depth.
  WorkerRig rig;
  const Move_t e4{0x64, 0x44, 0x80}, f5{0x15, 0x35, 0x80}, qh5{0x73, 0x37, 0};
  WorkRecord w = RootWork(9, 10, 20, 100, 4, qh5, 3);
  w.pathLength = 3;
  w.path[0] = e4;
  w.path[1] = f5;
  w.path[2] = qh5;
  w.ply = 2;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, Encoded(w));
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->work.workReduction, 0);
  EXPECT_EQ(j->searchStack.GetLstStEl()->depth, 4);
}

TEST(WorkerReport, SendsTheResultAndReusesTheStorageWithTheGameHistory) {
  WorkerRig rig;
  // A game before the root, so that repetitions can reach into it.
  ThisProcess().bor.historyCount = 2;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  ChessJob* first = ChessWorker::CurrentJob();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->historyCount, 2);
  EXPECT_EQ(first->history, ThisProcess().GamHist);
  first->work.workNodes = 321;
  first->varTable[QUORchess::ComputeVIndex(0) + 1] = {0x14, 0x34, 0x80};
  first->varTable[QUORchess::ComputeVIndex(0) + 2].from = NO_MOVE;
  FinishJob(first, 5);
  rig.worker.DoStep(&rig.c);
  auto res = rig.Sent(RESULT_MESSAGE);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0].dest, 0);
  EXPECT_EQ(res[0].Size(), 68 + 4 * 2);
  Bytes p = res[0].Payload();
  ResultRecord r;
  ASSERT_TRUE(DecodeResult(p.data(), static_cast<int>(p.size()), &r));
  EXPECT_EQ(r.workID, 9);
  EXPECT_EQ(r.workNodes, 321);
  EXPECT_EQ(r.parentFrame, 0x5150u);
  EXPECT_EQ(r.workMoveIndex, 4);
  EXPECT_EQ(r.key, ThisProcess().bor.hashKey);  // the parent node's position
  EXPECT_EQ(r.line[0].from, 0x64);
  EXPECT_EQ(r.line[1].to, 0x34);
  EXPECT_EQ(rig.worker.oldchessjob, first);
  // Left without work, the worker asks its giver for more with the result.
  EXPECT_EQ(res[0].JobRef(), RESULT_ASKS_FOR_WORK);
  EXPECT_EQ(rig.worker.request.request_on_tour, 1);
  EXPECT_EQ(rig.worker.request.requestHint, 0);

  // The next work takes the same storage, skips the set-up and still sees the history.
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(11, 10, 20, 100, 5, {0x63, 0x43, 0x80}));
  ChessJob* second = ChessWorker::CurrentJob();
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->historyCount, 2);
  EXPECT_EQ(second->board[0x43], WPAWN);
  EXPECT_EQ(second->board[0x64], WPAWN);  // the first job's path was taken back
  EXPECT_EQ(rig.dir.ReadLog(1).find("Error in Chessjob-Handling"), std::string::npos);
}

TEST(WorkerStop, EndsTheMatchingJobAndTravelsOn) {
  WorkerRig rig;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  LocalVariables* f = j->searchStack.GetLstStEl();
  f->state = STEP_COLLECT;  // has given move 1 to process 2, has move 2's result
  f->moveCount = 3;
  f->tacticalCount = 0;
  f->remoteJob[0] = 0;
  f->remoteJob[1] = 33;
  f->remoteProc[1] = 2;
  f->remoteJob[2] = -1;
  f->nullNodes = 0;
  for (int i = 0; i < 3; ++i) f->moveNodes[i] = 0;

  rig.Receive(rig.worker, STOP_MESSAGE, 0, 9, 9);   // other iteration
  rig.Receive(rig.worker, STOP_MESSAGE, 0, 8, 10);  // other work
  EXPECT_EQ(ChessWorker::CurrentJob(), j);
  EXPECT_TRUE(rig.Sent(STOP_MESSAGE).empty());

  rig.Receive(rig.worker, STOP_MESSAGE, 0, 9, 10);
  EXPECT_EQ(ChessWorker::CurrentJob(), nullptr);
  EXPECT_EQ(ThisProcess().jobs.SelectJob(), nullptr);
  auto stops = rig.Sent(STOP_MESSAGE);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].dest, 2);
  EXPECT_EQ(stops[0].Sender(), 1);
  EXPECT_EQ(stops[0].JobRef(), 33);
  EXPECT_EQ(stops[0].IterRef(), 10);
  EXPECT_TRUE(rig.Sent(RESULT_MESSAGE).empty());  // a stopped job reports nothing
  EXPECT_EQ(j->hashKey, ThisProcess().bor.hashKey);             // its storage holds the root again
}

// Every giver numbers its own work: a helping worker can hold work 9 of process 0 and work 9
// of process 2 at once, and a stop ends only the job of the process that sent it (ending the
// other one instead would leave its giver waiting for a result for ever).
TEST(WorkerStop, EndsOnlyTheJobOfTheGiverThatSentIt) {
  WorkerRig rig;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  ChessJob* fromMaster = ChessWorker::CurrentJob();
  ASSERT_NE(fromMaster, nullptr);
  LocalVariables* f = fromMaster->searchStack.GetLstStEl();
  f->state = STEP_COLLECT;  // waits for move 3, held by process 2
  f->moveCount = 6;
  f->tacticalCount = 0;
  for (int k = 0; k < 6; ++k) f->remoteJob[k] = 0;
  f->remoteJob[3] = 55;
  f->remoteProc[3] = 2;
  rig.Receive(rig.worker, WORK_MESSAGE, 2, 0, 0, WorkBytes(9, 10, 20, 100, 5));
  ASSERT_EQ(ChessWorker::WorkJobs(), 2);
  ChessJob* fromWorker = ChessWorker::CurrentJob();
  ASSERT_NE(fromWorker, fromMaster);
  ASSERT_EQ(fromWorker->work.given.workID, 9);

  rig.Receive(rig.worker, STOP_MESSAGE, 2, 9, 10);
  ASSERT_EQ(ChessWorker::WorkJobs(), 1);
  EXPECT_EQ(ChessWorker::CurrentJob(), fromMaster);
  EXPECT_EQ(fromMaster->work.parentProcess, 0);

  rig.Receive(rig.worker, STOP_MESSAGE, 3, 9, 10);  // no job of process 3
  EXPECT_EQ(ChessWorker::WorkJobs(), 1);
  rig.Receive(rig.worker, STOP_MESSAGE, 0, 9, 10);
  EXPECT_EQ(ChessWorker::WorkJobs(), 0);
}

// A frame whose bound rises tells the holder of each move it has out, as a stop would name
// them: work identifier and iteration in the header, the bound as two little-endian bytes.
TEST(Bound, TheHoldersOfTheOutstandingMovesGetTheNewBound) {
  WorkerRig rig;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  ChessJob* j = ChessWorker::CurrentJob();
  ASSERT_NE(j, nullptr);
  LocalVariables* f = j->searchStack.GetLstStEl();
  f->state = STEP_COLLECT;
  f->moveCount = 4;
  f->tacticalCount = 0;
  const int32_t job[] = {0, 33, -1, 34};
  const int32_t proc[] = {0, 2, 0, 0};
  for (int k = 0; k < 4; ++k) {
    f->remoteJob[k] = job[k];
    f->remoteProc[k] = proc[k];
  }
  DeliverBound(f, &rig.c, 10, -300);
  auto b = rig.Sent(BOUND_MESSAGE);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].dest, 2);
  EXPECT_EQ(b[0].JobRef(), 33);
  EXPECT_EQ(b[0].IterRef(), 10);
  EXPECT_EQ(b[0].Payload(), (Bytes{0xD4, 0xFE}));
  EXPECT_EQ(b[1].dest, 0);
  EXPECT_EQ(b[1].JobRef(), 34);
  // A frame not yet past its entry has nothing out.
  f->state = STEP_NEW;
  DeliverBound(f, &rig.c, 10, 5);
  EXPECT_EQ(rig.Sent(BOUND_MESSAGE).size(), 2u);

  int16_t v = 0;
  const uint8_t in[] = {0xD4, 0xFE, 0x7F};
  EXPECT_TRUE(DecodeBound(in, 2, &v));
  EXPECT_EQ(v, -300);
  EXPECT_TRUE(DecodeBound(in, 3, &v));  // longer than the layout: its two bytes count
  EXPECT_FALSE(DecodeBound(in, 1, &v));
  EXPECT_FALSE(DecodeBound(nullptr, 2, &v));
}

// The giver sends the bound when a merged result or a move of its own raises the frame's
// bound below beta, to the holders of the other moves out only.
TEST(Bound, AnImprovementBelowBetaSendsTheBoundToTheOtherHolders) {
  Rig rig(4, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
  const int32_t id4 = root.f->remoteJob[4], id5 = root.f->remoteJob[5];
  testing::internal::CaptureStdout();
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0,
              ResultBytes(root.f->token, id4, 30, 1, {root.f->moves[4]}));
  auto b = rig.Sent(BOUND_MESSAGE);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].dest, 2);
  EXPECT_EQ(b[0].JobRef(), id5);
  EXPECT_EQ(b[0].IterRef(), 42);
  EXPECT_EQ(b[0].Payload(), (Bytes{30, 0}));
  // No news: nothing more.
  rig.Receive(master, RESULT_MESSAGE, 1, 0, 0,
              ResultBytes(root.f->token, id4, 25, 1, {root.f->moves[4]}));
  EXPECT_EQ(rig.Sent(BOUND_MESSAGE).size(), 1u);

  // The frame's own move 3 comes back higher still (its re-search is done).
  root.f->moveList = root.f->moves;
  root.f->state = STEP_RESEARCH;
  root.f->childValue = 60;
  root.job->AlphabetaStep(&root.job->searchStack, ThisProcess().H);
  testing::internal::GetCapturedStdout();
  b = rig.Sent(BOUND_MESSAGE);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].dest, 2);
  EXPECT_EQ(b[1].JobRef(), id5);
  EXPECT_EQ(b[1].Payload(), (Bytes{60, 0}));
}

// A helper whose zero-window search lies below a raised bound searches again at it; a
// bound of another giver, iteration or work, one that is no news, one at the giver's beta
// and a short payload change nothing.
TEST(WorkerBound, ARaisedBoundStartsTheRunningSearchAgainAtIt) {
  struct Case {
    int32_t sender, work, iteration;
    Bytes payload;
    bool researching;
    int16_t alpha, beta;  // the top frame's window afterwards (the child's view)
  } cases[] = {
      {0, 9, 10, {50, 0}, false, -51, -50},
      {0, 9, 10, {50, 0}, true, -100, -50},  // the re-search keeps the parent's beta
      {2, 9, 10, {50, 0}, false, -21, -20},
      {0, 8, 10, {50, 0}, false, -21, -20},
      {0, 9, 9, {50, 0}, false, -21, -20},
      {0, 9, 10, {20, 0}, false, -21, -20},
      {0, 9, 10, {100, 0}, false, -21, -20},
      {0, 9, 10, {50}, false, -21, -20},
  };
  for (const Case& k : cases) {
    WorkerRig rig;
    rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
    ChessJob* j = ChessWorker::CurrentJob();
    ASSERT_NE(j, nullptr);
    if (k.researching) {
      // The zero window failed high with 21 and the full window is being searched.
      FinishJob(j, 21);
      rig.worker.DoStep(&rig.c);
      ASSERT_EQ(j->work.reSearched, 1);
    }
    LocalVariables* before = j->searchStack.GetLstStEl();
    const int16_t wasAlpha = before->alpha;
    const auto restarts = ThisProcess().distCounters.boundRestarts;
    rig.Receive(rig.worker, BOUND_MESSAGE, k.sender, k.work, k.iteration, k.payload);
    ASSERT_FALSE(j->searchStack.Empty());
    LocalVariables* f = j->searchStack.GetLstStEl();
    const bool restarted = k.alpha != -21;
    EXPECT_EQ(ThisProcess().distCounters.boundRestarts, restarts + (restarted ? 1 : 0)) << k.sender << k.work;
    EXPECT_EQ(f->alpha, restarted ? k.alpha : wasAlpha);
    EXPECT_EQ(f->beta, restarted ? k.beta : (k.researching ? -21 : -20));
    EXPECT_EQ(f->depth, 4);
    EXPECT_EQ(j->work.windowAlpha, restarted ? 50 : 20);
    EXPECT_EQ(j->searchStack.CountItems(), 1);
    EXPECT_TRUE(rig.Sent(RESULT_MESSAGE).empty());
  }
}

// A bound that comes between two searches (the zero window has failed high with 40, the
// re-search has not begun): 40 says nothing about 50, so the zero window at 50 comes first;
// then the usual rules.
TEST(WorkerBound, BetweenTwoSearchesTheNextOneStartsFromTheRaisedBound) {
  struct Case {
    int16_t zeroWindowAgain;  // the value of the zero window at 50
    bool research;
  } cases[] = {{30, false}, {50, false}, {70, true}};
  for (const Case& k : cases) {
    WorkerRig rig;
    rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
    ChessJob* j = ChessWorker::CurrentJob();
    ASSERT_NE(j, nullptr);
    FinishJob(j, 40);
    rig.Receive(rig.worker, BOUND_MESSAGE, 0, 9, 10, {50, 0});
    EXPECT_TRUE(j->searchStack.Empty());
    rig.worker.DoStep(&rig.c);
    ASSERT_FALSE(j->searchStack.Empty());
    EXPECT_EQ(j->searchStack.GetLstStEl()->alpha, -51);
    EXPECT_EQ(j->searchStack.GetLstStEl()->beta, -50);
    EXPECT_EQ(j->work.reSearched, 0);
    FinishJob(j, k.zeroWindowAgain);
    rig.worker.DoStep(&rig.c);
    if (k.research) {
      ASSERT_FALSE(j->searchStack.Empty());
      EXPECT_EQ(j->searchStack.GetLstStEl()->alpha, -100);
      EXPECT_EQ(j->searchStack.GetLstStEl()->beta, -k.zeroWindowAgain);
      FinishJob(j, 80);
      rig.worker.DoStep(&rig.c);
    }
    ResultRecord r;
    ASSERT_TRUE(rig.OnlyResult(&r, 0)) << k.zeroWindowAgain;
    EXPECT_EQ(r.workResult, k.research ? 80 : k.zeroWindowAgain);
  }
}

TEST(WorkerNewJob, EmptyJobIsKeptButNeverSearchedReportedOrStopped) {
  WorkerRig rig;
  rig.Receive(rig.worker, NEW_JOB_MESSAGE, 0);
  ASSERT_NE(ThisProcess().jobs.SelectJob(), nullptr);
  EXPECT_EQ(ChessWorker::CurrentJob(), nullptr);
  rig.worker.DoStep(&rig.c);  // idle: asks for work instead
  EXPECT_EQ(rig.Sent(WORK_REQUEST_MESSAGE).size(), 1u);
  rig.Receive(rig.worker, STOP_MESSAGE, 0, 0, -1);
  EXPECT_NE(ThisProcess().jobs.SelectJob(), nullptr);
  testing::internal::CaptureStderr();
  rig.Receive(rig.worker, PRINT_MESSAGE, 0);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(rig.Sent(RESULT_MESSAGE).empty());
}

TEST(WorkerPing, AddsItsNodesToTheRing) {
  WorkerRig rig;
  ThisProcess().search.ClearNodes();
  ThisProcess().search.ComputeNodeID();  // two nodes searched since the counters were cleared
  ThisProcess().search.ComputeNodeID();
  uint8_t payload[8];
  EncodePing(40, payload);
  Message m;
  m.code = 300;
  m.size = 8;
  m.payload = payload;
  rig.worker.PingEcho(&m);
  int64_t n = 0;
  ASSERT_TRUE(DecodePing(payload, 8, &n));
  EXPECT_EQ(n, 42);
  m.size = 4;  // too short: left alone
  rig.worker.PingEcho(&m);
  ASSERT_TRUE(DecodePing(payload, 8, &n));
  EXPECT_EQ(n, 42);
  m.size = 8;  // a count near the largest: the sum stays at the largest
  EncodePing(INT64_MAX - 1, payload);
  rig.worker.PingEcho(&m);
  ASSERT_TRUE(DecodePing(payload, 8, &n));
  EXPECT_EQ(n, INT64_MAX);
}

TEST(Deliver, SendsNothingForANewFrameOrForSettledMoves) {
  Rig rig(3, 0);
  LocalVariables f;
  f.state = STEP_NEW;
  f.moveCount = 2;
  f.tacticalCount = 0;
  f.remoteJob[0] = 5;
  f.remoteJob[1] = 6;
  f.remoteProc[0] = f.remoteProc[1] = 1;
  ChessMaster::Deliver(&f, &rig.c, 3);
  EXPECT_TRUE(rig.t.sent.empty());
  f.state = STEP_COLLECT;
  f.remoteJob[0] = 0;
  f.remoteJob[1] = -1;
  ChessWorker::Deliver(&f, &rig.c, 3);
  EXPECT_TRUE(rig.t.sent.empty());
  f.remoteJob[1] = 6;
  ChessWorker::Deliver(&f, &rig.c, 3);
  ASSERT_EQ(rig.Sent(STOP_MESSAGE).size(), 1u);
  EXPECT_EQ(rig.Sent(STOP_MESSAGE)[0].JobRef(), 6);
}

}  // namespace

namespace {

TEST(TableMessages, StoreThenQueryAnswersWhatWasFoundAndNothingElse) {
  Rig rig(3, 1);
  ChessWorker worker;
  HashStoreRecord s{0x123456789ull, {0x64, 0x44, 0x80}, 77, 6, 1};
  Bytes b(HASH_STORE_SIZE);
  EncodeHashStore(s, b.data());
  rig.Receive(worker, HASH_STORE_MESSAGE, 2, 0, 0, b);
  rig.Receive(worker, HASH_STORE_MESSAGE, 2, 0, 0, Bytes(15, 0));  // refused: too short

  HashQueryRecord q{0x123456789ull, 31};
  b.assign(HASH_QUERY_SIZE, 0);
  EncodeHashQuery(q, b.data());
  rig.Receive(worker, HASH_QUERY_MESSAGE, 2, 0, 0, b);
  auto answers = rig.Sent(HASH_ANSWER_MESSAGE);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].dest, 2);
  Bytes p = answers[0].Payload();
  HashAnswerRecord a;
  ASSERT_TRUE(DecodeHashAnswer(p.data(), static_cast<int>(p.size()), &a));
  EXPECT_EQ(a.key, 0x123456789ull);
  EXPECT_EQ(a.queryId, 31);
  EXPECT_EQ(a.value, 77);
  EXPECT_EQ(a.depth, 6);
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(a.move.from, 0x64);

  q.key = 0x999ull;  // nothing stored: no answer
  EncodeHashQuery(q, b.data());
  rig.Receive(worker, HASH_QUERY_MESSAGE, 2, 0, 0, b);
  EXPECT_EQ(rig.Sent(HASH_ANSWER_MESSAGE).size(), 1u);
  EXPECT_NE(rig.dir.ReadLog(1).find("refused message 0xf014 of 15 bytes"), std::string::npos);
}

TEST(TableMessages, AnswerRestartsAWaitingFrameWhoseMoveIsNotAmongTheSearchedOnes) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);  // move 4 held by process 1
  root.f->queryId = 9;
  root.f->entryAlpha = -15000;
  root.f->entryBeta = 15000;
  HashAnswerRecord a;
  memset(&a, 0, sizeof a);
  a.key = ThisProcess().bor.hashKey;
  a.queryId = 0;  // no frame waits for a query 0: ignored
  a.move = root.f->moves[10];
  a.extMove.from = NO_MOVE;
  a.type = 1;
  a.value = 5;
  a.depth = 9;
  Bytes b(HASH_ANSWER_SIZE);
  EncodeHashAnswer(a, b.data());
  rig.Receive(master, HASH_ANSWER_MESSAGE, 1, 0, 0, b);
  EXPECT_EQ(root.f->state, STEP_CHILD);

  a.queryId = 9;
  EncodeHashAnswer(a, b.data());
  rig.Receive(master, HASH_ANSWER_MESSAGE, 1, 0, 0, b);
  EXPECT_EQ(root.f->state, STEP_PROBE);
  EXPECT_EQ(root.f->hashValue, 5);
  EXPECT_EQ(root.f->hashMove.from, root.f->moves[10].from);
  EXPECT_EQ(root.job->hashKey, ThisProcess().bor.hashKey);  // its move was taken back
  auto stops = rig.Sent(STOP_MESSAGE);
  ASSERT_EQ(stops.size(), 1u);  // the move held elsewhere is cancelled ...
  EXPECT_EQ(stops[0].dest, 1);
  EXPECT_EQ(root.f->remoteJob[4], 0);  // ... and is the frame's own again
  root.f->state = STEP_PROBE;
}

}  // namespace

// The counters of one search: traffic per code and handed-out depths land in the search's
// line, the next search starts from zero, and the run's line adds the searches up.
TEST(Counters, PerSearchLineAndRunTotals) {
  Rig rig(3, 0);
  ChessMaster master;
  RootJob root(rig, &master, 3, -15000, 15000, 10);  // root depth 5: work of depth 4
  EndSearchCounters(0, 0);
  ThisProcess().distTotals = DistCounters{};
  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 1);
  EndSearchCounters(0, 7);
  rig.Receive(master, WORK_REQUEST_MESSAGE, 2);
  EndSearchCounters(0, 8);
  LogDistCounters(0);
  const std::string log = rig.dir.ReadLog(0);
  const size_t first = log.find("Counters of search 7: ");
  const size_t second = log.find("Counters of search 8: ");
  const size_t total = log.find("Counters: ");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  ASSERT_NE(total, std::string::npos) << log;
  auto line = [&](size_t at) { return log.substr(at, log.find('\n', at) - at); };
  for (const char* part : {"work given 2,", "requests answered 2,", "sent WORK 2", "given depth 4 2"})
    EXPECT_NE(line(first).find(part), std::string::npos) << part << " in " << line(first);
  for (const char* part : {"work given 1,", "sent WORK 1", "given depth 4 1"})
    EXPECT_NE(line(second).find(part), std::string::npos) << part << " in " << line(second);
  for (const char* part : {"work given 3,", "sent WORK 3", "given depth 4 3", "all nodes "})
    EXPECT_NE(line(total).find(part), std::string::npos) << part << " in " << line(total);
}

// Time goes to the account of what the process did until the change.
TEST(Counters, TimeIsChargedToThePreviousActivity) {
  EndSearchCounters(0, 0);
  ChargeTime(Activity::kWaiting);
  const struct timespec nap = {0, 2000000};
  nanosleep(&nap, nullptr);
  ChargeTime(Activity::kIdle);
  EXPECT_GE(ThisProcess().distCounters.waitMicros, 1000);
  EXPECT_EQ(ThisProcess().distCounters.busyMicros, 0);
  EXPECT_EQ(ThisProcess().distCounters.idleMicros, 0);
  ChargeTime(Activity::kNone);
  EXPECT_GE(ThisProcess().distCounters.idleMicros, 0);
  EXPECT_EQ(ThisProcess().distCounters.busyMicros, 0);
  EndSearchCounters(0, 0);
}

// A table probe that finds a move counts as a hash-move hit; one that finds nothing or a
// bound without a move does not.
TEST(Counters, TableProbesAndHashMoveHits) {
  Rig rig(1, 0);
  Move_t m = {0x64, 0x44, 0};
  Move_t none = {NO_MOVE, 0, 0};
  ThisProcess().H->PushHash(&m, 2, 10, 5, 1, 1234, 0, 0, 1);
  ThisProcess().H->PushHash(&none, 3, 10, 5, 1, 5678, 0, 0, 1);
  EndSearchCounters(0, 0);
  int16_t v = 0, d = 0, ea = 0;
  char type = 0, ef = 0;
  Move_t got, ext;
  for (int64_t key : {1234, 5678, 999})
    ThisProcess().H->SendQuery(key, 0, 0, 1, 1, 0, &v, &d, &type, &got, &ef, &ext, &ea, 0);
  LogDistCounters(0);
  const std::string log = rig.dir.ReadLog(0);
  EXPECT_NE(log.find("table probes 3,"), std::string::npos) << log;
  EXPECT_NE(log.find("hash move hits 1,"), std::string::npos) << log;
}

// Deep stores of the search, the leaf search's included, travel to every other process in
// one batch and are found there by the same position; shallow and received ones stay, and
// with one process nothing is even listened to.
TEST(TableSharing, DeepStoresReachTheOtherProcessesTables) {
  {
    Rig alone(1, 0);
    SetTableSharing(&alone.c, ThisProcess().H);
    EXPECT_EQ(ThisProcess().H->storeListener, nullptr);
  }
  Rig rig(3, 1);
  SetTableSharing(&rig.c, ThisProcess().H);
  FlushSharedEntries(true);
  Move_t m = {0x64, 0x44, 0};
  const int64_t key = 0x123456789ABCDEFll;
  // Black to move, castling rights, e.p. file.
  ThisProcess().H->PushHash(&m, 1, 33, SHARED_ENTRY_DEPTH, TABLE_STORE_STEPWISE, key, 5, 3, 0);
  ThisProcess().H->PushHash(&m, 2, 10, SHARED_ENTRY_DEPTH - 1, TABLE_STORE_STEPWISE, 77, 0, 0, 1);  // shallow
  ThisProcess().H->PushHash(&m, 2, 10, SHARED_ENTRY_DEPTH - 1, TABLE_STORE_LEAF, 78, 0, 0, 1);      // shallow
  ThisProcess().H->PushHash(&m, 3, -4, SHARED_ENTRY_DEPTH, TABLE_STORE_LEAF, 79, 0, 0, 1);
  ThisProcess().H->PushHash(&m, 2, 10, 9, TABLE_STORE_RECEIVED, 80, 0, 0, 1);
  EXPECT_EQ(PendingSharedEntries(), 2);
  FlushSharedEntries(true);
  EXPECT_EQ(PendingSharedEntries(), 0);
  auto sent = rig.Sent(HASH_STORE_MESSAGE);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dest, 0);
  EXPECT_EQ(sent[1].dest, 2);
  EXPECT_EQ(sent[0].Size(), 2 * HASH_STORE_SIZE);

  // The receiver stores it; a probe of the same position (with its side, castling rights
  // and en-passant file) finds it.
  ChessWorker worker;
  ThisProcess().H->ClearHash(1);
  rig.Receive(worker, HASH_STORE_MESSAGE, 0, 0, 0, sent[0].Payload());
  int16_t v = 0, d = 0, ea = 0;
  char type = 0, ef = 0;
  Move_t got = {NO_MOVE, 0, 0}, ext;
  ThisProcess().H->SendQuery(key, 5, 3, 0, 1, 0, &v, &d, &type, &got, &ef, &ext, &ea, 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(v, 33);
  EXPECT_EQ(d, SHARED_ENTRY_DEPTH);
  EXPECT_EQ(got.from, 0x64);
  EXPECT_EQ(PendingSharedEntries(), 0);  // a received entry is not passed on
  SetTableSharing(nullptr, ThisProcess().H);
  EXPECT_EQ(ThisProcess().H->storeListener, nullptr);
}

// A deep quiet cut-off travels to every other process, which makes the same history update
// (the cut move's bonus, the tried moves' malus); shallow cut-offs, received records and a
// search of one process stay where they are, and a garbled message is refused unread.
TEST(HistorySharing, DeepQuietCutsReachTheOtherProcessesHistory) {
  const Move_t cut = {0x14, 0x34, 0}, tried[2] = {{0x06, 0x25, 0}, {0x01, 0x22, 0}};
  const Move_t none = {NO_MOVE, 0, 0};
  {
    Rig alone(1, 0);  // one process: nothing is gathered
    SetHistorySharing(&alone.c, &ThisProcess().search);
    RecordQuietCut(ThisProcess().bor, 5, SHARED_HISTORY_DEPTH + 2, 0, cut, none, tried, 2);
    EXPECT_EQ(PendingSharedHistory(), 0);
  }
  Rig rig(3, 1);
  SetHistorySharing(&rig.c, &ThisProcess().search);
  FlushSharedHistory(true);
  ThisProcess().search.ClearHistory();
  RecordQuietCut(ThisProcess().bor, 5, SHARED_HISTORY_DEPTH, 0, cut, none, tried, 2);
  RecordQuietCut(ThisProcess().bor, 5, SHARED_HISTORY_DEPTH - 1, 1, cut, none, tried, 2);  // too shallow
  EXPECT_EQ(PendingSharedHistory(), 3);
  FlushSharedHistory(true);
  EXPECT_EQ(PendingSharedHistory(), 0);
  auto sent = rig.Sent(HISTORY_MESSAGE);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dest, 0);
  EXPECT_EQ(sent[1].dest, 2);
  const int8_t d = static_cast<int8_t>(SHARED_HISTORY_DEPTH);
  EXPECT_EQ(sent[0].Payload(), (Bytes{0x14, 0x34, 0, static_cast<uint8_t>(d), 0x06, 0x25, 0,
                                      static_cast<uint8_t>(-d), 0x01, 0x22, 0,
                                      static_cast<uint8_t>(-d)}));

  // The receiver, from an empty history, holds what the sender's own update made of it.
  const int32_t bonus = ThisProcess().search.QuietHistory[0][SquarePair(cut)];
  const int32_t malus = ThisProcess().search.QuietHistory[0][SquarePair(tried[0])];
  EXPECT_GT(bonus, 0);
  EXPECT_LT(malus, 0);
  ThisProcess().search.ClearHistory();
  ChessWorker worker;
  rig.Receive(worker, HISTORY_MESSAGE, 0, 0, 0, sent[0].Payload());
  EXPECT_EQ(ThisProcess().search.QuietHistory[0][SquarePair(cut)], bonus);
  EXPECT_EQ(ThisProcess().search.QuietHistory[0][SquarePair(tried[0])], malus);
  EXPECT_EQ(ThisProcess().search.QuietHistory[0][SquarePair(tried[1])], malus);
  EXPECT_EQ(ThisProcess().search.QuietHistory[1][SquarePair(cut)], 0);
  EXPECT_EQ(PendingSharedHistory(), 0);  // received records are not passed on

  Bytes garbled = sent[0].Payload();
  garbled[2] = 7;  // no side
  rig.Receive(worker, HISTORY_MESSAGE, 0, 0, 0, garbled);
  EXPECT_EQ(ThisProcess().search.QuietHistory[0][SquarePair(cut)], bonus);
  EXPECT_NE(rig.dir.ReadLog(1).find("history records do not fit"), std::string::npos);

  SetHistorySharing(nullptr, &ThisProcess().search);
  ThisProcess().search.ClearHistory();
}

// A worker whose every job waits asks a holder of the waiting frame's moves for work, takes
// a second job, steps it while the first waits, and goes back to the first as soon as it
// can go on; it holds at most MAX_WORKER_JOBS jobs.
TEST(WorkerHelp, AsksTheHoldersOfItsWaitingMovesAndStepsTheOldestJobThatCanGoOn) {
  WorkerRig rig;
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  ChessJob* first = ChessWorker::CurrentJob();
  ASSERT_NE(first, nullptr);
  LocalVariables* f = first->searchStack.GetLstStEl();
  f->state = STEP_COLLECT;
  f->moveCount = 6;
  f->tacticalCount = 0;
  for (int k = 0; k < 6; ++k) f->remoteJob[k] = 0;
  f->remoteJob[3] = 55;  // held by process 2
  f->remoteProc[3] = 2;
  f->remoteJob[4] = -1;  // already merged
  f->remoteProc[4] = 0;
  EXPECT_EQ(ChessWorker::HelpTarget(first, 0), 2);
  EXPECT_EQ(ChessWorker::HelpTarget(first, 7), 2);

  rig.worker.RequestHelp(&rig.c, first);
  rig.worker.RequestHelp(&rig.c, first);  // one request at a time
  auto req = rig.Sent(WORK_REQUEST_MESSAGE);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].dest, 2);

  rig.Receive(rig.worker, WORK_MESSAGE, 2, 0, 0, WorkBytes(12, 10, 20, 100, 5));
  EXPECT_EQ(ChessWorker::WorkJobs(), 2);
  ChessJob* helper = ChessWorker::CurrentJob();
  ASSERT_NE(helper, first);
  EXPECT_EQ(helper->work.given.workID, 12);
  EXPECT_EQ(helper->work.parentProcess, 2);
  EXPECT_EQ(rig.dir.ReadLog(1).find("Error in Chessjob-Handling"), std::string::npos);

  f->state = STEP_NEW;  // the first job can go on again (as after a cut-off)
  EXPECT_EQ(ChessWorker::CurrentJob(), first);
  f->state = STEP_COLLECT;
  EXPECT_EQ(ChessWorker::CurrentJob(), helper);

  // The helper's result goes back alone: the first job is still there to step.
  FinishJob(helper, 7);
  rig.worker.DoStep(&rig.c);
  auto res = rig.Sent(RESULT_MESSAGE);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0].dest, 2);
  EXPECT_EQ(res[0].JobRef(), 0);
  EXPECT_EQ(ChessWorker::WorkJobs(), 1);
  rig.Receive(rig.worker, WORK_MESSAGE, 2, 0, 0, WorkBytes(12, 10, 20, 100, 5));

  // Full: no more requests.
  rig.Receive(rig.worker, WORK_MESSAGE, 2, 0, 0, WorkBytes(13, 10, 20, 100, 6));
  rig.Receive(rig.worker, WORK_MESSAGE, 2, 0, 0, WorkBytes(14, 10, 20, 100, 7));
  ASSERT_EQ(ChessWorker::WorkJobs(), MAX_WORKER_JOBS);
  rig.worker.request.waitcnt = rig.worker.request.waitim;
  const size_t before = rig.Sent(WORK_REQUEST_MESSAGE).size();
  rig.worker.RequestHelp(&rig.c, first);
  EXPECT_EQ(rig.Sent(WORK_REQUEST_MESSAGE).size(), before);
  f->state = STEP_NEW;
}

// A worker's first job (work 9 from the master) whose frame has all its results in but
// move 3, still out at process 2, and the job it took from process 2 to help (work 12).
void WaitingJobAndHelper(WorkerRig& rig, ChessJob** first, ChessJob** helper) {
  rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0, WorkBytes(9, 10, 20, 100));
  *first = ChessWorker::CurrentJob();
  ASSERT_NE(*first, nullptr);
  LocalVariables* f = (*first)->searchStack.GetLstStEl();
  ResultsAllIn(f, 6);
  f->remoteJob[3] = 55;
  f->remoteProc[3] = 2;
  rig.Receive(rig.worker, WORK_MESSAGE, 2, 0, 0, WorkBytes(12, 10, 20, 100, 5));
  *helper = ChessWorker::CurrentJob();
  ASSERT_NE(*helper, *first);
}

// Jobs end in any order when a worker helps its own work; the next work takes the storage
// of the job released last (storage is reused last in, first out), and finds bor's
// position on its board without a false alarm.
TEST(WorkerHelp, NextWorkTakesTheStorageOfTheJobReleasedLast) {
  for (bool helperFirst : {true, false}) {
    WorkerRig rig;
    ChessJob* first = nullptr;
    ChessJob* helper = nullptr;
    ASSERT_NO_FATAL_FAILURE(WaitingJobAndHelper(rig, &first, &helper));
    ChessJob* order[2] = {helperFirst ? helper : first, helperFirst ? first : helper};
    for (ChessJob* j : order) {
      FinishJob(j, 10);  // below the window: reported without a re-search
      const int before = ChessWorker::WorkJobs();
      rig.worker.DoStep(&rig.c);
      ASSERT_EQ(ChessWorker::WorkJobs(), before - 1) << helperFirst;
    }
    EXPECT_EQ(rig.worker.oldchessjob, order[1]) << helperFirst;
    rig.Receive(rig.worker, WORK_MESSAGE, 0, 0, 0,
                WorkBytes(13, 10, 20, 100, 5, {0x63, 0x43, 0x80}));
    ChessJob* next = ChessWorker::CurrentJob();
    EXPECT_EQ(next, order[1]) << helperFirst;
    EXPECT_EQ(next->board[0x43], WPAWN) << helperFirst;
    EXPECT_EQ(next->board[0x63], 0) << helperFirst;
    EXPECT_EQ(next->board[0x44], 0) << helperFirst;
    EXPECT_EQ(next->board[0x64], WPAWN) << helperFirst;  // the earlier paths were taken back
    const std::string log = rig.dir.ReadLog(1);
    EXPECT_EQ(log.find("Error in Chessjob-Handling"), std::string::npos) << helperFirst;
    EXPECT_EQ(log.find("lost the root position"), std::string::npos) << helperFirst;
  }
}

// While the oldest job waits, a younger one whose results are all in still finishes and
// reports (else the oldest, which waits for it through its holder, would wait for ever).
TEST(WorkerHelp, AYoungerJobWhoseResultsAreInFinishesWhileTheOldestWaits) {
  WorkerRig rig;
  ChessJob* first = nullptr;
  ChessJob* helper = nullptr;
  ASSERT_NO_FATAL_FAILURE(WaitingJobAndHelper(rig, &first, &helper));
  LocalVariables* f = first->searchStack.GetLstStEl();
  LocalVariables* g = helper->searchStack.GetLstStEl();
  ResultsAllIn(g, 6);
  g->bestValue = -10;  // above the frame's alpha (-21): the helper's value is 10
  helper->work.workBestMove = Move_t{0x14, 0x24, 0};

  rig.worker.DoStep(&rig.c);  // steps the oldest, which waits, and lets the helper finish
  rig.worker.DoStep(&rig.c);  // reports the helper
  ResultRecord r;
  ASSERT_TRUE(rig.OnlyResult(&r, 2));
  EXPECT_EQ(r.workID, 12);
  EXPECT_EQ(r.workResult, 10);
  EXPECT_EQ(ChessWorker::WorkJobs(), 1);
  EXPECT_EQ(ChessWorker::CurrentJob(), first);
  f->state = STEP_NEW;
}

// Work that comes while no search runs is dropped unread: it answers the request of the
// worker that helps the master's waiting root (a member of the master), which then has
// none out and starts the back-off short, as in a fresh process. Before the root job exists.
void MasterHelpFromTheStart(Rig& rig, ChessMaster& master) {
  ASSERT_EQ(master.search.RootJobID, 0);
  rig.Receive(master, WORK_MESSAGE, 2, 0, 0, WorkBytes(1, 0, 0, 1));
  ASSERT_EQ(ThisProcess().jobs.SelectJob(), nullptr);
}

// A master whose root frame waits asks the holder of a waiting move for work, searches the
// work it gets beside the root job (which stays as it is) and reports the result to the
// giver; with nothing to search it says so, and the caller naps.
TEST(MasterHelp, AsksTheHolderSearchesTheWorkBesideTheRootAndReportsToTheGiver) {
  Rig rig(3, 0);
  ChessMaster master;
  ASSERT_NO_FATAL_FAILURE(MasterHelpFromTheStart(rig, master));
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  root.job->work.given.workID = 5;  // whatever the storage held: the root job never counts as work
  LocalVariables* f = root.f;
  f->state = STEP_COLLECT;
  f->remoteJob[2] = 77;  // the third move is searched by process 2
  f->remoteProc[2] = 2;

  EXPECT_FALSE(master.HelpWhileWaiting(&rig.c, root.job));
  auto req = rig.Sent(WORK_REQUEST_MESSAGE);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].dest, 2);

  rig.Receive(master, WORK_MESSAGE, 2, 0, 0, WorkBytes(12, 42, 20, 100, 5));
  ChessJob* helper = ChessWorker::CurrentJob();
  ASSERT_NE(helper, nullptr);
  ASSERT_NE(helper, root.job);
  EXPECT_EQ(helper->work.given.workID, 12);
  EXPECT_EQ(helper->work.parentProcess, 2);
  EXPECT_EQ(ThisProcess().jobs.SelectJob(), helper);  // newest first: the root job is found by its ID
  LocalVariables* g = helper->searchStack.GetLstStEl();
  ResultsAllIn(g, 6);  // every result of the helper's frame is in
  g->bestValue = -10;  // the helper's value is 10, below its window: no re-search
  helper->work.workBestMove = Move_t{0x14, 0x24, 0};

  EXPECT_TRUE(master.HelpWhileWaiting(&rig.c, root.job));  // finishes the frame
  EXPECT_TRUE(master.HelpWhileWaiting(&rig.c, root.job));  // reports
  ResultRecord r;
  ASSERT_TRUE(rig.OnlyResult(&r, 2));
  EXPECT_EQ(r.workID, 12);
  EXPECT_EQ(r.workResult, 10);
  EXPECT_EQ(ChessWorker::WorkJobs(), 0);
  EXPECT_EQ(root.job->searchStack.GetLstStEl(), f);
  EXPECT_EQ(f->remoteJob[2], 77);

  // Refused: no error, and the next request waits out the back-off.
  rig.Receive(master, NO_WORK_MESSAGE, 2);
  EXPECT_EQ(rig.dir.ReadLog(0).find("Error"), std::string::npos);
  f->state = STEP_NEW;
}

// Work that answers the master's request after its search has ended, when "position" has
// already replaced the root, is dropped unread: its path belongs to the old root.
TEST(MasterHelp, WorkThatComesAfterTheSearchEndedIsDroppedUnread) {
  Rig rig(3, 0);
  ChessMaster master;
  ASSERT_NO_FATAL_FAILURE(MasterHelpFromTheStart(rig, master));
  RootJob root(rig, &master, 3, -15000, 15000, 10);
  root.f->state = STEP_COLLECT;
  root.f->remoteJob[2] = 77;
  root.f->remoteProc[2] = 2;
  EXPECT_FALSE(master.HelpWhileWaiting(&rig.c, root.job));
  ASSERT_EQ(rig.Sent(WORK_REQUEST_MESSAGE).size(), 1u);
  EXPECT_FALSE(master.HelpWhileWaiting(&rig.c, root.job));
  ASSERT_EQ(rig.Sent(WORK_REQUEST_MESSAGE).size(), 1u);  // the request is out

  root.f->remoteJob[2] = 0;
  UnwindJob(root.job);  // the search ends
  ChessJob::Release(root.job);
  ThisProcess().bor.SetupBoard(&rig.c, nullptr, &master, &ThisProcess().bor.searchStack, "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
                 "", ThisProcess().GamHist);  // no pawn on e2 for the work's e2e4
  const auto dropped = ThisProcess().distCounters.workDropped;
  rig.Receive(master, WORK_MESSAGE, 2, 0, 0, WorkBytes(12, 42, 20, 100, 5));
  EXPECT_EQ(ThisProcess().jobs.SelectJob(), nullptr);
  EXPECT_EQ(ThisProcess().distCounters.workDropped, dropped + 1);
  EXPECT_EQ(rig.dir.ReadLog(0).find("refused message"), std::string::npos);

  // Answered: the next search asks at once.
  RootJob next(rig, &master, 1, -15000, 15000, 10);
  next.f->state = STEP_COLLECT;
  next.f->remoteJob[2] = 78;
  next.f->remoteProc[2] = 2;
  EXPECT_FALSE(master.HelpWhileWaiting(&rig.c, next.job));
  auto req = rig.Sent(WORK_REQUEST_MESSAGE);
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(req[1].dest, 2);
  next.f->state = STEP_NEW;
}

// libFuzzer target: a worker process (number 1 of 3) receiving arbitrary chess messages,
// on a scripted transport. Every input starts from a fresh worker state with the root
// position of the start of a game, then delivers a sequence of messages, after each of
// which the worker runs a few loop turns (receive, dispatch, search step).
//
// Each message: a kind byte, then its operands.
//   0  any code (from the list below) with arbitrary header words and payload bytes
//   1  work of the right size whose path is made of legal moves, with arbitrary frame fields
//   2  a result for the last work this worker handed out, with arbitrary fields
//   3  a stop for the worker's own job or the last work it handed out
//   4  a root position image: the start position with some bytes overwritten
//   5  a table message of the right size with arbitrary content
//   6  the ring's node-count message
//   7  only loop turns
// Whatever the worker sends must be well formed: its work and result messages decode with
// the receiver's decoders. After the input every job is unwound, and every board must hold
// a consistent position again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_process.h"
#include "chess/hash.h"
#include "chess/quorchess.h"
#include "framework/master.h"
#include "fuzz/fuzz_support.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmessages.h"
#include "parallel/chessworker.h"
#include "parallel/handlers.h"

namespace {

const int32_t kCodes[] = {NEW_JOB_MESSAGE,     WORK_MESSAGE,        NO_WORK_MESSAGE,
                          WORK_REQUEST_MESSAGE, ISREADY_MESSAGE,    ORACLE_MESSAGE,
                          RESULT_MESSAGE,      STOP_MESSAGE,        HASH_STORE_MESSAGE,
                          HASH_EXT_MESSAGE,    HASH_QUERY_MESSAGE,  HASH_ANSWER_MESSAGE,
                          HISTORY_MESSAGE,     MSG_PING,            MSG_TERMINATE,
                          0x4242};
constexpr int kTurnsPerMessage = 3;
constexpr int kMaxMessages = 48;

RecordingTransport* transport = nullptr;
Communicator* comm = nullptr;
ChessWorker* worker = nullptr;
std::vector<uint8_t> startImage;
QUORchess* scratch = nullptr;
GameHistory scratchHist[GAMEHIST_SIZE];
const char* const kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// What the worker sent last of its own work (for results and stops that match it).
int32_t lastWorkID = 1;
uint32_t lastToken = 0;
int32_t lastIteration = 1;
int lastPathLength = 1;
Move_t lastPath[MAX_WORK_PATH];

void Init() {
  ScriptedProcess* process = new ScriptedProcess(3, 1, 1 << 16, 108000, 108000);
  transport = &process->transport;
  comm = &process->comm;
  ThisProcess().H = new Hashtable(comm, 4096);  // small, so that clearing it per input stays cheap
  scratch = new QUORchess;
  static QUORchess e;
  char error[160];
  Check(e.SetupChecked(nullptr, nullptr, nullptr, nullptr, kStart, "", scratchHist, error,
                       sizeof error) == 1);
  e.work.iterationID = 1;
  e.work.leafDepth = 3;
  startImage.resize(ORACLE_SIZE);
  EncodeOracle(e, scratchHist, startImage.data());
}

void Deliver(int32_t code, int sender, int32_t jobRef, int32_t iterRef,
             const std::vector<uint8_t>& payload) {
  transport->InjectMessage(code, sender, 1, jobRef, iterRef, payload);
}

// Checks what the worker sent and forgets it; remembers its last handed-out work.
void Sent() {
  for (const RecordingTransport::Sent& s : transport->sent) {
    Check(s.bytes.size() >= 24 && s.Size() == static_cast<int32_t>(s.bytes.size()) - 24);
    Check(s.dest >= 0 && s.dest < 3 && s.dest == s.Receiver());
    const std::vector<uint8_t> p = s.Payload();
    if (s.Code() == RESULT_MESSAGE) {
      ResultRecord r;
      Check(DecodeResult(p.data(), static_cast<int>(p.size()), &r));
    } else if (s.Code() == WORK_MESSAGE) {
      WorkRecord w;
      Check(DecodeWork(p.data(), static_cast<int>(p.size()), &w));
      lastWorkID = w.workID;
      lastToken = w.parentFrame;
      lastIteration = w.iterationID;
      lastPathLength = w.pathLength;
      memcpy(lastPath, w.path, sizeof lastPath);
    }
  }
  transport->sent.clear();
}

void Turns(int n) {
  for (int i = 0; i < n && worker->running; ++i) {
    comm->HiddenRecv();
    Message* m = nullptr;
    while (comm->GetNextMessage(&comm->received, &m)) worker->MessageAuswerten(comm, m);
    worker->DoStep(comm);
    Sent();
  }
}

// Work whose path consists of legal moves from the start position.
std::vector<uint8_t> Work(Reader& in) {
  WorkRecord w;
  memset(&w, 0, sizeof w);
  const uint8_t shape = in.U8();
  w.pathLength = 1 + in.U8() % 6;
  char error[160];
  scratch->SetupChecked(nullptr, nullptr, nullptr, nullptr, kStart, "", scratchHist, error,
                        sizeof error);
  for (int k = 0; k < w.pathLength; ++k) {
    Move_t quiet[MAX_QUIET], tact[MAX_TACTICAL];
    int nq = 0, nt = 0;
    scratch->GenerateMoves(quiet, tact, scratch->side, &nq, &nt);
    scratch->ExtractLegalMoves(quiet, tact, scratch->side, &nq, &nt);
    if (nq + nt == 0) {
      w.pathLength = k > 0 ? k : 1;
      break;
    }
    const int pick = in.U8() % (nq + nt);
    w.path[k] = pick < nq ? quiet[pick] : tact[pick - nq];
    int16_t captured = 0;
    scratch->DoMove(&w.path[k], &captured, &scratch->castling, &scratch->epFile,
                    scratch->side, 0);
    scratch->side = scratch->side ? 0 : 1;
  }
  if (w.path[0].from == 0 && w.path[0].to == 0) w.path[0] = lastPath[0];
  w.workID = (shape & 1) ? in.I32() : 7 + in.U8();
  w.ply = (shape & 2) ? in.I16() : static_cast<int16_t>(w.pathLength - 1);
  w.depth = (shape & 4) ? in.I16() : static_cast<int16_t>(in.U8() % 8);
  // Deep work is searched for ever (until stopped), which says nothing more than shallow
  // work: keep accepted depths small, so that inputs stay fast.
  if (w.depth > 8 && w.depth <= MAX_WORK_DEPTH) w.depth = static_cast<int16_t>(w.depth % 9);
  w.nullDepth = in.I16();
  w.alpha = (shape & 8) ? in.I16() : -15000;
  w.beta = (shape & 8) ? in.I16() : 15000;
  w.curAlpha = (shape & 16) ? in.I16() : w.alpha;
  w.bestValue = (shape & 16) ? in.I16() : -15000;
  w.nullBound = in.I16();
  w.state = (shape & 32) ? in.I32() : 1 + in.U8() % 2;
  w.moveIndex = in.U8();
  w.nodeType = static_cast<int8_t>(in.U8());
  w.sideExtensions = (shape & 64) ? in.I32() : in.U8() % 3;
  w.otherExtensions = (shape & 64) ? in.I32() : in.U8() % 3;
  w.depthMark = static_cast<int8_t>(in.U8());
  w.iterationID = (shape & 128) ? in.I32() : 1 + in.U8() % 2;
  w.nodeFlags = static_cast<int8_t>(in.U8());
  w.parentFlags = static_cast<int8_t>(in.U8());
  w.extValid = in.U8() % 2;
  // Mostly an amount a giver sends (none or one ply), so that such work gets past the
  // decoder; now and then any value, which it must refuse.
  w.extAmount = (shape & 64) ? in.I32() : in.U8() % 2;
  w.extMove = w.path[w.pathLength - 1];
  w.currentMove = w.path[w.pathLength - 1];
  w.parentFrame = static_cast<uint32_t>(in.I32());
  std::vector<uint8_t> out(WORK_MAX_SIZE);
  out.resize(static_cast<size_t>(EncodeWork(w, out.data(), WORK_MAX_SIZE)));
  return out;
}

std::vector<uint8_t> Result(Reader& in) {
  ResultRecord r;
  memset(&r, 0, sizeof r);
  const uint8_t shape = in.U8();
  r.workNodes = in.I32();
  r.workID = (shape & 1) ? in.I32() : lastWorkID;
  r.parentPly = (shape & 2) ? in.I16() : static_cast<int16_t>(lastPathLength - 1);
  r.workResult = in.I16();
  r.workType = (shape & 4) ? in.I32() : 1;
  r.workMoveIndex = in.U8();
  r.iterationID = (shape & 8) ? in.I32() : lastIteration;
  r.parentFrame = (shape & 16) ? static_cast<uint32_t>(in.I32()) : lastToken;
  r.key = static_cast<uint64_t>(in.I32());
  r.lineLength = (shape & 32) ? in.U8() % (MAX_RESULT_LINE + 1) : 1;
  r.line[0] = lastPath[lastPathLength - 1];
  for (int k = 1; k < r.lineLength; ++k) {
    r.line[k].from = in.U8() & 0x77;
    r.line[k].to = in.U8() & 0x77;
    r.line[k].flags = static_cast<uint16_t>(in.I16());
  }
  std::vector<uint8_t> out(RESULT_MAX_SIZE);
  out.resize(static_cast<size_t>(EncodeResult(r, out.data(), RESULT_MAX_SIZE)));
  return out;
}

std::vector<uint8_t> PatchedImage(Reader& in) {
  std::vector<uint8_t> image(startImage);
  const int patches = in.U8() % 8;
  for (int i = 0; i < patches; ++i) {
    const int offset = static_cast<uint16_t>(in.I16()) % ORACLE_SIZE;
    image[static_cast<size_t>(offset)] = in.U8();
  }
  return image;
}

// Back to a worker that has just received the start position.
void Reset() {
  while (Job* jb = ThisProcess().jobs.SelectJob()) {
    ChessJob* j = AsChessJob(jb);
    UnwindJob(j);
    Check(j->CheckConsistency(0) == 1);
    ChessJob::Release(j);
  }
  Message* m = nullptr;
  while (comm->GetNextMessage(&comm->received, &m)) comm->FreeMess(m);
  transport->inbox.clear();
  transport->sent.clear();
  delete worker;
  worker = new ChessWorker;  // no request out, no back-off, no root position
  worker->running = 1;
  ThisProcess().bor.work.iterationID = 0;
  lastWorkID = 1;
  lastToken = 0;
  lastIteration = 1;
  lastPathLength = 1;
  memset(lastPath, 0, sizeof lastPath);
  Deliver(ORACLE_MESSAGE, 0, 0, 1, startImage);
  Turns(1);
  Check(worker->hasRootPosition == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzProcess();
  if (comm == nullptr) Init();
  Reset();
  Reader in(data, size);
  for (int n = 0; in.More() && n < kMaxMessages && worker->running; ++n) {
    const uint8_t kind = in.U8();
    const int sender = kind >> 6 == 3 ? 0 : kind >> 6;  // 0, 1 or 2
    switch (kind % 8) {
      case 0: {
        const int32_t code = kCodes[in.U8() % (sizeof kCodes / sizeof kCodes[0])];
        const int32_t jobRef = in.I32();
        const int32_t iterRef = in.I32();
        Deliver(code, sender, jobRef, iterRef, in.Bytes(static_cast<uint16_t>(in.I16()) % 1200));
        break;
      }
      case 1: Deliver(WORK_MESSAGE, sender == 1 ? 0 : sender, 0, 0, Work(in)); break;
      case 2: Deliver(RESULT_MESSAGE, 2, 0, 0, Result(in)); break;
      case 3: {
        ChessJob* j = ChessWorker::CurrentJob();
        if (j != nullptr && (in.U8() & 1)) {
          Deliver(STOP_MESSAGE, j->work.parentProcess, j->work.given.workID, j->work.iterationID,
                  {});
        } else {
          Deliver(STOP_MESSAGE, 2, lastWorkID, lastIteration, {});
        }
        break;
      }
      case 4: Deliver(ORACLE_MESSAGE, 0, 0, in.I32(), PatchedImage(in)); break;
      case 5: {
        static const int32_t codes[4] = {HASH_STORE_MESSAGE, HASH_EXT_MESSAGE,
                                         HASH_QUERY_MESSAGE, HASH_ANSWER_MESSAGE};
        static const int sizes[4] = {HASH_STORE_SIZE, HASH_EXT_SIZE, HASH_QUERY_SIZE,
                                     HASH_ANSWER_SIZE};
        const int which = in.U8() % 4;
        std::vector<uint8_t> p = in.Bytes(static_cast<size_t>(sizes[which]));
        p.resize(static_cast<size_t>(sizes[which]), 0);
        Deliver(codes[which], sender, 0, 0, p);
        break;
      }
      case 6: {
        std::vector<uint8_t> p = in.Bytes(PING_SIZE);
        p.resize(PING_SIZE, 0);
        Deliver(MSG_PING, 0, 0, 0, p);
        break;
      }
      default: Turns(in.U8() % 16); break;
    }
    Turns(kTurnsPerMessage);
  }
  return 0;
}

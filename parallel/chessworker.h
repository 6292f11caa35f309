// ChessWorker: a worker process's chess role. Receives the root position and creates its
// transposition table on request, asks for work when idle (with back-off), searches
// accepted work step by step (taking a raised bound of the giver's frame as it comes),
// re-searches once inside the parent's window, reports the result, and gives parts of its
// own work away like the master.
//
// A worker holds one piece of requested work, and while every job it holds waits for the
// results of other processes it asks those processes for more (up to MAX_WORKER_JOBS jobs),
// so that it helps its own sub-tree instead of napping. It steps the oldest job that can
// go on. Jobs made by the debug message NEW_JOB_MESSAGE carry no work (work identifier 0):
// they stay in the job list so that PRINT_MESSAGE shows them, but are never searched,
// reported or stopped.
//
// What a worker keeps between messages is its own: the request out and its back-off, the
// flag of a valid root position, the storage released last, its draws and its scratch
// buffers; a new ChessWorker starts afresh.
#pragma once

#include <cstdint>

#include "framework/communicator.h"
#include "framework/worker.h"
#include "parallel/chessmessages.h"
#include "parallel/distribution_params.h"

struct LocalVariables;
class ChessJob;


class ChessWorker : public Worker {
 public:
  void UserMessage(Communicator* c, Message* m) override;
  void DoStep(Communicator* c) override;
  int PingEcho(Message* m) override;
  // On turns without a message while the worker has no work (or its jobs only wait): in a
  // search, looks for messages for a nap's length, yielding the processor between looks;
  // otherwise naps. Either way idle workers do not starve the searching ones when
  // processes outnumber cores.
  void Idle(Communicator* c) override;

  // Cancels the outstanding remote work of a finished frame (STOP_MESSAGE per move).
  static void Deliver(LocalVariables* frame, Communicator* comm, int iterationID);

  // Whom an idle worker asks for work next (any process but itself): the one named by
  // requestHint, else one drawn at random.
  int ChooseRequestTarget(Communicator* c);

  // The job DoStep works on: the oldest job that carries work and does not wait for other
  // processes, else the oldest job that carries work, or nullptr.
  static ChessJob* CurrentJob();
  // Jobs that carry work.
  static int WorkJobs();
  // Whom a worker whose job `j` waits asks for work: the holder of one of the waiting
  // frame's moves, taken in turn by `turn`; -1 when the job does not wait for anyone.
  static int HelpTarget(const ChessJob* j, int turn);
  // Sends that request, when none is out, the back-off allows and the worker holds fewer
  // than MAX_WORKER_JOBS jobs.
  void RequestHelp(Communicator* c, ChessJob* j);
  // The master's turn while the top frame of its root job `root` waits for other
  // processes: steps (or reports) a piece of work it took, else asks a holder of the
  // waiting frame's moves for one. False when there was nothing to step (the caller naps).
  bool HelpWaitingRoot(Communicator* c, ChessJob* root);
  // The master's answer to work that arrives after the search that asked for it has
  // ended: its path belongs to a root position that may be gone. Dropped unread; the
  // request is answered. (The giver's job is stopped with that search.)
  void DropLateWork();
  // Releases work job `j` of this worker, whose moves have been taken back. Job storage is
  // handed out again last in, first out, so the next work takes this storage: it is
  // remembered (oldchessjob) when its board holds bor's position again, and that work then
  // skips the set-up.
  void ReleaseWork(ChessJob* j);

  // The work request out and the back-off before the next one.
  struct RequestState {
    int8_t request_on_tour = 0;  // 1 while a request (or a result asking for work) is out
    int32_t waitcnt = 1;         // idle turns counted towards waitim since the last answer
    int32_t waitim = 1;          // idle turns before the next request (up to MAX_WAITIM)
    // Whom to ask next: a process that gave work last time, the master after a worker
    // refused, or -1 for any other process (the one that refused last left out).
    int32_t requestHint = 0;
    int32_t lastRefuser = -1;    // the process that refused last
    int64_t requestSince = 0;    // when the request out was sent (for answerMicros); 0: none
  };
  RequestState request;
  ChessJob* oldchessjob = nullptr;  // the storage released last, while it holds bor's position
  int32_t hasRootPosition = 0;      // 1 once an ORACLE_MESSAGE installed a valid position

 private:
  // The draws of the C library's rand() after srand(seed) (its additive feedback generator
  // over 31 words), for this worker alone: whom an idle worker asks does not depend on
  // whatever else in the process draws.
  class Draws {
   public:
    void Seed(uint32_t seed);
    int32_t Next();

   private:
    uint32_t state_[31] = {};
    int front_ = 3;
    int rear_ = 0;
  };

  // Steps the job DoStep chose: a slice of its search (helping the holders of its waiting
  // moves when every job waits), its single re-search, or its report.
  void StepWork(Communicator* c, ChessJob* j);
  void InstallRootPosition(Communicator* c, Message* m);
  // BOUND_MESSAGE: the giver's frame has a higher bound than the job's window. The job takes
  // it; a zero-window search below it starts again at it (a re-search at full window starts
  // again from it), and between two searches the next one starts from it.
  void LearnBound(Communicator* c, Message* m);
  // One request for work at a time: the answer (work or a refusal) clears request_on_tour.
  void SendWorkRequest(Communicator* c, int target);
  // A request (or a result asking for work) goes out now / its answer came in: the time
  // between goes to answerMicros.
  void RequestSent();
  void RequestAnswered();
  // The request out has been answered with work: none is out any more, and the back-off
  // starts short again.
  void WorkAnswered();
  void AcceptWork(Communicator* c, Message* m);
  void CreateEmptyJob(Communicator* c);
  // Sends the job's result to the giver and releases the job.
  void Report(Communicator* c, ChessJob* job);
  // Pushes the job's root frame with the window (alpha, beta).
  static void PushWorkFrame(ChessJob* job, int16_t alpha, int16_t beta);
  // Makes the path moves of the work on the job's board; false when a move does not fit the
  // position (the moves already made are then taken back).
  bool MakePath(Communicator* c, ChessJob* job, const WorkRecord& w);

  int32_t idleTurns_ = 0;
  int64_t idleSince_ = 0;  // when the worker last had a job or a message other than a refusal
  int32_t helpTurn_ = 0;
  bool seeded = false;          // draws seeded (by the first request target drawn)
  Draws draws_;                 // whom to ask when no process is named
  int searchesSeen = 0;         // root positions installed so far
  bool countersLogged = false;  // the run's counters line written when the loop ended
  OracleImage oracle{};         // the root position image being decoded
  WorkRecord work{};            // the work being accepted
  uint8_t resultbuffer[RESULT_MAX_SIZE] = {};  // the result being sent
};

// Releases a work job whose moves have been taken back, through the worker that took it
// (ReleaseWork); a job that no worker took is simply released.
void ReleaseWorkJob(ChessJob* j);

// ChessJob: one unit of search work, a complete engine (board, PV table, explicit search
// stack) that also sits in the process's job list (parallel/engine_process.h holds the
// process's root engine `bor`, the job list `jobs` and the table `H`).
#pragma once

#include <cstdint>

#include "chess/hash.h"
#include "chess/localvariables.h"
#include "chess/quorchess.h"
#include "framework/job.h"

class Communicator;
class ChessMaster;
class ChessWorker;

// The engine class of the jobs; adds nothing to QUORchess.
class Borvik : public QUORchess {};

class ChessJob : public Borvik, public Job {
 public:
  // Creation steps of a job: job part, engine part, empty stacks (the position is set up
  // by the creator). Create makes jobs in the storage of the process's job container.
  ChessJob() = default;
  // Frees every frame and stack item; takes back no move.
  ~ChessJob();

  // Self-test of testStack (prints to stderr).
  int Test();

  // Creates a job of the current process as every creator does: storage, job part, engine
  // part, empty stacks, leafDepth, search mode and context taken from bor, inserted at the
  // front of `jobs`. The position is not set up.
  static ChessJob* Create();
  // Unlinks the job from `jobs`, destroys it and puts its storage on the free list.
  static void Release(ChessJob* job);
  // Sets this job's position from bor's with the field-wise setup.
  void SetupFromBor(Communicator* c, ChessWorker* w, ChessMaster* m);
  // At the root of the master's search only the moves of "searchmoves" stay
  // (chessmaster_root.cpp).
  void RestrictRootMoves(Move_t* list, int* count) override;
  // A job of the master or a worker tells the holders of a frame's outstanding moves: a
  // stop for each when the frame finishes, the new bound when it rises
  // (parallel/remote_work.h). A job without either role tells nobody.
  void FrameFinished(LocalVariables* frame) override;
  void FrameBoundRaised(LocalVariables* frame) override;

  ParStack<LocalVariables> searchStack;
  ParStack<int> testStack;
  // The process's node count when this piece of work was accepted (for the nodes of work
  // that is stopped).
  uint32_t startNodes = 0;
  // The master's root job (its JobID is the master's RootJobID): its release ends the
  // search's counters, and a STOP_MESSAGE never ends it.
  bool masterRoot = false;
};

// Steps the job's search until its stack is empty, its top frame waits (FrameWaits: for
// other processes; a table probe answered at once goes on), about `budgetMicros` of search
// time have passed, or a message waits (looked for every PROBE_MICROS of search), so that
// the event loop gets back to its messages (and the console) promptly. The time until the
// next call counts as waiting when the top frame waits, else as busy. The clock is read
// every few steps and at once after a step that visited many nodes (a hand-off to the
// leaf search).
// (The intervals are in parallel/distribution_params.h.)
void StepJob(ChessJob* job, Hashtable* table, int64_t budgetMicros);

// The job a container entry belongs to (a ChessJob's Job part is not at its start).
inline ChessJob* AsChessJob(Job* j) { return static_cast<ChessJob*>(j); }

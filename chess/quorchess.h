// QUORchess: the engine. A Position (chess/position.h) that searches: the stepwise
// alpha-beta over a job's explicit frame stack, the recursive leaf searches it hands its
// shallow nodes to, evaluation, move ordering, the principal-variation table, the links to
// the process's communicator, master or worker, and the work record of the job that owns it.
//
// The chess/ directory by concept (position.h lists the position's files):
//   engine     quorchess.h, quorchess.cpp (the setup forms that also set the links),
//              job_work.h (the work record of a job)
//   position   position.h and position_*: board, setup, make/unmake, draw rules, text, perft
//   movegen    movegen.cpp, movegen_staged.h and movegen_*: generation, legal moves,
//              captures, check tests, exchange values
//   eval       eval.h, eval.cpp (Eval), eval_sums.cpp (the sums make and unmake keep)
//   search     search_step.cpp   the stepwise state machine and node completion
//              leafsearch_plain.cpp  the plain search's recursive alpha-beta (Alphabeta)
//              leafsearch.h, leafsearch.cpp  the full search's recursive leaf search
//              ordering.h, ordering.cpp  killers, history, merge/sort, node classes, scores
//              reductions.h      late move reductions
//              search_pv.cpp     the principal-variation table and the root's line
//              search_line.cpp   the line of frames: its repetition test and its text
//              search_context.h, search_context.cpp  per-process memory and node counts
//              localvariables.h, localvariables.cpp  frames, frame stack, pools
//              root_prep.h, root_prep.cpp  preparing a search from a job's root
//              search_mode.h     plain or full search
//   table      hash.h, hash.cpp: the transposition table
//   texts      engine_texts.h: every fixed text of chess/ and parallel/, by channel
#pragma once

#include <cstddef>
#include <cstdint>

#include "chess/job_work.h"
#include "chess/localvariables.h"
#include "chess/position.h"
#include "chess/search_context.h"
#include "chess/types.h"

class Communicator;
class ChessMaster;
class ChessWorker;
class Hashtable;

// Text of the principal line (20 moves of up to six characters).
struct LineText {
  char text[160];
};

// Text of a statistics line (five counts of up to 19 digits and their labels).
struct StatisticsText {
  char text[256];
};

class QUORchess : public Position {
 public:
  QUORchess() = default;

  // ---- virtual operations ----
  virtual void SortMoves(Move_t* list, int* count, Move_t* hashMove, int ply, int depth,
                         int alpha, int beta);
  // Called on the ordered moves of every root frame (ply 0): a job may keep only some of
  // them. The engine keeps all.
  virtual void RestrictRootMoves(Move_t* list, int* count);
  // True when a root frame (ply 0) that failed low so far keeps its first move against a
  // later one of value `v`: a higher upper bound says nothing about which move is better.
  // The plain search takes the higher bound's move.
  bool KeepsRootMove(const LocalVariables* f, int16_t v) const {
    return !plainSearch && f->ply == 0 && v <= f->alpha && f->bestValue > VALUE_START;
  }
  virtual int AlphabetaStep(ParStack<LocalVariables>* stack, Hashtable* table);
  virtual int16_t Alphabeta(int16_t alpha, int16_t beta, int16_t depth, int16_t ply,
                            Move_t* lastMove, char side, char nodeType, int64_t* nodeCounter,
                            int otherExtensions, int sideExtensions, Move_t* bestSlot,
                            Hashtable* table);
  virtual int Eval(int16_t alpha, int16_t beta, char side);
  // Told when a frame of the stepwise search finishes (popped, its storage given back right
  // after), and when a frame's lower bound (curAlpha) rises while moves of it may be out
  // with other processes. The engine alone tells nobody; a job of the distributed search
  // tells the holders of the frame's outstanding moves (parallel/chessjob.h).
  virtual void FrameFinished(LocalVariables* frame);
  virtual void FrameBoundRaised(LocalVariables* frame);

  // ---- setup with the engine's links (quorchess.cpp) ----
  // The position's setup forms (position.h) after setting comm, worker, master and stack.
  // SetupChecked sets the links only when it accepts the text.
  using Position::SetupBoard;
  using Position::SetupChecked;
  void SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                  ParStack<LocalVariables>* s, const int16_t* boardImage, char ep, char sd,
                  char cs, const uint8_t (*lists)[12], const int8_t* counts,
                  GameHistory* hist, int histCount, int64_t hash, int64_t pawn,
                  int32_t material, int16_t setup,
                  const CastlingRules& rules = kStandardCastling);
  void SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                  ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                  GameHistory* hist);
  void SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                  ParStack<LocalVariables>* s, const char* moveText, GameHistory* hist);
  int SetupChecked(Communicator* c, ChessWorker* w, ChessMaster* m,
                   ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                   GameHistory* hist, char* error, size_t errorSize);

  // ---- the line of frames (search_line.cpp) ----
  // Repetition and fifty-move rule along the line that led to the current node: the frames
  // of `stack` (when set), then the position's records (DrawInRecords).
  int Draw(int64_t key, char castlingRights, char ep, char sd);
  // The moves of the frames below the top of `stack`, each with the frame's side and state,
  // on stderr or into `text` (appended).
  void PrintPV();
  void PV2Str(char* text);

  // ---- move ordering (ordering.cpp) ----
  // Killers and the plain search's history live in the search context (ctx).
  void InsertKiller(int ply, Move_t* move);
  void InsertHistory(int64_t amount, Move_t* move);
  static void MergeMoves(Move_t* list, int* count, Move_t* tact, int* tacticalCount);
  // Class of the child reached by the move at `index` of a node of class `type`: 1 the
  // principal line, NODE_EXPECTED_CUT a node whose first move is expected to refute the move
  // that led to it, 3 the first child of such a node, 4 the later ones, 5 unknown.
  static constexpr int NODE_EXPECTED_CUT = 2;
  static int NodeType(int type, int index);
  // The full search's order of a frame's list (chess/ordering.h gives the scores); `path`
  // the continuation keys of the two moves before the node.
  void OrderMoves(Move_t* list, int count, const Move_t& hashMove, int ply, char side,
                  const Move_t& prev, const ContPath& path = ContPath{});

  // ---- principal-variation table (search_pv.cpp) ----
  // varTable holds the root's principal line (entries 0..PV_LINE - 1), then one row per ply
  // 0..MAX_PV_PLY of PV_LINE - ply entries from ComputeVIndex(ply); deeper plies keep none.
  static constexpr int PV_LINE = 20;
  static constexpr int16_t MAX_PV_PLY = 18;
  static constexpr int PV_TABLE_SIZE =
      PV_LINE + (MAX_PV_PLY + 1) * PV_LINE - (MAX_PV_PLY + 1) * MAX_PV_PLY / 2;
  static constexpr int ComputeVIndex(int ply) {
    return PV_LINE * ply - ply * (ply - 1) / 2 + PV_LINE;
  }
  void AddVar(int16_t ply, Move_t* move);
  void VarImproved(int16_t ply);
  void ClearPVLine();
  int PVLineIsEmpty();
  int CntPVLine();
  // The root's principal line as UCI moves, each followed by one space.
  LineText PVline2Str() const;

  // ---- statistics (search_context.cpp) ----
  // The statistics lines of the search context's stepwise node counts, each ending in a
  // line feed: by node class ("info string Type I: ..."), and all of them ("info string
  // all: N"). Where they go is the caller's business.
  StatisticsText TypeCountLine() const;
  StatisticsText NodeCountLine() const;

  // ---- node completion (search_step.cpp) ----
  int ProblemOnTour(LocalVariables* frame);

  // ---- links (set by SetupBoard) ----
  ParStack<LocalVariables>* stack;
  Communicator* comm;
  ChessMaster* master;
  ChessWorker* worker;

  // ---- search members ----
  // Set by the plain leaf search right before it searches a child, read (and cleared) by
  // that child on entry: the move that led to it, its ply and whether the side that made
  // the move was in check before it.
  struct LeafParent {
    const Move_t* move = nullptr;
    int16_t ply = -1;
    bool inCheck = false;
  } leafParent;
  Move_t varTable[PV_TABLE_SIZE];
  // What the searches of this engine's process remember and count (set by the engine's
  // creator; an engine that only keeps a position needs none).
  SearchContext* ctx = nullptr;
  // The search mode of this engine's searches: the plain reference search or the full one
  // (set at the root from the option, in a worker from the options message).
  bool plainSearch = false;

  // ---- work record (set by the job's creator and the receiver of its work) ----
  JobWork work;

  // Full search: the late move reduction of the move `m` at place `index` of `f` before it
  // is made, the check test aside (a process handing the move out; the receiver tests the
  // check with it made). LateMoveReduction below is the same with the check test.
  int16_t PlannedReduction(const LocalVariables* f, int index, const Move_t& m) const;

 private:
  // ---- the stepwise search, one handler per state (search_step.cpp) ----
  void StepEntry(LocalVariables* f, Hashtable* table);
  void StepHandOff(LocalVariables* f, Hashtable* table);
  void StepExpansion(LocalVariables* f, Hashtable* table);
  void StepTableAnswer(LocalVariables* f, Hashtable* table);
  void StepNullMove(LocalVariables* f);
  void StepNullReturned(LocalVariables* f, Hashtable* table);
  void StepStartMoves(LocalVariables* f, Hashtable* table);
  // Full search, before the first move of `f` is made: whether its table move is singular
  // (no other move reaches the table value less a margin in a shallower search; then the
  // move is marked for a ply more), or the node cuts because that bound already holds beta
  // (true: `f` is finished).
  bool SingularTest(LocalVariables* f, Hashtable* table);
  void StepMoveLoop(LocalVariables* f, Hashtable* table);
  void StepChildReturned(LocalVariables* f, Hashtable* table);
  void StepMoveResult(LocalVariables* f, Hashtable* table);
  void StepCollect(LocalVariables* f, Hashtable* table);
  void Finish(LocalVariables* f, int16_t value);
  void PushChild(LocalVariables* f, int16_t alpha, int16_t beta, int nodeType);
  // Full search: the reduction of a late quiet move just made at `f` (0 for the first moves,
  // the root, in check, captures and promotions, the hash move, killers, the counter move,
  // and moves that give check).
  int16_t LateMoveReduction(LocalVariables* f, const Move_t& m);
  // Full search: the move `m`, next in the move loop of `f`, is not searched at all (late
  // move, futility, history and exchange pruning at small depth).
  bool PrunedMove(LocalVariables* f, const Move_t& m);
  // Full search: IsImproving (chess/search_params.h) for `f` (on top of the stack) over the
  // frames two and four plies up.
  bool Improving(const LocalVariables* f) const;
};

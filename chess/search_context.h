// SearchContext: what the searches of one engine process remember and count from node to
// node. The move-ordering memory (killers per ply, the plain search's node-count history,
// the full search's quiet history, counter moves, continuation and capture histories), the
// correction of the static evaluation, the node statistics, the evaluation caches, the
// pools of search frames and stack items, and the two hooks through which the distributed
// layer hears quiet cut-offs and gets a turn inside a long leaf search.
//
// Every engine (QUORchess::ctx) points at the context of its process; jobs share it, so a
// piece of work sees the history that earlier work of the same process learned. Nothing in
// it is shared between processes except through messages.
#pragma once

#include <cstdint>
#include <memory>

#include "chess/eval.h"
#include "chess/localvariables.h"
#include "chess/types.h"

// The continuation key of no move (the null move, a move not known).
constexpr int16_t NO_CONT = -1;
// The continuation keys of the moves that led to a node: `prev1` the last move (the
// opponent's), `prev2` the one before it (the side to move's own).
struct ContPath {
  int16_t prev1 = NO_CONT;
  int16_t prev2 = NO_CONT;
};

class SearchContext {
 public:
  SearchContext() = default;
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  // ---- move-ordering memory ----
  // Killer moves per ply, Killer0 the most recent.
  Move_t Killer0[64] = {}, Killer1[64] = {}, Killer2[64] = {}, Killer3[64] = {};
  // The plain search's history: node counts of cut moves, by from * 255 + to.
  int64_t History[255 * 255] = {};
  // Full search: quiet-move history by side and squares, within +-HISTORY_MAX.
  int32_t QuietHistory[2][128 * 128] = {};
  // Full search: the reply that refuted a move, by the squares of that move.
  Move_t CounterMove[128 * 128] = {};
  // Full search: continuation history. A key names a piece on a square, the piece a move
  // put there (0 .. CONT_KEYS - 1, see ordering.h); row `k` holds the history of the quiet
  // moves (by their own key) played one or two plies after a move of key `k`, within
  // +-HISTORY_MAX. On the heap: 1.2 MB. One row more, never written, stands for no move.
  static constexpr int CONT_KEYS = 12 * 64;
  using ContinuationRow = int16_t[CONT_KEYS];
  std::unique_ptr<ContinuationRow[]> continuation{new ContinuationRow[CONT_KEYS + 1]()};
  // The row of key `k`, the empty row for NO_CONT.
  const int16_t* ContinuationOf(int16_t k) const { return continuation[k < 0 ? CONT_KEYS : k]; }
  // Full search: capture history by the capture's key (its piece on its target) and the
  // type of the piece taken (0 pawn .. 4 queen), within +-HISTORY_MAX.
  int16_t CaptureHistory[CONT_KEYS][5] = {};
  // Full search: correction of the static evaluation by side to move and pawn-key bits
  // (chess/correction.h).
  static constexpr int CORRECTION_SIZE = 16384;
  int32_t Correction[2][CORRECTION_SIZE] = {};

  // Empties the killers of `fromPly` and every deeper ply (all of them by default).
  void ClearKillers(int fromPly = 0);
  // Every history counter to 0 (the quiet, continuation and capture histories, the
  // evaluation's correction and the counter moves too).
  void ClearHistory();
  // Between two searches of one game (the full search): the quiet, continuation and
  // capture histories and the evaluation's correction halved, the counter moves kept, the killers moved two plies up (the new root stands where the last
  // search's ply 2 did); the plain search's history untouched.
  void AgeHistory();

  // ---- node statistics ----
  int64_t nodes = 0;                                 // stepwise nodes since ClearNodes
  int64_t t1_n = 0, t2_n = 0, t3_n = 0, t4_n = 0, t5_n = 0;  // stepwise nodes by class
  int32_t NODE_ID = 0;  // advanced once per node of either search

  // Zeroes the stepwise node counts and the count of all nodes (NODE_ID keeps growing).
  void ClearNodes();
  // Counts one stepwise node: its counter, the total and its class. A class outside 1..5
  // is reported on standard output and counted in the total only.
  void NodeCounting(char type, int64_t* counter);
  // Returns the next node identifier and advances it (wrapping like a 32-bit counter).
  int ComputeNodeID() {
    const int id = NODE_ID;
    NextNodeId();
    return id;
  }
  void NextNodeId() { NODE_ID = static_cast<int32_t>(static_cast<uint32_t>(NODE_ID) + 1u); }
  // All nodes searched since the last ClearNodes: every advance of NODE_ID, folded into 64
  // bits. Calls must come at least once per 2^32 nodes (the master and the workers ask
  // every turn or ping), so that the 32-bit identifier cannot wrap unseen.
  int64_t AllNodes();
  // AllNodes() plus another process's count (which comes from a peer), held at the largest
  // count where the sum would overflow.
  int64_t AllNodesPlus(int64_t other);

  // ---- evaluation caches ----
  EvalCaches eval;

  // ---- pools ----
  FramePool frames;
  ItemPool items;

  // ---- hooks of the distributed layer ----
  // Told of every quiet cut-off that RecordQuietCut records, when set. `depth` is the
  // node's remaining depth.
  void (*quietCutListener)(void* arg, char side, int depth, const Move_t& best,
                           const Move_t* tried, int nTried) = nullptr;
  void* quietCutArg = nullptr;
  // Called every leafPollNodes nodes of the full leaf search when set, so that a process
  // sharing its work can answer requests while a long leaf search runs. What it may touch:
  // the frames of the stepwise search above, never the board.
  void (*leafPoll)(void* arg) = nullptr;
  void* leafPollArg = nullptr;
  uint32_t leafPollNodes = 0;
  uint32_t polledAt = 0;  // NODE_ID at the last call of leafPoll

 private:
  uint32_t allMark = 0;   // NODE_ID when AllNodes last looked
  int64_t allFolded = 0;  // nodes counted up to allMark
};

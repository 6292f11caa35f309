// Search frames (LocalVariables) and the explicit frame stack (ParStack / ParItem).
//
// The stepwise search keeps one frame per node it expands instead of recursing. Frames and
// stack items are recycled through the pools of the process's search context (FramePool,
// ItemPool) and are never cleared on reuse: a recycled frame holds the values of its
// previous use.
//
// Frame invariants:
//  - A creator sets, before the push, with InitFrame: alpha, beta, depth, ply, nodeType,
//    nodeCounter, lastMove, lastCaptured, side, result, bestMoveSlot, sideExtensions,
//    otherExtensions, state = STEP_NEW, hashMove = extMove = {NO_MOVE, 0, 0},
//    nullMove = {NULL_MOVE, 0, 0}, hashType = 0, hashExtFlag = 0, nodeFlags = 0,
//    parentFlags, grandparentFlags, queryId = 0, extAmount = 0, extValid = 0.
//    Every other field is written by the frame's own steps before it is read.
//  - moveCount + tacticalCount <= MAX_MOVES while the lists are in use; entry i of the
//    per-move arrays (remoteJob, remoteProc, moveNodes) belongs to moves[i] after the merge,
//    and only the first moveCount + tacticalCount entries are meaningful.
//  - state & 0x7f != 0: a move of this node is on the board (STEP_NULL: the null move,
//    otherwise currentMove); state & 0xf80 != 0: the node may wait, and the driver stops
//    stepping where FrameWaits says it does; state & 0xfff != 0: the node is past its
//    entry and may have remote work.
//  - token identifies the frame within its process while it lives (new on every
//    allocation, never 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "chess/types.h"

enum : int32_t {
  STEP_NEW = 0,
  STEP_CHILD = 1,
  STEP_RESEARCH = 2,
  STEP_NULL = 8,
  STEP_PROBE = 0x80,
  STEP_COLLECT = 0x800,
};
constexpr int32_t STEP_MOVE_ON_BOARD = 0x7f;
constexpr int32_t STEP_WAITING = 0xf80;
constexpr int32_t STEP_PAST_ENTRY = 0xfff;
// A move of the move loop is being searched (first search or the search again), and the
// states in which results of the frame's moves still count (that, or collecting).
constexpr int32_t STEP_MOVE_SEARCH = STEP_CHILD | STEP_RESEARCH;
constexpr int32_t STEP_TAKES_RESULTS = STEP_MOVE_SEARCH | STEP_COLLECT;
// Tests of a frame's state (or of the giving frame's state a work record carries): it
// searches a move of its move loop, the only state in which a frame gives moves away and
// in which the value of a move handed out counts; it takes the results of its moves.
inline bool InMoveSearch(int32_t state) { return (state & STEP_MOVE_SEARCH) != 0; }
inline bool TakesResults(int32_t state) { return (state & STEP_TAKES_RESULTS) != 0; }

// Bits of nodeFlags: the side to move is in check, and the node was reached by the null
// move (which sets this bit alone).
constexpr uint8_t NODE_IN_CHECK = 0x01;
constexpr uint8_t NODE_AFTER_NULL = 0x40;

struct LocalVariables {
  LocalVariables* next;  // free-list link
  int16_t alpha;
  int16_t beta;
  int16_t depth;
  int16_t ply;
  int16_t nullDepth;
  int8_t nodeType;
  int64_t* nodeCounter;
  Move_t* lastMove;
  int16_t lastCaptured;
  int8_t side;
  Move_t moves[MAX_MOVES];
  Move_t tactical[MAX_TACTICAL];
  int32_t remoteJob[MAX_MOVES];
  int32_t remoteProc[MAX_MOVES];
  int64_t moveNodes[MAX_MOVES];
  int64_t nullNodes;
  uint64_t entryKey;
  int32_t queryId;
  Move_t nullMove;
  Move_t* moveList;
  Move_t* bestMoveSlot;
  int64_t bestMoveNodes;
  int32_t sideExtensions;
  int32_t otherExtensions;
  int32_t nodeId;
  int32_t moveCount;
  int32_t tacticalCount;
  int32_t moveIndex;
  int32_t legalCount;
  int32_t remoteAnswers;
  int32_t nullAllowed;
  int16_t bestValue;
  int16_t childValue;
  int16_t curAlpha;
  int16_t nullBound;
  int16_t entryAlpha;
  int16_t entryBeta;
  Move_t hashMove;
  Move_t childBest;
  int16_t hashValue;
  int16_t hashDepth;
  int16_t hashExtAmount;
  int8_t hashType;
  int8_t hashExtFlag;
  int8_t hashPending;
  int16_t moveCaptured;
  int8_t savedCastling;
  int8_t savedEpFile;
  Move_t currentMove;
  Move_t extMove;
  uint8_t nodeFlags;
  uint8_t parentFlags;
  uint8_t grandparentFlags;
  // Continuation keys (chess/ordering.h) of the move that led here, set at entry, and of
  // the one that led to the parent, given by the creator.
  int16_t contIn;
  int16_t contPrev;
  // The full search's static evaluation of the node as the evaluation gives it (VALUE_START
  // where none was taken), set at the table's answer; staticEval below holds it corrected.
  int16_t evalRaw;
  int32_t extAmount;
  int32_t extValid;
  int16_t* result;
  int32_t state;
  uint32_t token;
  // Plies by which the child of the move being searched is shallower than depth - 1 (a late
  // quiet move of the full search); set to 0 when that move is searched again at full depth.
  int16_t reduction;
  // Full search: the node's static value with its correction (VALUE_START: not taken, in
  // check or after the null move) and whether it rises over the one two plies before (set
  // at the table answer).
  int16_t staticEval;
  int8_t improving;
};

// The free list of search frames (`free_locva`): frames are taken from it before the heap
// is asked and given back to it, never to the heap. Every frame taken gets a new token.
class FramePool {
 public:
  FramePool() = default;
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;
  // Frees the frames on the free list (frames still on a stack are not its business).
  ~FramePool();
  // A frame (recycled, or new from the heap; without memory the process ends with status
  // 10, as the message layer does) with a new token.
  LocalVariables* Take();
  // Puts `f` (null: nothing) at the front of the free list.
  void Give(LocalVariables* f);
  // Frames on the free list (for tests and the bench's memory line).
  int FreeCount() const;

  LocalVariables* free_locva = nullptr;  // head of the free list

 private:
  uint32_t lastToken = 0;  // 0 is never handed out
};

// Move `k` of `f` is out with another process: handed out, its result not yet merged
// (remoteJob 0: the frame's own move, -1: its result is in).
inline bool MoveIsOut(const LocalVariables* f, int k) {
  return f->remoteJob[k] != 0 && f->remoteJob[k] != -1;
}

// `f` waits for something outside its own search: its state says so, except a table probe
// that the table has answered at once (no query out), which goes on without a pause.
inline bool FrameWaits(const LocalVariables* f) {
  return (f->state & STEP_WAITING) != 0 && !(f->state == STEP_PROBE && f->queryId == 0);
}

// What the creator of a frame decides. The defaults are those of a job's root frame (ply 0,
// class 1, no captured piece, no extension credit, no flags above it); window, depth, side
// and the four pointers have no default and must be given.
struct FrameSetup {
  int16_t alpha = 0;
  int16_t beta = 0;
  int16_t depth = 0;
  int16_t ply = 0;
  int8_t nodeType = 1;
  int8_t side = 0;
  int64_t* nodeCounter = nullptr;  // where the node's counts go
  Move_t* lastMove = nullptr;      // the move that led here
  int16_t lastCaptured = 0;
  int16_t* result = nullptr;       // where the negated value goes
  Move_t* bestMoveSlot = nullptr;  // where the best move goes
  int32_t sideExtensions = 0;
  int32_t otherExtensions = 0;
  uint8_t parentFlags = 0;
  uint8_t grandparentFlags = 0;
  int16_t contPrev = -1;  // continuation key of the parent's move in, -1 for none
};

// Sets every field a frame's creator must set before the push: those of `s`, and the fixed
// starting values (state STEP_NEW, no hash or extension move, the null move, no table answer,
// no flags of its own, query 0, no extension). Leaves the other fields as they are.
void InitFrame(LocalVariables* f, const FrameSetup& s);

template <class T>
struct ParItem {
  ParItem* prev;
  ParItem* next;
  T* data;
};

// The free list of stack items (`free_par_item`), one for every ParItem<T> (all are three
// pointers wide). Items are never given back to the heap.
class ItemPool {
 public:
  ItemPool() = default;
  ItemPool(const ItemPool&) = delete;
  ItemPool& operator=(const ItemPool&) = delete;
  // Frees the items on the free list (items still on a stack are the stack's business).
  ~ItemPool();
  template <class T>
  ParItem<T>* Take() {
    static_assert(sizeof(ParItem<T>) == 3 * sizeof(void*), "stack items share one free list");
    if (free_par_item) {
      void* p = free_par_item;
      free_par_item = static_cast<ParItem<T>*>(p)->next;
      return static_cast<ParItem<T>*>(p);
    }
    return static_cast<ParItem<T>*>(::operator new(sizeof(ParItem<T>)));
  }
  template <class T>
  void Give(ParItem<T>* item) {
    item->next = static_cast<ParItem<T>*>(free_par_item);
    free_par_item = item;
  }

  void* free_par_item = nullptr;  // head of the free list
};

// A stack with a pool takes its items from it and gives them back; without one (a stack
// of a test) they come from the heap and go back to it.
template <class T>
class ParStack {
 public:
  ParItem<T>* first = nullptr;   // bottom
  ParItem<T>* last = nullptr;    // top
  ParItem<T>* cursor = nullptr;  // equal to last after every push and pop
  ItemPool* pool = nullptr;

  ParItem<T>* Push(T* element) {
    ParItem<T>* item = pool ? pool->Take<T>() : new ParItem<T>;
    item->prev = nullptr;
    item->next = nullptr;
    item->data = element;
    if (!last) {
      first = last = cursor = item;
    } else {
      last->next = item;
      item->prev = last;
      cursor = last = item;
    }
    return item;
  }
  // Removes the top item and returns its element; the stack must not be empty.
  T* Pop() {
    ParItem<T>* item = last;
    T* data = item->data;
    last = item->prev;
    if (last) {
      last->next = nullptr;
      cursor = last;
    } else {
      first = cursor = nullptr;
    }
    if (pool)
      pool->Give(item);
    else
      delete item;
    return data;
  }
  int Empty() const { return last == nullptr; }
  T* GetLstStEl() const { return last->data; }
  int CountItems() const {
    int n = 0;
    for (ParItem<T>* i = first; i; i = i->next) ++n;
    return n;
  }
};

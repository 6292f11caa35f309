// Search frames (LocalVariables) and the explicit frame stack (ParStack / ParItem).
//
// The stepwise search keeps one frame per node it expands instead of recursing. Frames and
// stack items are recycled through the free lists `free_locva` and `free_par_item` and are
// never cleared on reuse: a recycled frame holds the values of its previous use.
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
  int32_t extAmount;
  int32_t extValid;
  int16_t* result;
  int32_t state;
  uint32_t token;
  // Plies by which the child of the move being searched is shallower than depth - 1 (a late
  // quiet move of the full search); set to 0 when that move is searched again at full depth.
  int16_t reduction;

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
};

extern LocalVariables* free_locva;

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

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
};

// One free list shared by every ParItem<T> (all are three pointers wide).
extern void* free_par_item;

template <class T>
void* ParItem<T>::operator new(size_t size) {
  static_assert(sizeof(ParItem<T>) == 3 * sizeof(void*), "stack items share one free list");
  if (free_par_item) {
    void* p = free_par_item;
    free_par_item = static_cast<ParItem<T>*>(p)->next;
    return p;
  }
  return ::operator new(size);
}

template <class T>
void ParItem<T>::operator delete(void* p, size_t) {
  static_cast<ParItem<T>*>(p)->next = static_cast<ParItem<T>*>(free_par_item);
  free_par_item = p;
}

template <class T>
class ParStack {
 public:
  ParItem<T>* first = nullptr;   // bottom
  ParItem<T>* last = nullptr;    // top
  ParItem<T>* cursor = nullptr;  // equal to last after every push and pop

  ParItem<T>* Push(T* element) {
    ParItem<T>* item = new ParItem<T>;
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

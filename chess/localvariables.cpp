// The pool of search frames, the frame allocation that recycles them, and the one place
// that fills a new frame's creator fields. Frames and items go back to the heap only when
// their pool ends; a recycled frame keeps the contents of its previous use, except
// `token`, which is new on every allocation.
#include "chess/localvariables.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "chess/engine_texts.h"

LocalVariables* FramePool::Take() {
  LocalVariables* f;
  if (free_locva) {
    f = free_locva;
    free_locva = f->next;
  } else {
    // Without memory for a frame the search cannot go on; end the process as the message
    // layer does when it runs out.
    f = static_cast<LocalVariables*>(::operator new(sizeof(LocalVariables), std::nothrow));
    if (!f) {
      fputs(texts::diag::kNoFrameMemory, stderr);
      exit(10);
    }
  }
  if (++lastToken == 0) ++lastToken;
  f->token = lastToken;
  return f;
}

FramePool::~FramePool() {
  while (free_locva) {
    LocalVariables* f = free_locva;
    free_locva = f->next;
    ::operator delete(f);
  }
}

ItemPool::~ItemPool() {
  while (free_par_item) {
    void* p = free_par_item;
    free_par_item = static_cast<ParItem<int>*>(p)->next;
    ::operator delete(p);
  }
}

void FramePool::Give(LocalVariables* f) {
  if (!f) return;
  f->next = free_locva;
  free_locva = f;
}

int FramePool::FreeCount() const {
  int n = 0;
  for (const LocalVariables* f = free_locva; f; f = f->next) ++n;
  return n;
}

void InitFrame(LocalVariables* f, const FrameSetup& s) {
  f->alpha = s.alpha;
  f->beta = s.beta;
  f->depth = s.depth;
  f->ply = s.ply;
  f->nodeType = s.nodeType;
  f->nodeCounter = s.nodeCounter;
  f->lastMove = s.lastMove;
  f->lastCaptured = s.lastCaptured;
  f->side = s.side;
  f->result = s.result;
  f->bestMoveSlot = s.bestMoveSlot;
  f->sideExtensions = s.sideExtensions;
  f->otherExtensions = s.otherExtensions;
  f->parentFlags = s.parentFlags;
  f->grandparentFlags = s.grandparentFlags;
  f->contPrev = s.contPrev;
  f->contIn = -1;
  f->state = STEP_NEW;
  f->hashMove = Move_t{NO_MOVE, 0, 0};
  f->extMove = Move_t{NO_MOVE, 0, 0};
  f->nullMove = Move_t{NULL_MOVE, 0, 0};
  f->hashType = 0;
  f->hashExtFlag = 0;
  f->nodeFlags = 0;
  f->queryId = 0;
  f->extAmount = 0;
  f->extValid = 0;
}

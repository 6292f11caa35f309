// Free lists of the search frames and stack items, the frame allocation that recycles them,
// and the one place that fills a new frame's creator fields. Frames and items are never
// given back to the heap; a recycled frame keeps the contents of its previous use, except
// `token`, which is new on every allocation.
#include "chess/localvariables.h"

#include <cstdio>
#include <cstdlib>
#include <new>

LocalVariables* free_locva = nullptr;
void* free_par_item = nullptr;

namespace {
uint32_t lastToken = 0;  // process-wide; 0 is never handed out
}

void* LocalVariables::operator new(size_t size) {
  LocalVariables* f;
  if (free_locva) {
    f = free_locva;
    free_locva = f->next;
  } else {
    // Without memory for a frame the search cannot go on; end the process as the message
    // layer does when it runs out.
    f = static_cast<LocalVariables*>(::operator new(size, std::nothrow));
    if (!f) {
      fprintf(stderr, "Fatal: no memory for a search frame\n");
      exit(10);
    }
  }
  if (++lastToken == 0) ++lastToken;
  f->token = lastToken;
  return f;
}

void LocalVariables::operator delete(void* p, size_t) {
  if (!p) return;
  LocalVariables* f = static_cast<LocalVariables*>(p);
  f->next = free_locva;
  free_locva = f;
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

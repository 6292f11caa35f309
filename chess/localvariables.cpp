// Free lists of the search frames and stack items, and the frame allocation that recycles
// them. Frames and items are never given back to the heap; a recycled frame keeps the
// contents of its previous use, except `token`, which is new on every allocation.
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

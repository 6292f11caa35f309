// The line of frames from a job's root to the node being searched: the repetition and
// fifty-move test along it (the frames, then the position's records) and its text.
#include <cstdio>
#include <cstring>

#include "chess/engine_texts.h"
#include "chess/quorchess.h"

namespace {

inline bool SamePosition(uint64_t key, char castlingRights, char ep, char sd, uint64_t k2,
                         char c2, char e2, char s2) {
  return key == k2 && castlingRights == c2 && ep == e2 && sd == s2;
}

}  // namespace

int QUORchess::Draw(int64_t key, char castlingRights, char ep, char sd) {
  const uint64_t k = static_cast<uint64_t>(key);
  int n = 0;
  if (stack) {
    for (ParItem<LocalVariables>* it = stack->cursor; it; it = it->prev, ++n) {
      if (n == 0) continue;  // the current node itself
      const LocalVariables* f = it->data;
      if (SamePosition(k, castlingRights, ep, sd, f->entryKey, f->savedCastling,
                       f->savedEpFile, f->side))
        return 1;
      if (Irreversible(f->currentMove)) return 0;
    }
  }
  return DrawInRecords(k, castlingRights, ep, sd, n);
}

void QUORchess::PrintPV() {
  if (!stack) {
    fputs(texts::diag::kNoFrameStack, stderr);
    fflush(stderr);
    return;
  }
  if (stack->Empty()) return;
  for (ParItem<LocalVariables>* it = stack->cursor->prev; it; it = it->prev) {
    const LocalVariables* f = it->data;
    if (f->currentMove.from == NO_MOVE) {
      fputs(texts::diag::kIllegalMove, stderr);
      fputc(' ', stderr);
      fflush(stderr);
      return;
    }
    char t[6];
    MoveCoordinates(&f->currentMove, true, t);
    fprintf(stderr, "%s(%d %d) ", t, f->side, f->state);
  }
  fputc('\n', stderr);
  fflush(stderr);
}

void QUORchess::PV2Str(char* text) {
  if (!stack) {
    strcpy(text, texts::diag::kNoFrameStack);
    return;
  }
  if (stack->Empty()) return;
  char* end = text + strlen(text);
  for (ParItem<LocalVariables>* it = stack->cursor->prev; it; it = it->prev) {
    const LocalVariables* f = it->data;
    end += sprintf(end, "%s(%d %d) ", Move2Str(&f->currentMove).text, f->side, f->state);
  }
  strcpy(end, "\n");
}

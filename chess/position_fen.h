// Text helpers shared by the setup forms and the validating front: FEN piece letters,
// blanks, blank-delimited fields and the one-line error reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "chess/types.h"

namespace fen_text {

inline constexpr size_t kFenStorage = 200;  // FEN working storage, terminator included

// Piece code of a FEN letter, 0 for any other character.
inline int16_t LetterCode(char c) {
  switch (c) {
    case 'P': return WPAWN;
    case 'N': return WKNIGHT;
    case 'B': return WBISHOP;
    case 'R': return WROOK;
    case 'Q': return WQUEEN;
    case 'K': return WKING;
    case 'p': return BPAWN;
    case 'n': return BKNIGHT;
    case 'b': return BBISHOP;
    case 'r': return BROOK;
    case 'q': return BQUEEN;
    case 'k': return BKING;
    default: return 0;
  }
}

// Blanks separate fields and move tokens; a line's carriage return counts as one too.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies the next blank-delimited field of `*p` into `out` (cut to size - 1 characters)
// and advances `*p` past it. Returns the field's full length (0 when none is left).
inline size_t NextField(const char** p, char* out, size_t size) {
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  size_t n = 0;
  while (s[n] && !IsBlank(s[n])) {
    if (n + 1 < size) out[n] = s[n];
    ++n;
  }
  out[n + 1 < size ? n : size - 1] = 0;
  *p = s + n;
  return n;
}

inline void SetError(char* error, size_t errorSize, const char* text) {
  if (error && errorSize) snprintf(error, errorSize, "%s", text);
}

}  // namespace fen_text

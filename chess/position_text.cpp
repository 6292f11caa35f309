// Move, history and board text. Move2Str gives the UCI coordinate form (lower-case
// promotion letter); the Print operations are diagnostics on stderr (upper-case promotion
// letter, as the console has always shown them), the 2Str operations write the same texts
// into a caller's buffer.
#include <cstdio>
#include <cstring>

#include "chess/engine_texts.h"
#include "chess/position.h"

using namespace texts;

namespace {

// Promotion letter of a move, 0 for none.
char PromoLetter(const Move_t* m, bool upper) {
  switch (m->flags & MV_PROMO) {
    case 5: return upper ? 'Q' : 'q';
    case 4: return upper ? 'R' : 'r';
    case 2: return upper ? 'N' : 'n';
    case 3: return upper ? 'B' : 'b';
    default: return 0;
  }
}

}  // namespace

void Position::MoveCoordinates(const Move_t* m, bool upper, char* out) {
  auto square = [](unsigned s, char* o) {
    if (s & 0x88) {
      o[0] = o[1] = '?';
    } else {
      o[0] = static_cast<char>('a' + (s & 15));
      o[1] = static_cast<char>('8' - (s >> 4));
    }
  };
  square(m->from, out);
  square(m->to, out + 2);
  out[4] = PromoLetter(m, upper);
  out[5] = 0;
}

MoveText Position::Move2Str(const Move_t* move) {
  MoveText t = {};
  if (move->from == NO_MOVE)
    snprintf(t.text, sizeof t.text, "%s", diag::kMissingMove);
  else
    MoveCoordinates(move, false, t.text);
  return t;
}

void Position::PrintMove(const Move_t* move) {
  if (move->from == NO_MOVE) {
    fputs(diag::kIllegalMove, stderr);
  } else {
    char t[6];
    MoveCoordinates(move, true, t);
    fputs(t, stderr);
  }
  fputc(' ', stderr);
  fflush(stderr);
}

void Position::PrintSHV() {
  fputs(diag::kSearchHistory, stderr);
  for (int i = SHVCount - 1; i >= 0; --i) {
    if (SHV[i].move.from == NO_MOVE) {
      fputs(diag::kIllegalMove, stderr);
      fputc(' ', stderr);
      fflush(stderr);
      return;
    }
    char t[6];
    MoveCoordinates(&SHV[i].move, true, t);
    fprintf(stderr, "%s ", t);
  }
  fputc('\n', stderr);
  fflush(stderr);
}

void Position::SHV2Str(char* text) {
  char* end = text + sprintf(text, "%s", diag::kSearchHistory);
  for (int i = SHVCount - 1; i >= 0; --i) end += sprintf(end, "%s ", Move2Str(&SHV[i].move).text);
  strcpy(end, "\n");
}

// The eight rows of the board, rank 8 first, each followed by the dash line.
static char* BoardRows(const Position* e, char* out) {
  for (int r = 0; r < 8; ++r) {
    const char* f[8];
    for (int c = 0; c < 8; ++c) {
      const int16_t v = e->board[16 * r + c];
      f[c] = c2s[(v > 0 && v <= 0x0800) ? StaticPieceIndex[v] : 0];
    }
    out += sprintf(out, diag::kBoardRow, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  }
  return out;
}

void Position::PrintBoard() {
  char text[BOARD_TEXT_SIZE];
  Board2Str(text);
  fputs(text, stderr);
  fflush(stderr);
}

void Position::Board2Str(char* text) {
  text[0] = '\n';
  char* end = BoardRows(this, text + 1);
  strcpy(end, "\n");
}

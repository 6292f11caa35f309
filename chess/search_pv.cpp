// The triangular principal-variation table (varTable): a row per ply up to MAX_PV_PLY,
// started with the move being searched and copied behind the parent's move when it
// improves; row 0 (entries 0..19) is the root's principal line, tested, counted, cleared
// and rendered for UCI here.
#include <cstdio>
#include <cstring>

#include "chess/engine_texts.h"
#include "chess/quorchess.h"

namespace {
constexpr int PV_COUNT_MAX = 100;  // a longer count means the terminator is missing
}  // namespace

static_assert(QUORchess::ComputeVIndex(QUORchess::MAX_PV_PLY + 1) == QUORchess::PV_TABLE_SIZE,
              "the rows of every ply up to MAX_PV_PLY fill the table");

// Starts the row of `ply` with `move` (an empty continuation). Plies above MAX_PV_PLY keep
// no row.
void QUORchess::AddVar(int16_t ply, Move_t* move) {
  if (ply > MAX_PV_PLY || ply < 0) return;
  const int at = ComputeVIndex(ply);
  varTable[at] = *move;
  varTable[at + 1].from = NO_MOVE;
}

// Copies the row of `ply` behind the parent's own move (entry 1 of row ply - 1), or into the
// line for ply 0, and terminates it. The copy never runs past the source row or the room
// of the destination, whatever the rows hold.
void QUORchess::VarImproved(int16_t ply) {
  if (ply > MAX_PV_PLY || ply < 0) return;
  const int src = ComputeVIndex(ply);
  const int srcRoom = PV_LINE - ply;  // entries of the source row
  int dst, dstRoom;                   // first entry and entries available, terminator included
  if (ply == 0) {
    dst = 0;
    dstRoom = PV_LINE;
  } else {
    dst = ComputeVIndex(ply - 1) + 1;
    dstRoom = PV_LINE - (ply - 1) - 1;
  }
  int n = 0;
  while (n < srcRoom && n < dstRoom - 1 && varTable[src + n].from != NO_MOVE) {
    varTable[dst + n] = varTable[src + n];
    ++n;
  }
  varTable[dst + n].from = NO_MOVE;
}

// Empties the line.
void QUORchess::ClearPVLine() { varTable[0].from = NO_MOVE; }

int QUORchess::PVLineIsEmpty() { return varTable[0].from == NO_MOVE ? 1 : 0; }

// Number of moves in the line; a line without terminator within 101 entries is reported
// on standard output and counts 0.
int QUORchess::CntPVLine() {
  int n = 0;
  while (varTable[n].from != NO_MOVE) {
    ++n;
    if (n > PV_COUNT_MAX) {
      fputs(texts::gui::kPvLineFault, stdout);
      fflush(stdout);
      return 0;
    }
  }
  return n;
}

// Renders the line as UCI moves, each followed by one space (promotion letter in lower
// case, as UCI writes it). At most the 20 line entries are read.
LineText QUORchess::PVline2Str() const {
  LineText line = {};
  char* pvstr = line.text;
  const size_t room = sizeof line.text;
  char mvstr[16];
  pvstr[0] = '\0';
  size_t len = 0;
  for (int i = 0; i < PV_LINE && varTable[i].from != NO_MOVE; ++i) {
    const Move_t& m = varTable[i];
    const char ff = static_cast<char>('a' + (m.from & 15)), fr = static_cast<char>('8' - (m.from >> 4));
    const char tf = static_cast<char>('a' + (m.to & 15)), tr = static_cast<char>('8' - (m.to >> 4));
    char promo = 0;
    switch (m.flags & MV_PROMO) {
      case 5: promo = 'q'; break;
      case 4: promo = 'r'; break;
      case 2: promo = 'n'; break;
      case 3: promo = 'b'; break;
      default: break;
    }
    if (promo)
      snprintf(mvstr, sizeof mvstr, "%c%c%c%c%c ", ff, fr, tf, tr, promo);
    else
      snprintf(mvstr, sizeof mvstr, "%c%c%c%c ", ff, fr, tf, tr);
    const size_t add = strlen(mvstr);
    if (len + add >= room) break;
    memcpy(pvstr + len, mvstr, add + 1);
    len += add;
  }
  return line;
}

// Search statistics (stepwise node counts in total and by node class, the node identifier,
// the count of all nodes folded from it) and the root's principal line read out of
// varTable: test, count, clear and render for UCI.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chess/quorchess.h"

namespace {
constexpr int PV_LINE = 20;      // entries 0..19 of varTable hold the line
constexpr int PV_COUNT_MAX = 100;  // a longer count means the terminator is missing
}  // namespace

void SearchContext::ClearNodes() {
  nodes = 0;
  t1_n = t2_n = t3_n = t4_n = t5_n = 0;
  allMark = static_cast<uint32_t>(NODE_ID);
  allFolded = 0;
}

int64_t SearchContext::AllNodes() {
  const uint32_t now = static_cast<uint32_t>(NODE_ID);
  allFolded += static_cast<int64_t>(now - allMark);
  allMark = now;
  return allFolded;
}

int64_t SearchContext::AllNodesPlus(int64_t other) {
  const int64_t mine = AllNodes();
  return other > INT64_MAX - mine ? INT64_MAX : mine + other;
}

void SearchContext::NodeCounting(char type, int64_t* counter) {
  *counter += 1;
  nodes += 1;
  switch (type) {
    case 1: ++t1_n; break;
    case 2: ++t2_n; break;
    case 3: ++t3_n; break;
    case 4: ++t4_n; break;
    case 5: ++t5_n; break;
    default:
      fputs("info string Wrong NodeType!\n", stdout);
      fflush(stdout);
      break;
  }
}

void QUORchess::PrintTypeCnt() {
  printf("info string Type I: %" PRId64 ", Type II: %" PRId64 ", Type III: %" PRId64
         ", Type IV: %" PRId64 ", Type V: %" PRId64 "\n",
         ctx->t1_n, ctx->t2_n, ctx->t3_n, ctx->t4_n, ctx->t5_n);
  fflush(stdout);
}

void QUORchess::PrintNodeCnt() {
  printf("info string all: %" PRId64 "\n", ctx->nodes);
  fflush(stdout);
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
      fputs("info string fatal error in CntPVLine\n", stdout);
      fflush(stdout);
      return 0;
    }
  }
  return n;
}

// Renders the line as UCI moves, each followed by one space (promotion letter in lower
// case, as UCI writes it). At most the 20 line entries are read.
LineText QUORchess::PVline2Str() const {
  LineText line;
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

// The search context's operations: clearing the killers and the history, the node counts
// (stepwise nodes in total and by node class, the count of all nodes folded from the node
// identifier), and the engine's statistics lines from them.
#include <cinttypes>
#include <cstdio>

#include "chess/engine_texts.h"
#include "chess/quorchess.h"

using namespace texts;

// Empties the four killer tables (every byte 0) from `fromPly` on.
void SearchContext::ClearKillers(int fromPly) {
  for (int p = fromPly < 0 ? 0 : fromPly; p < 64; ++p)
    Killer0[p] = Killer1[p] = Killer2[p] = Killer3[p] = Move_t{0, 0, 0};
}

// Sets every history counter to 0 (the full search's quiet, continuation and capture
// histories, the evaluation's correction and the counter moves too).
void SearchContext::ClearHistory() {
  for (int64_t& h : History) h = 0;
  for (auto& side : QuietHistory)
    for (int32_t& h : side) h = 0;
  for (Move_t& m : CounterMove) m = Move_t{NO_MOVE, 0, 0};
  for (int k = 0; k < CONT_KEYS; ++k)
    for (int16_t& h : continuation[k]) h = 0;
  for (auto& row : CaptureHistory)
    for (int16_t& h : row) h = 0;
  for (auto& side : Correction)
    for (int32_t& c : side) c = 0;
}

void SearchContext::AgeHistory() {
  for (auto& side : QuietHistory)
    for (int32_t& h : side) h /= 2;
  for (int k = 0; k < CONT_KEYS; ++k)
    for (int16_t& h : continuation[k]) h = static_cast<int16_t>(h / 2);
  for (auto& row : CaptureHistory)
    for (int16_t& h : row) h = static_cast<int16_t>(h / 2);
  for (auto& side : Correction)
    for (int32_t& c : side) c /= 2;
  for (int p = 0; p < 64; ++p) {
    const bool kept = p + 2 < 64;
    Killer0[p] = kept ? Killer0[p + 2] : Move_t{0, 0, 0};
    Killer1[p] = kept ? Killer1[p + 2] : Move_t{0, 0, 0};
    Killer2[p] = kept ? Killer2[p + 2] : Move_t{0, 0, 0};
    Killer3[p] = kept ? Killer3[p + 2] : Move_t{0, 0, 0};
  }
}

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
      fputs(gui::kWrongNodeType, stdout);
      fflush(stdout);
      break;
  }
}

StatisticsText QUORchess::TypeCountLine() const {
  StatisticsText line;
  snprintf(line.text, sizeof line.text, gui::kTypeCounts, ctx->t1_n, ctx->t2_n, ctx->t3_n,
           ctx->t4_n, ctx->t5_n);
  return line;
}

StatisticsText QUORchess::NodeCountLine() const {
  StatisticsText line;
  snprintf(line.text, sizeof line.text, gui::kAllNodes, ctx->nodes);
  return line;
}

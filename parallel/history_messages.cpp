// The quiet-move history shared between processes: every quiet cut-off of at least
// the process's sharedHistoryDepth plies (the cut move's bonus and the malus of the quiet moves tried
// before it) goes to every other process, which applies the same updates to its own
// history. Each process then orders its pieces of the tree with what all of them learned,
// as one process would with what it learned over the whole tree.
#include "chess/engine_texts.h"
#include "chess/ordering.h"
#include "framework/clock.h"
#include "parallel/chessmessages.h"
#include "parallel/engine_process.h"
#include "parallel/handlers.h"

namespace {

// The current process's batch of history records and its message buffers.
inline HistorySharing& Sh() { return ThisProcess().historySharing; }

void Add(HistorySharing& h, char side, int depth, const Move_t& m) {
  HistoryRecord& r = h.batch[h.batchCount];
  r.move.from = m.from;
  r.move.to = m.to;
  r.move.flags = 0;
  r.side = side ? 1 : 0;
  r.depth = static_cast<int8_t>(depth);
  if (h.batchCount++ == 0) h.batchSince = MonotonicMicros();
}

// The search context's quiet cut-off listener; `arg` is the process whose search cut.
void GatherCut(void* arg, char side, int depth, const Move_t& best, const Move_t* tried,
               int nTried) {
  EngineProcess& p = *static_cast<EngineProcess*>(arg);
  HistorySharing& h = p.historySharing;
  if (depth < p.distribution.sharedHistoryDepth || h.sharing == nullptr || !RealMove(best))
    return;
  if (depth > 127) depth = 127;
  if (nTried > HISTORY_MAX_RECORDS - 1) nTried = HISTORY_MAX_RECORDS - 1;
  if (h.batchCount + 1 + nTried > HISTORY_MAX_RECORDS) FlushSharedHistory(true);
  Add(h, side, depth, best);
  for (int i = 0; i < nTried; ++i)
    if (RealMove(tried[i])) Add(h, side, -depth, tried[i]);
}

}  // namespace

// With one process nothing is listened to: the search's cut-offs cost no call.
void SetHistorySharing(Communicator* c, SearchContext* ctx) {
  Sh().sharing = c != nullptr && c->GetN() >= 2 ? c : nullptr;
  if (ctx) {
    ctx->quietCutListener = Sh().sharing != nullptr ? &GatherCut : nullptr;
    ctx->quietCutArg = &ThisProcess();
  }
}

int PendingSharedHistory() { return Sh().batchCount; }

void FlushSharedHistory(bool force) {
  if (Sh().batchCount == 0 || Sh().sharing == nullptr) return;
  if (!force && MonotonicMicros() - Sh().batchSince < ThisProcess().distribution.historyFlushMicros)
    return;
  const int size = EncodeHistoryRecords(Sh().batch, Sh().batchCount, Sh().batchbuffer, sizeof Sh().batchbuffer);
  ThisProcess().distCounters.historySent += Sh().batchCount;
  Sh().batchCount = 0;
  if (size == 0) return;
  // To every other process: SendToOthers names sender and receivers.
  Message out = MakeMessage(HISTORY_MESSAGE, 0, 0, 0, 0, Sh().batchbuffer, size);
  Sh().sharing->SendToOthers(&out);
}

void HandleHistory(Communicator* c, const Message* m, SearchContext* ctx) {
  const int n = DecodeHistoryRecords(m->payload, m->size, Sh().received, HISTORY_MAX_RECORDS);
  if (n == 0) {
    LogRefused(c, m, texts::reason::kHistoryRecords);
    return;
  }
  for (int k = 0; k < n; ++k) {
    const HistoryRecord& r = Sh().received[k];
    const int d = r.depth < 0 ? -r.depth : r.depth;
    const int bonus = HistoryBonus(d);
    UpdateQuietHistory(*ctx, r.side, r.move, r.depth < 0 ? -bonus : bonus);
  }
  ThisProcess().distCounters.historyApplied += n;
}

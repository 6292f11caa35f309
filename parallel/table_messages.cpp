// The transposition-table messages of the shared handlers: storing received entries,
// answering probes of other processes, restarting a frame from a remote answer, and
// sharing the own deep entries with the other processes.
#include <cstring>

#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "chess/quorchess.h"
#include "framework/clock.h"
#include "parallel/chessjob.h"
#include "parallel/chessmessages.h"
#include "parallel/engine_process.h"
#include "parallel/handlers.h"
#include "parallel/remote_work.h"

namespace {

// The current process's batch of shared entries and its message buffers.
inline TableSharing& Sh() { return ThisProcess().tableSharing; }

// The table's store listener; `arg` is the process whose search stores.
void GatherEntry(void* arg, uint32_t low, uint32_t high, const Move_t& move, char type,
                 int16_t value, int16_t depth) {
  EngineProcess& p = *static_cast<EngineProcess*>(arg);
  TableSharing& t = p.tableSharing;
  if (depth < p.distribution.sharedEntryDepth || t.sharing == nullptr) return;
  if (type < 1 || type > 3) return;
  HashStoreRecord& r = t.batch[t.batchCount];
  r.key = (static_cast<uint64_t>(high) << 32) | low;
  r.move = move;
  r.value = value;
  r.depth = static_cast<int8_t>(depth > 127 ? 127 : depth);
  r.type = static_cast<int8_t>(type);
  if (t.batchCount++ == 0) t.batchSince = MonotonicMicros();
  if (t.batchCount == HASH_STORE_MAX_ENTRIES) FlushSharedEntries(true);
}

}  // namespace

// With one process nothing is listened to: the search's stores cost no call.
void SetTableSharing(Communicator* c, Hashtable* table) {
  Sh().sharing = c != nullptr && c->GetN() >= 2 ? c : nullptr;
  if (table) {
    table->storeListener = Sh().sharing != nullptr ? &GatherEntry : nullptr;
    table->storeListenerArg = &ThisProcess();
  }
}

int PendingSharedEntries() { return Sh().batchCount; }

void FlushSharedEntries(bool force) {
  if (Sh().batchCount == 0 || Sh().sharing == nullptr) return;
  if (!force && MonotonicMicros() - Sh().batchSince < ThisProcess().distribution.entryFlushMicros)
    return;
  const int size = EncodeHashStores(Sh().batch, Sh().batchCount, Sh().batchbuffer, sizeof Sh().batchbuffer);
  ThisProcess().distCounters.tableEntriesSent += Sh().batchCount;
  Sh().batchCount = 0;
  // To every other process: SendToOthers names sender and receivers.
  Message out = MakeMessage(HASH_STORE_MESSAGE, 0, 0, 0, 0, Sh().batchbuffer, size);
  Sh().sharing->SendToOthers(&out);
}

void HandleHashStore(Communicator* c, const Message* m) {
  if (!ThisProcess().H) return;
  const int n = DecodeHashStores(m->payload, m->size, Sh().received, HASH_STORE_MAX_ENTRIES);
  if (n == 0) {
    LogRefused(c, m, texts::reason::kTableStore);
    return;
  }
  for (int k = 0; k < n; ++k) {
    HashStoreRecord& r = Sh().received[k];
    ThisProcess().H->PushHash(&r.move, r.type, r.value, r.depth, TABLE_STORE_RECEIVED,
                static_cast<int64_t>(r.key), 0, 0, 1);
  }
  ThisProcess().distCounters.tableEntriesStored += n;
}

void HandleHashExt(Communicator* c, const Message* m) {
  if (!ThisProcess().H) return;
  HashExtRecord r;
  if (!DecodeHashExt(m->payload, m->size, &r)) {
    LogRefused(c, m, texts::reason::kTableExtension);
    return;
  }
  ThisProcess().H->PushExt(r.amount, 0, static_cast<int64_t>(r.key), 0, 0, 1, &r.move, r.flag);
}

void HandleHashQuery(Communicator* c, const Message* m) {
  if (!ThisProcess().H) return;
  HashQueryRecord q;
  if (!DecodeHashQuery(m->payload, m->size, &q)) {
    LogRefused(c, m, texts::reason::kTableQuery);
    return;
  }
  HashAnswerRecord a;
  memset(&a, 0, sizeof a);
  a.key = q.key;
  a.queryId = q.queryId;
  a.move.from = NO_MOVE;
  a.extMove.from = NO_MOVE;
  char type = 0, extFlag = 0;
  ThisProcess().H->SendQuery(static_cast<int64_t>(q.key), 0, 0, 1, 1, 0, &a.value, &a.depth, &type, &a.move,
               &extFlag, &a.extMove, &a.extAmount, 0);
  a.type = type;
  a.extFlag = extFlag;
  if (a.type == 0 && a.extFlag == 0) return;
  EncodeHashAnswer(a, Sh().answerbuffer);
  Message out = MakeMessage(HASH_ANSWER_MESSAGE, c->GetID(), m->sender, 0, 0, Sh().answerbuffer,
                            HASH_ANSWER_SIZE);
  c->Send(&out);
}

void HandleHashAnswer(Communicator* c, const Message* m) {
  if (!ThisProcess().H) return;
  HashAnswerRecord a;
  if (!DecodeHashAnswer(m->payload, m->size, &a)) {
    LogRefused(c, m, texts::reason::kTableAnswer);
    return;
  }
  // The local table answers at once, so every frame's queryId is 0 ("no query out"); an
  // answer naming 0 belongs to no frame.
  if (a.queryId == 0) return;
  ChessJob* j = nullptr;
  ParItem<LocalVariables>* at = nullptr;
  for (Job* jb = ThisProcess().jobs.SelectJob(); jb && !at; jb = Job::NextJob_Pointer(jb)) {
    ChessJob* cj = AsChessJob(jb);
    for (ParItem<LocalVariables>* it = cj->searchStack.first; it; it = it->next) {
      if (it->data->queryId == a.queryId) {
        j = cj;
        at = it;
        break;
      }
    }
  }
  if (!at) return;
  LocalVariables* f = at->data;
  f->hashPending = 0;
  f->hashValue = a.value;
  f->hashDepth = a.depth;
  f->hashType = a.type;
  if (a.type != 0) f->hashMove = a.move;
  f->hashExtFlag = a.extFlag;
  if (a.extFlag != 0) f->extMove = a.extMove;
  f->hashExtAmount = a.extAmount;
  if (a.type == 0) return;

  bool restart = f->state == STEP_NULL;
  if (f->state == STEP_CHILD || f->state == STEP_RESEARCH) {
    restart = true;
    const int last = f->moveIndex < MAX_MOVES ? f->moveIndex : MAX_MOVES - 1;
    for (int i = 0; i <= last && f->moveIndex >= 0; ++i)
      if (f->moves[i].from == a.move.from && f->moves[i].to == a.move.to) restart = false;
  }
  if (!restart) return;
  while (j->searchStack.GetLstStEl() != f) CloseTopFrame(j, false);
  TakeBackFrameMove(j, f);
  DeliverStops(f, j->comm, j->work.iterationID);
  // The stopped moves are the frame's own again, so that it can search them itself.
  const int slots = FrameMoveSlots(f);
  for (int i = 0; i < slots; ++i)
    if (f->remoteJob[i] != -1) f->remoteJob[i] = 0;
  f->state = STEP_PROBE;
  f->alpha = f->entryAlpha;
  f->beta = f->entryBeta;
}

int HandleHashMessage(Communicator* c, const Message* m) {
  switch (m->code) {
    case HASH_STORE_MESSAGE: HandleHashStore(c, m); return 1;
    case HASH_EXT_MESSAGE: HandleHashExt(c, m); return 1;
    case HASH_QUERY_MESSAGE: HandleHashQuery(c, m); return 1;
    case HASH_ANSWER_MESSAGE: HandleHashAnswer(c, m); return 1;
    default: return 0;
  }
}

// Counters of the distributed search: time accounts, traffic per message code, the
// histogram of handed-out depths, and the per-search and whole-run log lines.
#include "parallel/dist_counters.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "chess/quorchess.h"
#include "framework/clock.h"
#include "framework/commprint.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"

using namespace texts;

namespace {


struct Field {
  const char* name;
  int64_t DistCounters::*value;
};
const Field kFields[] = {
    {"requests answered", &DistCounters::requestsAnswered},
    {"work given", &DistCounters::workGiven},
    {"no work", &DistCounters::noWorkGiven},
    {"results merged", &DistCounters::resultsMerged},
    {"results dropped", &DistCounters::resultsDropped},
    {"cutoffs", &DistCounters::cutoffs},
    {"stops received", &DistCounters::stopsReceived},
    {"stops matched", &DistCounters::stopsMatched},
    {"bounds received", &DistCounters::boundsReceived},
    {"bound restarts", &DistCounters::boundRestarts},
    {"requests sent", &DistCounters::requestsSent},
    {"help requests", &DistCounters::helpRequests},
    {"answer us", &DistCounters::answerMicros},
    {"work accepted", &DistCounters::workAccepted},
    {"work dropped", &DistCounters::workDropped},
    {"results sent", &DistCounters::resultsSent},
    {"reduced researches", &DistCounters::reducedResearches},
    {"researches", &DistCounters::researches},
    {"researches improved", &DistCounters::researchesImproved},
    {"researches not improved", &DistCounters::researchesNotImproved},
    {"refused", &DistCounters::refused},
    {"busy us", &DistCounters::busyMicros},
    {"wait us", &DistCounters::waitMicros},
    {"idle us", &DistCounters::idleMicros},
    {"table probes", &DistCounters::tableProbes},
    {"hash move hits", &DistCounters::hashMoveHits},
    {"stopped nodes", &DistCounters::stoppedNodes},
    {"table entries sent", &DistCounters::tableEntriesSent},
    {"table entries stored", &DistCounters::tableEntriesStored},
    {"history sent", &DistCounters::historySent},
    {"history applied", &DistCounters::historyApplied},
    {"messages sent", &DistCounters::messagesSent},
    {"bytes sent", &DistCounters::bytesSent},
};

// Brings the time and table accounts of the running search up to now.
void SettleAccounts() {
  EngineProcess& p = ThisProcess();
  CounterClock& clock = p.counterClock;
  ChargeTime(clock.current);
  // A table created (or replaced) during the search:
  if (p.H != clock.tableAtStart) {
    clock.tableAtStart = p.H;
    clock.probesAtStart = clock.hitsAtStart = 0;
  }
  if (p.H) {
    p.distCounters.tableProbes = p.H->probes - clock.probesAtStart;
    p.distCounters.hashMoveHits = p.H->moveHits - clock.hitsAtStart;
  }
}

void Add(DistCounters* to, const DistCounters& d) {
  for (const Field& f : kFields) to->*f.value += d.*f.value;
  for (int i = 0; i < MESSAGE_CODE_COUNT; ++i) to->sentByCode[i] += d.sentByCode[i];
  for (int i = 0; i < GIVEN_DEPTH_BUCKETS; ++i) to->givenDepth[i] += d.givenDepth[i];
}

bool AnythingHappened(const DistCounters& d) {
  for (const Field& f : kFields)
    if (d.*f.value != 0) return true;
  return false;
}

// "name value, name value, ...": the named counters, the sent messages per code and the
// handed-out depths (only the non-zero ones of both).
std::string Line(const DistCounters& d) {
  std::string s;
  char item[96];
  for (const Field& f : kFields) {
    snprintf(item, sizeof item, log::kCounterItem, s.empty() ? "" : log::kCounterSeparator, f.name,
             d.*f.value);
    s += item;
  }
  for (int i = 0; i < MESSAGE_CODE_COUNT; ++i) {
    if (d.sentByCode[i] == 0) continue;
    snprintf(item, sizeof item, log::kSentItem, kMessageCodes[i].name, d.sentByCode[i]);
    s += item;
  }
  for (int i = 0; i < GIVEN_DEPTH_BUCKETS; ++i) {
    if (d.givenDepth[i] == 0) continue;
    snprintf(item, sizeof item, log::kGivenDepthItem, i,
             i == GIVEN_DEPTH_BUCKETS - 1 ? log::kDeepestBucket : "", d.givenDepth[i]);
    s += item;
  }
  return s;
}

}  // namespace

void ChargeTime(Activity next) {
  EngineProcess& p = ThisProcess();
  CounterClock& clock = p.counterClock;
  const int64_t now = MonotonicMicros();
  const int64_t spent = clock.since == 0 ? 0 : now - clock.since;
  switch (clock.current) {
    case Activity::kBusy: p.distCounters.busyMicros += spent; break;
    case Activity::kWaiting: p.distCounters.waitMicros += spent; break;
    case Activity::kIdle: p.distCounters.idleMicros += spent; break;
    case Activity::kNone: break;
  }
  clock.current = next;
  clock.since = now;
}

void CountSentMessage(EngineProcess& p, const Communicator::Message& m) {
  ++p.distCounters.messagesSent;
  p.distCounters.bytesSent += m.size;
  const int i = MessageCodeIndex(m.code);
  if (i >= 0) ++p.distCounters.sentByCode[i];
}

void CountGivenDepth(int depth) {
  if (depth < 0) depth = 0;
  if (depth >= GIVEN_DEPTH_BUCKETS) depth = GIVEN_DEPTH_BUCKETS - 1;
  ++ThisProcess().distCounters.givenDepth[depth];
}

void EndSearchCounters(int id, int search) {
  EngineProcess& p = ThisProcess();
  SettleAccounts();
  if (AnythingHappened(p.distCounters))
    CommPrint().mefprint(id, log::kSearchCounters, search, Line(p.distCounters).c_str());
  Add(&p.distTotals, p.distCounters);
  p.distCounters = DistCounters{};
  CounterClock& clock = p.counterClock;
  clock.tableAtStart = p.H;
  clock.probesAtStart = p.H ? p.H->probes : 0;
  clock.hitsAtStart = p.H ? p.H->moveHits : 0;
  clock.current = Activity::kNone;
  clock.since = 0;
}

void LogDistCounters(int id) {
  EngineProcess& p = ThisProcess();
  p.distCountersLogged = true;
  SettleAccounts();
  DistCounters all = p.distTotals;
  Add(&all, p.distCounters);
  CommPrint().mefprint(id, log::kRunCounters, Line(all).c_str(),
                       static_cast<int64_t>(static_cast<uint32_t>(p.search.NODE_ID)));
}

void LogRefused(Communicator* c, const Communicator::Message* m, const char* why) {
  ++ThisProcess().distCounters.refused;
  CommPrint().mefprint(c ? c->GetID() : 0, log::kRefused, static_cast<unsigned>(m->code),
                       static_cast<int>(m->size), static_cast<int>(m->sender), why);
}

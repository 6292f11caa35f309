// The invariants of a simulated run, read from the dialogue, the processes' counters and
// jobs, and the simulated network.
#include "parallel/sim_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chess/position.h"
#include "framework/communicator.h"
#include "framework/master.h"
#include "framework/transport_sim.h"
#include "parallel/chessjob.h"
#include "parallel/chessmessages.h"
#include "parallel/engine_process.h"

namespace {

bool Starts(const std::string& s, const char* word) {
  const size_t n = strlen(word);
  return s.compare(0, n, word) == 0 && (s.size() == n || s[n] == ' ');
}

std::string Word(const std::string& s, size_t index) {
  size_t at = 0;
  for (size_t k = 0;; ++k) {
    at = s.find_first_not_of(' ', at);
    if (at == std::string::npos) return std::string();
    const size_t end = s.find(' ', at);
    if (k == index) return s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) return std::string();
    at = end;
  }
}

// Whether `move` is legal after the "position" command `command`; the reason otherwise.
bool LegalIn(const std::string& command, const std::string& move, std::string* why) {
  std::string fen, moves;
  const size_t m = command.find(" moves ");
  if (m != std::string::npos) moves = command.substr(m + 7);
  const std::string head = command.substr(0, m);
  const bool start = head.find("startpos") != std::string::npos;
  const size_t f = head.find("fen ");
  if (!start && f != std::string::npos) fen = head.substr(f + 4);
  Position e;
  std::vector<GameHistory> hist(GAMEHIST_SIZE);
  char error[160];
  if (!e.SetupChecked(start ? nullptr : fen.c_str(), moves.c_str(), hist.data(), error, sizeof error)) {
    *why = std::string("position not set up: ") + error;
    return false;
  }
  Move_t mv;
  if (e.ParseLegalMove(move.c_str(), &mv, error, sizeof error) != 1) {
    *why = error;
    return false;
  }
  return true;
}

int64_t Sum(SimCluster& cl, int64_t DistCounters::*field) {
  int64_t n = 0;
  for (int p = 0; p < cl.Processes(); ++p) {
    const EngineProcess& e = cl.Process(p);
    n += e.distCounters.*field + e.distTotals.*field;
  }
  return n;
}

int64_t SentWithCode(SimCluster& cl, int32_t code) {
  const int i = MessageCodeIndex(code);
  int64_t n = 0;
  for (int p = 0; p < cl.Processes(); ++p) {
    const EngineProcess& e = cl.Process(p);
    n += e.distCounters.sentByCode[i] + e.distTotals.sentByCode[i];
  }
  return n;
}

}  // namespace

std::vector<std::string> CheckSimRun(SimCluster& cl, const std::vector<SimLine>& script,
                                     const SimRun& run, const SimCheckLimits& limits) {
  std::vector<std::string> fails;
  char text[512];
  if (!run.finished) {
    snprintf(text, sizeof text, "the run did not end by %.1f ms: some process still waits",
             static_cast<double>(run.endNs) / kSimMilli);
    fails.push_back(text);
  }

  // ---- the dialogue: one legal bestmove per go, soon after a stop ----
  std::string position = "position startpos";
  std::vector<std::string> goPositions;
  std::vector<int64_t> goTimes;
  std::vector<int64_t> stopTimes;  // per go: the first stop or ponderhit after it (-1: none)
  for (size_t i = 0; i < script.size(); ++i) {
    const std::string& t = script[i].text;
    if (run.given[i] < 0) continue;
    if (Starts(t, "position")) position = t;
    if (Starts(t, "go")) {
      goPositions.push_back(position);
      goTimes.push_back(run.given[i]);
      stopTimes.push_back(-1);
    }
    if (Starts(t, "stop") && !stopTimes.empty() && stopTimes.back() < 0)
      stopTimes.back() = run.given[i];
  }
  std::vector<const SimOutputLine*> best;
  for (const SimOutputLine& l : run.output)
    if (Starts(l.text, "bestmove")) best.push_back(&l);
  if (best.size() != goTimes.size()) {
    snprintf(text, sizeof text, "%zu go but %zu bestmove", goTimes.size(), best.size());
    fails.push_back(text);
  }
  for (size_t g = 0; g < best.size() && g < goTimes.size(); ++g) {
    if (best[g]->at < goTimes[g] || (g + 1 < goTimes.size() && best[g]->at > goTimes[g + 1])) {
      snprintf(text, sizeof text, "bestmove %zu at %.3f ms is not between its go and the next",
               g + 1, static_cast<double>(best[g]->at) / kSimMilli);
      fails.push_back(text);
    }
    std::string why;
    const std::string move = Word(best[g]->text, 1);
    if (!LegalIn(goPositions[g], move, &why)) {
      snprintf(text, sizeof text, "bestmove %s of go %zu is not legal after \"%.200s\": %s",
               move.c_str(), g + 1, goPositions[g].c_str(), why.c_str());
      fails.push_back(text);
    }
    if (stopTimes[g] >= 0 && best[g]->at > stopTimes[g] + limits.stopAnswerNs) {
      snprintf(text, sizeof text, "bestmove %zu came %.3f ms after its stop", g + 1,
               static_cast<double>(best[g]->at - stopTimes[g]) / kSimMilli);
      fails.push_back(text);
    }
  }

  // ---- work: handed out, taken or dropped, reported or stopped ----
  SimNetwork& net = cl.Network();
  const int64_t given = Sum(cl, &DistCounters::workGiven);
  const int64_t accepted = Sum(cl, &DistCounters::workAccepted);
  const int64_t dropped = Sum(cl, &DistCounters::workDropped);
  const int64_t lost = net.WaitingWithCode(WORK_MESSAGE);
  if (given != SentWithCode(cl, WORK_MESSAGE) || given != net.postedByCode[WORK_MESSAGE]) {
    snprintf(text, sizeof text, "work given %lld, WORK sent %lld, carried %lld",
             static_cast<long long>(given), static_cast<long long>(SentWithCode(cl, WORK_MESSAGE)),
             static_cast<long long>(net.postedByCode[WORK_MESSAGE]));
    fails.push_back(text);
  }
  if (accepted + dropped + lost < given) {
    snprintf(text, sizeof text,
             "work given %lld but taken %lld, dropped %lld, undelivered %lld",
             static_cast<long long>(given), static_cast<long long>(accepted),
             static_cast<long long>(dropped), static_cast<long long>(lost));
    fails.push_back(text);
  }
  const int64_t results = Sum(cl, &DistCounters::resultsSent);
  const int64_t merged = Sum(cl, &DistCounters::resultsMerged);
  const int64_t droppedResults = Sum(cl, &DistCounters::resultsDropped);
  const int64_t resultsLeft = net.WaitingWithCode(RESULT_MESSAGE);
  if (merged + droppedResults + resultsLeft != results) {
    snprintf(text, sizeof text, "results sent %lld but merged %lld, dropped %lld, undelivered %lld",
             static_cast<long long>(results), static_cast<long long>(merged),
             static_cast<long long>(droppedResults), static_cast<long long>(resultsLeft));
    fails.push_back(text);
  }
  for (int p = 0; p < cl.Processes(); ++p) {
    EngineProcess& e = cl.Process(p);
    e.MakeCurrent();
    int held = 0;
    for (Job* j = e.jobs.SelectJob(); j; j = Job::NextJob_Pointer(j)) {
      const int32_t id = AsChessJob(j)->work.given.workID;
      if (id != 0 && id != -1) ++held;
    }
    if (held > 0) {
      snprintf(text, sizeof text, "process %d still holds %d piece(s) of work at the end", p, held);
      fails.push_back(text);
    }
  }

  // ---- counters against the network ----
  const int64_t sent = Sum(cl, &DistCounters::messagesSent);
  if (sent != net.posted + net.misrouted) {
    snprintf(text, sizeof text, "processes counted %lld messages sent, the network carried %lld",
             static_cast<long long>(sent), static_cast<long long>(net.posted + net.misrouted));
    fails.push_back(text);
  }
  for (int i = 0; i < MESSAGE_CODE_COUNT; ++i) {
    const int32_t code = kMessageCodes[i].code;
    const int64_t counted = SentWithCode(cl, code);
    const auto it = net.postedByCode.find(code);
    const int64_t carried = it == net.postedByCode.end() ? 0 : it->second;
    if (counted != carried) {
      snprintf(text, sizeof text, "%s: counted %lld sent, carried %lld", kMessageCodes[i].name,
               static_cast<long long>(counted), static_cast<long long>(carried));
      fails.push_back(text);
    }
  }
  if (net.misrouted != 0) {
    snprintf(text, sizeof text, "%lld message(s) sent to no process or to the sender itself",
             static_cast<long long>(net.misrouted));
    fails.push_back(text);
  }
  const int64_t refused = Sum(cl, &DistCounters::refused);
  int64_t truncated = 0;
  for (int p = 0; p < cl.Processes(); ++p) truncated += cl.Transport(p).truncated;
  if (refused != 0 || truncated != 0) {
    snprintf(text, sizeof text, "%lld message(s) refused as malformed, %lld too long",
             static_cast<long long>(refused), static_cast<long long>(truncated));
    fails.push_back(text);
  }

  // ---- nodes: none reported that were not searched ----
  int64_t searched = 0;
  for (int p = 0; p < cl.Processes(); ++p) searched += cl.Nodes(p);
  for (const SimOutputLine& l : run.output) {
    const size_t at = l.text.find(" nodes ");
    if (!Starts(l.text, "info") || at == std::string::npos) continue;
    const long long reported = atoll(l.text.c_str() + at + 7);
    if (reported > searched) {
      snprintf(text, sizeof text, "reported %lld nodes, %lld were searched: \"%.120s\"", reported,
               static_cast<long long>(searched), l.text.c_str());
      fails.push_back(text);
      break;
    }
  }
  return fails;
}

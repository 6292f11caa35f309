// bench_sim: the distributed engine simulated in one OS process, on virtual time. Every
// engine process runs its real event loop; a node of search costs its calibrated time, a
// message its fixed costs, and the network its latency. The same seed gives the same run.
//
//   bench_sim --processes 64 --hosts 8 --latency 0.002,0.05 --depth 10 --seed 1
//       one search to the depth with 1 and with 64 processes: virtual time to depth,
//       speed-up, node ratio, busy share, messages per process and second by code
//   bench_sim --sweep 1,2,4,8,16,32,64 --out DIR
//       the same for each count: DIR/sim_sweep.txt and DIR/sim_sweep.png (gnuplot)
//   bench_sim --test --seeds 500 [--seed S]
//       random short searches (2 to 64 processes, latencies, jitter, slow processes, stop,
//       ponderhit, position at random times), every run checked; a failure names its seed
//       and --test --seed S --seeds 1 repeats it (--log: with every message the run sent)
//   bench_sim --calibrate
//       measures the cost of a node on this machine (one process, the machine's clock)
//   bench_sim --span --depth D
//       per iteration of one process's search: work W, span C, W/C and the principal
//       line's share of C (parallel/work_span.h)
//
// Latencies and jitters are in milliseconds, within a host and between hosts
// (--latency SAME,CROSS, --jitter SAME,CROSS); --node-ns, --message-ns, --look-ns set the
// costs, --crowding X slows each process by 1 + X per other process on its host (shared
// caches and memory); --fen the position (default: a quiet middlegame), --hash the table MB of each
// process.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/communicator.h"
#include "framework/keypress.h"
#include "framework/output_capture.h"
#include "framework/transport.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/engine_process.h"
#include "parallel/sim_checks.h"
#include "parallel/sim_cluster.h"
#include "parallel/sim_scenario.h"
#include "parallel/work_span.h"

namespace {

// The cost of a node of search: the median of `bench_sim --calibrate --depth 11` (five
// searches of the middlegame by one process) on a shared 15-core machine, 456 to 532 ns
// in three runs.
constexpr double kNodeNs = 520;

const char* const kMiddlegame =
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8";

struct Options {
  std::vector<int> counts{64};
  bool sweep = false, test = false, calibrate = false, span = false;
  LatencyModel latency;
  SimCosts costs;
  std::string fen = kMiddlegame;
  int depth = 10;
  uint64_t seed = 1;
  int64_t seeds = 200;
  int hashMB = 1;
  // A process works 1 + crowding x (processes on its host - 1) times slower: fitted to the
  // speed per process of real runs of 2 to 14 processes on one 15-core host (0.96 to 0.75).
  double crowding = 0.005;
  std::string out = ".";
  bool log = false;  // --test: a failed run prints every message it sent
};

std::vector<double> Numbers(const char* text) {
  std::vector<double> v;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    v.push_back(strtod(p, &end));
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return v;
}

[[noreturn]] void Usage() {
  fputs("usage: bench_sim [--processes N | --sweep N,N,...] [--hosts H] [--latency SAME,CROSS]\n"
        "                 [--jitter SAME,CROSS] [--fen FEN] [--depth D] [--seed S] [--hash MB]\n"
        "                 [--node-ns X] [--message-ns X] [--look-ns X] [--crowding X] [--out DIR]\n"
        "       bench_sim --test [--seeds K] [--seed S] [--log]\n"
        "       bench_sim --calibrate [--fen FEN] [--depth D]\n"
        "       bench_sim --span [--fen FEN] [--depth D]\n",
        stderr);
  exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  o.costs.unitNs = kNodeNs;
  o.latency.sameNs = 2000;
  o.latency.crossNs = 50000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--processes") {
      o.counts = {atoi(value())};
    } else if (a == "--sweep") {
      o.sweep = true;
      o.counts.clear();
      for (double d : Numbers(value())) o.counts.push_back(static_cast<int>(d));
    } else if (a == "--hosts") {
      o.latency.hosts = atoi(value());
    } else if (a == "--latency" || a == "--jitter") {
      const std::vector<double> v = Numbers(value());
      if (v.empty()) Usage();
      const int64_t same = static_cast<int64_t>(v[0] * 1e6);
      const int64_t cross = static_cast<int64_t>((v.size() > 1 ? v[1] : v[0]) * 1e6);
      if (a == "--latency") {
        o.latency.sameNs = same;
        o.latency.crossNs = cross;
      } else {
        o.latency.sameJitterNs = same;
        o.latency.crossJitterNs = cross;
      }
    } else if (a == "--fen") {
      o.fen = value();
    } else if (a == "--depth") {
      o.depth = atoi(value());
    } else if (a == "--seed") {
      o.seed = strtoull(value(), nullptr, 10);
    } else if (a == "--seeds") {
      o.seeds = atoll(value());
    } else if (a == "--hash") {
      o.hashMB = atoi(value());
    } else if (a == "--node-ns") {
      o.costs.unitNs = atof(value());
    } else if (a == "--message-ns") {
      o.costs.sendNs = o.costs.recvNs = atoll(value());
    } else if (a == "--crowding") {
      o.crowding = atof(value());
    } else if (a == "--look-ns") {
      o.costs.probeNs = atoll(value());
    } else if (a == "--log") {
      o.log = true;
    } else if (a == "--out") {
      o.out = value();
    } else if (a == "--test") {
      o.test = true;
    } else if (a == "--calibrate") {
      o.calibrate = true;
    } else if (a == "--span") {
      o.span = true;
    } else {
      Usage();
    }
  }
  for (int n : o.counts)
    if (n < 1 || n > 4096) Usage();
  if (o.depth < 1 || o.depth > 40 || o.hashMB < 1 || !(o.crowding >= 0 && o.crowding < 10)) Usage();
  return o;
}

// ---- one search ----

struct Row {
  int processes = 0;
  bool ok = false;
  double ms = 0;        // virtual time from go to bestmove
  int64_t nodes = 0;    // every process's nodes
  double busy = 0;      // busy time over processes x time
  std::string bestmove;
  int64_t messages = 0;
  std::map<int32_t, int64_t> byCode;  // messages of the search by code
  int64_t masterRequests = 0, masterGiven = 0, masterBusyMicros = 0, masterWaitMicros = 0;
};

Row SearchOnce(const Options& o, int processes) {
  SimClusterConfig c;
  c.processes = processes;
  c.latency = o.latency;
  c.costs = o.costs;
  c.seed = o.seed;
  c.hashMB = o.hashMB;
  // Processes that share a host share its caches and memory: each works slower the more
  // there are (calibrated from the speed per process of real runs on one host).
  std::vector<int> onHost(static_cast<size_t>(std::max(1, o.latency.hosts)), 0);
  for (int p = 0; p < processes; ++p) ++onHost[static_cast<size_t>(o.latency.HostOf(p, processes))];
  for (int p = 0; p < processes; ++p)
    c.slowness.push_back(1.0 + o.crowding * (onHost[static_cast<size_t>(o.latency.HostOf(p, processes))] - 1));
  Row row;
  row.processes = processes;
  SimCluster cluster(c);
  const std::vector<SimLine> script = {
      {"uci"},
      {"setoption name Hash value " + std::to_string(o.hashMB)},
      {"isready"},
      {"position fen " + o.fen},
      SimLine::AfterReady("go depth " + std::to_string(o.depth)),
      SimLine::AfterBest("quit")};
  const SimRun run = cluster.Run(script, 3600 * kSimSecond);
  if (run.atGo.empty() || run.atBest.empty()) return row;
  const SimSnapshot& a = run.atGo[0];
  const SimSnapshot& b = run.atBest[0];
  row.ok = run.finished;
  row.ms = static_cast<double>(b.at - a.at) / kSimMilli;
  for (const SimOutputLine& l : run.output)
    if (l.text.compare(0, 9, "bestmove ") == 0) row.bestmove = l.text.substr(9, l.text.find(' ', 9) - 9);
  int64_t busyMicros = 0;
  for (int p = 0; p < processes; ++p) {
    row.nodes += cluster.Nodes(p);
    const EngineProcess& e = cluster.Process(p);
    busyMicros += e.distCounters.busyMicros + e.distTotals.busyMicros;
    if (p == 0) {
      row.masterRequests = e.distCounters.requestsAnswered + e.distTotals.requestsAnswered;
      row.masterGiven = e.distCounters.workGiven + e.distTotals.workGiven;
      row.masterBusyMicros = e.distCounters.busyMicros + e.distTotals.busyMicros;
      row.masterWaitMicros = e.distCounters.waitMicros + e.distTotals.waitMicros;
    }
  }
  row.busy = row.ms > 0 ? static_cast<double>(busyMicros) / (processes * row.ms * 1000.0) : 0;
  row.messages = b.posted - a.posted;
  for (const auto& kv : b.byCode) {
    const auto it = a.byCode.find(kv.first);
    const int64_t d = kv.second - (it == a.byCode.end() ? 0 : it->second);
    if (d > 0) row.byCode[kv.first] = d;
  }
  return row;
}

std::string CodeName(int32_t code) {
  const int i = MessageCodeIndex(code);
  return i >= 0 ? kMessageCodes[i].name : std::to_string(code);
}

void PrintSetting(const Options& o, FILE* out) {
  fprintf(out, "# position %s, depth %d, seed %llu, table %d MB per process\n", o.fen.c_str(),
          o.depth, static_cast<unsigned long long>(o.seed), o.hashMB);
  fprintf(out,
          "# costs: node %.0f ns, message sent %lld ns, received %lld ns, look for messages %lld ns, "
          "clock reading %lld ns; crowding %.3f\n",
          o.costs.unitNs, static_cast<long long>(o.costs.sendNs),
          static_cast<long long>(o.costs.recvNs), static_cast<long long>(o.costs.probeNs),
          static_cast<long long>(o.costs.readNs), o.crowding);
  fprintf(out, "# network: %d host(s), latency %.1f us within a host, %.1f us between hosts, "
               "jitter up to %.1f / %.1f us\n",
          o.latency.hosts, o.latency.sameNs / 1e3, o.latency.crossNs / 1e3,
          o.latency.sameJitterNs / 1e3, o.latency.crossJitterNs / 1e3);
}

void PrintRow(const Row& r, const Row& one, FILE* out) {
  const double speedup = r.ms > 0 ? one.ms / r.ms : 0;
  const double ratio = one.nodes > 0 ? static_cast<double>(r.nodes) / one.nodes : 0;
  fprintf(out, "%9d %12.3f %8.2f %7.2f %6.3f %12lld %9s %s\n", r.processes, r.ms, speedup, ratio,
          r.busy, static_cast<long long>(r.nodes), r.bestmove.c_str(), r.ok ? "" : "(did not end)");
}

void PrintMessages(const Row& r, FILE* out) {
  if (r.ms <= 0) return;
  fprintf(out, "  master: %lld requests answered, %lld pieces given, busy %.0f %%, waiting %.0f %% of the time\n",
          static_cast<long long>(r.masterRequests), static_cast<long long>(r.masterGiven),
          r.masterBusyMicros / (r.ms * 10.0), r.masterWaitMicros / (r.ms * 10.0));
  fprintf(out, "  messages per process and second (%d processes):", r.processes);
  for (const auto& kv : r.byCode)
    fprintf(out, " %s %.0f", CodeName(kv.first).c_str(),
            static_cast<double>(kv.second) / r.processes / (r.ms / 1000.0));
  fputc('\n', out);
}

const char* kHeader = "# processes  virtual ms  speedup   nodes   busy        nodes  bestmove\n";

int RunSearches(const Options& o) {
  // A sweep writes its table row by row, so that a long one stopped early keeps its rows.
  FILE* t = nullptr;
  const std::string table = o.out + "/sim_sweep.txt";
  if (o.sweep) {
    mkdir(o.out.c_str(), 0777);
    t = fopen(table.c_str(), "w");
    if (t == nullptr) {
      fprintf(stderr, "cannot write %s\n", table.c_str());
      return 1;
    }
    PrintSetting(o, t);
    fputs(kHeader, t);
  }
  PrintSetting(o, stdout);
  fputs(kHeader, stdout);
  const Row one = SearchOnce(o, 1);
  std::vector<Row> rows{one};
  for (size_t k = 0;; ++k) {
    const Row& r = rows.back();
    PrintRow(r, one, stdout);
    if (r.processes > 1) PrintMessages(r, stdout);
    fflush(stdout);
    if (t) {
      PrintRow(r, one, t);
      fflush(t);
    }
    while (k < o.counts.size() && o.counts[k] == 1) ++k;
    if (k >= o.counts.size()) break;
    rows.push_back(SearchOnce(o, o.counts[k]));
  }
  if (!o.sweep) return 0;
  for (const Row& r : rows)
    if (r.processes > 1) PrintMessages(r, t);
  fclose(t);
  const std::string plot = o.out + "/sim_sweep.gp";
  FILE* g = fopen(plot.c_str(), "w");
  if (g == nullptr) return 1;
  fprintf(g,
          "set terminal png size 900,600\nset output '%s/sim_sweep.png'\n"
          "set logscale xy 2\nset xlabel 'processes'\nset ylabel 'speed-up (virtual time to depth %d)'\n"
          "set key left top\nset grid\n"
          "plot '%s' using 1:3 with linespoints title 'speed-up', '' using 1:1 with lines title 'ideal', "
          "'' using 1:4 with linespoints title 'node ratio'\n",
          o.out.c_str(), o.depth, table.c_str());
  fclose(g);
  const std::string command = "gnuplot '" + plot + "'";
  if (system(command.c_str()) != 0) fputs("gnuplot failed: the table is written, the picture not\n", stderr);
  printf("table %s, picture %s/sim_sweep.png\n", table.c_str(), o.out.c_str());
  return 0;
}

// ---- the testing mode ----

int RunTests(const Options& o) {
  const auto start = std::chrono::steady_clock::now();
  int failed = 0;
  int64_t runs = 0, searchesTotal = 0;
  for (int64_t k = 0; k < o.seeds; ++k) {
    const uint64_t seed = o.seed + static_cast<uint64_t>(k);
    SimScenario s = MakeSimScenario(seed, o.costs);
    s.config.keepLog = o.log;
    std::vector<std::string> fails;
    std::vector<SimNetwork::Record> log;
    std::vector<SimOutputLine> said;  // the script's lines as given and the master's output
    {
      SimCluster cluster(s.config);
      const SimRun run = cluster.Run(s.script, s.untilNs);
      fails = CheckSimRun(cluster, s.script, run);
      searchesTotal += static_cast<int64_t>(run.atGo.size());
      if (!fails.empty() && o.log) {
        log = cluster.Network().Log();
        for (size_t i = 0; i < s.script.size() && i < run.given.size(); ++i)
          said.push_back({run.given[i], "> " + s.script[i].text});
        for (const SimOutputLine& l : run.output) said.push_back({l.at, "< " + l.text});
        std::stable_sort(said.begin(), said.end(),
                         [](const SimOutputLine& a, const SimOutputLine& b) { return a.at < b.at; });
      }
    }
    ++runs;
    if (!fails.empty()) {
      ++failed;
      printf("seed %llu FAILED (%s):\n", static_cast<unsigned long long>(seed), s.description.c_str());
      for (const SimLine& l : s.script) printf("    > %s\n", l.text.c_str());
      for (const std::string& f : fails) printf("  %s\n", f.c_str());
      for (const SimOutputLine& l : said) printf("    %12.3f us  %s\n", l.at / 1e3, l.text.c_str());
      for (const SimNetwork::Record& r : log)
        printf("    %12.3f us -> %12.3f us  %3d -> %3d  %-14s %d bytes\n", r.sentAt / 1e3,
               r.arrival / 1e3, r.source, r.dest, CodeName(r.code).c_str(), r.size);
      fflush(stdout);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%lld seeds from %llu (%lld searches), %d failed, %.1f s (%.0f seeds a minute)\n",
         static_cast<long long>(runs), static_cast<unsigned long long>(o.seed),
         static_cast<long long>(searchesTotal), failed, seconds,
         seconds > 0 ? runs * 60.0 / seconds : 0.0);
  return failed == 0 ? 0 : 1;
}

// ---- calibration: one process on the machine's clock ----

// Lines for a real master: each after the readyok or bestmove the one before waits for.
class RealConsole : public ConsoleSource {
 public:
  RealConsole(OutputCapture* capture, std::vector<SimLine> script)
      : capture_(capture), script_(std::move(script)) {}
  bool LineReady() override {
    text_ += capture_->TakeNew();
    if (next_ >= script_.size()) return false;
    const SimLine& l = script_[next_];
    if (l.waitReady && text_.find("readyok") == std::string::npos) return false;
    if (l.waitBest && text_.find("bestmove") == std::string::npos) return false;
    if (l.waitBest && end_.time_since_epoch().count() == 0) end_ = std::chrono::steady_clock::now();
    return true;
  }
  std::string TakeLine() override {
    if (script_[next_].text.compare(0, 2, "go") == 0) start_ = std::chrono::steady_clock::now();
    return script_[next_++].text;
  }
  bool Closed() override { return next_ >= script_.size(); }
  double Seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }

 private:
  OutputCapture* capture_;
  std::vector<SimLine> script_;
  size_t next_ = 0;
  std::string text_;
  std::chrono::steady_clock::time_point start_, end_;
};

int Calibrate(const Options& o) {
  std::vector<double> costs;
  for (int rep = 0; rep < 5; ++rep) {
    EngineProcess process;
    process.MakeCurrent();
    Communicator comm(nullptr, nullptr, 4096, 108000, 108000, BuiltinTransport());
    process.Attach(&comm);
    double seconds = 0;
    uint32_t before = 0;
    {
      OutputCapture capture;
      ChessMaster master;
      master.idleWaitMs = 0;
      RealConsole console(&capture, {{"setoption name Hash value " + std::to_string(o.hashMB)},
                                     {"isready"},
                                     {"position fen " + o.fen},
                                     SimLine::AfterReady("go depth " + std::to_string(o.depth)),
                                     SimLine::AfterBest("quit")});
      master.console = &console;
      before = static_cast<uint32_t>(process.search.NODE_ID);
      master.Run(&comm);
      seconds = console.Seconds();
    }
    const uint32_t nodes = static_cast<uint32_t>(process.search.NODE_ID) - before;
    costs.push_back(nodes > 0 ? seconds * 1e9 / nodes : 0);
    printf("search %d: %u nodes in %.3f s: %.0f ns a node\n", rep + 1, nodes, seconds, costs.back());
    process.Attach(nullptr);
  }
  std::sort(costs.begin(), costs.end());
  printf("median: %.0f ns a node (bench_sim uses %.0f unless --node-ns says otherwise)\n",
         costs[costs.size() / 2], kNodeNs);
  return 0;
}

// ---- work and span ----

int Span(const Options& o) {
  SimClusterConfig c;
  c.processes = 1;
  c.costs = o.costs;
  c.hashMB = o.hashMB;
  SimCluster cluster(c);
  WorkSpan ws;
  ws.Attach(&cluster.Process(0));
  cluster.Run({{"setoption name Hash value " + std::to_string(o.hashMB)},
               {"isready"},
               {"position fen " + o.fen},
               SimLine::AfterReady("go depth " + std::to_string(o.depth)),
               SimLine::AfterBest("quit")},
              3600 * kSimSecond);
  ws.Detach();
  printf("# position %s, one process; stepwise nodes (a leaf search counts as one); span:\n"
         "# every frame with the split depth left searches its first move (two at an expected\n"
         "# cut node) and then all the others at once\n",
         o.fen.c_str());
  printf("# depth         work W         span C      W/C   principal line's share of C\n");
  for (const WorkSpan::Iteration& it : ws.Iterations())
    printf("%7d %14lld %14lld %8.1f %8.3f\n", it.depth, static_cast<long long>(it.work),
           static_cast<long long>(it.span), it.span > 0 ? static_cast<double>(it.work) / it.span : 0.0,
           it.span > 0 ? static_cast<double>(it.line) / it.span : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  if (o.calibrate) return Calibrate(o);
  if (o.span) return Span(o);
  if (o.test) return RunTests(o);
  return RunSearches(o);
}

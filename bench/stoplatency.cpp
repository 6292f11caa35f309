// Answer latency of the engine during a search, measured the way an interface sees it:
// the time from writing "stop" to reading "bestmove", and from writing "isready" to reading
// "readyok", while a "go infinite" runs. Quiet and tactical positions, many tries each;
// prints median and maximum in milliseconds.
//
// Usage: bench_stoplatency [ENGINE [TRIES]]   (default ENGINE: ../borvik, TRIES: 25)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class Child {
 public:
  explicit Child(const char* path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      perror("pipe");
      exit(1);
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(path, path, static_cast<char*>(nullptr));
      perror("exec");
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() {
    Send("quit");
    close(to_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  void Send(const std::string& line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(to_, text.data() + done, text.size() - done);
      if (n <= 0) {
        fprintf(stderr, "engine closed its input\n");
        exit(1);
      }
      done += static_cast<size_t>(n);
    }
  }

  // Reads lines until one starts with `prefix`; false after `timeoutMs` without it.
  bool WaitFor(const char* prefix, int timeoutMs) {
    const double deadline = NowMs() + timeoutMs;
    for (;;) {
      size_t nl;
      while ((nl = buf_.find('\n')) != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line.compare(0, strlen(prefix), prefix) == 0) return true;
      }
      const int left = static_cast<int>(deadline - NowMs());
      if (left <= 0) return false;
      struct pollfd p = {from_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char chunk[65536];
      ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Discards whatever output has arrived so far.
  void Drain() {
    for (;;) {
      struct pollfd p = {from_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      char chunk[65536];
      if (read(from_, chunk, sizeof chunk) <= 0) break;
    }
    buf_.clear();
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

struct Figures {
  std::vector<double> v;
  double Median() {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  double Max() { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const char* engine = argc > 1 ? argv[1] : "../borvik";
  const int tries = argc > 2 ? atoi(argv[2]) : 25;
  struct Position {
    const char* kind;
    const char* fen;
  } positions[] = {
      {"quiet", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"quiet", "r1bqk2r/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQkq - 0 7"},
      {"tactical", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"},
      {"tactical", "r1b1kb1r/pp1n1ppp/2q1p3/2ppP3/3P4/2PB1N2/PP3PPP/R1BQK2R w KQkq - 0 9"},
  };
  Child child(engine);
  child.Send("uci");
  child.Send("isready");
  if (!child.WaitFor("readyok", 30000)) {
    fprintf(stderr, "no readyok from %s\n", engine);
    return 1;
  }
  Figures stop[2], ready[2];
  int missing = 0;
  srand(12345);
  for (int t = 0; t < tries; ++t) {
    for (const Position& p : positions) {
      const int k = strcmp(p.kind, "quiet") == 0 ? 0 : 1;
      child.Send(std::string("position fen ") + p.fen);
      child.Send("go infinite");
      usleep(static_cast<useconds_t>(50000 + rand() % 250000));
      child.Drain();
      double t0 = NowMs();
      child.Send("isready");
      if (child.WaitFor("readyok", 30000)) {
        ready[k].v.push_back(NowMs() - t0);
      } else {
        ++missing;
      }
      usleep(static_cast<useconds_t>(rand() % 20000));
      child.Drain();
      t0 = NowMs();
      child.Send("stop");
      if (child.WaitFor("bestmove", 30000)) {
        stop[k].v.push_back(NowMs() - t0);
      } else {
        ++missing;
      }
    }
  }
  const char* names[2] = {"quiet", "tactical"};
  for (int k = 0; k < 2; ++k) {
    printf("%-8s stop->bestmove  median %.3f ms  max %.3f ms  (%zu tries)\n", names[k],
           stop[k].Median(), stop[k].Max(), stop[k].v.size());
    printf("%-8s isready->readyok median %.3f ms  max %.3f ms  (%zu tries)\n", names[k],
           ready[k].Median(), ready[k].Max(), ready[k].v.size());
  }
  if (missing) printf("%d answers missing\n", missing);
  return missing ? 1 : 0;
}

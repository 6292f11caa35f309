// Self-play for training positions (see datagen.h): the driver forks one child per
// concurrent game; each child starts its own engine process over a pair of pipes, plays
// its share of the games through UCI and writes its positions to a part file; the driver
// adds up the children's progress lines, reports games, positions, rate and time left,
// and joins the parts into the output when all are done.
#include "parallel/datagen.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "chess/position.h"

namespace {

constexpr const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr int kMateScore = 30000;  // stands for a mate score in the search's scores

bool ReadInt(const char* text, int64_t lo, int64_t hi, int64_t* v) {
  char* end = nullptr;
  const long long x = strtoll(text, &end, 10);
  if (end == text || *end != 0 || x < lo || x > hi) return false;
  *v = x;
  return true;
}

// ---- the engine over pipes ----
class EnginePipe {
 public:
  ~EnginePipe() { Stop(); }
  bool Start(const char* path) {
    int toEngine[2], fromEngine[2];
    if (pipe(toEngine) != 0 || pipe(fromEngine) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(toEngine[0], 0);
      dup2(fromEngine[1], 1);
      close(toEngine[0]);
      close(toEngine[1]);
      close(fromEngine[0]);
      close(fromEngine[1]);
      execl(path, path, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toEngine[0]);
    close(fromEngine[1]);
    in_ = fdopen(toEngine[1], "w");
    out_ = fdopen(fromEngine[0], "r");
    return in_ && out_;
  }
  void Send(const std::string& line) {
    fputs(line.c_str(), in_);
    fputc('\n', in_);
    fflush(in_);
  }
  // The next line without its line feed; false at the end of the engine's output.
  bool Read(std::string* line) {
    line->clear();
    for (;;) {
      const int c = fgetc(out_);
      if (c == EOF) return !line->empty();
      if (c == '\n') return true;
      line->push_back(static_cast<char>(c));
    }
  }
  // Reads lines until one starts with `word`.
  bool WaitFor(const char* word, std::string* line) {
    const size_t n = strlen(word);
    while (Read(line))
      if (line->compare(0, n, word) == 0) return true;
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    if (in_) {
      Send("quit");
      fclose(in_);
    }
    if (out_) fclose(out_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    in_ = out_ = nullptr;
  }

 private:
  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// ---- one game ----
struct Record {
  std::string fen;
  int score;  // White's view
};

// The FEN of `p` with the move counters given.
std::string FenOf(const Position& p, int halfmoves, int fullmoves) {
  static const char kLetters[] = "PNBRQKpnbrqk";
  std::string f;
  for (int r = 0; r < 8; ++r) {
    int empty = 0;
    for (int c = 0; c < 8; ++c) {
      const int16_t code = p.board[16 * r + c];
      if (code == 0) {
        ++empty;
        continue;
      }
      if (empty) f += static_cast<char>('0' + empty);
      empty = 0;
      int bit = 0;
      while (bit < 12 && !(code & (1 << bit))) ++bit;
      f += kLetters[bit];
    }
    if (empty) f += static_cast<char>('0' + empty);
    if (r < 7) f += '/';
  }
  f += p.side ? " w " : " b ";
  std::string rights;
  if (p.castling & 1) rights += 'K';
  if (p.castling & 2) rights += 'Q';
  if (p.castling & 4) rights += 'k';
  if (p.castling & 8) rights += 'q';
  f += rights.empty() ? "-" : rights;
  f += ' ';
  if (p.epFile) {
    f += p.epFile;
    f += p.side ? '6' : '3';
  } else {
    f += '-';
  }
  f += ' ' + std::to_string(halfmoves) + ' ' + std::to_string(fullmoves);
  return f;
}

// Neither side can mate: no pawns, rooks or queens, at most one minor piece each.
bool NoMatingMaterial(const Position& p) {
  const int8_t* n = p.pieceCount;
  if (n[1] + n[7] + n[4] + n[10] + n[5] + n[11] > 0) return false;
  return n[2] + n[3] <= 1 && n[8] + n[9] <= 1;
}

// A game in progress: its position, the moves played, the counters for the draw rules.
class Game {
 public:
  Game() { pos_.SetupBoard(kStartFen, "", hist_); }
  Position& pos() { return pos_; }
  const std::string& moves() const { return moves_; }
  int plies() const { return plies_; }
  std::string Fen() const { return FenOf(pos_, halfmoves_, 1 + plies_ / 2); }

  // The legal moves of the side to move.
  int Legal(Move_t* list) {
    Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
    int nq = 0, nt = 0;
    pos_.GenerateLegalMoves(quiet, tact, pos_.side, &nq, &nt);
    for (int i = 0; i < nt; ++i) list[i] = tact[i];
    for (int i = 0; i < nq; ++i) list[nt + i] = quiet[i];
    return nt + nq;
  }
  void Play(Move_t m) {
    const bool reset = Irreversible(m) || pos_.board[m.to] != 0;
    int16_t captured;
    char sd = pos_.side;
    char text[8] = {};
    Position::MoveCoordinates(&m, false, text);
    pos_.DoMove(&m, &captured, &pos_.castling, &pos_.epFile, sd, 1);
    pos_.side = static_cast<char>(1 - sd);
    moves_ += moves_.empty() ? "" : " ";
    moves_ += text;
    ++plies_;
    if (reset) {
      halfmoves_ = 0;
      keys_.clear();
    } else {
      ++halfmoves_;
    }
    keys_.push_back(pos_.hashKey ^ static_cast<uint64_t>(pos_.side));
  }
  // Drawn by the rules: threefold repetition, fifty moves, no mating material.
  bool DrawnByRule() const {
    if (halfmoves_ >= 100 || NoMatingMaterial(pos_)) return true;
    int seen = 0;
    for (uint64_t k : keys_) seen += k == keys_.back();
    return seen >= 3;
  }

 private:
  Position pos_;
  GameHistory hist_[1] = {};
  std::string moves_;
  std::vector<uint64_t> keys_;
  int plies_ = 0, halfmoves_ = 0;
};

// Searches the game's position; the best move's text and the score from the side to
// move's view (kMateScore with its sign for a mate). False when the engine is gone.
bool Search(EnginePipe& engine, const Game& g, int64_t nodes, std::string* best, int* score) {
  engine.Send(g.moves().empty() ? "position startpos" : "position startpos moves " + g.moves());
  engine.Send("go nodes " + std::to_string(nodes));
  std::string line;
  *score = 0;
  while (engine.Read(&line)) {
    if (line.compare(0, 9, "bestmove ") == 0) {
      const size_t end = line.find(' ', 9);
      *best = line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
      return true;
    }
    const size_t s = line.find(" score ");
    if (line.compare(0, 5, "info ") != 0 || s == std::string::npos) continue;
    if (line.compare(s + 7, 3, "cp ") == 0) {
      *score = atoi(line.c_str() + s + 10);
    } else if (line.compare(s + 7, 5, "mate ") == 0) {
      const int m = atoi(line.c_str() + s + 12);
      *score = m > 0 ? kMateScore : -kMateScore;
    }
  }
  return false;
}

struct GameOutcome {
  bool ok = true;  // false: the engine failed
  int replayedOpenings = 0;
  std::vector<Record> records;
  double result = 0.5;  // White's view
};

// Plays game `index` of the run.
GameOutcome PlayGame(EnginePipe& engine, const DatagenOptions& o, int64_t index) {
  GameOutcome out;
  std::mt19937_64 rng(o.seed * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(index));
  for (;;) {
    Game g;
    Move_t list[MAX_MOVES];
    bool ended = false;
    for (int i = 0; i < o.randomPlies && !ended; ++i) {
      const int n = g.Legal(list);
      if (n == 0 || g.DrawnByRule()) {
        ended = true;
        break;
      }
      g.Play(list[rng() % n]);
    }
    if (ended || g.Legal(list) == 0) {
      ++out.replayedOpenings;
      continue;
    }
    engine.Send("ucinewgame");
    int winRun = 0, winSign = 0, drawRun = 0;
    bool first = true;
    out.records.clear();
    for (;;) {
      const int n = g.Legal(list);
      const bool inCheck = g.pos().KingAttacked(g.pos().side);
      if (n == 0) {
        out.result = !inCheck ? 0.5 : (g.pos().side ? 0.0 : 1.0);
        return out;
      }
      if (g.DrawnByRule() || g.plies() >= o.maxPlies) {
        out.result = 0.5;
        return out;
      }
      std::string best;
      int score;
      if (!Search(engine, g, o.nodes, &best, &score)) {
        out.ok = false;
        return out;
      }
      const int white = g.pos().side ? score : -score;
      if (first && (white > o.openingBound || white < -o.openingBound)) break;  // replay
      first = false;
      if (!inCheck && score < kMateScore && score > -kMateScore)
        out.records.push_back(Record{g.Fen(), white});
      // Adjudication on the scores of both sides in a row.
      const int sign = white >= o.winBound ? 1 : (white <= -o.winBound ? -1 : 0);
      winRun = sign != 0 && sign == winSign ? winRun + 1 : (sign != 0 ? 1 : 0);
      winSign = sign;
      if (winRun >= o.winPlies) {
        out.result = winSign > 0 ? 1.0 : 0.0;
        return out;
      }
      drawRun = (white <= o.drawBound && white >= -o.drawBound) ? drawRun + 1 : 0;
      if (g.plies() >= o.drawFromPly && drawRun >= o.drawPlies) {
        out.result = 0.5;
        return out;
      }
      Move_t m;
      char error[128];
      if (!g.pos().ParseLegalMove(best.c_str(), &m, error, sizeof error)) {
        fprintf(stderr, "datagen: the engine played %s: %s\n", best.c_str(), error);
        out.ok = false;
        return out;
      }
      g.Play(m);
    }
    ++out.replayedOpenings;
  }
}

std::string PartName(const std::string& out, int worker) {
  return out + ".part" + std::to_string(worker);
}

// A child: plays games worker, worker + concurrency, ... and reports "games positions"
// after each on `report`.
int RunWorker(const DatagenOptions& o, const char* enginePath, int worker, int report) {
  FILE* part = fopen(PartName(o.out, worker).c_str(), "w");
  if (!part) return 1;
  EnginePipe engine;
  std::string line;
  if (!engine.Start(enginePath)) return 1;
  engine.Send("uci");
  if (!engine.WaitFor("uciok", &line)) return 1;
  engine.Send("setoption name Hash value " + std::to_string(o.hashMB));
  engine.Send("isready");
  if (!engine.WaitFor("readyok", &line)) return 1;
  for (int64_t g = worker; g < o.games; g += o.concurrency) {
    const GameOutcome r = PlayGame(engine, o, g);
    if (!r.ok) return 1;
    const char* result = r.result == 1.0 ? "1.0" : (r.result == 0.0 ? "0.0" : "0.5");
    for (const Record& rec : r.records)
      fprintf(part, "%s;%s;%d\n", rec.fen.c_str(), result, rec.score);
    fflush(part);
    char msg[64];
    const int len = snprintf(msg, sizeof msg, "1 %zu\n", r.records.size());
    if (write(report, msg, static_cast<size_t>(len)) != len) return 1;
  }
  fclose(part);
  return 0;
}

std::string Clock(double seconds) {
  const int64_t s = static_cast<int64_t>(seconds + 0.5);
  char t[32];
  snprintf(t, sizeof t, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60),
           static_cast<int>(s % 60));
  return t;
}

}  // namespace

bool ParseDatagenArgs(int argc, char** argv, DatagenOptions* o, std::string* error) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      *error = "option " + a + " needs a value";
      return false;
    }
    const char* v = argv[++i];
    int64_t x = 0;
    bool ok = true;
    if (a == "--games") {
      ok = ReadInt(v, 1, INT64_MAX, &o->games);
    } else if (a == "--nodes") {
      ok = ReadInt(v, 1, INT64_MAX, &o->nodes);
    } else if (a == "--out") {
      o->out = v;
    } else if (a == "--concurrency") {
      ok = ReadInt(v, 1, 256, &x);
      o->concurrency = static_cast<int>(x);
    } else if (a == "--seed") {
      ok = ReadInt(v, 0, INT64_MAX, &x);
      o->seed = static_cast<uint64_t>(x);
    } else if (a == "--random-plies") {
      ok = ReadInt(v, 0, 40, &x);
      o->randomPlies = static_cast<int>(x);
    } else if (a == "--hash") {
      ok = ReadInt(v, 1, 4096, &x);
      o->hashMB = static_cast<int>(x);
    } else {
      *error = "unknown option " + a;
      return false;
    }
    if (!ok) {
      *error = "bad value " + std::string(v) + " for " + a;
      return false;
    }
  }
  return true;
}

int RunDatagen(const DatagenOptions& o, const char* enginePath) {
  const int workers = static_cast<int>(o.concurrency < o.games ? o.concurrency : o.games);
  std::vector<pid_t> pids;
  std::vector<pollfd> reports;
  for (int w = 0; w < workers; ++w) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      signal(SIGPIPE, SIG_IGN);
      _exit(RunWorker(o, enginePath, w, fds[1]));
    }
    close(fds[1]);
    pids.push_back(pid);
    reports.push_back(pollfd{fds[0], POLLIN, 0});
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto lastReport = t0;
  int64_t games = 0, positions = 0;
  int open = workers;
  std::string pending[256];
  while (open > 0) {
    poll(reports.data(), reports.size(), 1000);
    for (size_t i = 0; i < reports.size(); ++i) {
      if (reports[i].fd < 0 || !(reports[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[256];
      const ssize_t n = read(reports[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(reports[i].fd);
        reports[i].fd = -1;
        --open;
        continue;
      }
      pending[i].append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending[i].find('\n')) != std::string::npos) {
        long long g = 0, p = 0;
        if (sscanf(pending[i].c_str(), "%lld %lld", &g, &p) == 2) {
          games += g;
          positions += p;
        }
        pending[i].erase(0, nl + 1);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport >= std::chrono::seconds(10) || open == 0) {
      lastReport = now;
      const double s = std::chrono::duration<double>(now - t0).count();
      const double left = games > 0 ? s * static_cast<double>(o.games - games) / games : 0;
      fprintf(stderr,
              "datagen: games %" PRId64 "/%" PRId64 ", positions %" PRId64
              ", %.1f positions/s, %.2f games/s, elapsed %s, left %s\n",
              games, o.games, positions, s > 0 ? positions / s : 0.0, s > 0 ? games / s : 0.0,
              Clock(s).c_str(), Clock(left).c_str());
    }
  }
  int failed = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  FILE* out = fopen(o.out.c_str(), "w");
  if (!out) {
    fprintf(stderr, "datagen: cannot write %s\n", o.out.c_str());
    return 1;
  }
  for (int w = 0; w < workers; ++w) {
    const std::string name = PartName(o.out, w);
    FILE* part = fopen(name.c_str(), "r");
    if (!part) continue;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, part)) > 0) fwrite(buf, 1, n, out);
    fclose(part);
    remove(name.c_str());
  }
  fclose(out);
  if (failed) fprintf(stderr, "datagen: %d of %d game processes failed\n", failed, workers);
  return failed ? 1 : 0;
}

// The evaluation's tuner: fits every weight of the evaluation (chess/eval_weights.h) to the
// results of self-play games (the lines "FEN;result;score" that `borvik datagen` writes)
// by Texel's method (chess/eval_tune.h), and writes the fitted table as the source of
// chess/eval_weights_table.h.
//
//   bench_tune --data FILE [--data FILE ...] [--out FILE] [--epochs N] [--rate R]
//              [--threads N] [--max N] [--k K] [--report N] [--l2 L] [--fixed NAME ...]
//              [--free NAME ...] [--score-share S] [--min-seen N]
//
// Each position is replaced by the end of its capture line: a quiescence search with the
// engine's evaluation from the position, whose principal variation is played out, so
// that the fit sees quiet positions only. Every tenth block of 128 lines (positions of
// the same games lie together) is held out and only measured, always against the game
// results. Progress goes to standard error: positions read, then per report the epoch,
// the loss on the training and the held-out positions, epochs per second and the time
// left. The weights written are those of the report with the lowest held-out loss.
//
// What the fit may change:
//   --fixed NAME      every group of weights whose name contains NAME keeps its values
//                     (e.g. "squares": the piece-square tables)
//   --free NAME       given once or more: only the groups whose names contain one of
//                     the NAMEs are fitted (--fixed still holds within them)
//   --min-seen N      a weight that fewer than N training positions count keeps its
//                     value (1000 unless given)
//   a term of one phase alone (its other half 0 in the engine's table, as the king
//   attack's endgame half) stays of that phase.
// --l2 L pulls every weight toward its starting value; --score-share S aims the training
// positions at (1 - S) times the game's result plus S times the prediction of the
// search's score.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chess/eval.h"
#include "chess/eval_trace.h"
#include "chess/eval_tune.h"
#include "chess/eval_weights_table.h"
#include "chess/quorchess.h"
#include "chess/search_context.h"

namespace {

// An engine with its own search context, one per loading thread.
class LoadEngine : public QUORchess {
 public:
  LoadEngine() : own_(new SearchContext) { ctx = own_.get(); }

 private:
  std::unique_ptr<SearchContext> own_;
};

constexpr int kMaxQuietPly = 24;

int VictimValue(int16_t code) {
  const int16_t c = code & 0x0fff;
  const int16_t w = (c & 0x3f) ? c : static_cast<int16_t>(c >> 6);
  return w == WPAWN     ? 1
         : w == WKNIGHT ? 3
         : w == WBISHOP ? 3
         : w == WROOK   ? 5
         : w == WQUEEN  ? 9
                        : 0;
}

// Capture-only search with the full evaluation; the line it stands on into pv.
int Quiesce(LoadEngine& e, int alpha, int beta, char sd, int ply, Move_t* pv, int* pvLen) {
  *pvLen = 0;
  int best = e.Eval(0, 0, sd);
  if (best >= beta || ply >= kMaxQuietPly) return best;
  if (best > alpha) alpha = best;
  Move_t quiet[MAX_MOVES], tact[MAX_TACTICAL];
  int nq = 0, nt = 0;
  e.GenerateMoves(quiet, tact, sd, &nq, &nt);
  int order[MAX_TACTICAL], n = 0;
  for (int i = 0; i < nt; ++i)
    if ((tact[i].flags & MV_CAPTURE) && !(tact[i].flags & MV_CASTLE)) order[n++] = i;
  std::sort(order, order + n, [&](int a, int b) {
    return VictimValue(e.board[tact[a].to]) > VictimValue(e.board[tact[b].to]);
  });
  Move_t line[kMaxQuietPly + 1];
  for (int k = 0; k < n; ++k) {
    Move_t m = tact[order[k]];
    const char castling = e.castling, ep = e.epFile;
    int16_t captured;
    e.DoMove(&m, &captured, &e.castling, &e.epFile, sd, 1);
    if (captured == Position::MOVE_NOT_MADE) continue;
    if (e.KingAttacked(sd)) {
      e.UndoMove(&m, captured, &e.epFile, ep, &e.castling, castling, sd, 1);
      continue;
    }
    int len;
    const int v = -Quiesce(e, -beta, -alpha, static_cast<char>(1 - sd), ply + 1, line, &len);
    e.UndoMove(&m, captured, &e.epFile, ep, &e.castling, castling, sd, 1);
    if (v > best) {
      best = v;
      pv[0] = m;
      for (int i = 0; i < len; ++i) pv[i + 1] = line[i];
      *pvLen = len + 1;
      if (v > alpha) alpha = v;
      if (v >= beta) break;
    }
  }
  return best;
}

struct Loaded {
  TuneSet train, held;
  size_t skipped = 0;
};

// Reads lines [a, b) into `out`: each position's quiet end, traced.
void LoadSlice(const std::vector<std::string>& lines, size_t a, size_t b, Loaded* out) {
  LoadEngine e;
  GameHistory hist[1] = {};
  for (size_t i = a; i < b; ++i) {
    const std::string& l = lines[i];
    const size_t s1 = l.find(';');
    const size_t s2 = s1 == std::string::npos ? s1 : l.find(';', s1 + 1);
    if (s2 == std::string::npos) {
      ++out->skipped;
      continue;
    }
    const std::string fen = l.substr(0, s1);
    const float result = static_cast<float>(atof(l.c_str() + s1 + 1));
    const float score = static_cast<float>(atof(l.c_str() + s2 + 1));
    char error[128];
    if (!e.SetupChecked(fen.c_str(), "", hist, error, sizeof error)) {
      ++out->skipped;
      continue;
    }
    char sd = e.side;
    if (e.KingAttacked(sd)) {
      ++out->skipped;
      continue;
    }
    Move_t pv[kMaxQuietPly + 1];
    int len = 0;
    Quiesce(e, -EVAL_LIMIT - 1, EVAL_LIMIT + 1, sd, 0, pv, &len);
    for (int j = 0; j < len; ++j) {
      int16_t captured;
      e.DoMove(&pv[j], &captured, &e.castling, &e.epFile, sd, 1);
      sd = static_cast<char>(1 - sd);
    }
    EvalTrace t;
    TraceEval(e, sd, &t);
    ((i / 128) % 10 == 9 ? out->held : out->train).Add(t, result, score);
  }
}

void Append(TuneSet* to, const TuneSet& from) {
  const uint32_t base = static_cast<uint32_t>(to->entries.size());
  to->entries.insert(to->entries.end(), from.entries.begin(), from.entries.end());
  for (TuneSet::Position p : from.positions) {
    p.first += base;
    to->positions.push_back(p);
  }
}

// The table's source: the header of chess/eval_weights_table.h and the groups' rows.
void WriteTable(FILE* f, const TuneWeights& w, const char* how) {
  fputs(
      "// The full evaluation's weights, (middlegame, endgame) in centipawns, in the order of\n"
      "// EvalWeight (eval_weights.h). bench_tune writes this file whole from game positions\n"
      "// (scripts/tune.sh); ",
      f);
  fputs(how, f);
  fputs(
      "\n#pragma once\n\n#include \"chess/eval_weights.h\"\n\n// clang-format off\n"
      "inline constexpr EvalWeightPair kEvalWeights[kWeightCount] = {\n",
      f);
  for (const EvalWeightGroup& g : kEvalWeightGroups) {
    fprintf(f, "    // %s\n", g.name);
    for (int r = 0; r < g.count; r += g.perLine) {
      fputs("   ", f);
      for (int i = r; i < g.count && i < r + g.perLine; ++i) {
        const int k = g.first + i;
        fprintf(f, " {%ld, %ld},", std::lround(w[2 * k]), std::lround(w[2 * k + 1]));
      }
      fputc('\n', f);
    }
  }
  fputs("};\n// clang-format on\n", f);
}

int Usage(const char* why) {
  fprintf(stderr, "bench_tune: %s\n", why);
  fputs(
      "usage: bench_tune --data FILE [--data FILE ...] [--out FILE] [--epochs N] [--rate R]\n"
      "                  [--threads N] [--max N] [--k K] [--report N] [--l2 L]\n"
      "                  [--fixed NAME ...] [--free NAME ...] [--score-share S]\n"
      "                  [--min-seen N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> data;
  std::string out = "eval_weights_table.h";
  AdamSettings adam;
  adam.threads = 4;
  size_t maxPositions = 0;
  double k = 0;
  int report = 10;
  double share = 0;
  size_t minSeen = 1000;
  std::vector<std::string> fixed;  // groups whose names contain one of these stay as they are
  std::vector<std::string> freed;  // when given, only groups whose names contain one are fitted
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage(("option " + a + " needs a value").c_str());
    const char* v = argv[++i];
    if (a == "--data")
      data.push_back(v);
    else if (a == "--out")
      out = v;
    else if (a == "--epochs")
      adam.epochs = atoi(v);
    else if (a == "--rate")
      adam.rate = atof(v);
    else if (a == "--threads")
      adam.threads = atoi(v);
    else if (a == "--max")
      maxPositions = static_cast<size_t>(atoll(v));
    else if (a == "--k")
      k = atof(v);
    else if (a == "--report")
      report = atoi(v);
    else if (a == "--l2")
      adam.l2 = atof(v);
    else if (a == "--fixed")
      fixed.push_back(v);
    else if (a == "--free")
      freed.push_back(v);
    else if (a == "--score-share")
      share = atof(v);
    else if (a == "--min-seen")
      minSeen = static_cast<size_t>(atoll(v));
    else
      return Usage(("unknown option " + a).c_str());
  }
  if (data.empty()) return Usage("no --data");
  if (adam.threads < 1 || adam.epochs < 0 || report < 1) return Usage("bad value");

  const auto t0 = std::chrono::steady_clock::now();
  auto since = [&t0] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<std::string> lines;
  for (const std::string& name : data) {
    std::ifstream in(name);
    if (!in) return Usage(("cannot read " + name).c_str());
    std::string l;
    while (std::getline(in, l) && (maxPositions == 0 || lines.size() < maxPositions))
      if (!l.empty()) lines.push_back(l);
  }
  std::vector<Loaded> parts(static_cast<size_t>(adam.threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < adam.threads; ++t) {
    const size_t a = lines.size() * t / adam.threads, b = lines.size() * (t + 1) / adam.threads;
    pool.emplace_back(LoadSlice, std::cref(lines), a, b, &parts[static_cast<size_t>(t)]);
  }
  for (std::thread& th : pool) th.join();
  TuneSet train, held;
  size_t skipped = 0;
  for (const Loaded& p : parts) {
    Append(&train, p.train);
    Append(&held, p.held);
    skipped += p.skipped;
  }
  lines.clear();
  lines.shrink_to_fit();
  parts.clear();
  fprintf(stderr,
          "tune: %zu lines read, %zu training and %zu held-out positions, %zu skipped (%.1f s)\n",
          train.size() + held.size() + skipped, train.size(), held.size(), skipped, since());

  TuneWeights w = ToTuneWeights(kEvalWeights);
  if (k <= 0) k = FitK(train, w, adam.threads);
  // The training positions may aim partly at their search scores; the held-out ones are
  // measured against the results alone.
  if (share > 0) train.BlendScores(k, share);
  const double start = TuneLoss(train, w, k, adam.threads);
  const double startHeld = TuneLoss(held, w, k, adam.threads);
  fprintf(stderr,
          "tune: K %.4f, loss %.6f training, %.6f held out with the engine's weights (%.1f s)\n", k,
          start, startHeld, since());

  // Only weights that at least minSeen training positions count are fitted.
  adam.free.assign(w.size(), false);
  std::vector<size_t> seen(kWeightCount, 0);
  for (const TuneSet::Entry& e : train.entries) ++seen[e.weight];
  for (int i = 0; i < kWeightCount; ++i)
    if (seen[static_cast<size_t>(i)] >= minSeen) adam.free[2 * i] = adam.free[2 * i + 1] = true;
  // A term of one phase alone (its other half 0 in the engine's table) stays so.
  for (int i = 0; i < kWeightCount; ++i) {
    if (kEvalWeights[i].mg == 0 && kEvalWeights[i].eg != 0) adam.free[2 * i] = false;
    if (kEvalWeights[i].eg == 0 && kEvalWeights[i].mg != 0) adam.free[2 * i + 1] = false;
  }
  auto names = [](const EvalWeightGroup& g, const std::vector<std::string>& list) {
    for (const std::string& name : list)
      if (std::string(g.name).find(name) != std::string::npos) return true;
    return false;
  };
  for (const EvalWeightGroup& g : kEvalWeightGroups)
    if (names(g, fixed) || (!freed.empty() && !names(g, freed)))
      for (int i = g.first; i < g.first + g.count; ++i)
        adam.free[2 * i] = adam.free[2 * i + 1] = false;

  const double fitStart = since();
  TuneWeights best = w;
  double bestHeld = startHeld, bestTrain = start;
  int bestEpoch = 0;
  FitWeights(train, k, adam, &w, [&](int epoch, const TuneWeights& now) {
    if (epoch % report != 0 && epoch != adam.epochs) return;
    const double s = since() - fitStart;
    const double lt = TuneLoss(train, now, k, adam.threads);
    const double lh = held.size() ? TuneLoss(held, now, k, adam.threads) : lt;
    if (lh < bestHeld) {
      bestHeld = lh;
      bestTrain = lt;
      bestEpoch = epoch;
      best = now;
    }
    fprintf(stderr,
            "tune: epoch %d/%d, loss %.6f training, %.6f held out, %.1f epochs/s, left %.0f s\n",
            epoch, adam.epochs, lt, lh, epoch / s, s / epoch * (adam.epochs - epoch));
  });

  FILE* f = fopen(out.c_str(), "w");
  if (!f) return Usage(("cannot write " + out).c_str());
  char how[256];
  snprintf(how, sizeof how,
           "this fit: %zu positions, K %.4f, epoch %d,\n// loss %.6f -> %.6f training, "
           "%.6f -> %.6f held out.",
           train.size(), k, bestEpoch, start, bestTrain, startHeld, bestHeld);
  WriteTable(f, best, how);
  fclose(f);
  fprintf(stderr, "tune: wrote %s (%.1f s)\n", out.c_str(), since());
  return 0;
}

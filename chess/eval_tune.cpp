// The fit of the evaluation's weights to game results: the set of traced positions, the
// model's value and loss, the fit of K and Adam over the whole set (see eval_tune.h).
#include "chess/eval_tune.h"

#include <cmath>
#include <thread>

#include "chess/eval.h"

namespace {

constexpr double kLn10Over400 = 2.302585092994046 / 400.0;

double Predict(double k, double value) { return 1.0 / (1.0 + std::pow(10.0, -k * value / 400.0)); }

// Runs body(first, last, thread) over `threads` slices of [0, n).
void Split(size_t n, int threads, const std::function<void(size_t, size_t, int)>& body) {
  if (threads < 1) threads = 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const size_t a = n * t / threads, b = n * (t + 1) / threads;
    pool.emplace_back(body, a, b, t);
  }
  for (std::thread& th : pool) th.join();
}

// The unscaled tapered value and the scale that applies to it.
inline double RawValue(const TuneSet& set, const TuneSet::Position& p, const TuneWeights& w,
                       double* scale) {
  double mg = 0, eg = 0;
  const TuneSet::Entry* e = set.entries.data() + p.first;
  for (int i = 0; i < p.size; ++i) {
    mg += e[i].count * w[2 * e[i].weight];
    eg += e[i].count * w[2 * e[i].weight + 1];
  }
  const double v = (mg * p.phase + eg * (PHASE_MAX - p.phase)) / PHASE_MAX;
  *scale = p.scale[v > 0 ? 1 : 0] / 64.0;
  return v;
}

}  // namespace

void TuneSet::Add(const EvalTrace& trace, float result, float score) {
  Position p;
  p.first = static_cast<uint32_t>(entries.size());
  for (int w = 0; w < kWeightCount; ++w) {
    const int n = trace.count[w][1] - trace.count[w][0];
    if (n != 0) entries.push_back(Entry{static_cast<uint16_t>(w), static_cast<int16_t>(n)});
  }
  p.size = static_cast<uint16_t>(entries.size() - p.first);
  p.phase = static_cast<uint8_t>(trace.phase);
  p.scale[0] = static_cast<uint8_t>(trace.scale[0]);
  p.scale[1] = static_cast<uint8_t>(trace.scale[1]);
  p.result = result;
  p.score = score;
  positions.push_back(p);
}

void TuneSet::BlendScores(double k, double share) {
  for (Position& p : positions)
    p.result = static_cast<float>((1 - share) * p.result + share * Predict(k, p.score));
}

TuneWeights ToTuneWeights(const EvalWeightPair* weights) {
  TuneWeights w(2 * kWeightCount);
  for (int i = 0; i < kWeightCount; ++i) {
    w[2 * i] = weights[i].mg;
    w[2 * i + 1] = weights[i].eg;
  }
  return w;
}

double TuneValue(const TuneSet& set, const TuneSet::Position& p, const TuneWeights& w) {
  double scale;
  const double v = RawValue(set, p, w, &scale);
  return v * scale;
}

double TuneLoss(const TuneSet& set, const TuneWeights& w, double k, int threads) {
  if (set.size() == 0) return 0;
  std::vector<double> part(static_cast<size_t>(threads < 1 ? 1 : threads), 0.0);
  Split(set.size(), threads, [&](size_t a, size_t b, int t) {
    double sum = 0;
    for (size_t i = a; i < b; ++i) {
      const TuneSet::Position& p = set.positions[i];
      const double d = p.result - Predict(k, TuneValue(set, p, w));
      sum += d * d;
    }
    part[static_cast<size_t>(t)] = sum;
  });
  double sum = 0;
  for (double s : part) sum += s;
  return sum / static_cast<double>(set.size());
}

double FitK(const TuneSet& set, const TuneWeights& w, int threads) {
  // Golden-section search: the loss has one minimum in K.
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = 0.01, b = 10.0;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = TuneLoss(set, w, c, threads), fd = TuneLoss(set, w, d, threads);
  for (int i = 0; i < 50; ++i) {
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = TuneLoss(set, w, c, threads);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = TuneLoss(set, w, d, threads);
    }
  }
  return (a + b) / 2;
}

void FitWeights(const TuneSet& train, double k, const AdamSettings& s, TuneWeights* w,
                const std::function<void(int, const TuneWeights&)>& progress) {
  const size_t n = w->size();
  const int threads = s.threads < 1 ? 1 : s.threads;
  std::vector<double> m(n, 0.0), v(n, 0.0), grad(n);
  std::vector<std::vector<double>> parts(static_cast<size_t>(threads), std::vector<double>(n));
  const TuneWeights anchor = s.anchor.empty() ? *w : s.anchor;
  double b1t = 1, b2t = 1;
  for (int epoch = 1; epoch <= s.epochs; ++epoch) {
    Split(train.size(), threads, [&](size_t a, size_t b, int t) {
      std::vector<double>& g = parts[static_cast<size_t>(t)];
      std::fill(g.begin(), g.end(), 0.0);
      for (size_t i = a; i < b; ++i) {
        const TuneSet::Position& p = train.positions[i];
        double scale;
        const double raw = RawValue(train, p, *w, &scale);
        const double pred = Predict(k, raw * scale);
        // d(loss)/d(raw value), then spread over the entries by phase.
        const double d = 2 * (pred - p.result) * pred * (1 - pred) * k * kLn10Over400 * scale;
        const double dm = d * p.phase / PHASE_MAX, de = d * (PHASE_MAX - p.phase) / PHASE_MAX;
        const TuneSet::Entry* e = train.entries.data() + p.first;
        for (int j = 0; j < p.size; ++j) {
          g[2 * e[j].weight] += dm * e[j].count;
          g[2 * e[j].weight + 1] += de * e[j].count;
        }
      }
    });
    const double scale = 1.0 / static_cast<double>(train.size() ? train.size() : 1);
    for (size_t i = 0; i < n; ++i) {
      double sum = 0;
      for (const std::vector<double>& g : parts) sum += g[i];
      grad[i] = sum * scale + 2 * s.l2 * ((*w)[i] - anchor[i]);
    }
    b1t *= s.beta1;
    b2t *= s.beta2;
    for (size_t i = 0; i < n; ++i) {
      if (!s.free.empty() && !s.free[i]) continue;
      m[i] = s.beta1 * m[i] + (1 - s.beta1) * grad[i];
      v[i] = s.beta2 * v[i] + (1 - s.beta2) * grad[i] * grad[i];
      const double mh = m[i] / (1 - b1t), vh = v[i] / (1 - b2t);
      (*w)[i] -= s.rate * mh / (std::sqrt(vh) + 1e-12);
    }
    if (progress) progress(epoch, *w);
  }
}

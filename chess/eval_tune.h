// Fitting the evaluation's weights to game results (Texel's method): each position is kept
// as its trace (eval_trace.h) boiled down to the net counts of the weights it uses, with
// its phase, its endgame scales and the game's result. The model of a position's value is
// the linear form of the evaluation with real weights, tapered and scaled; the prediction
// of the result is 1 / (1 + 10^(-K value / 400)); the loss is the mean squared difference.
// K is fitted first, then all weights at once by Adam on the whole set's gradient, the
// work split over threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "chess/eval_trace.h"
#include "chess/eval_weights.h"

// Positions as the fit reads them: entries [first, first + size) of `entries`.
struct TuneSet {
  struct Entry {
    uint16_t weight;
    int16_t count;  // White's count minus Black's
  };
  struct Position {
    uint32_t first;
    uint16_t size;
    uint8_t phase;
    uint8_t scale[2];  // out of 64, when Black [0] or White [1] is ahead
    float result;      // what the fit aims at: 1 White won, 0.5 drawn, 0 Black won
    float score;       // the search's score of the position (White's view), when known
  };
  std::vector<Entry> entries;
  std::vector<Position> positions;

  // Appends a traced position with its result and search score.
  void Add(const EvalTrace& trace, float result, float score = 0);
  // Aims at (1 - share) * result + share * the prediction of the search score with `k`.
  void BlendScores(double k, double share);
  size_t size() const { return positions.size(); }
};

// Real weights: [2 * w] middlegame and [2 * w + 1] endgame of weight w.
using TuneWeights = std::vector<double>;
TuneWeights ToTuneWeights(const EvalWeightPair* weights);

// The model's value of position `p` of `set` (White's view, centipawns).
double TuneValue(const TuneSet& set, const TuneSet::Position& p, const TuneWeights& w);

// Mean squared error of the predictions against the results.
double TuneLoss(const TuneSet& set, const TuneWeights& w, double k, int threads);

// The K that minimises the loss for weights `w` (searched in (0, 10]).
double FitK(const TuneSet& set, const TuneWeights& w, int threads);

struct AdamSettings {
  int epochs = 1000;
  double rate = 1.0;  // step of the first moments, centipawns
  double beta1 = 0.9, beta2 = 0.999;
  int threads = 1;
  // A pull of l2 * (w - anchor)^2 per weight toward `anchor` (the starting weights when
  // empty), added to the loss.
  double l2 = 0;
  TuneWeights anchor;
  // Weights the fit may change ([2 * w] and [2 * w + 1] as in TuneWeights); empty: all.
  std::vector<bool> free;
};

// Runs Adam on `w` against `train`; after every epoch calls `progress` (when given) with
// the epoch's number, from 1, and the weights.
void FitWeights(const TuneSet& train, double k, const AdamSettings& s, TuneWeights* w,
                const std::function<void(int, const TuneWeights&)>& progress = nullptr);

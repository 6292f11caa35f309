// The weakened engine: node budget, spread of the choice and the seeded choice of a line.
#include "parallel/strength.h"

#include <cmath>

#include "parallel/chessmaster.h"

namespace {

int ClampElo(int elo) {
  return elo < STRENGTH_ELO_MIN ? STRENGTH_ELO_MIN : elo > STRENGTH_ELO_MAX ? STRENGTH_ELO_MAX : elo;
}

uint64_t SplitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

int64_t StrengthNodeBudget(int elo) {
  const int e = ClampElo(elo);
  const int aboveKnee = STRENGTH_SCALE_TOP - (e > STRENGTH_ELO_KNEE ? e : STRENGTH_ELO_KNEE);
  const int belowKnee = e < STRENGTH_ELO_KNEE ? STRENGTH_ELO_KNEE - e : 0;
  const double halvings = static_cast<double>(aboveKnee) / STRENGTH_ELO_PER_HALVING +
                          static_cast<double>(belowKnee) / STRENGTH_ELO_PER_HALVING_LOW;
  const double nodes = static_cast<double>(STRENGTH_NODES_AT_TOP) * std::pow(0.5, halvings);
  return nodes < 1000 ? 1000 : static_cast<int64_t>(nodes);
}

int StrengthSpread(int elo) {
  return (STRENGTH_SCALE_TOP - ClampElo(elo)) * STRENGTH_SPREAD_PER_100 / 100;
}

int PickWeakLine(const RootLine* lines, int n, int spread, uint64_t* state) {
  if (n <= 1 || spread <= 0) return 0;
  int best = 0;
  int64_t bestValue = INT64_MIN;
  for (int i = 0; i < n; ++i) {
    const int64_t bonus = static_cast<int64_t>(SplitMix(state) % static_cast<uint64_t>(spread));
    const int64_t value = static_cast<int64_t>(lines[i].score) + bonus;
    if (value > bestValue) {
      bestValue = value;
      best = i;
    }
  }
  return best;
}

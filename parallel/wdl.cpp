// The win/draw/loss model: win = 1 / (1 + exp((a - cp) / b)), loss the same for -cp, draw
// the rest, with a = A0 + A1 x and b = exp(C0 + C1 x) for x = min(ply, 240) / 100.
#include "parallel/wdl.h"

#include <cmath>

namespace {

// Fitted by bench/wdl_fit.py (maximum likelihood over every scored move of the games) on
// 300 games of the engine against its previous version at 5+0.05, 37940 scored moves.
constexpr double A0 = 47.8;
constexpr double A1 = 116.2;
constexpr double C0 = 4.4998;
constexpr double C1 = -0.0534;

double Chance(double cp, double a, double b) {
  const double t = (a - cp) / b;
  if (t > 50) return 0.0;
  return 1.0 / (1.0 + std::exp(t));
}

}  // namespace

WdlChances WdlFromScore(int cp, int ply) {
  const double x = (ply < 0 ? 0 : ply > 240 ? 240 : ply) / 100.0;
  const double a = A0 + A1 * x;
  const double b = std::exp(C0 + C1 * x);
  const int win = static_cast<int>(std::lround(1000.0 * Chance(cp, a, b)));
  int loss = static_cast<int>(std::lround(1000.0 * Chance(-cp, a, b)));
  if (win + loss > 1000) loss = 1000 - win;  // rounding only: a stays positive
  return WdlChances{win, 1000 - win - loss, loss};
}

WdlChances WdlOfMate(bool mates) { return mates ? WdlChances{1000, 0, 0} : WdlChances{0, 0, 1000}; }

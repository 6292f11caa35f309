// Perft: counts the legal move paths of a given length with the engine's own generation,
// legality filter and make/unmake, the standard check of a move generator. The last ply is
// counted in bulk (the number of legal moves), without making them.
#include "chess/quorchess.h"

namespace {

// Makes every legal move of the side to move (tactical list first, as generated), counts
// the paths of length depth - 1 below it and hands move and count to `visit`; returns the
// sum. depth must be at least 1.
template <class Visit>
uint64_t CountChildren(QUORchess& e, int depth, Visit visit) {
  Move_t quiet[MAX_QUIET];
  Move_t tact[MAX_TACTICAL];
  int nq, nt;
  const char sd = e.side;
  e.GenerateMoves(quiet, tact, sd, &nq, &nt);
  e.ExtractLegalMoves(quiet, tact, sd, &nq, &nt);

  uint64_t total = 0;
  const char savedCastling = e.castling, savedEp = e.epFile;
  for (int l = 0; l < 2; ++l) {
    Move_t* list = l == 0 ? tact : quiet;
    const int n = l == 0 ? nt : nq;
    for (int i = 0; i < n; ++i) {
      int16_t captured;
      e.MakeMove(&list[i], &captured, &e.castling, &e.epFile, sd, 0);
      e.side = static_cast<char>(1 - sd);
      const uint64_t count = e.Perft(depth - 1);
      e.side = sd;
      e.UnmakeMove(&list[i], captured, &e.epFile, savedEp, &e.castling, savedCastling, sd, 0);
      total += count;
      visit(list[i], count);
    }
  }
  return total;
}

}  // namespace

uint64_t QUORchess::Perft(int depth) {
  if (depth <= 0) return 1;
  if (depth == 1) {
    Move_t quiet[MAX_QUIET];
    Move_t tact[MAX_TACTICAL];
    int nq, nt;
    GenerateMoves(quiet, tact, side, &nq, &nt);
    ExtractLegalMoves(quiet, tact, side, &nq, &nt);
    return static_cast<uint64_t>(nq + nt);
  }
  return CountChildren(*this, depth, [](const Move_t&, uint64_t) {});
}

uint64_t QUORchess::PerftDivide(int depth, FILE* out) {
  if (depth < 1) depth = 1;
  const uint64_t total = CountChildren(*this, depth, [out](const Move_t& m, uint64_t count) {
    fprintf(out, "%s: %llu\n", Move2Str(&m), static_cast<unsigned long long>(count));
  });
  fprintf(out, "\nNodes searched: %llu\n\n", static_cast<unsigned long long>(total));
  fflush(out);
  return total;
}

// Perft: counts the legal move paths of a given length with the position's own legal move
// generation and make/unmake, the standard check of a move generator. The last ply is
// counted in bulk (the number of legal moves), without making them. The divide lists its
// root moves in the generator's order (tactical list first).
#include "chess/engine_texts.h"
#include "chess/position.h"

namespace {

// Makes every legal move of the side to move (tactical list first, as generated), counts
// the paths of length depth - 1 below it and hands move and count to `visit`; returns the
// sum. depth must be at least 1.
template <class Visit>
uint64_t CountChildren(Position& e, int depth, Visit visit) {
  Move_t quiet[MAX_QUIET];
  Move_t tact[MAX_TACTICAL];
  int nq, nt;
  const char sd = e.side;
  e.GenerateLegalMoves(quiet, tact, sd, &nq, &nt);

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

uint64_t Position::Perft(int depth) {
  if (depth <= 0) return 1;
  if (depth == 1) return static_cast<uint64_t>(CountLegalMoves());
  Move_t moves[MAX_MOVES];
  const int n = LegalMoves(moves);
  const char sd = side, savedCastling = castling, savedEp = epFile;
  uint64_t total = 0;
  for (int i = 0; i < n; ++i) {
    int16_t captured;
    MakeMove(&moves[i], &captured, &castling, &epFile, sd, 0);
    side = static_cast<char>(1 - sd);
    total += Perft(depth - 1);
    side = sd;
    UnmakeMove(&moves[i], captured, &epFile, savedEp, &castling, savedCastling, sd, 0);
  }
  return total;
}

uint64_t Position::PerftDivide(int depth, FILE* out) {
  if (depth < 1) depth = 1;
  const uint64_t total = CountChildren(*this, depth, [out](const Move_t& m, uint64_t count) {
    fprintf(out, texts::console::kDivideLine, Move2Str(&m).text, count);
  });
  fprintf(out, texts::console::kPerftTotal, total);
  fflush(out);
  return total;
}

// Perft: counts the legal move paths of a given length with the engine's own generation,
// legality filter and make/unmake, the standard check of a move generator. The last ply is
// counted in bulk (the number of legal moves), without making them.
#include "chess/quorchess.h"

uint64_t QUORchess::Perft(int depth) {
  if (depth <= 0) return 1;
  Move_t quiet[MAX_QUIET];
  Move_t tact[MAX_TACTICAL];
  int nq, nt;
  const char sd = side;
  GenerateMoves(quiet, tact, sd, &nq, &nt);
  ExtractLegalMoves(quiet, tact, sd, &nq, &nt);
  if (depth == 1) return static_cast<uint64_t>(nq + nt);

  uint64_t total = 0;
  const char savedCastling = castling, savedEp = epFile;
  for (int l = 0; l < 2; ++l) {
    Move_t* list = l == 0 ? tact : quiet;
    const int n = l == 0 ? nt : nq;
    for (int i = 0; i < n; ++i) {
      int16_t captured;
      DoMove(&list[i], &captured, &castling, &epFile, sd, 0);
      side = static_cast<char>(1 - sd);
      total += Perft(depth - 1);
      side = sd;
      UndoMove(&list[i], captured, &epFile, savedEp, &castling, savedCastling, sd, 0);
    }
  }
  return total;
}

uint64_t QUORchess::PerftDivide(int depth, FILE* out) {
  if (depth < 1) depth = 1;
  Move_t quiet[MAX_QUIET];
  Move_t tact[MAX_TACTICAL];
  int nq, nt;
  const char sd = side;
  GenerateMoves(quiet, tact, sd, &nq, &nt);
  ExtractLegalMoves(quiet, tact, sd, &nq, &nt);

  uint64_t total = 0;
  const char savedCastling = castling, savedEp = epFile;
  for (int l = 0; l < 2; ++l) {
    Move_t* list = l == 0 ? tact : quiet;
    const int n = l == 0 ? nt : nq;
    for (int i = 0; i < n; ++i) {
      int16_t captured;
      DoMove(&list[i], &captured, &castling, &epFile, sd, 0);
      side = static_cast<char>(1 - sd);
      const uint64_t count = Perft(depth - 1);
      side = sd;
      UndoMove(&list[i], captured, &epFile, savedEp, &castling, savedCastling, sd, 0);
      total += count;
      fprintf(out, "%s: %llu\n", Move2Str(&list[i]), static_cast<unsigned long long>(count));
    }
  }
  fprintf(out, "\nNodes searched: %llu\n\n", static_cast<unsigned long long>(total));
  fflush(out);
  return total;
}

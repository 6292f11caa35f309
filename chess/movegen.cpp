// Move generation and attack tests: all moves of one side by the movement rules into a quiet
// and a tactical list (captures, en-passant captures, castling), the filter that removes
// moves leaving the own king attacked, and the attack test of a square.
//
// Every move is generated on every call. Appends never pass the list capacities (MAX_QUIET,
// MAX_TACTICAL): from the side's piece counts GenerateMoves bounds the moves it can write
// once per call and then appends without a check (a slider's quiet moves along a step are
// copied as one run of eight entries); a side that could exceed the room gets the checked
// appends instead. A position the text setups accept never comes near (at most 321 quiet and
// 130 tactical moves, see position_validate.cpp), so no move is dropped there.
#include <cstring>
#include <initializer_list>

#include "chess/movegen_staged.h"
#include "chess/position.h"

// Moves are written as one 32-bit word whose bytes are from, to and the flag word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "moves are stored as LE words");

namespace {

// Relations of two squares by (first - second) + 144, as the interfere codes define them:
// the step from the first square toward the second along a diagonal, a line or either
// (0 for none), a knight's jump, a king's step (or the same square).
struct Relations {
  int8_t diagonalStep[288];
  int8_t lineStep[288];
  int8_t anyStep[288];
  bool knightJump[288];
  bool kingStep[288];
  constexpr Relations() : diagonalStep(), lineStep(), anyStep(), knightJump(), kingStep() {
    for (int k = 1; k <= 7; ++k) {
      const int lines[4] = {16, -16, 1, -1}, diagonals[4] = {15, -15, 17, -17};
      for (int d : lines) lineStep[144 + d * k] = anyStep[144 + d * k] = static_cast<int8_t>(-d);
      for (int d : diagonals)
        diagonalStep[144 + d * k] = anyStep[144 + d * k] = static_cast<int8_t>(-d);
    }
    for (int d : {14, -14, 18, -18, 31, -31, 33, -33}) knightJump[144 + d] = true;
    // A king standing on the square itself counts as attacking it.
    for (int d : {0, 16, -16, 1, -1, 15, -15, 17, -17}) kingStep[144 + d] = true;
  }
};
constexpr Relations kRelation;

// The squares (Square64) on the lines and on the diagonals through each square.
struct Rays {
  uint64_t line[64];
  uint64_t diagonal[64];
  constexpr Rays() : line(), diagonal() {
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b < 64; ++b) {
        if (a == b) continue;
        const int dr = (a >> 3) - (b >> 3), dc = (a & 7) - (b & 7);
        if (dr == 0 || dc == 0) line[a] |= 1ull << b;
        if (dr == dc || dr == -dc) diagonal[a] |= 1ull << b;
      }
  }
};
constexpr Rays kRays;

// Moves one piece of each kind can have at most, quiet and tactical: a queen on an open
// board has 27 quiet moves; a king 8 captures and 2 castlings.
constexpr int kMostQuiet[7] = {0, 4, 8, 13, 14, 27, 8};
constexpr int kMostTactical[7] = {0, 8, 8, 4, 4, 8, 10};

inline uint32_t Packed(unsigned from, unsigned to, unsigned flags) {
  return from | to << 8 | flags << 16;
}

// The quiet moves of a slider on each square along each step, nearest first: a run of
// empty squares is copied in one piece. Eight entries per run (the eighth is padding), the
// 64 squares numbered row * 8 + column.
struct Runs {
  uint32_t run[64][8][8];
  constexpr Runs() : run() {
    const int steps[8] = {16, -16, 1, -1, 15, -15, 17, -17};
    for (int sq = 0; sq < 64; ++sq) {
      const int from = (sq >> 3) * 16 + (sq & 7);
      for (int k = 0; k < 8; ++k) {
        int to = from;
        for (int i = 0; i < 7; ++i) {
          to += steps[k];
          if (to < 0 || (to & 0x88)) break;
          run[sq][k][i] = static_cast<uint32_t>(from) | static_cast<uint32_t>(to) << 8;
        }
      }
    }
  }
};
constexpr Runs kRuns;

// Where generated moves go. With kGuard every append checks the list's room (a move that
// does not fit is dropped); without, the caller has made sure the room suffices, also for
// the eight entries a run copy writes.
// Which lists a generation fills: both, or only one of them (the other's moves are passed
// over, and the order within the filled list is the same as when both are filled).
constexpr int kQuietList = 1, kTacticalList = 2, kBothLists = 3;

template <bool kGuard, int kLists = kBothLists>
struct Sink {
  static constexpr bool kQuiet = (kLists & kQuietList) != 0;
  static constexpr bool kTactical = (kLists & kTacticalList) != 0;
  Move_t* q;
  Move_t* t;
  Move_t* const qEnd;
  Move_t* const tEnd;
  void Quiet(unsigned from, unsigned to, unsigned flags) {
    if (!kQuiet) return;
    if (!kGuard || q < qEnd) {
      const uint32_t v = Packed(from, to, flags);
      memcpy(q++, &v, sizeof v);
    }
  }
  void Tactical(unsigned from, unsigned to, unsigned flags) {
    if (!kTactical) return;
    if (!kGuard || t < tEnd) {
      const uint32_t v = Packed(from, to, flags);
      memcpy(t++, &v, sizeof v);
    }
  }
};

// Sliding moves from `from` along step number `k` (of 16, -16, 1, -1, 15, -15, 17, -17):
// the empty squares nearest first, then the capture of an enemy on the first occupied
// square.
template <int k, bool kGuard, int kLists>
inline void Slide(const int16_t* b, Sink<kGuard, kLists>& out, unsigned from, int16_t enemy,
                  const uint32_t (*runs)[8]) {
  constexpr int steps[8] = {16, -16, 1, -1, 15, -15, 17, -17};
  constexpr int d = steps[k];
  const int16_t* p = b + from + d;
  if (*p == 0) {
    if (!Sink<kGuard, kLists>::kQuiet) {
      do p += d;
      while (*p == 0);
    } else if (kGuard) {
      do {
        out.Quiet(from, static_cast<unsigned>(p - b), 0);
        p += d;
      } while (*p == 0);
    } else {
      const uint32_t* run = runs[k];
      int n = 0;
      do {
        p += d;
        ++n;
      } while (*p == 0);
      memcpy(out.q, run, 8 * sizeof(uint32_t));
      out.q += n;
    }
  }
  if (Sink<kGuard, kLists>::kTactical && (*p & enemy))
    out.Tactical(from, static_cast<unsigned>(p - b), MV_CAPTURE);
}

// One step of a knight or king.
template <bool kGuard, int kLists>
inline void Step(const int16_t* b, Sink<kGuard, kLists>& out, unsigned from, int16_t enemy, int d) {
  const int s = static_cast<int>(from) + d;  // may lie before a8: a border cell
  const int16_t c = b[s];
  if (c == 0)
    out.Quiet(from, static_cast<unsigned>(s), 0);
  else if (c & enemy)
    out.Tactical(from, static_cast<unsigned>(s), MV_CAPTURE);
}

template <bool kGuard, int kLists>
inline void KnightSteps(const int16_t* b, Sink<kGuard, kLists>& out, unsigned from, int16_t enemy) {
  Step(b, out, from, enemy, 31);
  Step(b, out, from, enemy, 33);
  Step(b, out, from, enemy, -31);
  Step(b, out, from, enemy, -33);
  Step(b, out, from, enemy, -14);
  Step(b, out, from, enemy, 18);
  Step(b, out, from, enemy, 14);
  Step(b, out, from, enemy, -18);
}

template <bool kGuard, int kLists>
inline void KingSteps(const int16_t* b, Sink<kGuard, kLists>& out, unsigned from, int16_t enemy) {
  Step(b, out, from, enemy, 16);
  Step(b, out, from, enemy, -16);
  Step(b, out, from, enemy, 1);
  Step(b, out, from, enemy, -1);
  Step(b, out, from, enemy, 15);
  Step(b, out, from, enemy, -15);
  Step(b, out, from, enemy, 17);
  Step(b, out, from, enemy, -17);
}

// Runs of the square `from`.
inline const uint32_t (*RunsOf(unsigned from))[8] {
  return kRuns.run[(from >> 4) * 8 + (from & 7)];
}

template <bool kGuard, int kLists>
inline void BishopSlides(const int16_t* b, Sink<kGuard, kLists>& out, unsigned from,
                         int16_t enemy, const uint32_t (*runs)[8]) {
  Slide<4>(b, out, from, enemy, runs);
  Slide<5>(b, out, from, enemy, runs);
  Slide<6>(b, out, from, enemy, runs);
  Slide<7>(b, out, from, enemy, runs);
}

template <bool kGuard, int kLists>
inline void RookSlides(const int16_t* b, Sink<kGuard, kLists>& out, unsigned from,
                       int16_t enemy, const uint32_t (*runs)[8]) {
  Slide<0>(b, out, from, enemy, runs);
  Slide<1>(b, out, from, enemy, runs);
  Slide<2>(b, out, from, enemy, runs);
  Slide<3>(b, out, from, enemy, runs);
}

// Pushes, captures, promotions and the en-passant capture of the pawn on `from`;
// `epFrom1` / `epFrom2` are the squares a pawn takes en passant from (or no square).
template <bool kWhite, bool kEp = true, bool kGuard, int kLists>
inline void PawnSteps(const int16_t* b, Sink<kGuard, kLists>& out, unsigned from,
                      unsigned epFrom1, unsigned epFrom2, unsigned epTo) {
  constexpr int fwd = kWhite ? -16 : 16;
  constexpr unsigned promoRow = kWhite ? 0 : 7, doubleRow = kWhite ? 6 : 1;
  constexpr int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  const int one = static_cast<int>(from) + fwd;
  if (Sink<kGuard, kLists>::kQuiet && b[one] == 0) {
    if ((static_cast<unsigned>(one) >> 4) == promoRow) {
      out.Quiet(from, one, 0x85);
      out.Quiet(from, one, 0x82);
      out.Quiet(from, one, 0x84);
      out.Quiet(from, one, 0x83);
    } else {
      out.Quiet(from, one, MV_PAWN);
      if ((from >> 4) == doubleRow && b[one + fwd] == 0) out.Quiet(from, one + fwd, MV_PAWN);
    }
  }
  if (!Sink<kGuard, kLists>::kTactical) return;
  const int f = static_cast<int>(from);
  const int caps[2] = {kWhite ? f - 15 : f + 15, kWhite ? f - 17 : f + 17};
  for (const int to : caps) {
    if (b[to] & enemy) {  // border cells (also before a8) hold no enemy
      if ((static_cast<unsigned>(to) >> 4) == promoRow) {
        out.Tactical(from, to, 0xc5);
        out.Tactical(from, to, 0xc2);
        out.Tactical(from, to, 0xc4);
        out.Tactical(from, to, 0xc3);
      } else {
        out.Tactical(from, to, MV_PAWN | MV_CAPTURE);
      }
    }
  }
  if (kEp && (from == epFrom1 || from == epFrom2)) out.Tactical(from, epTo, MV_PAWN | MV_CAPTURE | MV_EP);
}

// En-passant squares of the side: the two squares a pawn takes from and the target; no
// square (0xff) when the opponent's last move was no double step.
template <bool kWhite>
inline void EpSquares(char epFile, unsigned* from1, unsigned* from2, unsigned* to) {
  *from1 = *from2 = *to = 0xff;
  if (!epFile) return;
  const int f = epFile - 'a';
  const unsigned row = kWhite ? 0x30 : 0x40;
  *to = (kWhite ? 0x20u : 0x50u) + static_cast<unsigned>(f);
  if (f >= 1) *from1 = row + static_cast<unsigned>(f - 1);
  if (f <= 6) *from2 = row + static_cast<unsigned>(f + 1);
}

}  // namespace

// Castling written as king takes rook (Chess960 rules, any king and rook squares), the
// right towards the h-file first.
template <bool kGuard, int kLists>
[[gnu::noinline]] static void Castlings960(Position& e, Sink<kGuard, kLists>& out,
                                           unsigned from, char sd, int inCheck) {
  if (inCheck > 0) return;
  const int rights[2] = {sd ? 1 : 4, sd ? 2 : 8};
  const int first = sd ? 0 : 2;
  for (int k = 0; k < 2; ++k)
    if ((e.castling & rights[k]) && e.CastlingAllowed(rights[k], from, sd))
      out.Tactical(from, e.castleRules.rook[first + k], MV_CASTLE);
}

// Castling of the king on `from`, king side first (tactical list, flag MV_CASTLE only).
// `inCheck` is whether the king is attacked, when the caller knows (else -1).
template <bool kGuard, int kLists>
static inline void Castlings(Position& e, Sink<kGuard, kLists>& out, unsigned from, char sd,
                             int inCheck = -1) {
  const int16_t* b = e.board;
  const int kingSide = sd ? 1 : 4, queenSide = sd ? 2 : 8;
  if (!(e.castling & (kingSide | queenSide))) return;
  if (e.castleRules.chess960) {
    Castlings960(e, out, from, sd, inCheck);
    return;
  }
  const bool kingFree = (e.castling & kingSide) && b[from + 1] == 0 && b[from + 2] == 0;
  const bool queenFree =
      (e.castling & queenSide) && b[from - 1] == 0 && b[from - 2] == 0 && b[from - 3] == 0;
  if (!kingFree && !queenFree) return;
  if (inCheck < 0 ? e.FieldIsAttacked(static_cast<unsigned char>(from), sd) != 0 : inCheck != 0)
    return;
  if (kingFree && !e.FieldIsAttacked(static_cast<unsigned char>(from + 1), sd) &&
      !e.FieldIsAttacked(static_cast<unsigned char>(from + 2), sd))
    out.Tactical(from, from + 2, MV_CASTLE);
  if (queenFree && !e.FieldIsAttacked(static_cast<unsigned char>(from - 1), sd) &&
      !e.FieldIsAttacked(static_cast<unsigned char>(from - 2), sd))
    out.Tactical(from, from - 2, MV_CASTLE);
}

// All moves of one side in generation order: pawns, knights, bishops, rooks, queens, king,
// each kind in list order. `rows` and `count` are the side's list rows and counts from the
// pawns (type 1 or 7) on: the position's own, or a copy taken earlier in the same position.
template <bool kWhite, bool kGuard, int kLists>
static void Generate(Position& e, Sink<kGuard, kLists>& sink, const uint8_t (*rows)[12],
                     const int8_t* count, int inCheck) {
  Sink<kGuard, kLists> out = sink;  // a local copy stays in registers
  const int16_t* b = e.board;
  constexpr int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  unsigned ep1, ep2, epTo;
  EpSquares<kWhite>(e.epFile, &ep1, &ep2, &epTo);
  if (e.epFile) {
    for (const uint8_t *p = rows[0], *end = p + count[0]; p < end; ++p)
      PawnSteps<kWhite, true>(b, out, *p, ep1, ep2, epTo);
  } else {
    for (const uint8_t *p = rows[0], *end = p + count[0]; p < end; ++p)
      PawnSteps<kWhite, false>(b, out, *p, ep1, ep2, epTo);
  }
  for (const uint8_t *p = rows[1], *end = p + count[1]; p < end; ++p)
    KnightSteps(b, out, *p, enemy);
  for (const uint8_t *p = rows[2], *end = p + count[2]; p < end; ++p)
    BishopSlides(b, out, *p, enemy, RunsOf(*p));
  for (const uint8_t *p = rows[3], *end = p + count[3]; p < end; ++p)
    RookSlides(b, out, *p, enemy, RunsOf(*p));
  for (const uint8_t *p = rows[4], *end = p + count[4]; p < end; ++p) {
    const uint32_t(*runs)[8] = RunsOf(*p);
    RookSlides(b, out, *p, enemy, runs);
    BishopSlides(b, out, *p, enemy, runs);
  }
  if (count[5] > 0) {
    const unsigned king = rows[5][0];
    KingSteps(b, out, king, enemy);
    if (Sink<kGuard, kLists>::kTactical) Castlings(e, out, king, kWhite ? 1 : 0, inCheck);
  }
  sink.q = out.q;
  sink.t = out.t;
}

// The moves of side `sd` into `out`, from the given list rows (see Generate); `inCheck`
// as for Castlings.
template <bool kGuard, int kLists>
static void GenerateSide(Position& e, Sink<kGuard, kLists>& out, char sd,
                         const uint8_t (*rows)[12], const int8_t* count, int inCheck) {
  if (sd)
    Generate<true>(e, out, rows, count, inCheck);
  else
    Generate<false>(e, out, rows, count, inCheck);
}

// The moves of side `sd` into the lists `kLists` selects; returns the ends of both lists.
// The piece counts bound the moves, so the room checks are made only where they could
// matter.
template <int kLists>
static void GenerateInto(Position& e, Move_t* quiet, Move_t* tact, char sd,
                         const uint8_t (*rows)[12], const int8_t* count, Move_t** qEnd,
                         Move_t** tEnd, int inCheck = -1) {
  int pieces = 0;
  for (int t = 0; t < 6; ++t) pieces += count[t];
  // Ten tactical moves per piece at most (a king's eight captures and two castlings).
  if (kLists == kTacticalList && pieces * 10 <= MAX_TACTICAL) {
    Sink<false, kLists> out{quiet, tact, quiet, tact + MAX_TACTICAL};
    GenerateSide(e, out, sd, rows, count, inCheck);
    *qEnd = out.q;
    *tEnd = out.t;
    return;
  }
  int mostQuiet = 0, mostTactical = 0;
  for (int t = 0; t < 6; ++t) {
    mostQuiet += count[t] * kMostQuiet[t + 1];
    mostTactical += count[t] * kMostTactical[t + 1];
  }
  const bool roomy = (!(kLists & kQuietList) || mostQuiet + 8 <= MAX_QUIET) &&
                     (!(kLists & kTacticalList) || mostTactical <= MAX_TACTICAL);
  // The ends of a list not filled are never used.
  Move_t* const quietEnd = (kLists & kQuietList) ? quiet + MAX_QUIET : quiet;
  Move_t* const tacticalEnd = (kLists & kTacticalList) ? tact + MAX_TACTICAL : tact;
  if (roomy) {
    Sink<false, kLists> out{quiet, tact, quietEnd, tacticalEnd};
    GenerateSide(e, out, sd, rows, count, inCheck);
    *qEnd = out.q;
    *tEnd = out.t;
  } else {
    Sink<true, kLists> out{quiet, tact, quietEnd, tacticalEnd};
    GenerateSide(e, out, sd, rows, count, inCheck);
    *qEnd = out.q;
    *tEnd = out.t;
  }
}

// Largest captured codes first: up to five bubble passes from the end of the list (a pass
// without a swap ends it; further passes would change nothing). With kOwnTargets (castling
// written as king takes rook, whose target holds the own rook) only the enemy's codes count
// (`enemy` their mask): such a castling ranks with the empty targets, behind every capture,
// so a capture of the king still comes first.
template <bool kOwnTargets>
static void SortTacticalT(const int16_t* b, Move_t* tact, int nt, int16_t enemy) {
  const int passes = nt - 1 < 5 ? nt - 1 : 5;
  const auto code = [b, enemy](const Move_t& m) -> int16_t {
    return kOwnTargets ? static_cast<int16_t>(b[m.to] & enemy) : b[m.to];
  };
  for (int p = 0; p < passes; ++p) {
    bool swapped = false;
    for (int j = nt - 1; j > p; --j)
      if (code(tact[j - 1]) < code(tact[j])) {
        const Move_t m = tact[j - 1];
        tact[j - 1] = tact[j];
        tact[j] = m;
        swapped = true;
      }
    if (!swapped) break;
  }
}

static void SortTactical(const Position& e, Move_t* tact, int nt, char sd) {
  if (e.castleRules.chess960)
    SortTacticalT<true>(e.board, tact, nt, sd ? BLACK_PIECES : WHITE_PIECES);
  else
    SortTacticalT<false>(e.board, tact, nt, 0);
}

void Position::PawnMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                          int* nQuiet, int* nTactical) {
  Sink<true> out{quiet + *nQuiet, tact + *nTactical, quiet + MAX_QUIET, tact + MAX_TACTICAL};
  unsigned ep1, ep2, epTo;
  if (sd) {
    EpSquares<true>(epFile, &ep1, &ep2, &epTo);
    PawnSteps<true>(board, out, from, ep1, ep2, epTo);
  } else {
    EpSquares<false>(epFile, &ep1, &ep2, &epTo);
    PawnSteps<false>(board, out, from, ep1, ep2, epTo);
  }
  *nQuiet = static_cast<int>(out.q - quiet);
  *nTactical = static_cast<int>(out.t - tact);
}

void Position::KnightMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                            int* nQuiet, int* nTactical) {
  Sink<true> out{quiet + *nQuiet, tact + *nTactical, quiet + MAX_QUIET, tact + MAX_TACTICAL};
  KnightSteps(board, out, from, sd ? BLACK_PIECES : WHITE_PIECES);
  *nQuiet = static_cast<int>(out.q - quiet);
  *nTactical = static_cast<int>(out.t - tact);
}

void Position::BishopMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                            int* nQuiet, int* nTactical) {
  Sink<true> out{quiet + *nQuiet, tact + *nTactical, quiet + MAX_QUIET, tact + MAX_TACTICAL};
  BishopSlides(board, out, from, sd ? BLACK_PIECES : WHITE_PIECES, RunsOf(from));
  *nQuiet = static_cast<int>(out.q - quiet);
  *nTactical = static_cast<int>(out.t - tact);
}

void Position::RookMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                          int* nQuiet, int* nTactical) {
  Sink<true> out{quiet + *nQuiet, tact + *nTactical, quiet + MAX_QUIET, tact + MAX_TACTICAL};
  RookSlides(board, out, from, sd ? BLACK_PIECES : WHITE_PIECES, RunsOf(from));
  *nQuiet = static_cast<int>(out.q - quiet);
  *nTactical = static_cast<int>(out.t - tact);
}

// King steps, then castling king side and queen side (tactical list, flag MV_CASTLE only).
void Position::KingMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd,
                          int* nQuiet, int* nTactical) {
  Sink<true> out{quiet + *nQuiet, tact + *nTactical, quiet + MAX_QUIET, tact + MAX_TACTICAL};
  KingSteps(board, out, from, sd ? BLACK_PIECES : WHITE_PIECES);
  Castlings(*this, out, from, sd);
  *nQuiet = static_cast<int>(out.q - quiet);
  *nTactical = static_cast<int>(out.t - tact);
}

void Position::GenerateMoves(Move_t* quiet, Move_t* tact, char sd, int* nQuiet,
                              int* nTactical) {
  const int base = sd ? 1 : 7;
  Move_t *qEnd, *tEnd;
  GenerateInto<kBothLists>(*this, quiet, tact, sd, pieceList + base, pieceCount + base, &qEnd,
                           &tEnd);
  *nQuiet = static_cast<int>(qEnd - quiet);
  *nTactical = static_cast<int>(tEnd - tact);
  SortTactical(*this, tact, *nTactical, sd);
}

void GenerateTacticalMoves(Position& e, Move_t* tact, char sd, int* nTactical,
                           int inCheck) {
  const int base = sd ? 1 : 7;
  Move_t *qEnd, *tEnd;
  GenerateInto<kTacticalList>(e, nullptr, tact, sd, e.pieceList + base, e.pieceCount + base,
                              &qEnd, &tEnd, inCheck);
  *nTactical = static_cast<int>(tEnd - tact);
  SortTactical(e, tact, *nTactical, sd);
}

void GenerateQuietMoves(Position& e, const SidePieces& pieces, Move_t* quiet, char sd,
                        int* nQuiet) {
  Move_t *qEnd, *tEnd;
  GenerateInto<kQuietList>(e, quiet, nullptr, sd, pieces.square, pieces.count, &qEnd, &tEnd);
  *nQuiet = static_cast<int>(qEnd - quiet);
}

// Removes, keeping the order of the rest, every move after which the mover's king is
// attacked (tactical list first, then the quiet list). Each move is made and taken back,
// except where the answer is plain without: with the king not in check, a plain move or
// capture of a piece that no enemy slider pins is legal, and a king step is legal when its
// target is not attacked with the king lifted off the board. Taking back a capture puts the
// captured piece at the end of its list; for the moves that are not made the same swap is
// done directly, so the piece lists end up exactly as if every move had been made.
void Position::ExtractLegalMoves(Move_t* quiet, Move_t* tact, char sd, int* nQuiet,
                                  int* nTactical) {
  const int kingType = sd ? 6 : 12;
  if (pieceCount[kingType] <= 0) {
    *nQuiet = *nTactical = 0;
    return;
  }
  const int16_t* b = board;
  const int king = pieceList[kingType][0];
  const bool inCheck = FieldIsAttacked(static_cast<unsigned char>(king), sd) != 0;

  // Own pieces pinned to the king by an enemy bishop, rook or queen.
  uint8_t pinned[8];
  int nPinned = 0;
  if (!inCheck) {
    const int16_t own = sd ? WHITE_PIECES : BLACK_PIECES;
    const int base = sd ? 6 : 0;
    for (int t = base + 3; t <= base + 5; ++t) {
      for (int i = 0; i < pieceCount[t]; ++i) {
        const int from = pieceList[t][i];
        const int r = interfere[king - from + 144];
        if (r == 0 || r == 9 || !(b[from] & InterfereMovers[r])) continue;
        const int d = InterfereStep[r];
        int c = king + d;
        while (b[c] == 0) c += d;
        if (c == from || !(b[c] & own)) continue;
        int c2 = c + d;
        while (b[c2] == 0) c2 += d;
        if (c2 == from && nPinned < 8) pinned[nPinned++] = static_cast<uint8_t>(c);
      }
    }
  }

  Move_t* lists[2] = {tact, quiet};
  int* counts[2] = {nTactical, nQuiet};
  for (int l = 0; l < 2; ++l) {
    Move_t* list = lists[l];
    const int n = *counts[l];
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      const Move_t mv = list[i];
      bool decided = false, legal = false;
      if (!(mv.flags & (MV_EP | MV_CASTLE | MV_PROMO))) {
        if (mv.from == king) {
          // A king step is legal when its target is not attacked with the king gone from
          // its square (a piece it takes attacks nothing of its own square).
          board[king] = 0;
          legal = !FieldIsAttacked(mv.to, sd);
          board[king] = sd ? WKING : BKING;
          decided = true;
        } else if (!inCheck && b[mv.from] != 0) {
          decided = legal = true;
          for (int k = 0; k < nPinned; ++k)
            if (pinned[k] == mv.from) decided = legal = false;
        }
      }
      if (decided) {
        const int16_t cap = b[mv.to];
        if (cap) {
          const int ct = pieceIndex[cap];
          uint8_t* row = pieceList[ct];
          const int last = pieceCount[ct] - 1;
          const int j = pieceSlot[mv.to];
          if (j < last) {
            row[j] = row[last];
            row[last] = mv.to;
            pieceSlot[row[j]] = static_cast<uint8_t>(j);
            pieceSlot[mv.to] = static_cast<uint8_t>(last);
          }
        }
        if (legal) list[kept++] = mv;
        continue;
      }
      const char savedCastling = castling, savedEp = epFile;
      int16_t captured;
      MakeMove(&list[i], &captured, &castling, &epFile, sd, 0);
      const bool ok = captured != MOVE_NOT_MADE && pieceCount[kingType] > 0 &&
                      !FieldIsAttacked(pieceList[kingType][0], sd);
      UnmakeMove(&list[i], captured, &epFile, savedEp, &castling, savedCastling, sd, 0);
      if (ok) list[kept++] = mv;
    }
    *counts[l] = kept;
  }
}

// Attackers of `s` of one kind, in list order: the code of the first that reaches it.
// `steps` gives, by (s - from) + 144, the step from s toward a piece of the kind that
// attacks along that line, or 0.
static inline int16_t SliderAttack(const int16_t* b, int s, const uint8_t* row, int n,
                                   const int8_t* steps) {
  const int8_t* toward = steps + 144 + s;  // toward[-from]: the step from s toward `from`
  for (const uint8_t* p = row; p < row + n; ++p) {
    const int from = *p;
    const int d = toward[-from];
    if (d == 0) continue;
    const int16_t* c = b + s + d;
    while (*c == 0) c += d;
    if (c == b + from) return *c;
  }
  return 0;
}

int16_t Position::FieldIsAttacked(unsigned char square, char sd) {
  const int16_t* b = board;
  const int s = square;
  const int base = sd ? 6 : 0;  // the attacker's type offset
  if (sd) {
    if (b[s - 17] == BPAWN || b[s - 15] == BPAWN) return BPAWN;
  } else {
    if (b[s + 17] == WPAWN || b[s + 15] == WPAWN) return WPAWN;
  }
  if (pieceCount[base + 6] > 0) {
    const int k = pieceList[base + 6][0];
    if (kRelation.kingStep[s - k + 144]) return b[k];
  }
  {
    const bool* jump = kRelation.knightJump + 144 + s;
    const uint8_t* row = pieceList[base + 2];
    for (const uint8_t* p = row; p < row + pieceCount[base + 2]; ++p)
      if (jump[-static_cast<int>(*p)]) return b[*p];
  }
  // Sliders that share a line of their kind with the square; only when one of them reaches
  // it are the kinds scanned in order for the code to return.
  const int attacker = sd ? 0 : 1;
  const int s64 = Square64(static_cast<unsigned>(s));
  uint64_t near = (lineSliders[attacker] & kRays.line[s64]) |
                  (diagSliders[attacker] & kRays.diagonal[s64]);
  bool reached = false;
  while (near && !reached) {
    const int f64 = __builtin_ctzll(near);
    near &= near - 1;
    const int from = (f64 >> 3) * 16 + (f64 & 7);
    const int d = kRelation.anyStep[s - from + 144];
    const int16_t* c = b + s + d;
    while (*c == 0) c += d;
    reached = c == b + from;
  }
  if (!reached) return 0;
  int16_t code;
  if ((code = SliderAttack(b, s, pieceList[base + 3], pieceCount[base + 3],
                           kRelation.diagonalStep)))
    return code;
  if ((code = SliderAttack(b, s, pieceList[base + 4], pieceCount[base + 4],
                           kRelation.lineStep)))
    return code;
  return SliderAttack(b, s, pieceList[base + 5], pieceCount[base + 5], kRelation.anyStep);
}

int Position::connected(unsigned char a, unsigned char b, int16_t code) {
  const int r = interfere[a - b + 144];
  if (r == 0 || !(code & InterfereMovers[r])) return 0;
  if (r == 9) return 1;
  const int d = InterfereStep[r];
  int c = a + d;
  while (board[c] == 0) c += d;
  return c == b;
}

int Position::IsLegalMove(Move_t* first, int* nFirst, Move_t* second, int* nSecond,
                           Move_t* cand) {
  for (int i = 0; i < *nFirst; ++i)
    if (first[i].from == cand->from && first[i].to == cand->to) return 1;
  for (int i = 0; i < *nSecond; ++i)
    if (second[i].from == cand->from && second[i].to == cand->to) return 1;
  return 0;
}

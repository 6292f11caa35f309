// Static evaluation: the plain material balance with its cache, and the full evaluation
// built on the piece-square sums of eval_sums.cpp, with its pawn and evaluation caches and
// the lazy answer far outside the window (see eval.h). Every figure of the full evaluation
// is an entry of the weight table (eval_weights_table.h); the same code, given a trace
// (eval_trace.h), records how many times each weight counted for each side.
#include "chess/eval.h"

#include "chess/eval_trace.h"
#include "chess/eval_weights_table.h"
#include "chess/quorchess.h"
#include "chess/search_context.h"

const int32_t mat[13] = {0, 180, 360, 367, 530, 1275, 0, -180, -360, -367, -530, -1275, 0};

namespace {

// Distance tables by square difference a - b + 119 (the difference of two squares names
// their row and column offsets): the larger of the two offsets, and their sum.
struct DistanceTables {
  uint8_t king[239];
  uint8_t manhattan[239];
  constexpr DistanceTables() : king(), manhattan() {
    for (int d = 0; d < 239; ++d) {
      const int dr = (d >> 4) - 7, dc = (d & 15) - 7;
      const int ar = dr < 0 ? -dr : dr, ac = dc < 0 ? -dc : dc;
      king[d] = static_cast<uint8_t>(ar > ac ? ar : ac);
      manhattan[d] = static_cast<uint8_t>(ar + ac);
    }
  }
};
constexpr DistanceTables kDist;

inline int KingDistance(int a, int b) { return kDist.king[a - b + 119]; }

// ---- weights ----
// A term of one side: n times weight w into that side's (mg, eg), and into the trace.
struct Score {
  int mg = 0, eg = 0;
};

// The evaluation without a trace: nothing is recorded.
struct NoTrace {
  void Add(int, int, int) {}
};

// Adds n times weight w to `s`, from the view of the side whose term it is (`side`, 1
// White), and records it for that side.
template <class T>
inline void Own(T& t, Score& s, int w, int side, int n) {
  s.mg += n * kEvalWeights[w].mg;
  s.eg += n * kEvalWeights[w].eg;
  t.Add(w, side, n);
}
// The same into a sum from White's view: Black's terms count negative.
template <class T>
inline void White(T& t, Score& s, int w, int side, int n) {
  const int m = side ? n : -n;
  s.mg += m * kEvalWeights[w].mg;
  s.eg += m * kEvalWeights[w].eg;
  t.Add(w, side, n);
}

// Lazy evaluation: how far outside the window the quick value must lie to stand in for
// the full one (0: never). What the quick value leaves out (the pieces' terms, the
// attacks with the hanging men and safe checks, the shelter, the king's distance to its
// pawns) measured over 189,000 self-play positions: median 33, within 237 for 999 in
// 1000, above 350 for 5 of them, 392 at most.
constexpr int kLazyMargin = 350;

// ---- pawn structure, cached per pawn key ----
constexpr int kPawnEntries = EvalCaches::kPawnEntries;

// Fills `pe` from the pawns of the position (the board is read for pawns only).
template <class T>
void EvalPawns(const Position& e, PawnEntry* pe, T& t) {
  // Per colour ([0] black, [1] white) and file (index file + 1, so both neighbours of
  // every file exist): the smallest and largest row holding a pawn.
  int minRow[2][10], maxRow[2][10];
  for (int c = 0; c < 2; ++c)
    for (int f = 0; f < 10; ++f) {
      minRow[c][f] = 8;
      maxRow[c][f] = -1;
    }
  pe->files[0] = pe->files[1] = 0;
  pe->passedCount[0] = pe->passedCount[1] = 0;
  pe->span[0] = pe->span[1] = 0;
  pe->attacks[0] = pe->attacks[1] = 0;
  for (int c = 0; c < 2; ++c) {
    const int type = c ? 1 : 7;
    for (int i = 0; i < e.pieceCount[type]; ++i) {
      const int s = e.pieceList[type][i];
      const int r = s >> 4, f = (s & 7) + 1;
      if (r < minRow[c][f]) minRow[c][f] = r;
      if (r > maxRow[c][f]) maxRow[c][f] = r;
      pe->files[c] = static_cast<uint8_t>(pe->files[c] | (1u << (f - 1)));
      // The neighbouring files' squares from the row ahead on, toward the pawn's promotion.
      const uint64_t sides = (f > 1 ? 1ull << (f - 2) : 0) | (f < 8 ? 1ull << f : 0);
      pe->attacks[c] |= sides << (8 * (c ? r - 1 : r + 1));
      for (int q = c ? r - 1 : r + 1; q >= 0 && q <= 7; q += c ? -1 : 1)
        pe->span[c] |= sides << (8 * q);
    }
  }
  const int16_t* b = e.board;
  Score sc;
  // Pawns of colour c on the files beside file f (index file + 1) with a row in [lo, hi].
  auto besides = [&](int c, int f, int lo, int hi) {
    const int type = c ? 1 : 7;
    int n = 0;
    for (int i = 0; i < e.pieceCount[type]; ++i) {
      const int s = e.pieceList[type][i];
      const int r = s >> 4, d = (s & 7) + 1 - f;
      if ((d == 1 || d == -1) && r >= lo && r <= hi) ++n;
    }
    return n;
  };
  // White pawns advance toward row 0, black pawns toward row 7.
  for (int i = 0; i < e.pieceCount[1]; ++i) {
    const int s = e.pieceList[1][i];
    const int r = s >> 4, f = (s & 7) + 1;
    const bool front = minRow[1][f] == r;
    if (!front) White(t, sc, kWDoubled, 1, 1);
    const bool isolated = maxRow[1][f - 1] < 0 && maxRow[1][f + 1] < 0;
    if (isolated) {
      White(t, sc, kWIsolated, 1, 1);
    } else if (maxRow[1][f - 1] < r && maxRow[1][f + 1] < r &&
               (b[s - 31] == BPAWN || b[s - 33] == BPAWN)) {
      // No neighbour level or behind, and the stop square is covered.
      White(t, sc, kWBackward, 1, 1);
    }
    if (b[s - 1] == WPAWN || b[s + 1] == WPAWN || b[s + 15] == WPAWN || b[s + 17] == WPAWN)
      White(t, sc, kWConnected + 7 - r, 1, 1);
    if (front && minRow[0][f - 1] >= r && minRow[0][f] >= r && minRow[0][f + 1] >= r) {
      White(t, sc, kWPassedRank + 7 - r, 1, 1);
      pe->passed[1][pe->passedCount[1]++] = static_cast<uint8_t>(s);
    } else if (front && minRow[0][f] > r && besides(1, f, r, 7) >= besides(0, f, 0, r - 1)) {
      White(t, sc, kWCandidate + 7 - r, 1, 1);
    }
  }
  for (int i = 0; i < e.pieceCount[7]; ++i) {
    const int s = e.pieceList[7][i];
    const int r = s >> 4, f = (s & 7) + 1;
    const bool front = maxRow[0][f] == r;
    if (!front) White(t, sc, kWDoubled, 0, 1);
    const bool isolated = maxRow[0][f - 1] < 0 && maxRow[0][f + 1] < 0;
    if (isolated) {
      White(t, sc, kWIsolated, 0, 1);
    } else if (minRow[0][f - 1] > r && minRow[0][f + 1] > r &&
               (b[s + 31] == WPAWN || b[s + 33] == WPAWN)) {
      White(t, sc, kWBackward, 0, 1);
    }
    if (b[s - 1] == BPAWN || b[s + 1] == BPAWN || b[s - 15] == BPAWN || b[s - 17] == BPAWN)
      White(t, sc, kWConnected + r, 0, 1);
    if (front && maxRow[1][f - 1] <= r && maxRow[1][f] <= r && maxRow[1][f + 1] <= r) {
      White(t, sc, kWPassedRank + r, 0, 1);
      pe->passed[0][pe->passedCount[0]++] = static_cast<uint8_t>(s);
    } else if (front && maxRow[1][f] < r && besides(0, f, 0, r) >= besides(1, f, r + 1, 7)) {
      White(t, sc, kWCandidate + r, 0, 1);
    }
  }
  pe->mg = static_cast<int16_t>(sc.mg);
  pe->eg = static_cast<int16_t>(sc.eg);
}

const PawnEntry& ProbePawns(const QUORchess& e) {
  EvalCaches& caches = e.ctx->eval;
  NoTrace none;
  if (!caches.evalCachesEnabled) {
    EvalPawns(e, &caches.scratch, none);
    return caches.scratch;
  }
  PawnEntry& pe = caches.pawnTable[e.pawnKey & (kPawnEntries - 1)];
  if (pe.key != e.pawnKey) {
    EvalPawns(e, &pe, none);
    pe.key = e.pawnKey;
  }
  return pe;
}

// Bit of a square in a 64-square set (8 * row + column), by 0x88 square from -33 to 158
// (the board's border around it included): 0 off the board.
struct SquareBits {
  uint64_t bit[192];
  constexpr SquareBits() : bit() {
    for (int i = 0; i < 192; ++i) {
      const int s = i - 33;
      bit[i] = s >= 0 && s < 128 && !(s & 0x88) ? 1ull << ((s + (s & 7)) >> 1) : 0;
    }
  }
};
constexpr SquareBits kSquareBits;
inline uint64_t Bit(int s) { return kSquareBits.bit[s + 33]; }

// The squares one colour's men attack (its own men's squares among them: those it defends),
// by kind (1 pawn .. 6 king) and all together in [0].
struct AttackMap {
  uint64_t by[7] = {};
};

// Terms of one colour's pieces (White when kWhite), from that colour's view.
struct SideScore {
  Score s;
  int attackers = 0;  // pieces hitting the squares around the enemy king
  int units = 0;      // their weighted hits
};

// The pawns' and the king's attacks of one colour into `am`.
template <bool kWhite>
void PawnAndKingAttacks(const Position& e, const PawnEntry& pe, AttackMap* am) {
  const uint64_t pawns = pe.attacks[kWhite ? 1 : 0];
  uint64_t king = 0;
  const int k = e.pieceList[kWhite ? 6 : 12][0];
  for (int inc : KingIncs) king |= Bit(k + inc);
  am->by[1] = pawns;
  am->by[6] = king;
  am->by[0] |= pawns | king;
}

template <bool kWhite>
inline bool CoveredByEnemyPawn(const int16_t* b, int t) {
  return kWhite ? (b[t - 15] == BPAWN || b[t - 17] == BPAWN)
                : (b[t + 15] == WPAWN || b[t + 17] == WPAWN);
}

// Weight of each piece's hit on the squares around the enemy king, knight .. queen.
constexpr int kAttackWeight[4] = {2, 2, 3, 5};

// An attack by a piece of kind k (2 knight .. 5 queen) on the enemy piece `code`: the
// threats of minor pieces and rooks on anything but the king.
template <class T>
inline void Threat(T& t, Score& s, int us, int k, int16_t code) {
  if (k > 4) return;
  const int white = (code & WHITE_PIECES) ? code : code >> 6;
  const int victim = __builtin_ctz(static_cast<unsigned>(white));  // 0 pawn .. 5 king
  if (victim < 5) Own(t, s, (k == 4 ? kWRookThreat : kWMinorThreat) + victim, us, 1);
}

template <bool kWhite, class T>
SideScore EvalPieces(const Position& e, const PawnEntry& pe, T& t, AttackMap* am) {
  SideScore sc;
  const int16_t* b = e.board;
  const int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  const int base = kWhite ? 0 : 6;
  const int us = kWhite ? 1 : 0;
  const int enemyKing = e.pieceList[kWhite ? 12 : 6][0];
  const uint8_t ownFiles = pe.files[us], enemyFiles = pe.files[1 - us];

  for (int k = 2; k <= 5; ++k) {
    const int type = k + base;
    const int n = e.pieceCount[type];
    for (int i = 0; i < n; ++i) {
      const int s = e.pieceList[type][i];
      int mobility = 0, hits = 0;
      uint64_t reach = 0;
      if (k == 2) {
        for (int inc : KnightIncs) {
          const int to = static_cast<int>(s) + inc;
          const int16_t c = b[to];
          reach |= Bit(to);
          if (c != 0 && (c & enemy) == 0) continue;
          if (c != 0) Threat(t, sc.s, us, k, c);
          if (!CoveredByEnemyPawn<kWhite>(b, to)) ++mobility;
          if (KingDistance(to, enemyKing) <= 1) ++hits;
        }
      } else {
        const int first = k == 3 ? 4 : 0, last = k == 4 ? 4 : 8;
        for (int d = first; d < last; ++d) {
          const int inc = KingIncs[d];
          for (int to = static_cast<int>(s) + inc;; to += inc) {
            const int16_t c = b[to];
            reach |= Bit(to);
            if (c != 0 && (c & enemy) == 0) break;
            if (!CoveredByEnemyPawn<kWhite>(b, to)) ++mobility;
            if (KingDistance(to, enemyKing) <= 1) ++hits;
            if (c != 0) {
              Threat(t, sc.s, us, k, c);
              break;
            }
          }
        }
      }
      am->by[k] |= reach;
      const int m = k - 2;
      Own(t, sc.s,
          kMobilityFirst[m] + (mobility < kMobilityEntries[m] ? mobility : kMobilityEntries[m] - 1),
          us, 1);
      if (CoveredByEnemyPawn<kWhite>(b, s)) Own(t, sc.s, kWPawnThreat + m, us, 1);
      if (k <= 3) {
        const int row = s >> 4;
        const bool forward = kWhite ? (row >= 2 && row <= 4) : (row >= 3 && row <= 5);
        const int16_t pawn = kWhite ? WPAWN : BPAWN;
        const int behind = kWhite ? 16 : -16;
        if (forward && (b[s + behind - 1] == pawn || b[s + behind + 1] == pawn) &&
            !((pe.span[1 - us] >> (8 * row + (s & 7))) & 1))
          Own(t, sc.s, kWOutpost + m, us, 1);
      }
      if (hits) {
        ++sc.attackers;
        sc.units += hits * kAttackWeight[m];
      }
      if (k >= 4) {
        const unsigned fileBit = 1u << (s & 7);
        const bool own = (ownFiles & fileBit) != 0, other = (enemyFiles & fileBit) != 0;
        if (!own) {
          if (k == 4)
            Own(t, sc.s, other ? kWRookHalfOpen : kWRookOpen, us, 1);
          else
            Own(t, sc.s, other ? kWQueenHalfOpen : kWQueenOpen, us, 1);
        }
        if (k == 4 && (s >> 4) == (kWhite ? 1 : 6)) {
          // On the seventh: counts when it cuts the king off or finds pawns there.
          const int kingRow = enemyKing >> 4;
          const int pawnType = kWhite ? 7 : 1;
          bool pawnsThere = false;
          for (int j = 0; j < e.pieceCount[pawnType] && !pawnsThere; ++j)
            pawnsThere = (e.pieceList[pawnType][j] >> 4) == (s >> 4);
          if (pawnsThere || kingRow == (kWhite ? 0 : 7)) Own(t, sc.s, kWRookSeventh, us, 1);
        }
      }
    }
  }
  am->by[0] |= am->by[2] | am->by[3] | am->by[4] | am->by[5];
  if (e.pieceCount[3 + base] >= 2) Own(t, sc.s, kWBishopPair, us, 1);
  // The attack on the enemy king, once two pieces take part.
  if (sc.attackers >= 2) {
    const int index = sc.units < kKingAttackEntries ? sc.units : kKingAttackEntries - 1;
    Own(t, sc.s, kWKingAttack + index, us, 1);
  }
  return sc;
}

// What one colour's attacks (`ours`) do against the other's men (`theirs` their attacks):
// enemy men left hanging, and the safe checks. That colour's view.
template <bool kWhite, class T>
Score EvalAttacks(const Position& e, const AttackMap& ours, const AttackMap& theirs, T& t) {
  Score v;
  const int us = kWhite ? 1 : 0;
  const int enemyBase = kWhite ? 6 : 0;
  const uint64_t loose = ours.by[0] & ~theirs.by[0];
  for (int k = 1; k <= 5; ++k) {
    const int type = enemyBase + k;
    for (int i = 0; i < e.pieceCount[type]; ++i)
      if (loose & Bit(e.pieceList[type][i])) Own(t, v, kWHanging + k - 1, us, 1);
  }
  const uint64_t checkers = ours.by[2] | ours.by[3] | ours.by[4] | ours.by[5];
  if (!checkers) return v;
  // The squares from which each kind would check the enemy king, without our own men: a
  // knight's jump away, or along a line up to its first man, and that man's square when it
  // is the enemy's.
  const int16_t* b = e.board;
  const int16_t mine = kWhite ? WHITE_PIECES : BLACK_PIECES;
  const int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  const int king = e.pieceList[enemyBase + 6][0];
  uint64_t knight = 0, diagonal = 0, straight = 0;
  for (int inc : KnightIncs)
    if (!(b[king + inc] & mine)) knight |= Bit(king + inc);
  for (int d = 0; d < 8; ++d) {
    const int inc = KingIncs[d];
    uint64_t line = 0;
    for (int to = king + inc;; to += inc) {
      const int16_t c = b[to];
      if (c == 0) {
        line |= Bit(to);
        continue;
      }
      if (c & enemy) line |= Bit(to);
      break;
    }
    (d < 4 ? straight : diagonal) |= line;
  }
  const uint64_t safe = ~theirs.by[0];
  const uint64_t checks[4] = {knight & ours.by[2], diagonal & ours.by[3], straight & ours.by[4],
                              (diagonal | straight) & ours.by[5]};
  for (int m = 0; m < 4; ++m) {
    const int n = __builtin_popcountll(checks[m] & safe);
    if (n) Own(t, v, kWSafeCheck + m, us, n < 3 ? n : 3);
  }
  return v;
}

// The king's distance to its nearest own pawn, for both colours (White's view).
template <class T>
Score KingPawnDistance(const Position& e, T& t) {
  Score v;
  for (int c = 0; c < 2; ++c) {
    const int pawnType = c ? 1 : 7;
    const int n = e.pieceCount[pawnType];
    if (n == 0) continue;
    const int king = e.pieceList[c ? 6 : 12][0];
    int nearest = 7;
    for (int i = 0; i < n; ++i) {
      const int d = KingDistance(king, e.pieceList[pawnType][i]);
      if (d < nearest) nearest = d;
    }
    if (nearest) White(t, v, kWKingPawnDistance, c, nearest);
  }
  return v;
}

// Pawn shield and open files around the king of one colour, from that colour's view. Only
// a king on a wing counts: in the centre the king has not yet castled, and its own central
// pawns belong forward.
template <bool kWhite, class T>
Score KingShelter(const Position& e, const PawnEntry& pe, T& t) {
  Score v;
  const int16_t* b = e.board;
  const int k = e.pieceList[kWhite ? 6 : 12][0];
  const int f = k & 7;
  if (f == 3 || f == 4) return v;
  const int16_t pawn = kWhite ? WPAWN : BPAWN;
  const int ahead = kWhite ? -16 : 16;
  const int us = kWhite ? 1 : 0;
  const bool backRanks = kWhite ? (k >> 4) >= 6 : (k >> 4) <= 1;
  for (int df = -1; df <= 1; ++df) {
    const int file = f + df;
    if (file < 0 || file > 7) continue;
    if (backRanks) {
      const int s = k + df;
      if (b[s + ahead] == pawn)
        Own(t, v, kWShieldNear, us, 1);
      else if (b[s + 2 * ahead] == pawn)
        Own(t, v, kWShieldFar, us, 1);
      else
        Own(t, v, kWShieldMissing, us, 1);
    }
    const unsigned bit = 1u << file;
    if ((pe.files[us] & bit) == 0) {
      Own(t, v, kWKingFileHalfOpen, us, 1);
      if ((pe.files[1 - us] & bit) == 0) Own(t, v, kWKingFileOpen, us, 1);
    }
  }
  return v;
}

// Passed pawns' terms that depend on more than pawns: king distances to the stop square,
// a free stop square, and a pawn the lone enemy king can no longer catch. White's view.
template <class T>
Score PassedExtras(const Position& e, const PawnEntry& pe, int sideToMove, T& t) {
  const int16_t* b = e.board;
  const int wk = e.pieceList[6][0], bk = e.pieceList[12][0];
  Score v;
  for (int c = 0; c < 2; ++c) {
    const int own = c ? wk : bk, other = c ? bk : wk;
    // The enemy (Black for a white pawn) has no piece besides king and pawns.
    const int enemyBase = c ? 6 : 0;
    const bool bare = e.pieceCount[enemyBase + 2] + e.pieceCount[enemyBase + 3] +
                          e.pieceCount[enemyBase + 4] + e.pieceCount[enemyBase + 5] ==
                      0;
    for (int i = 0; i < pe.passedCount[c]; ++i) {
      const int s = pe.passed[c][i];
      const int rank = c ? 7 - (s >> 4) : (s >> 4);
      const int stop = c ? s - 16 : s + 16;
      if (rank >= 3) {
        const int w = rank - 2;
        White(t, v, kWPassedEnemyKing, c, w * KingDistance(stop, other));
        White(t, v, kWPassedOwnKing, c, w * KingDistance(stop, own));
        if (b[stop] == 0) White(t, v, kWPassedFreeStop, c, w);
      }
      if (bare) {
        // Rule of the square: the king catches the pawn when it reaches the promotion
        // square no later than the pawn (a first double step counted, the move counted).
        const int promo = c ? (s & 7) : 0x70 + (s & 7);
        int pawnSteps = 7 - rank;
        if (rank == 1) --pawnSteps;
        const int kingSteps = KingDistance(other, promo) - ((c ? 0 : 1) == sideToMove ? 1 : 0);
        bool pathFree = true;
        for (int q = stop;; q = c ? q - 16 : q + 16) {
          if (b[q] != 0) {
            pathFree = false;
            break;
          }
          if (q == promo) break;
        }
        if (pathFree && kingSteps > pawnSteps) White(t, v, kWUnstoppable, c, 1);
      }
    }
  }
  return v;
}

// Scale (out of 64) for the side ahead when its material cannot or can hardly win.
int EndgameScale(const Position& e, bool whiteAhead) {
  const int st = whiteAhead ? 0 : 6, wt = whiteAhead ? 6 : 0;
  const int8_t* n = e.pieceCount;
  const int strongMinors = n[2 + st] + n[3 + st];
  const int strongMajors = n[4 + st] + n[5 + st];
  if (n[1 + st] == 0) {
    if (strongMajors == 0 && strongMinors <= 1) return 0;  // a lone minor piece never mates
    if (strongMajors == 0 && n[3 + st] == 0 && n[2 + st] == 2 && n[1 + wt] == 0 &&
        n[2 + wt] + n[3 + wt] + n[4 + wt] + n[5 + wt] == 0)
      return 0;  // two knights against the bare king
    const int strongNpm = 3 * strongMinors + 5 * n[4 + st] + 9 * n[5 + st];
    const int weakNpm = 3 * (n[2 + wt] + n[3 + wt]) + 5 * n[4 + wt] + 9 * n[5 + wt];
    if (strongNpm - weakNpm <= 3) return 16;  // a minor piece or less up, no pawns
  }
  // Opposite-coloured bishops: nothing else besides pawns, or the same other pieces on
  // both sides.
  if (n[3] == 1 && n[9] == 1) {
    const int a = e.pieceList[3][0], c = e.pieceList[9][0];
    if ((((a >> 4) + a) & 1) != (((c >> 4) + c) & 1)) {
      if (n[2] + n[4] + n[5] + n[8] + n[10] + n[11] == 0) return 32;
      if (n[2] == n[8] && n[4] == n[10] && n[5] == n[11]) return 48;
    }
  }
  // Rook against rook, the side ahead at most one pawn up, every pawn on one wing.
  if (n[4] == 1 && n[10] == 1 && n[2] + n[3] + n[5] + n[8] + n[9] + n[11] == 0 &&
      n[1 + st] <= n[1 + wt] + 1) {
    unsigned files = 0;
    for (int type = 1; type <= 7; type += 6)
      for (int i = 0; i < n[type]; ++i) files |= 1u << (e.pieceList[type][i] & 7);
    if ((files & 0x0f) == 0 || (files & 0xf0) == 0) return 48;
  }
  return 64;
}

// Driving the bare king to the edge and the kings together, when one side has mating
// material and the other has neither pawns nor enough to resist. White's view.
template <class T>
Score MopUp(const Position& e, T& t) {
  Score v;
  const int8_t* n = e.pieceCount;
  const int wNpm = 3 * (n[2] + n[3]) + 5 * n[4] + 9 * n[5];
  const int bNpm = 3 * (n[8] + n[9]) + 5 * n[10] + 9 * n[11];
  int strong;
  if (n[7] == 0 && wNpm >= bNpm + 5)
    strong = 1;
  else if (n[1] == 0 && bNpm >= wNpm + 5)
    strong = 0;
  else
    return v;
  const int strongK = e.pieceList[strong ? 6 : 12][0], weakK = e.pieceList[strong ? 12 : 6][0];
  const int r = weakK >> 4, f = weakK & 7;
  const int centre = (r < 4 ? 3 - r : r - 4) + (f < 4 ? 3 - f : f - 4);  // 0..6
  const int together = 14 - kDist.manhattan[strongK - weakK + 119];
  White(t, v, kWMopUpCentre, strong, centre);
  White(t, v, kWMopUpTogether, strong, together);
  return v;
}

inline int ClampedPhase(const Position& e) {
  return e.gamePhase < PHASE_MAX ? (e.gamePhase < 0 ? 0 : e.gamePhase) : PHASE_MAX;
}

inline int Taper(const Score& s, int phase) {
  return (s.mg * phase + s.eg * (PHASE_MAX - phase)) / PHASE_MAX;
}

inline int Clamped(int v) {
  return v > EVAL_LIMIT ? EVAL_LIMIT : (v < -EVAL_LIMIT ? -EVAL_LIMIT : v);
}

// The side to move's tempo, White's view (tapered by itself).
template <class T>
inline int Tempo(int sideToMove, int phase, T& t) {
  Score s;
  White(t, s, kWTempo, sideToMove, 1);
  return Taper(s, phase);
}

// Material and piece squares by piece, into the trace (the position's sums hold their total).
void TraceSquares(const Position& e, EvalTrace& t) {
  for (int type = 1; type <= 12; ++type) {
    const int k = type <= 6 ? type : type - 6, side = type <= 6 ? 1 : 0;
    for (int i = 0; i < e.pieceCount[type]; ++i) {
      const int s = e.pieceList[type][i];
      const int index = 8 * (s >> 4) + (s & 7);
      if (k < 6) t.Add(kWMaterial + k - 1, side, 1);
      t.Add(kWSquare + 64 * (k - 1) + (side ? index : index ^ 56), side, 1);
    }
  }
}

// The full evaluation from White's view, with the pawn entry `pe` of the position.
template <class T>
int FullEvalWhite(const QUORchess& e, const PawnEntry& pe, int sideToMove, T& t) {
  const int phase = ClampedPhase(e);
  Score sum{e.psqMg + pe.mg, e.psqEg + pe.eg};
  AttackMap wa, ba;
  PawnAndKingAttacks<true>(e, pe, &wa);
  PawnAndKingAttacks<false>(e, pe, &ba);
  const SideScore w = EvalPieces<true>(e, pe, t, &wa);
  const SideScore k = EvalPieces<false>(e, pe, t, &ba);
  const Score wt = EvalAttacks<true>(e, wa, ba, t);
  const Score bt = EvalAttacks<false>(e, ba, wa, t);
  const Score ws = KingShelter<true>(e, pe, t), ks = KingShelter<false>(e, pe, t);
  const Score passed = PassedExtras(e, pe, sideToMove, t), mop = MopUp(e, t);
  const Score kp = KingPawnDistance(e, t);
  sum.mg += w.s.mg - k.s.mg + wt.mg - bt.mg + ws.mg - ks.mg + passed.mg + mop.mg + kp.mg;
  sum.eg += w.s.eg - k.s.eg + wt.eg - bt.eg + ws.eg - ks.eg + passed.eg + mop.eg + kp.eg;

  int v = Taper(sum, phase) + Tempo(sideToMove, phase, t);
  const int scale = EndgameScale(e, v > 0);
  if (scale != 64) v = v * scale / 64;
  return Clamped(v);
}

int FullEvalWhite(const QUORchess& e, int sideToMove) {
  if (e.pieceCount[6] != 1 || e.pieceCount[12] != 1) {
    // No position to judge beyond its sums (a job without a position has no kings).
    return Clamped(Taper(Score{e.psqMg, e.psqEg}, ClampedPhase(e)));
  }
  NoTrace none;
  return FullEvalWhite(e, ProbePawns(e), sideToMove, none);
}

// Material, piece squares, the pawn structure with the passers' terms, and the mop-up,
// tapered and scaled (White's view): what the lazy evaluation answers with far outside the
// window. What it leaves out are the pieces' terms and the kings' shelter.
int QuickEvalWhite(const QUORchess& e, int sideToMove) {
  const int phase = ClampedPhase(e);
  const PawnEntry& pe = ProbePawns(e);
  NoTrace none;
  Score sum{e.psqMg + pe.mg, e.psqEg + pe.eg};
  const Score passed = PassedExtras(e, pe, sideToMove, none), mop = MopUp(e, none);
  sum.mg += passed.mg + mop.mg;
  sum.eg += passed.eg + mop.eg;
  int v = Taper(sum, phase) + Tempo(sideToMove, phase, none);
  const int scale = EndgameScale(e, v > 0);
  if (scale != 64) v = v * scale / 64;
  return Clamped(v);
}

// Evaluations (White's view) by placement key and side to move: the search meets the same
// position again through transpositions and through the re-searches of its windows. An
// entry holds the full value and the quick value side by side, each once computed (both
// lie within +-EVAL_LIMIT, so a 16-bit field holds them and kUnknown marks one not yet
// computed); which of them a call answers with depends on its window alone, never on
// which call filled the entry. Key 0 is the empty entry's; a position whose key is 0 is
// simply not cached.
constexpr int16_t kUnknown = INT16_MIN;
constexpr int kEvalEntries = EvalCaches::kEvalEntries;
constexpr uint64_t kWhiteToMoveKey = 0x9d39247e33776d41ULL;

// The full evaluation from the view of `sd`; with a window (alpha < beta) the quick value
// stands in for it when it lies kLazyMargin or more outside the window. The answer is a
// function of the position and the window: the cache only saves the computing.
int EvalForSide(const QUORchess& e, int sd, int alpha, int beta) {
  const uint64_t key = e.hashKey ^ (sd ? kWhiteToMoveKey : 0);
  EvalEntry* ee = nullptr;
  EvalCaches& caches = e.ctx->eval;
  if (caches.evalCachesEnabled && key != 0) {
    ee = &caches.evalTable[key & (kEvalEntries - 1)];
    if (ee->key != key) {
      ee->key = key;
      ee->full = ee->quick = kUnknown;
    }
  }
  if (kLazyMargin > 0 && alpha < beta && e.pieceCount[6] == 1 && e.pieceCount[12] == 1) {
    int qw;
    if (ee && ee->quick != kUnknown) {
      qw = ee->quick;
    } else {
      qw = QuickEvalWhite(e, sd);
      if (ee) ee->quick = static_cast<int16_t>(qw);
    }
    const int q = sd ? qw : -qw;
    if (q - kLazyMargin >= beta || q + kLazyMargin <= alpha) return q;
  }
  int v;
  if (ee && ee->full != kUnknown) {
    v = ee->full;
  } else {
    v = FullEvalWhite(e, sd);
    if (ee) ee->full = static_cast<int16_t>(v);
  }
  return sd ? v : -v;
}

}  // namespace

int TraceEval(const QUORchess& e, int sideToMove, EvalTrace* trace) {
  *trace = EvalTrace();
  trace->phase = ClampedPhase(e);
  trace->scale[0] = EndgameScale(e, false);
  trace->scale[1] = EndgameScale(e, true);
  TraceSquares(e, *trace);
  PawnEntry pe;
  EvalPawns(e, &pe, *trace);
  return FullEvalWhite(e, pe, sideToMove, *trace);
}

// Plain search: the material balance from the view of `sd` (1 white), answered from MStab
// when the cached entry carries the whole material signature; alpha and beta are not
// used. Full search: the full evaluation, lazy far outside alpha..beta.
int QUORchess::Eval(int16_t alpha, int16_t beta, char sd) {
  if (!plainSearch) return EvalForSide(*this, sd == 1, alpha, beta);
  MStabEntry& e = ctx->eval.MStab[materialSignature & 1023];
  int v;
  if (e.key == materialSignature) {
    v = e.value;
  } else {
    v = 0;
    for (int t = 1; t <= 12; ++t) v += pieceCount[t] * mat[t];
    e.key = materialSignature;
    e.value = v;
  }
  return sd == 1 ? v : -v;
}

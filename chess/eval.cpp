// Static evaluation: the plain material balance with its cache, the piece-square sums that
// make and unmake keep, and the full evaluation built on them (see eval.h).
//
// Tables are laid out as the board is printed, a8 first, from White's view; a square
// 16 * row + column reads entry 8 * row + column for White and the entry of the square
// mirrored across the middle rank (index ^ 56) for Black.
#include "chess/eval.h"

#include "chess/quorchess.h"
#include "chess/search_mode.h"

const int32_t mat[13] = {0, 180, 360, 367, 530, 1275, 0, -180, -360, -367, -530, -1275, 0};
MStabEntry MStab[1024];
bool evalCachesEnabled = true;

namespace {

// ---- material and piece-square figures (centipawns) ----
// Starting figures from the published PeSTO tables (tuned by their author on game
// positions); material by white type 1..6.
constexpr int kMaterialMg[7] = {0, 82, 337, 365, 477, 1025, 0};
constexpr int kMaterialEg[7] = {0, 94, 281, 297, 512, 936, 0};
constexpr int kPhaseWeight[13] = {0, 0, 1, 1, 2, 4, 0, 0, 1, 1, 2, 4, 0};

constexpr int16_t kSquareMg[7][64] = {
    {},
    // pawn
    {  0,   0,   0,   0,   0,   0,   0,   0,
      98, 134,  61,  95,  68, 126,  34, -11,
      -6,   7,  26,  31,  65,  56,  25, -20,
     -14,  13,   6,  21,  23,  12,  17, -23,
     -27,  -2,  -5,  12,  17,   6,  10, -25,
     -26,  -4,  -4, -10,   3,   3,  33, -12,
     -35,  -1, -20, -23, -15,  24,  38, -22,
       0,   0,   0,   0,   0,   0,   0,   0},
    // knight
    {-167, -89, -34, -49,  61, -97, -15, -107,
      -73, -41,  72,  36,  23,  62,   7,  -17,
      -47,  60,  37,  65,  84, 129,  73,   44,
       -9,  17,  19,  53,  37,  69,  18,   22,
      -13,   4,  16,  13,  28,  19,  21,   -8,
      -23,  -9,  12,  10,  19,  17,  25,  -16,
      -29, -53, -12,  -3,  -1,  18, -14,  -19,
     -105, -21, -58, -33, -17, -28, -19,  -23},
    // bishop
    {-29,   4, -82, -37, -25, -42,   7,  -8,
     -26,  16, -18, -13,  30,  59,  18, -47,
     -16,  37,  43,  40,  35,  50,  37,  -2,
      -4,   5,  19,  50,  37,  37,   7,  -2,
      -6,  13,  13,  26,  34,  12,  10,   4,
       0,  15,  15,  15,  14,  27,  18,  10,
       4,  15,  16,   0,   7,  21,  33,   1,
     -33,  -3, -14, -21, -13, -12, -39, -21},
    // rook
    { 32,  42,  32,  51,  63,   9,  31,  43,
      27,  32,  58,  62,  80,  67,  26,  44,
      -5,  19,  26,  36,  17,  45,  61,  16,
     -24, -11,   7,  26,  24,  35,  -8, -20,
     -36, -26, -12,  -1,   9,  -7,   6, -23,
     -45, -25, -16, -17,   3,   0,  -5, -33,
     -44, -16, -20,  -9,  -1,  11,  -6, -71,
     -19, -13,   1,  17,  16,   7, -37, -26},
    // queen
    {-28,   0,  29,  12,  59,  44,  43,  45,
     -24, -39,  -5,   1, -16,  57,  28,  54,
     -13, -17,   7,   8,  29,  56,  47,  57,
     -27, -27, -16, -16,  -1,  17,  -2,   1,
      -9, -26,  -9, -10,  -2,  -4,   3,  -3,
     -14,   2, -11,  -2,  -5,   2,  14,   5,
     -35,  -8,  11,   2,   8,  15,  -3,   1,
      -1, -18,  -9,  10, -15, -25, -31, -50},
    // king
    {-65,  23,  16, -15, -56, -34,   2,  13,
      29,  -1, -20,  -7,  -8,  -4, -38, -29,
      -9,  24,   2, -16, -20,   6,  22, -22,
     -17, -20, -12, -27, -30, -25, -14, -36,
     -49,  -1, -27, -39, -46, -44, -33, -51,
     -14, -14, -22, -46, -44, -30, -15, -27,
       1,   7,  -8, -64, -43, -16,   9,   8,
     -15,  36,  12, -54,   8, -28,  24,  14},
};

constexpr int16_t kSquareEg[7][64] = {
    {},
    // pawn
    {  0,   0,   0,   0,   0,   0,   0,   0,
     178, 173, 158, 134, 147, 132, 165, 187,
      94, 100,  85,  67,  56,  53,  82,  84,
      32,  24,  13,   5,  -2,   4,  17,  17,
      13,   9,  -3,  -7,  -7,  -8,   3,  -1,
       4,   7,  -6,   1,   0,  -5,  -1,  -8,
      13,   8,   8,  10,  13,   0,   2,  -7,
       0,   0,   0,   0,   0,   0,   0,   0},
    // knight
    {-58, -38, -13, -28, -31, -27, -63, -99,
     -25,  -8, -25,  -2,  -9, -25, -24, -52,
     -24, -20,  10,   9,  -1,  -9, -19, -41,
     -17,   3,  22,  22,  22,  11,   8, -18,
     -18,  -6,  16,  25,  16,  17,   4, -18,
     -23,  -3,  -1,  15,  10,  -3, -20, -22,
     -42, -20, -10,  -5,  -2, -20, -23, -44,
     -29, -51, -23, -15, -22, -18, -50, -64},
    // bishop
    {-14, -21, -11,  -8,  -7,  -9, -17, -24,
      -8,  -4,   7, -12,  -3, -13,  -4, -14,
       2,  -8,   0,  -1,  -2,   6,   0,   4,
      -3,   9,  12,   9,  14,  10,   3,   2,
      -6,   3,  13,  19,   7,  10,  -3,  -9,
     -12,  -3,   8,  10,  13,   3,  -7, -15,
     -14, -18,  -7,  -1,   4,  -9, -15, -27,
     -23,  -9, -23,  -5,  -9, -16,  -5, -17},
    // rook
    { 13,  10,  18,  15,  12,  12,   8,   5,
      11,  13,  13,  11,  -3,   3,   8,   3,
       7,   7,   7,   5,   4,  -3,  -5,  -3,
       4,   3,  13,   1,   2,   1,  -1,   2,
       3,   5,   8,   4,  -5,  -6,  -8, -11,
      -4,   0,  -5,  -1,  -7, -12,  -8, -16,
      -6,  -6,   0,   2,  -9,  -9, -11,  -3,
      -9,   2,   3,  -1,  -5, -13,   4, -20},
    // queen
    { -9,  22,  22,  27,  27,  19,  10,  20,
     -17,  20,  32,  41,  58,  25,  30,   0,
     -20,   6,   9,  49,  47,  35,  19,   9,
       3,  22,  24,  45,  57,  40,  57,  36,
     -18,  28,  19,  47,  31,  34,  39,  23,
     -16, -27,  15,   6,   9,  17,  10,   5,
     -22, -23, -30, -16, -16, -23, -36, -32,
     -33, -28, -22, -43,  -5, -32, -20, -41},
    // king
    {-74, -35, -18, -18, -11,  15,   4, -17,
     -12,  17,  14,  17,  17,  38,  23,  11,
      10,  17,  23,  15,  20,  45,  44,  13,
      -8,  22,  24,  27,  26,  33,  26,   3,
     -18,  -4,  21,  24,  27,  23,   9, -11,
     -19,  -3,  11,  21,  23,  16,   7,  -9,
     -27, -11,   4,  13,  14,   4,  -5, -17,
     -53, -34, -21, -11, -28, -14, -24, -43},
};

// Material plus square value by type and square (128 entries: the rows' unused columns
// stay 0), white positive and black negative.
struct PieceSquareTables {
  int16_t mg[13][128];
  int16_t eg[13][128];
  constexpr PieceSquareTables() : mg(), eg() {
    for (int k = 1; k <= 6; ++k)
      for (int s = 0; s < 128; ++s) {
        if (s & 8) continue;
        const int i = 8 * (s >> 4) + (s & 7);
        mg[k][s] = static_cast<int16_t>(kMaterialMg[k] + kSquareMg[k][i]);
        eg[k][s] = static_cast<int16_t>(kMaterialEg[k] + kSquareEg[k][i]);
        mg[k + 6][s] = static_cast<int16_t>(-(kMaterialMg[k] + kSquareMg[k][i ^ 56]));
        eg[k + 6][s] = static_cast<int16_t>(-(kMaterialEg[k] + kSquareEg[k][i ^ 56]));
      }
  }
};
constexpr PieceSquareTables kPsq;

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

// ---- positional figures (centipawns, middlegame / endgame) ----
// Passed pawn by rank counted from its own side (index 1 = second rank .. 6 = seventh).
constexpr int kPassedMg[8] = {0, 0, 4, 8, 18, 35, 60, 0};
constexpr int kPassedEg[8] = {0, 6, 10, 18, 34, 60, 95, 0};
// Endgame weight of the kings' distances to a passed pawn's stop square, per rank above 3rd.
constexpr int kPassedOwnKing = 3, kPassedEnemyKing = 6;
constexpr int kPassedFreeStopEg = 4;       // per rank, when the stop square is empty
constexpr int kUnstoppableEg = 400;        // against king and pawns, outside the square
constexpr int kDoubledMg = 10, kDoubledEg = 20;
constexpr int kIsolatedMg = 10, kIsolatedEg = 14;
constexpr int kBackwardMg = 8, kBackwardEg = 8;
// Mobility: value per safe square over a typical count.
constexpr int kMobilityBase[4] = {4, 6, 7, 13};  // knight, bishop, rook, queen
constexpr int kMobilityMg[4] = {4, 5, 2, 1};
constexpr int kMobilityEg[4] = {4, 5, 4, 2};
// King safety: weight of each piece's hit on the squares around the enemy king; the
// penalty grows with the square of the sum once two pieces take part.
constexpr int kAttackWeight[4] = {2, 2, 3, 5};
constexpr int kSafetyCap = 500;
constexpr int kShieldNear = 12, kShieldFar = 6, kShieldMissing = -12;
constexpr int kKingFileHalfOpen = 14, kKingFileOpen = 8;
constexpr int kBishopPairMg = 30, kBishopPairEg = 55;
constexpr int kRookOpenMg = 25, kRookOpenEg = 10, kRookHalfMg = 12, kRookHalfEg = 6;
constexpr int kQueenOpenMg = 6, kQueenOpenEg = 4, kQueenHalfMg = 3, kQueenHalfEg = 2;
constexpr int kRookSeventhMg = 20, kRookSeventhEg = 35;
constexpr int kTempo = 12;
// Lazy evaluation: how far outside the window the quick value must lie to stand in for
// the full one (0: never).
constexpr int kLazyMargin = 300;

// ---- pawn structure, cached per pawn key ----
struct PawnEntry {
  uint64_t key;
  int16_t mg, eg;               // white minus black
  uint8_t passed[2][8];         // passed pawns' squares, [0] black, [1] white
  uint8_t passedCount[2];
  uint8_t files[2];             // bit f set: a pawn of that colour on file f
};
constexpr int kPawnEntries = 8192;
PawnEntry pawnTable[kPawnEntries];

// Fills `pe` from the pawns of the position (the board is read for pawns only).
void EvalPawns(const QUORchess& e, PawnEntry* pe) {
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
  for (int c = 0; c < 2; ++c) {
    const int t = c ? 1 : 7;
    for (int i = 0; i < e.pieceCount[t]; ++i) {
      const int s = e.pieceList[t][i];
      const int r = s >> 4, f = (s & 7) + 1;
      if (r < minRow[c][f]) minRow[c][f] = r;
      if (r > maxRow[c][f]) maxRow[c][f] = r;
      pe->files[c] = static_cast<uint8_t>(pe->files[c] | (1u << (f - 1)));
    }
  }
  const int16_t* b = e.board;
  int mg = 0, eg = 0;
  // White pawns advance toward row 0, black pawns toward row 7.
  for (int i = 0; i < e.pieceCount[1]; ++i) {
    const int s = e.pieceList[1][i];
    const int r = s >> 4, f = (s & 7) + 1;
    const bool front = minRow[1][f] == r;
    if (!front) {
      mg -= kDoubledMg;
      eg -= kDoubledEg;
    }
    const bool isolated = maxRow[1][f - 1] < 0 && maxRow[1][f + 1] < 0;
    if (isolated) {
      mg -= kIsolatedMg;
      eg -= kIsolatedEg;
    } else if (maxRow[1][f - 1] < r && maxRow[1][f + 1] < r &&
               (b[s - 31] == BPAWN || b[s - 33] == BPAWN)) {
      mg -= kBackwardMg;  // no neighbour level or behind, and the stop square is covered
      eg -= kBackwardEg;
    }
    if (front && minRow[0][f - 1] >= r && minRow[0][f] >= r && minRow[0][f + 1] >= r) {
      const int rank = 7 - r;
      mg += kPassedMg[rank];
      eg += kPassedEg[rank];
      pe->passed[1][pe->passedCount[1]++] = static_cast<uint8_t>(s);
    }
  }
  for (int i = 0; i < e.pieceCount[7]; ++i) {
    const int s = e.pieceList[7][i];
    const int r = s >> 4, f = (s & 7) + 1;
    const bool front = maxRow[0][f] == r;
    if (!front) {
      mg += kDoubledMg;
      eg += kDoubledEg;
    }
    const bool isolated = maxRow[0][f - 1] < 0 && maxRow[0][f + 1] < 0;
    if (isolated) {
      mg += kIsolatedMg;
      eg += kIsolatedEg;
    } else if (minRow[0][f - 1] > r && minRow[0][f + 1] > r &&
               (b[s + 31] == WPAWN || b[s + 33] == WPAWN)) {
      mg += kBackwardMg;
      eg += kBackwardEg;
    }
    if (front && maxRow[1][f - 1] <= r && maxRow[1][f] <= r && maxRow[1][f + 1] <= r) {
      const int rank = r;
      mg -= kPassedMg[rank];
      eg -= kPassedEg[rank];
      pe->passed[0][pe->passedCount[0]++] = static_cast<uint8_t>(s);
    }
  }
  pe->mg = static_cast<int16_t>(mg);
  pe->eg = static_cast<int16_t>(eg);
}

const PawnEntry& ProbePawns(const QUORchess& e) {
  if (!evalCachesEnabled) {
    static PawnEntry scratch;
    EvalPawns(e, &scratch);
    return scratch;
  }
  PawnEntry& pe = pawnTable[e.pawnKey & (kPawnEntries - 1)];
  if (pe.key != e.pawnKey) {
    EvalPawns(e, &pe);
    pe.key = e.pawnKey;
  }
  return pe;
}

// Terms of one colour's pieces (White when kWhite), from that colour's view.
struct SideScore {
  int mg = 0, eg = 0;
  int attackers = 0;  // pieces hitting the squares around the enemy king
  int units = 0;      // their weighted hits
};

template <bool kWhite>
inline bool CoveredByEnemyPawn(const int16_t* b, int t) {
  return kWhite ? (b[t - 15] == BPAWN || b[t - 17] == BPAWN)
                : (b[t + 15] == WPAWN || b[t + 17] == WPAWN);
}

template <bool kWhite>
SideScore EvalPieces(const QUORchess& e, const PawnEntry& pe) {
  SideScore sc;
  const int16_t* b = e.board;
  const int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  const int base = kWhite ? 0 : 6;
  const int us = kWhite ? 1 : 0;
  const int enemyKing = e.pieceList[kWhite ? 12 : 6][0];
  const uint8_t ownFiles = pe.files[us], enemyFiles = pe.files[1 - us];

  for (int k = 2; k <= 5; ++k) {
    const int t = k + base;
    const int n = e.pieceCount[t];
    for (int i = 0; i < n; ++i) {
      const int s = e.pieceList[t][i];
      int mobility = 0, hits = 0;
      if (k == 2) {
        for (int inc : KnightIncs) {
          const int to = static_cast<int>(s) + inc;
          const int16_t c = b[to];
          if (c != 0 && (c & enemy) == 0) continue;
          if (!CoveredByEnemyPawn<kWhite>(b, to)) ++mobility;
          if (KingDistance(to, enemyKing) <= 1) ++hits;
        }
      } else {
        const int first = k == 3 ? 4 : 0, last = k == 4 ? 4 : 8;
        for (int d = first; d < last; ++d) {
          const int inc = KingIncs[d];
          for (int to = static_cast<int>(s) + inc;; to += inc) {
            const int16_t c = b[to];
            if (c != 0 && (c & enemy) == 0) break;
            if (!CoveredByEnemyPawn<kWhite>(b, to)) ++mobility;
            if (KingDistance(to, enemyKing) <= 1) ++hits;
            if (c != 0) break;
          }
        }
      }
      const int m = k - 2;
      sc.mg += (mobility - kMobilityBase[m]) * kMobilityMg[m];
      sc.eg += (mobility - kMobilityBase[m]) * kMobilityEg[m];
      if (hits) {
        ++sc.attackers;
        sc.units += hits * kAttackWeight[m];
      }
      if (k >= 4) {
        const unsigned fileBit = 1u << (s & 7);
        const bool own = (ownFiles & fileBit) != 0, other = (enemyFiles & fileBit) != 0;
        if (!own) {
          if (k == 4) {
            sc.mg += other ? kRookHalfMg : kRookOpenMg;
            sc.eg += other ? kRookHalfEg : kRookOpenEg;
          } else {
            sc.mg += other ? kQueenHalfMg : kQueenOpenMg;
            sc.eg += other ? kQueenHalfEg : kQueenOpenEg;
          }
        }
        if (k == 4 && (s >> 4) == (kWhite ? 1 : 6)) {
          // On the seventh: counts when it cuts the king off or finds pawns there.
          const int kingRow = enemyKing >> 4;
          const int pawnType = kWhite ? 7 : 1;
          bool pawnsThere = false;
          for (int j = 0; j < e.pieceCount[pawnType] && !pawnsThere; ++j)
            pawnsThere = (e.pieceList[pawnType][j] >> 4) == (s >> 4);
          if (pawnsThere || kingRow == (kWhite ? 0 : 7)) {
            sc.mg += kRookSeventhMg;
            sc.eg += kRookSeventhEg;
          }
        }
      }
    }
  }
  if (e.pieceCount[3 + base] >= 2) {
    sc.mg += kBishopPairMg;
    sc.eg += kBishopPairEg;
  }
  return sc;
}

// Pawn shield and open files around the king of one colour, from that colour's view
// (middlegame only). Only a king on a wing counts: in the centre the king has not yet
// castled, and its own central pawns belong forward.
template <bool kWhite>
int KingShelter(const QUORchess& e, const PawnEntry& pe) {
  const int16_t* b = e.board;
  const int k = e.pieceList[kWhite ? 6 : 12][0];
  const int f = k & 7;
  if (f == 3 || f == 4) return 0;
  const int16_t pawn = kWhite ? WPAWN : BPAWN;
  const int ahead = kWhite ? -16 : 16;
  const int us = kWhite ? 1 : 0;
  int v = 0;
  const bool backRanks = kWhite ? (k >> 4) >= 6 : (k >> 4) <= 1;
  for (int df = -1; df <= 1; ++df) {
    const int file = f + df;
    if (file < 0 || file > 7) continue;
    if (backRanks) {
      const int s = k + df;
      if (b[s + ahead] == pawn)
        v += kShieldNear;
      else if (b[s + 2 * ahead] == pawn)
        v += kShieldFar;
      else
        v += kShieldMissing;
    }
    const unsigned bit = 1u << file;
    if ((pe.files[us] & bit) == 0) {
      v -= kKingFileHalfOpen;
      if ((pe.files[1 - us] & bit) == 0) v -= kKingFileOpen;
    }
  }
  return v;
}

inline int SafetyPenalty(const SideScore& attack) {
  if (attack.attackers < 2) return 0;
  const int p = attack.units * attack.units / 6;
  return p < kSafetyCap ? p : kSafetyCap;
}

// Passed pawns' terms that depend on more than pawns: king distances to the stop square,
// a free stop square, and a pawn the lone enemy king can no longer catch. White's view.
int PassedExtras(const QUORchess& e, const PawnEntry& pe, int sideToMove) {
  const int16_t* b = e.board;
  const int wk = e.pieceList[6][0], bk = e.pieceList[12][0];
  int eg = 0;
  for (int c = 0; c < 2; ++c) {
    const int sign = c ? 1 : -1;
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
      int v = 0;
      if (rank >= 3) {
        const int w = rank - 2;
        v += w * (kPassedEnemyKing * KingDistance(stop, other) -
                  kPassedOwnKing * KingDistance(stop, own));
        if (b[stop] == 0) v += w * kPassedFreeStopEg;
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
        if (pathFree && kingSteps > pawnSteps) v += kUnstoppableEg;
      }
      eg += sign * v;
    }
  }
  return eg;
}

// Scale (out of 64) for the side ahead when its material cannot or can hardly win.
int EndgameScale(const QUORchess& e, bool whiteAhead) {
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
  // Opposite-coloured bishops and nothing else besides pawns.
  if (n[3] == 1 && n[9] == 1 && n[2] + n[4] + n[5] + n[8] + n[10] + n[11] == 0) {
    const int a = e.pieceList[3][0], c = e.pieceList[9][0];
    if ((((a >> 4) + a) & 1) != (((c >> 4) + c) & 1)) return 32;
  }
  return 64;
}

// Driving the bare king to the edge and the kings together, when one side has mating
// material and the other has neither pawns nor enough to resist. White's view, endgame.
int MopUp(const QUORchess& e) {
  const int8_t* n = e.pieceCount;
  const int wNpm = 3 * (n[2] + n[3]) + 5 * n[4] + 9 * n[5];
  const int bNpm = 3 * (n[8] + n[9]) + 5 * n[10] + 9 * n[11];
  int sign;
  int strongK, weakK;
  if (n[7] == 0 && wNpm >= bNpm + 5) {
    sign = 1;
    strongK = e.pieceList[6][0];
    weakK = e.pieceList[12][0];
  } else if (n[1] == 0 && bNpm >= wNpm + 5) {
    sign = -1;
    strongK = e.pieceList[12][0];
    weakK = e.pieceList[6][0];
  } else {
    return 0;
  }
  const int r = weakK >> 4, f = weakK & 7;
  const int centre = (r < 4 ? 3 - r : r - 4) + (f < 4 ? 3 - f : f - 4);  // 0..6
  const int together = 14 - kDist.manhattan[strongK - weakK + 119];
  return sign * (10 * centre + 4 * together);
}

// The full evaluation from White's view.
int FullEvalWhite(const QUORchess& e, int sideToMove) {
  const int phase = e.gamePhase < PHASE_MAX ? (e.gamePhase < 0 ? 0 : e.gamePhase) : PHASE_MAX;
  if (e.pieceCount[6] != 1 || e.pieceCount[12] != 1) {
    // No position to judge beyond its sums (a job without a position has no kings).
    const int v = (e.psqMg * phase + e.psqEg * (PHASE_MAX - phase)) / PHASE_MAX;
    return v > EVAL_LIMIT ? EVAL_LIMIT : (v < -EVAL_LIMIT ? -EVAL_LIMIT : v);
  }
  const PawnEntry& pe = ProbePawns(e);
  int mg = e.psqMg + pe.mg;
  int eg = e.psqEg + pe.eg;

  const SideScore w = EvalPieces<true>(e, pe);
  const SideScore k = EvalPieces<false>(e, pe);
  mg += w.mg - k.mg;
  eg += w.eg - k.eg;
  mg += SafetyPenalty(w) - SafetyPenalty(k);  // each side's attack on the other's king
  mg += KingShelter<true>(e, pe) - KingShelter<false>(e, pe);
  eg += PassedExtras(e, pe, sideToMove);
  eg += MopUp(e);

  int v = (mg * phase + eg * (PHASE_MAX - phase)) / PHASE_MAX;
  v += sideToMove ? kTempo : -kTempo;

  const int scale = EndgameScale(e, v > 0);
  if (scale != 64) v = v * scale / 64;
  if (v > EVAL_LIMIT) v = EVAL_LIMIT;
  if (v < -EVAL_LIMIT) v = -EVAL_LIMIT;
  return v;
}

// Whole evaluations (White's view) by placement key and side to move: the search meets
// the same position again through transpositions and through the re-searches of its
// windows. Key 0 is the empty entry's; a position whose key is 0 is simply not cached.
struct EvalEntry {
  uint64_t key;
  int32_t value;
};
constexpr int kEvalEntries = 32768;
constexpr uint64_t kWhiteToMoveKey = 0x9d39247e33776d41ULL;
EvalEntry evalTable[kEvalEntries];

// Material, piece-square and pawn terms alone, tapered and scaled (White's view): what
// the lazy evaluation answers with far outside the window.
int QuickEvalWhite(const QUORchess& e, int sideToMove) {
  const int phase = e.gamePhase < PHASE_MAX ? (e.gamePhase < 0 ? 0 : e.gamePhase) : PHASE_MAX;
  const PawnEntry& pe = ProbePawns(e);
  int v = ((e.psqMg + pe.mg) * phase + (e.psqEg + pe.eg) * (PHASE_MAX - phase)) / PHASE_MAX;
  v += sideToMove ? kTempo : -kTempo;
  const int scale = EndgameScale(e, v > 0);
  if (scale != 64) v = v * scale / 64;
  return v > EVAL_LIMIT ? EVAL_LIMIT : (v < -EVAL_LIMIT ? -EVAL_LIMIT : v);
}

// The full evaluation from the view of `sd`; with a window (alpha < beta) the quick value
// stands in for it when it lies kLazyMargin or more outside the window.
int EvalForSide(const QUORchess& e, int sd, int alpha, int beta) {
  const uint64_t key = e.hashKey ^ (sd ? kWhiteToMoveKey : 0);
  const bool cached = evalCachesEnabled && key != 0;
  EvalEntry* ee = cached ? &evalTable[key & (kEvalEntries - 1)] : nullptr;
  int v;
  if (ee && ee->key == key) {
    v = ee->value;
  } else {
    if (kLazyMargin > 0 && alpha < beta && e.pieceCount[6] == 1 && e.pieceCount[12] == 1) {
      const int q = sd ? QuickEvalWhite(e, sd) : -QuickEvalWhite(e, sd);
      if (q - kLazyMargin >= beta || q + kLazyMargin <= alpha) return q;
    }
    v = FullEvalWhite(e, sd);
    if (ee) {
      ee->key = key;
      ee->value = v;
    }
  }
  return sd ? v : -v;
}

// Squares of the rook that castling onto `to` moves, by the king's target square.
inline bool CastleRookSquares(unsigned to, unsigned* from, unsigned* dest, int* type) {
  switch (to) {
    case 0x76: *from = 0x77; *dest = 0x75; *type = 4; return true;
    case 0x72: *from = 0x70; *dest = 0x73; *type = 4; return true;
    case 0x06: *from = 0x07; *dest = 0x05; *type = 10; return true;
    case 0x02: *from = 0x00; *dest = 0x03; *type = 10; return true;
    default: return false;
  }
}

struct Delta {
  int mg = 0, eg = 0, phase = 0;
  void Add(int t, unsigned s) {
    mg += kPsq.mg[t][s];
    eg += kPsq.eg[t][s];
  }
  void Remove(int t, unsigned s) {
    mg -= kPsq.mg[t][s];
    eg -= kPsq.eg[t][s];
  }
};

// Change of the sums made by a move (after minus before), from the mover's type, the type
// it is on arrival (differs for promotions; 0 when the pawn leaves no piece) and the
// captured code.
Delta MoveDelta(const Move_t* m, int moverType, int arrivalType, int capturedType, char sd) {
  Delta d;
  const unsigned from = m->from, to = m->to, flags = m->flags;
  d.Remove(moverType, from);
  if (arrivalType) d.Add(arrivalType, to);
  d.phase += kPhaseWeight[arrivalType] - kPhaseWeight[moverType];
  if (capturedType) {
    d.Remove(capturedType, to);
    d.phase -= kPhaseWeight[capturedType];
  }
  if (flags & MV_CASTLE) {
    unsigned rf, rt;
    int type;
    if (CastleRookSquares(to, &rf, &rt, &type)) {
      d.Remove(type, rf);
      d.Add(type, rt);
    }
  } else if (flags & MV_EP) {
    d.Remove(sd ? 7 : 1, sd ? to + 16 : to - 16);
  }
  return d;
}

// Type the mover has on arrival, by the promotion field (the make and unmake operations
// treat a field outside 2..5 as a pawn that leaves no piece).
inline int ArrivalType(const Move_t* m, int moverType, char sd) {
  if (m->flags & (MV_CASTLE | MV_EP)) return moverType;
  const int promo = m->flags & MV_PROMO;
  if (promo == 0) return moverType;
  if (promo < 2 || promo > 5) return 0;
  return sd ? promo : promo + 6;
}

}  // namespace

int PieceSquareMg(int type, unsigned square) { return kPsq.mg[type][square & 127]; }
int PieceSquareEg(int type, unsigned square) { return kPsq.eg[type][square & 127]; }
int PhaseWeight(int type) { return kPhaseWeight[type]; }

void ClearEvalCaches() {
  for (PawnEntry& pe : pawnTable) pe = PawnEntry{};
  for (EvalEntry& ee : evalTable) ee = EvalEntry{};
}

void QUORchess::ComputeEvalSums(int32_t* mg, int32_t* eg, int32_t* phase) const {
  int32_t m = 0, g = 0, p = 0;
  for (int t = 1; t <= 12; ++t) {
    const int n = pieceCount[t] < 0 ? 0 : (pieceCount[t] > 12 ? 12 : pieceCount[t]);
    for (int i = 0; i < n; ++i) {
      const unsigned s = pieceList[t][i] & 127;
      m += kPsq.mg[t][s];
      g += kPsq.eg[t][s];
      p += kPhaseWeight[t];
    }
  }
  *mg = m;
  *eg = g;
  *phase = p;
}

void QUORchess::EvalSumsFromScratch() { ComputeEvalSums(&psqMg, &psqEg, &gamePhase); }

void QUORchess::EvalAfterMove(const Move_t* m, int16_t captured, char sd) {
  const int promo = m->flags & MV_PROMO;
  const bool promotion = promo != 0 && (m->flags & (MV_CASTLE | MV_EP)) == 0;
  const int moverType = promotion ? (sd ? 1 : 7) : pieceIndex[board[m->to]];
  const int capturedType = captured ? pieceIndex[captured] : 0;
  const Delta d = MoveDelta(m, moverType, ArrivalType(m, moverType, sd), capturedType, sd);
  psqMg += d.mg;
  psqEg += d.eg;
  gamePhase += d.phase;
}

void QUORchess::EvalAfterUndo(const Move_t* m, int16_t captured, char sd) {
  const int moverType = pieceIndex[board[m->from]];
  const int capturedType = captured ? pieceIndex[captured] : 0;
  const Delta d = MoveDelta(m, moverType, ArrivalType(m, moverType, sd), capturedType, sd);
  psqMg -= d.mg;
  psqEg -= d.eg;
  gamePhase -= d.phase;
}

// Plain search: the material balance from the view of `sd` (1 white), answered from MStab
// when the cached entry carries the whole material signature. Full search: the full
// evaluation. alpha and beta are not used.
int QUORchess::Eval(int16_t alpha, int16_t beta, char sd) {
  if (!plainSearch) return EvalForSide(*this, sd == 1, alpha, beta);
  MStabEntry& e = MStab[materialSignature & 1023];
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

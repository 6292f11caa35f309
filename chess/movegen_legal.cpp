// Legal moves of the side to move straight from one map per node of the checks on its king
// and the pieces pinned to it: a pinned piece moves only along its pin line, in check only
// king moves, captures of the checker and moves onto the check line remain, and the king
// steps only to squares no enemy attacks with the king lifted off. Only en-passant captures
// are still made and taken back to be judged. Perft counts its last ply with these counts.
#include <cstdint>
#include <initializer_list>

#include "chess/position.h"

namespace {

// Enemy pieces that attack along a step of the king: rook movers on lines, bishop movers
// on diagonals.
inline int16_t SliderMask(int d) {
  return (d == 16 || d == -16 || d == 1 || d == -1) ? ROOK_MOVERS : BISHOP_MOVERS;
}

constexpr int kKingSteps[8] = {16, -16, 1, -1, 15, -15, 17, -17};
constexpr int kKnightSteps[8] = {31, 33, -31, -33, -14, 18, 14, -18};

// Counts moves instead of storing them.
struct Counter {
  int n = 0;
  void Add(unsigned, unsigned, unsigned) { ++n; }
};

// Stores moves in one list (room for MAX_MOVES: a legal move list of a position the setups
// accept is far shorter).
struct Collector {
  Move_t* list;
  int n = 0;
  void Add(unsigned from, unsigned to, unsigned flags) {
    if (n < MAX_MOVES)
      list[n++] = Move_t{static_cast<uint8_t>(from), static_cast<uint8_t>(to),
                         static_cast<uint16_t>(flags)};
  }
};

// The map of one node: checkers and pinned pieces of the side to move.
struct KingMap {
  int king;
  int checks = 0;
  bool block[128];  // in check by one piece: the checker's square and the squares between
  int nPinned = 0;
  uint8_t pinned[8];
  int8_t pinStep[8];

  int PinStep(unsigned sq) const {
    for (int i = 0; i < nPinned; ++i)
      if (pinned[i] == sq) return pinStep[i];
    return 0;
  }
};

template <bool kWhite>
void MapKing(const int16_t* b, int king, KingMap* m) {
  constexpr int16_t own = kWhite ? WHITE_PIECES : BLACK_PIECES;
  constexpr int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  constexpr int16_t enemyPawn = kWhite ? BPAWN : WPAWN;
  constexpr int16_t enemyKnight = kWhite ? BKNIGHT : WKNIGHT;
  m->king = king;
  int checker = -1, checkStep = 0;
  const int p1 = kWhite ? king - 15 : king + 15, p2 = kWhite ? king - 17 : king + 17;
  if (b[p1] == enemyPawn) ++m->checks, checker = p1;
  if (b[p2] == enemyPawn) ++m->checks, checker = p2;
  for (int d : kKnightSteps)
    if (b[king + d] == enemyKnight) ++m->checks, checker = king + d;
  for (int d : kKingSteps) {
    int s = king + d;
    while (b[s] == 0) s += d;
    const int16_t c = b[s];
    const int16_t mask = SliderMask(d);
    if (c & enemy) {
      if (c & mask) ++m->checks, checker = s, checkStep = d;
    } else if (c & own) {
      int s2 = s + d;
      while (b[s2] == 0) s2 += d;
      if ((b[s2] & enemy & mask) && m->nPinned < 8) {
        m->pinned[m->nPinned] = static_cast<uint8_t>(s);
        m->pinStep[m->nPinned++] = static_cast<int8_t>(d);
      }
    }
  }
  if (m->checks == 1) {
    for (bool& x : m->block) x = false;
    m->block[checker] = true;
    if (checkStep)
      for (int s = king + checkStep; s != checker; s += checkStep) m->block[s] = true;
  }
}

// A pinned piece may step only along its pin line.
inline bool OnPinLine(int pin, int d) { return pin == 0 || d == pin || d == -pin; }

template <class Out>
inline void Target(const KingMap& m, Out& out, unsigned from, int to, unsigned flags) {
  if (m.checks == 0 || m.block[to]) out.Add(from, static_cast<unsigned>(to), flags);
}

template <class Out>
inline void SlideLegal(const int16_t* b, const KingMap& m, Out& out, unsigned from,
                       int16_t enemy, int d) {
  int s = static_cast<int>(from) + d;
  while (b[s] == 0) {
    Target(m, out, from, s, 0);
    s += d;
  }
  if (b[s] & enemy) Target(m, out, from, s, MV_CAPTURE);
}

template <bool kWhite, class Out>
void PawnLegal(Position& e, const KingMap& m, Out& out, unsigned from, int pin) {
  const int16_t* b = e.board;
  constexpr int fwd = kWhite ? -16 : 16;
  constexpr unsigned promoRow = kWhite ? 0 : 7, doubleRow = kWhite ? 6 : 1;
  constexpr int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  const int f = static_cast<int>(from);
  const int one = f + fwd;
  if (b[one] == 0 && OnPinLine(pin, fwd)) {
    if ((static_cast<unsigned>(one) >> 4) == promoRow) {
      for (unsigned fl : {0x85u, 0x82u, 0x84u, 0x83u}) Target(m, out, from, one, fl);
    } else {
      Target(m, out, from, one, MV_PAWN);
      if ((from >> 4) == doubleRow && b[one + fwd] == 0) Target(m, out, from, one + fwd, MV_PAWN);
    }
  }
  for (int d : {kWhite ? -15 : 15, kWhite ? -17 : 17}) {
    const int to = f + d;
    if ((b[to] & enemy) && OnPinLine(pin, d)) {
      if ((static_cast<unsigned>(to) >> 4) == promoRow) {
        for (unsigned fl : {0xc5u, 0xc2u, 0xc4u, 0xc3u}) Target(m, out, from, to, fl);
      } else {
        Target(m, out, from, to, MV_PAWN | MV_CAPTURE);
      }
    }
  }
}

// En passant can uncover the king along the rank of both pawns: judged by making it.
template <bool kWhite, class Out>
void EnPassantLegal(Position& e, const KingMap& m, Out& out) {
  if (!e.epFile || m.checks > 1) return;
  const int file = e.epFile - 'a';
  const unsigned to = (kWhite ? 0x20u : 0x50u) + static_cast<unsigned>(file);
  const unsigned row = kWhite ? 0x30u : 0x40u;
  constexpr int16_t pawn = kWhite ? WPAWN : BPAWN;
  const char sd = kWhite ? 1 : 0;
  for (int df : {-1, 1}) {
    const int col = file + df;
    if (col < 0 || col > 7) continue;
    const unsigned from = row + static_cast<unsigned>(col);
    if (e.board[from] != pawn) continue;
    Move_t mv{static_cast<uint8_t>(from), static_cast<uint8_t>(to),
              static_cast<uint16_t>(MV_PAWN | MV_CAPTURE | MV_EP)};
    const char savedCastling = e.castling, savedEp = e.epFile;
    int16_t captured;
    e.MakeMove(&mv, &captured, &e.castling, &e.epFile, sd, 0);
    const bool ok = !e.FieldIsAttacked(static_cast<unsigned char>(m.king), sd);
    e.UnmakeMove(&mv, captured, &e.epFile, savedEp, &e.castling, savedCastling, sd, 0);
    if (ok) out.Add(from, to, mv.flags);
  }
}

template <bool kWhite, class Out>
void Legal(Position& e, Out& out) {
  constexpr int base = kWhite ? 0 : 6;
  constexpr int16_t enemy = kWhite ? BLACK_PIECES : WHITE_PIECES;
  constexpr int16_t kingCode = kWhite ? WKING : BKING;
  const char sd = kWhite ? 1 : 0;
  if (e.pieceCount[base + 6] <= 0) return;
  int16_t* b = e.board;
  const int king = e.pieceList[base + 6][0];
  KingMap m;
  MapKing<kWhite>(b, king, &m);

  if (m.checks < 2) {
    const int8_t* count = e.pieceCount;
    for (int i = 0; i < count[base + 1]; ++i) {
      const unsigned from = e.pieceList[base + 1][i];
      const int pin = m.nPinned ? m.PinStep(from) : 0;
      if (pin && m.checks) continue;
      PawnLegal<kWhite>(e, m, out, from, pin);
    }
    EnPassantLegal<kWhite>(e, m, out);
    for (int i = 0; i < count[base + 2]; ++i) {
      const unsigned from = e.pieceList[base + 2][i];
      if (m.nPinned && m.PinStep(from)) continue;
      for (int d : kKnightSteps) {
        const int to = static_cast<int>(from) + d;
        const int16_t c = b[to];
        if (c == 0)
          Target(m, out, from, to, 0);
        else if (c & enemy)
          Target(m, out, from, to, MV_CAPTURE);
      }
    }
    for (int t = base + 3; t <= base + 5; ++t) {
      const int first = t == base + 4 ? 0 : (t == base + 3 ? 4 : 0);
      const int last = t == base + 4 ? 4 : 8;
      for (int i = 0; i < count[t]; ++i) {
        const unsigned from = e.pieceList[t][i];
        const int pin = m.nPinned ? m.PinStep(from) : 0;
        if (pin && m.checks) continue;
        for (int k = first; k < last; ++k) {
          const int d = kKingSteps[k];
          if (OnPinLine(pin, d)) SlideLegal(b, m, out, from, enemy, d);
        }
      }
    }
  }

  // King steps to squares not attacked with the king lifted off its square.
  b[king] = 0;
  for (int d : kKingSteps) {
    const int to = king + d;
    const int16_t c = b[to];
    if ((c == 0 || (c & enemy)) && !e.FieldIsAttacked(static_cast<unsigned char>(to), sd))
      out.Add(static_cast<unsigned>(king), static_cast<unsigned>(to), c ? MV_CAPTURE : 0);
  }
  b[king] = kingCode;
  if (m.checks == 0 && (e.castling & (kWhite ? 3 : 12)) && e.castleRules.chess960) {
    // King takes rook, the right towards the h-file first.
    const int first = kWhite ? 0 : 2;
    for (int k = 0; k < 2; ++k) {
      const int right = (kWhite ? 1 : 4) << k;
      if ((e.castling & right) && e.CastlingAllowed(right, static_cast<unsigned>(king), sd))
        out.Add(static_cast<unsigned>(king), e.castleRules.rook[first + k], MV_CASTLE);
    }
  } else if (m.checks == 0 && (e.castling & (kWhite ? 3 : 12))) {
    // Castling as generated: the king's squares empty and not attacked, king not in check.
    const int kingSide = kWhite ? 1 : 4, queenSide = kWhite ? 2 : 8;
    if ((e.castling & kingSide) && b[king + 1] == 0 && b[king + 2] == 0 &&
        !e.FieldIsAttacked(static_cast<unsigned char>(king + 1), sd) &&
        !e.FieldIsAttacked(static_cast<unsigned char>(king + 2), sd))
      out.Add(static_cast<unsigned>(king), static_cast<unsigned>(king + 2), MV_CASTLE);
    if ((e.castling & queenSide) && b[king - 1] == 0 && b[king - 2] == 0 && b[king - 3] == 0 &&
        !e.FieldIsAttacked(static_cast<unsigned char>(king - 1), sd) &&
        !e.FieldIsAttacked(static_cast<unsigned char>(king - 2), sd))
      out.Add(static_cast<unsigned>(king), static_cast<unsigned>(king - 2), MV_CASTLE);
  }
}

}  // namespace

int Position::LegalMoves(Move_t* list) {
  Collector out{list};
  if (side)
    Legal<true>(*this, out);
  else
    Legal<false>(*this, out);
  return out.n;
}

int Position::CountLegalMoves() {
  Counter out;
  if (side)
    Legal<true>(*this, out);
  else
    Legal<false>(*this, out);
  return out.n;
}

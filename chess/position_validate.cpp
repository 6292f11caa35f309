// The validating front of position setup, for text from outside: the FEN check, the parse
// of one coordinate move against the legal moves, and SetupChecked, which accepts a FEN and
// a game of any length only as a whole and keeps of the game what the draw rules need.
//
// Every position the validating front accepts has per side one king, at most 16 pieces, at
// most 8 pawns and no more promoted pieces than missing pawns; the same then holds for every
// position reached from it. That bounds the moves of one side: quiet at most
// 9*27 + 2*14 + 2*13 + 2*8 + 8 = 321 (< MAX_QUIET), tactical at most 15*8 + 8 + 2 = 130
// (< MAX_TACTICAL), and every piece type at most 10 pieces (< 12 list entries).
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "chess/engine_texts.h"
#include "chess/position_fen.h"
#include "chess/position.h"

using fen_text::IsBlank;
using fen_text::kFenStorage;
using fen_text::LetterCode;
using fen_text::NextField;
using fen_text::SetError;
namespace reason = texts::reason;

namespace {

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

int Position::ValidateFEN(const char* fen, char* error, size_t errorSize, bool chess960) {
  if (!fen) {
    SetError(error, errorSize, reason::kNoFen);
    return 0;
  }
  if (*fen == '"') ++fen;
  size_t len = strlen(fen);
  while (len && IsBlank(fen[len - 1])) --len;
  if (len >= kFenStorage) {
    SetError(error, errorSize, reason::kFenTooLong);
    return 0;
  }
  const char* p = fen;
  char placement[kFenStorage], colour[8], rights[8], epField[8], half[16], full[16], extra[8];
  NextField(&p, placement, sizeof placement);
  const size_t colourLen = NextField(&p, colour, sizeof colour);
  const size_t rightsLen = NextField(&p, rights, sizeof rights);
  const size_t epLen = NextField(&p, epField, sizeof epField);
  const size_t halfLen = NextField(&p, half, sizeof half);
  const size_t fullLen = NextField(&p, full, sizeof full);
  if (NextField(&p, extra, sizeof extra)) {
    SetError(error, errorSize, reason::kFenTooManyFields);
    return 0;
  }
  if (!colourLen || !rightsLen || !epLen) {
    SetError(error, errorSize, reason::kFenTooFewFields);
    return 0;
  }

  // Placement: 8 ranks of 8 squares.
  int16_t sq[64] = {0};
  int rank = 0, file = 0;
  for (const char* q = placement; *q; ++q) {
    const char ch = *q;
    if (ch == '/') {
      if (file != 8 || rank == 7) {
        SetError(error, errorSize, reason::kFenRankSquares);
        return 0;
      }
      ++rank;
      file = 0;
    } else if (ch >= '1' && ch <= '8') {
      file += ch - '0';
      if (file > 8) {
        SetError(error, errorSize, reason::kFenRankSquares);
        return 0;
      }
    } else if (const int16_t code = LetterCode(ch)) {
      if (file >= 8) {
        SetError(error, errorSize, reason::kFenRankSquares);
        return 0;
      }
      sq[8 * rank + file++] = code;
    } else {
      SetError(error, errorSize, reason::kFenUnknownCharacter);
      return 0;
    }
  }
  if (rank != 7 || file != 8) {
    SetError(error, errorSize, reason::kFenRanks);
    return 0;
  }

  // Material: one king, at most 16 pieces and 8 pawns, promoted pieces only for missing pawns.
  for (int white = 0; white < 2; ++white) {
    const int16_t pawn = white ? WPAWN : BPAWN, knight = white ? WKNIGHT : BKNIGHT;
    const int16_t bishop = white ? WBISHOP : BBISHOP, rook = white ? WROOK : BROOK;
    const int16_t queen = white ? WQUEEN : BQUEEN;
    int n[6] = {0}, total = 0;
    for (int i = 0; i < 64; ++i) {
      const int16_t v = sq[i];
      if (!(v & (white ? WHITE_PIECES : BLACK_PIECES))) continue;
      ++total;
      n[v == pawn ? 0 : v == knight ? 1 : v == bishop ? 2 : v == rook ? 3 : v == queen ? 4 : 5]++;
      if (v == pawn && (i < 8 || i >= 56)) {
        SetError(error, errorSize, reason::kPawnOnEdge);
        return 0;
      }
    }
    if (n[5] != 1) {
      SetError(error, errorSize, reason::kKings);
      return 0;
    }
    if (total > 16 || n[0] > 8) {
      SetError(error, errorSize, reason::kTooManyPieces);
      return 0;
    }
    auto over = [](int have, int start) { return have > start ? have - start : 0; };
    if (over(n[1], 2) + over(n[2], 2) + over(n[3], 2) + over(n[4], 1) > 8 - n[0]) {
      SetError(error, errorSize, reason::kTooManyPromoted);
      return 0;
    }
  }

  // Side to move.
  if (colourLen != 1 || (colour[0] != 'w' && colour[0] != 'b')) {
    SetError(error, errorSize, reason::kSideToMove);
    return 0;
  }
  const bool whiteToMove = colour[0] == 'w';

  // Castling: "-" or each right once with its king and rook; in the standard game the
  // letters KQkq with king and rook on their standard squares, in Chess960 also the rooks'
  // file letters (X-FEN, Shredder-FEN).
  {
    char held;
    CastlingRules rules;
    if (rightsLen > 4 ||
        !ReadCastlingField(rights, sq, chess960, &held, &rules, error, errorSize)) {
      if (rightsLen > 4) SetError(error, errorSize, reason::kCastlingField);
      return 0;
    }
  }

  // En passant: "-" or the square behind a pawn that has just made a double step.
  if (strcmp(epField, "-") != 0) {
    const char f = epField[0], r = epField[1];
    if (epLen != 2 || f < 'a' || f > 'h' || r != (whiteToMove ? '6' : '3')) {
      SetError(error, errorSize, reason::kEnPassantSquare);
      return 0;
    }
    const int col = f - 'a';
    const int target = (whiteToMove ? 2 : 5) * 8 + col;  // e6 or e3
    const int pawnAt = whiteToMove ? target + 8 : target - 8;
    const int origin = whiteToMove ? target - 8 : target + 8;
    if (sq[target] || sq[origin] || sq[pawnAt] != (whiteToMove ? BPAWN : WPAWN)) {
      SetError(error, errorSize, reason::kEnPassantWithoutPawn);
      return 0;
    }
  }

  if ((halfLen && (halfLen > 9 || !AllDigits(half))) ||
      (fullLen && (fullLen > 9 || !AllDigits(full)))) {
    SetError(error, errorSize, reason::kMoveNumbers);
    return 0;
  }

  // The side that has just moved must not be in check.
  std::unique_ptr<Position> scratch(new Position);
  scratch->SetChess960(chess960);
  GameHistory none[1];
  scratch->SetupBoard(fen, "", none);
  const int other = whiteToMove ? 0 : 1;
  if (scratch->FieldIsAttacked(scratch->pieceList[other ? 6 : 12][0], static_cast<char>(other))) {
    SetError(error, errorSize, reason::kOpponentInCheck);
    return 0;
  }
  return 1;
}

int Position::ParseLegalMove(const char* token, Move_t* move, char* error, size_t errorSize) {
  const size_t len = token ? strlen(token) : 0;
  if (len < 4 || len > 5 || token[0] < 'a' || token[0] > 'h' || token[1] < '1' ||
      token[1] > '8' || token[2] < 'a' || token[2] > 'h' || token[3] < '1' || token[3] > '8') {
    SetError(error, errorSize, reason::kBadMoveText);
    return 0;
  }
  int promo = 0;
  if (len == 5) {
    switch (token[4]) {
      case 'n': case 'N': promo = 2; break;
      case 'b': case 'B': promo = 3; break;
      case 'r': case 'R': promo = 4; break;
      case 'q': case 'Q': promo = 5; break;
      default:
        SetError(error, errorSize, reason::kBadPromotion);
        return 0;
    }
  }
  const unsigned from = (token[0] - 'a') + 16 * ('8' - token[1]);
  const unsigned to = (token[2] - 'a') + 16 * ('8' - token[3]);

  Move_t quiet[MAX_QUIET], tact[MAX_TACTICAL];
  int nq, nt;
  GenerateLegalMoves(quiet, tact, side, &nq, &nt);
  for (int l = 0; l < 2; ++l) {
    const Move_t* list = l ? quiet : tact;
    const int n = l ? nq : nt;
    for (int i = 0; i < n; ++i) {
      const Move_t& m = list[i];
      if (m.from != from || m.to != to) continue;
      const int p = m.flags & MV_PROMO;
      // A promotion without a letter is a queen promotion, as the replay reads it.
      if (p == promo || (len == 4 && p == 5)) {
        *move = m;
        return 1;
      }
    }
  }
  SetError(error, errorSize, reason::kIllegalMove);
  return 0;
}

int Position::SetupChecked(const char* fen, const char* moveText, GameHistory* hist,
                           char* error, size_t errorSize) {
  const bool chess960 = chess960Setups != 0;
  if (fen && !ValidateFEN(fen, error, errorSize, chess960)) return 0;

  // Play the whole text on a scratch position first; this one and `hist` stay untouched
  // until everything has been accepted.
  std::unique_ptr<Position> scratch(new Position);
  scratch->SetChess960(chess960);
  GameHistory none[1];
  if (fen)
    scratch->SetupBoard(fen, "", none);
  else
    scratch->SetupBoard("", none);

  std::vector<GameHistory> played;
  const char* p = moveText ? moveText : "";
  for (;;) {
    char tok[8];
    const size_t len = NextField(&p, tok, sizeof tok);
    if (len == 0) break;
    Move_t mv;
    char why[64];
    if (len > 5 || !scratch->ParseLegalMove(tok, &mv, why, sizeof why)) {
      if (error && errorSize)
        snprintf(error, errorSize, reason::kMoveOfLine, len > 5 ? reason::kBadMoveText : why, tok,
                 len > 7 ? reason::kCut : "");
      return 0;
    }
    GameHistory h;
    scratch->MakeRecordedMove(mv, &h, 0);
    played.push_back(h);
  }

  // The draw rules look back to the last irreversible move and never more than 101
  // half-moves: the history keeps the moves from the last irreversible one on, at most
  // GAMEHIST_SIZE of them (the newest).
  size_t start = 0;
  for (size_t i = played.size(); i > 0; --i) {
    if (Irreversible(played[i - 1].move)) {
      start = i - 1;
      break;
    }
  }
  if (played.size() - start > static_cast<size_t>(GAMEHIST_SIZE))
    start = played.size() - GAMEHIST_SIZE;
  const int kept = static_cast<int>(played.size() - start);
  for (int i = 0; i < kept; ++i) hist[i] = played[start + i];
  SetupBoard(scratch->boardArray, scratch->epFile, scratch->side, scratch->castling,
             scratch->pieceList, scratch->pieceCount, hist, kept,
             static_cast<int64_t>(scratch->hashKey), static_cast<int64_t>(scratch->pawnKey),
             static_cast<int32_t>(scratch->materialSignature), setupWord,
             scratch->castleRules);
  return 1;
}

// Position setup in its trusted forms: the field-wise copy of another position's image, and
// the start position and FEN forms with their move-text replay into the game history. Text
// from outside goes through the validating front (position_validate.cpp) first.
#include <cstdio>
#include <cstring>

#include "chess/position_fen.h"
#include "chess/position.h"

using fen_text::IsBlank;
using fen_text::kFenStorage;
using fen_text::LetterCode;
using fen_text::NextField;

void Position::SetupBoard(const int16_t* boardImage, char ep, char sd, char cs,
                          const uint8_t (*lists)[12], const int8_t* counts, GameHistory* hist,
                          int histCount, int64_t hash, int64_t pawn, int32_t material,
                          int16_t setup, const CastlingRules& rules) {
  setupWord = setup;
  for (int i = 0; i < 192; ++i) boardArray[i] = boardImage[i];
  for (int t = 1; t <= 12; ++t) pieceCount[t] = counts[t];
  for (int t = 1; t <= 12; ++t) {
    // The copy stays inside the rows whatever the counts say.
    const int n = counts[t] < 0 ? 0 : (counts[t] > 12 ? 12 : counts[t]);
    for (int i = 0; i < n; ++i) pieceList[t][i] = lists[t][i];
  }
  IndexSlots();
  SetCastlingRules(rules);
  epFile = ep;
  side = sd;
  castling = cs;
  hashKey = static_cast<uint64_t>(hash);
  materialSignature = static_cast<uint32_t>(material);
  history = hist;
  historyCount = histCount;
  pawnKey = static_cast<uint64_t>(pawn);
  SHVCount = 0;
  EvalSumsFromScratch();
}

// Keys from the lists, as the text setups need them.
static void KeysFromScratch(Position* e) {
  e->ComputeKeys(&e->hashKey, &e->pawnKey, &e->materialSignature);
}

// Replays coordinate moves into the history and onto the board. Tokens whose squares lie
// off the board are passed over; the history takes at most GAMEHIST_SIZE records.
static void ReplayMoves(Position* e, const char* text, bool captureFlag) {
  if (!text) return;
  const char* p = text;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!p[0] || !p[1] || !p[2]) return;
    char tok[6];
    const size_t len = NextField(&p, tok, sizeof tok);
    if (len < 4) continue;
    const unsigned from = static_cast<uint8_t>((tok[0] - 'a') + 16 * ('8' - tok[1]));
    const unsigned to = static_cast<uint8_t>((tok[2] - 'a') + 16 * ('8' - tok[3]));
    if ((from | to) & 0x88) continue;
    if (e->historyCount >= GAMEHIST_SIZE) return;

    const int16_t* b = e->board;
    Move_t mv{static_cast<uint8_t>(from), static_cast<uint8_t>(to), 0};
    const int16_t piece = b[from];
    // Chess960 writes castling as the king taking its own rook.
    const bool takesOwnRook = e->castleRules.chess960 && (piece & KINGS) &&
                              b[to] == (piece == WKING ? WROOK : BROOK);
    if (captureFlag && b[to] != 0 && !takesOwnRook) mv.flags |= MV_CAPTURE;
    if ((piece & PAWNS) && b[to] == 0 && (from & 15) != (to & 15)) mv.flags |= MV_EP;
    if (takesOwnRook) {
      mv.flags |= MV_CASTLE;
    } else if ((piece & KINGS) && !e->castleRules.chess960) {
      const int df = static_cast<int>(from & 15) - static_cast<int>(to & 15);
      if (df >= 2 || df <= -2) mv.flags |= MV_CASTLE;
    }
    if ((piece & PAWNS) && ((to >> 4) == 0 || (to >> 4) == 7)) {
      switch (len >= 5 ? tok[4] : 0) {
        case 'n': case 'N': mv.flags |= 2; break;
        case 'b': case 'B': mv.flags |= 3; break;
        case 'r': case 'R': mv.flags |= 4; break;
        default: mv.flags |= 5; break;
      }
    }

    e->MakeRecordedMove(mv, &e->history[e->historyCount++], 0);
  }
}

// The end of both text setups, once board and lists stand: keys, slots and sums from
// scratch, an empty history at `hist`, then the moves of `moveText` replayed into it.
static void FinishTextSetup(Position* e, const char* moveText, GameHistory* hist,
                            bool captureFlag) {
  KeysFromScratch(e);
  e->IndexSlots();
  e->EvalSumsFromScratch();
  e->history = hist;
  e->historyCount = 0;
  e->SHVCount = 0;
  ReplayMoves(e, moveText, captureFlag);
}

void Position::SetupBoard(const char* fen, const char* moveText, GameHistory* hist) {
  for (int i = 0; i < 192; ++i) boardArray[i] = EmptyBoard[i];
  for (int t = 1; t <= 12; ++t) pieceCount[t] = 0;

  if (!fen) fen = "";
  if (*fen == '"') ++fen;
  char work[kFenStorage];
  snprintf(work, sizeof work, "%s", fen);  // longer text is cut to the storage
  const char* p = work;
  char placement[kFenStorage], colour[8], rights[8], epField[8], half[16], full[16];
  NextField(&p, placement, sizeof placement);
  NextField(&p, colour, sizeof colour);
  NextField(&p, rights, sizeof rights);
  NextField(&p, epField, sizeof epField);
  NextField(&p, half, sizeof half);  // half-move clock and move number: read, not used
  NextField(&p, full, sizeof full);

  side = colour[0] == 'w' ? 1 : 0;

  // Squares outside the 64 and pieces beyond a list's room are never written; characters
  // that are neither digits, '/' nor piece letters are passed over.
  int r = 0, col = 0;
  for (const char* q = placement; *q && 16 * r + col <= 0x77; ++q) {
    const char ch = *q;
    if (ch == '/') {
      col = 0;
      ++r;
    } else if (ch >= '1' && ch <= '9') {
      col += ch - '0';
    } else if (const int16_t code = LetterCode(ch)) {
      const int t = StaticPieceIndex[code];
      if (col < 8 && r < 8 && pieceCount[t] < 12) {
        const int sq = 16 * r + col;
        board[sq] = code;
        pieceList[t][pieceCount[t]++] = static_cast<uint8_t>(sq);
      }
      ++col;
    }
  }

  castling = 0;
  CastlingRules rules = kStandardCastling;
  if (chess960Setups) {
    // X-FEN or Shredder-FEN letters, read against the placement; a field that names no
    // king and rook gives no rights.
    int16_t sq[64];
    for (int i = 0; i < 64; ++i) sq[i] = board[16 * (i >> 3) + (i & 7)];
    if (!ReadCastlingField(rights, sq, true, &castling, &rules, nullptr, 0)) {
      castling = 0;
      rules = kStandardCastling;
    }
    rules.chess960 = 1;
  } else {
    for (const char* q = rights; *q; ++q) {
      if (*q == 'q') castling |= 8;
      if (*q == 'k') castling |= 4;
      if (*q == 'Q') castling |= 2;
      if (*q == 'K') castling |= 1;
    }
  }
  SetCastlingRules(rules);
  // Only a file letter can name an en-passant file; anything else means none.
  epFile = (strlen(epField) < 2 || epField[0] < 'a' || epField[0] > 'h') ? 0 : epField[0];

  FinishTextSetup(this, moveText, hist, false);
}

void Position::SetupBoard(const char* moveText, GameHistory* hist) {
  for (int i = 0; i < 192; ++i) boardArray[i] = StdBoard[i];
  side = 1;
  castling = 15;
  epFile = 0;
  static const uint8_t kStart[13][8] = {
      {},
      {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67},
      {0x71, 0x76},
      {0x72, 0x75},
      {0x70, 0x77},
      {0x73},
      {0x74},
      {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17},
      {0x01, 0x06},
      {0x02, 0x05},
      {0x00, 0x07},
      {0x03},
      {0x04},
  };
  static const int8_t kStartCount[13] = {0, 8, 2, 2, 2, 1, 1, 8, 2, 2, 2, 1, 1};
  for (int t = 1; t <= 12; ++t) {
    pieceCount[t] = kStartCount[t];
    for (int i = 0; i < kStartCount[t]; ++i) pieceList[t][i] = kStart[t][i];
  }
  CastlingRules rules = kStandardCastling;
  rules.chess960 = chess960Setups;
  SetCastlingRules(rules);
  FinishTextSetup(this, moveText, hist, true);
}


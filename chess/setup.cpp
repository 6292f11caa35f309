// Position setup: the field-wise copy of another engine's position, the start position and
// FEN forms with their move-text replay into the game history, and the validating front
// (SetupChecked, ValidateFEN, ParseLegalMove) that text from outside goes through.
//
// Every position the validating front accepts has per side one king, at most 16 pieces, at
// most 8 pawns and no more promoted pieces than missing pawns; the same then holds for every
// position reached from it. That bounds the moves of one side: quiet at most
// 9*27 + 2*14 + 2*13 + 2*8 + 8 = 321 (< MAX_QUIET), tactical at most 15*8 + 8 + 2 = 130
// (< MAX_TACTICAL), and every piece type at most 10 pieces (< 12 list entries).
#include <cstdio>
#include <cstring>
#include <memory>

#include "chess/quorchess.h"

namespace {

constexpr size_t kFenStorage = 200;  // FEN working storage, terminator included

// Piece code of a FEN letter, 0 for any other character.
int16_t LetterCode(char c) {
  switch (c) {
    case 'P': return WPAWN;
    case 'N': return WKNIGHT;
    case 'B': return WBISHOP;
    case 'R': return WROOK;
    case 'Q': return WQUEEN;
    case 'K': return WKING;
    case 'p': return BPAWN;
    case 'n': return BKNIGHT;
    case 'b': return BBISHOP;
    case 'r': return BROOK;
    case 'q': return BQUEEN;
    case 'k': return BKING;
    default: return 0;
  }
}

// Blanks separate fields and move tokens; a line's carriage return counts as one too.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies the next blank-delimited field of `*p` into `out` (cut to size - 1 characters)
// and advances `*p` past it. Returns the field's full length (0 when none is left).
size_t NextField(const char** p, char* out, size_t size) {
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  size_t n = 0;
  while (s[n] && !IsBlank(s[n])) {
    if (n + 1 < size) out[n] = s[n];
    ++n;
  }
  out[n + 1 < size ? n : size - 1] = 0;
  *p = s + n;
  return n;
}

void SetError(char* error, size_t errorSize, const char* text) {
  if (error && errorSize) snprintf(error, errorSize, "%s", text);
}

}  // namespace

void QUORchess::SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                           ParStack<LocalVariables>* s, const int16_t* boardImage, char ep,
                           char sd, char cs, const uint8_t (*lists)[12], const int8_t* counts,
                           GameHistory* hist, int histCount, int64_t hash, int64_t pawn,
                           int32_t material, int16_t setup) {
  comm = c;
  worker = w;
  master = m;
  stack = s;
  setupWord = setup;
  for (int i = 0; i < 192; ++i) boardArray[i] = boardImage[i];
  for (int t = 1; t <= 12; ++t) pieceCount[t] = counts[t];
  for (int t = 1; t <= 12; ++t) {
    // The copy stays inside the rows whatever the counts say.
    const int n = counts[t] < 0 ? 0 : (counts[t] > 12 ? 12 : counts[t]);
    for (int i = 0; i < n; ++i) pieceList[t][i] = lists[t][i];
  }
  IndexSlots();
  epFile = ep;
  side = sd;
  castling = cs;
  hashKey = static_cast<uint64_t>(hash);
  materialSignature = static_cast<uint32_t>(material);
  history = hist;
  historyCount = histCount;
  pawnKey = static_cast<uint64_t>(pawn);
  SHVCount = 0;
}

// Keys from the lists, as the text setups need them.
static void KeysFromScratch(QUORchess* e) {
  e->ComputeKeys(&e->hashKey, &e->pawnKey, &e->materialSignature);
}

// Replays coordinate moves into the history and onto the board. Tokens whose squares lie
// off the board are passed over; the history takes at most GAMEHIST_SIZE records.
static void ReplayMoves(QUORchess* e, const char* text, bool captureFlag) {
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
    if (captureFlag && b[to] != 0) mv.flags |= MV_CAPTURE;
    if ((piece & PAWNS) && b[to] == 0 && (from & 15) != (to & 15)) mv.flags |= MV_EP;
    if (piece & KINGS) {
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

    GameHistory& h = e->history[e->historyCount++];
    h.move = mv;
    h.key = e->hashKey;
    h.side = e->side;
    h.castling = e->castling;
    h.epFile = e->epFile;
    int16_t captured;
    e->DoMove(&mv, &captured, &e->castling, &e->epFile, e->side, 0);
    e->side = static_cast<char>(1 - e->side);
  }
}

void QUORchess::SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                           ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                           GameHistory* hist) {
  comm = c;
  worker = w;
  master = m;
  stack = s;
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
  for (const char* q = rights; *q; ++q) {
    if (*q == 'q') castling |= 8;
    if (*q == 'k') castling |= 4;
    if (*q == 'Q') castling |= 2;
    if (*q == 'K') castling |= 1;
  }
  // Only a file letter can name an en-passant file; anything else means none.
  epFile = (strlen(epField) < 2 || epField[0] < 'a' || epField[0] > 'h') ? 0 : epField[0];

  KeysFromScratch(this);
  IndexSlots();
  history = hist;
  historyCount = 0;
  SHVCount = 0;
  ReplayMoves(this, moveText, false);
}

void QUORchess::SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                           ParStack<LocalVariables>* s, const char* moveText,
                           GameHistory* hist) {
  comm = c;
  worker = w;
  master = m;
  stack = s;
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
  KeysFromScratch(this);
  IndexSlots();
  history = hist;
  historyCount = 0;
  SHVCount = 0;
  ReplayMoves(this, moveText, true);
}

namespace {

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

int QUORchess::ValidateFEN(const char* fen, char* error, size_t errorSize) {
  if (!fen) {
    SetError(error, errorSize, "no FEN");
    return 0;
  }
  if (*fen == '"') ++fen;
  size_t len = strlen(fen);
  while (len && IsBlank(fen[len - 1])) --len;
  if (len >= kFenStorage) {
    SetError(error, errorSize, "FEN too long");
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
    SetError(error, errorSize, "FEN has more than six fields");
    return 0;
  }
  if (!colourLen || !rightsLen || !epLen) {
    SetError(error, errorSize, "FEN needs placement, side, castling and en-passant fields");
    return 0;
  }

  // Placement: 8 ranks of 8 squares.
  int16_t sq[64] = {0};
  int rank = 0, file = 0;
  for (const char* q = placement; *q; ++q) {
    const char ch = *q;
    if (ch == '/') {
      if (file != 8 || rank == 7) {
        SetError(error, errorSize, "FEN rank without 8 squares");
        return 0;
      }
      ++rank;
      file = 0;
    } else if (ch >= '1' && ch <= '8') {
      file += ch - '0';
      if (file > 8) {
        SetError(error, errorSize, "FEN rank without 8 squares");
        return 0;
      }
    } else if (const int16_t code = LetterCode(ch)) {
      if (file >= 8) {
        SetError(error, errorSize, "FEN rank without 8 squares");
        return 0;
      }
      sq[8 * rank + file++] = code;
    } else {
      SetError(error, errorSize, "unknown character in FEN placement");
      return 0;
    }
  }
  if (rank != 7 || file != 8) {
    SetError(error, errorSize, "FEN placement without 8 ranks of 8 squares");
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
        SetError(error, errorSize, "pawn on the first or last rank");
        return 0;
      }
    }
    if (n[5] != 1) {
      SetError(error, errorSize, "FEN needs exactly one king of each colour");
      return 0;
    }
    if (total > 16 || n[0] > 8) {
      SetError(error, errorSize, "more than 16 pieces or 8 pawns of one colour");
      return 0;
    }
    auto over = [](int have, int start) { return have > start ? have - start : 0; };
    if (over(n[1], 2) + over(n[2], 2) + over(n[3], 2) + over(n[4], 1) > 8 - n[0]) {
      SetError(error, errorSize, "more promoted pieces than missing pawns");
      return 0;
    }
  }

  // Side to move.
  if (colourLen != 1 || (colour[0] != 'w' && colour[0] != 'b')) {
    SetError(error, errorSize, "FEN side to move must be w or b");
    return 0;
  }
  const bool whiteToMove = colour[0] == 'w';

  // Castling: "-" or letters of KQkq, each once, with king and rook on their squares.
  if (strcmp(rights, "-") != 0) {
    if (rightsLen > 4) {
      SetError(error, errorSize, "bad FEN castling field");
      return 0;
    }
    int seen = 0;
    for (const char* q = rights; *q; ++q) {
      const char* letters = "KQkq";
      const char* at = strchr(letters, *q);
      const int bit = at ? 1 << (at - letters) : 0;
      if (!bit || (seen & bit)) {
        SetError(error, errorSize, "bad FEN castling field");
        return 0;
      }
      seen |= bit;
      // index = 8 * rank-from-top + file
      const int kingAt = (bit & 3) ? 60 : 4;
      const int rookAt = bit == 1 ? 63 : bit == 2 ? 56 : bit == 4 ? 7 : 0;
      const bool white = (bit & 3) != 0;
      if (sq[kingAt] != (white ? WKING : BKING) || sq[rookAt] != (white ? WROOK : BROOK)) {
        SetError(error, errorSize, "castling right without king and rook on their squares");
        return 0;
      }
    }
  }

  // En passant: "-" or the square behind a pawn that has just made a double step.
  if (strcmp(epField, "-") != 0) {
    const char f = epField[0], r = epField[1];
    if (epLen != 2 || f < 'a' || f > 'h' || r != (whiteToMove ? '6' : '3')) {
      SetError(error, errorSize, "bad FEN en-passant square");
      return 0;
    }
    const int col = f - 'a';
    const int target = (whiteToMove ? 2 : 5) * 8 + col;  // e6 or e3
    const int pawnAt = whiteToMove ? target + 8 : target - 8;
    const int origin = whiteToMove ? target - 8 : target + 8;
    if (sq[target] || sq[origin] || sq[pawnAt] != (whiteToMove ? BPAWN : WPAWN)) {
      SetError(error, errorSize, "en-passant square without a pawn that has just moved two");
      return 0;
    }
  }

  if ((halfLen && (halfLen > 9 || !AllDigits(half))) ||
      (fullLen && (fullLen > 9 || !AllDigits(full)))) {
    SetError(error, errorSize, "FEN move numbers must be numbers");
    return 0;
  }

  // The side that has just moved must not be in check.
  std::unique_ptr<QUORchess> scratch(new QUORchess);
  GameHistory none[1];
  scratch->SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, "", none);
  const int other = whiteToMove ? 0 : 1;
  if (scratch->FieldIsAttacked(scratch->pieceList[other ? 6 : 12][0], static_cast<char>(other))) {
    SetError(error, errorSize, "the side not to move is in check");
    return 0;
  }
  return 1;
}

int QUORchess::ParseLegalMove(const char* token, Move_t* move, char* error, size_t errorSize) {
  const size_t len = token ? strlen(token) : 0;
  if (len < 4 || len > 5 || token[0] < 'a' || token[0] > 'h' || token[1] < '1' ||
      token[1] > '8' || token[2] < 'a' || token[2] > 'h' || token[3] < '1' || token[3] > '8') {
    SetError(error, errorSize, "bad move text");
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
        SetError(error, errorSize, "bad promotion letter");
        return 0;
    }
  }
  const unsigned from = (token[0] - 'a') + 16 * ('8' - token[1]);
  const unsigned to = (token[2] - 'a') + 16 * ('8' - token[3]);

  Move_t quiet[MAX_QUIET], tact[MAX_TACTICAL];
  int nq, nt;
  GenerateMoves(quiet, tact, side, &nq, &nt);
  ExtractLegalMoves(quiet, tact, side, &nq, &nt);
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
  SetError(error, errorSize, "illegal move");
  return 0;
}

int QUORchess::SetupChecked(Communicator* c, ChessWorker* w, ChessMaster* m,
                            ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                            GameHistory* hist, char* error, size_t errorSize) {
  if (fen && !ValidateFEN(fen, error, errorSize)) return 0;

  // Play the whole text on a scratch engine first; the engine and `hist` stay untouched
  // until everything has been accepted.
  std::unique_ptr<QUORchess> scratch(new QUORchess);
  std::unique_ptr<GameHistory[]> scratchHist(new GameHistory[GAMEHIST_SIZE]);
  if (fen)
    scratch->SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, "", scratchHist.get());
  else
    scratch->SetupBoard(nullptr, nullptr, nullptr, nullptr, "", scratchHist.get());

  const char* p = moveText ? moveText : "";
  int count = 0;
  for (;;) {
    char tok[8];
    const size_t len = NextField(&p, tok, sizeof tok);
    if (len == 0) break;
    if (++count > GAMEHIST_SIZE) {
      SetError(error, errorSize, "more moves than the game history holds");
      return 0;
    }
    Move_t mv;
    char reason[64];
    if (len > 5 || !scratch->ParseLegalMove(tok, &mv, reason, sizeof reason)) {
      if (error && errorSize)
        snprintf(error, errorSize, "%s: %.8s%s", len > 5 ? "bad move text" : reason, tok,
                 len > 7 ? "..." : "");
      return 0;
    }
    int16_t captured;
    scratch->DoMove(&mv, &captured, &scratch->castling, &scratch->epFile, scratch->side, 0);
    scratch->side = static_cast<char>(1 - scratch->side);
  }

  if (fen)
    SetupBoard(c, w, m, s, fen, moveText ? moveText : "", hist);
  else
    SetupBoard(c, w, m, s, moveText ? moveText : "", hist);
  return 1;
}

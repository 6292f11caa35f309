// Position: one chess position and everything that reads or changes it without searching.
// The bordered 12 x 16 board, piece lists with their square-to-slot index and slider sets,
// the incremental keys, side, castling rights and en-passant file, the moves made since
// setup (SHV) and the game before it; setup (trusted and validating), make and unmake,
// generation, legal moves, attack, check and exchange tests, the draw rules over the
// records, move and board text, perft, the consistency check, and the evaluation sums that
// make and unmake keep. The engine (QUORchess, chess/quorchess.h) adds the search.
//
// Its implementation, by concept:
//   position.cpp            constructor, FindPiece, slot index, keys, consistency check
//   position_tables.cpp     constant tables: piece types, boards, square relations, keys
//   position_setup.cpp      SetupBoard in its three forms
//   position_validate.cpp   the validating front for text from outside (FEN, moves, games)
//   position_make.cpp       DoMove / UndoMove (the checking pair), MakeRecordedMove
//   position_make_trusted.h MakeMove / UnmakeMove (the trusted pair, inline)
//   position_draw.cpp       repetition and fifty-move rule over SHV and the game history
//   position_text.cpp       move, history and board text
//   position_castling.cpp   castling rules: rights by rook file, the FEN castling field
//   position_perft.cpp      move-path enumeration counts
//   movegen.cpp             generation, legality filter, attack tests
//   movegen_legal.cpp       legal moves from one check-and-pin map per node
//   movegen_captures.cpp    captures-only generation
//   movegen_checks.cpp      check tests of a move before and after it is made
//   movegen_see.cpp         static exchange evaluation
//   eval_sums.cpp           the piece-square sums and phase that make and unmake keep
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "chess/position_tables.h"
#include "chess/types.h"

// Text of one move (room for a promotion and the terminator), returned by value.
struct MoveText {
  char text[8];
};

class Position {
 public:
  Position();
  virtual ~Position() = default;

  // ---- hooks of a derived engine (empty here) ----
  // GuestDoMove / GuestUndoMove hear every make and unmake whose `guest` argument is set;
  // GuestSetup is called by whoever has just set the position up for a search.
  virtual void GuestSetup();
  virtual void GuestDoMove(Move_t* move, char castling, char epFile, char side);
  virtual void GuestUndoMove(Move_t* move, int16_t captured, char epFile, char castling,
                             char side);

  // Debug builds check the whole position after every positionCheckInterval-th make or
  // unmake of this position (the position tests set 1); PositionCheckDue counts them.
  int positionCheckInterval = 32;
  bool PositionCheckDue() {
    const unsigned every =
        positionCheckInterval > 0 ? static_cast<unsigned>(positionCheckInterval) : 1u;
    return ++positionChecks_ % every == 0;
  }

  // ---- position (position.cpp) ----
  void InitBasics();
  // Entry of pieceList[type] holding `square`, or nullptr (after the stderr message).
  uint8_t* FindPiece(char type, unsigned char square);
  // Check of a whole position: board, lists, counts and keys agree, side, rights and
  // en-passant file in range, exactly one king of each colour and the material the text
  // setups accept (at most 16 pieces and 8 pawns a side, no more promoted pieces than
  // missing pawns, no pawn on the first or last rank). Returns 1 when all hold. Safe on any
  // bytes, so it also vets a received position image.
  int CheckConsistency() const;
  // With requireKings 0 only the agreement of board, lists, counts and keys (and the ranges)
  // is checked: the debug check after every make and unmake.
  int CheckConsistency(int requireKings) const;
  // Rebuilds pieceSlot and the slider sets from the piece lists; every setup form ends with
  // it.
  void IndexSlots();
  // Puts a piece of type t on `square` into, or takes it out of, the slider sets.
  void ToggleSlider(int t, unsigned square) {
    const int kind = SliderKind[t];
    if (!kind) return;
    const uint64_t bit = 1ull << Square64(square);
    const int colour = t <= 6;
    if (kind & 1) lineSliders[colour] ^= bit;
    if (kind & 2) diagSliders[colour] ^= bit;
  }
  // Moves a piece of type t from one square to another in the slider sets.
  void MoveSlider(int t, unsigned from, unsigned to) {
    const int kind = SliderKind[t];
    if (!kind) return;
    const uint64_t bits = (1ull << Square64(from)) | (1ull << Square64(to));
    const int colour = t <= 6;
    if (kind & 1) lineSliders[colour] ^= bits;
    if (kind & 2) diagSliders[colour] ^= bits;
  }
  // Keys computed from scratch (hashKey includes castleKey).
  void ComputeKeys(uint64_t* hash, uint64_t* pawn, uint32_t* material) const;

  // ---- castling rules (position_castling.cpp) ----
  // Takes the rook squares and the way castling is written, and derives what make and
  // unmake read from them: the rights that survive a move from or to each square (a rook's
  // first square clears its right, the king's square both rights of its side) and
  // castleKey. The king squares are read from the lists, so the lists must stand; hashKey
  // is left to the caller.
  void SetCastlingRules(const CastlingRules& rules);
  // Castling written as king takes rook (Chess960) or as the king's two-square step, for
  // the positions the text setups make from now on (the FEN castling field is read the
  // same way); the position set up now keeps its own rules.
  void SetChess960(bool on) { chess960Setups = on ? 1 : 0; }
  // The squares of a castling move of side `sd` in either way of writing it; false when
  // the move names no right's rook and no king target. (The rights and the board are not
  // looked at beyond telling the two ways apart.)
  bool CastlingSquares(const Move_t& m, int sd, unsigned* kingTo, unsigned* rookFrom,
                       unsigned* rookTo) const;
  // Whether side `sd`, whose king stands on `king` and holds castling right `right`, may
  // castle with it now: every square between king, rook and their targets empty but for
  // the two, and no square of the king's way (its own included) attacked with the rook
  // lifted off, which also finds the rook that shielded the king's target.
  bool CastlingAllowed(int right, unsigned king, char sd);
  // The castling field of a FEN for this position's rights: X-FEN (KQkq, a file letter only
  // for a rook that is not the outermost on its side of the king) or Shredder-FEN (file
  // letters always); "-" without rights. `out` needs room for 5 bytes.
  void CastlingField(bool shredder, char* out) const;
  // Reads a FEN castling field for the placement `sq` (64 squares, a8 first) in the given
  // mode: in the standard game KQkq, each once, with king and rook on their standard
  // squares; in Chess960 also file letters (A-H white, a-h black), each right once, a king
  // on its first rank and its rook on that rank on the named side of it. Returns 1 with the
  // rights and the rules, or 0 with the reason in `error`.
  static int ReadCastlingField(const char* field, const int16_t* sq, bool chess960,
                               char* rights, CastlingRules* rules, char* error,
                               size_t errorSize);
  // The whole FEN of the position (castling field as CastlingField; half-move clock from
  // the records, move number 1 counted from the records as well). `out` needs 100 bytes.
  void WriteFEN(bool shredder, char* out, size_t size) const;
  // Knights, bishops, rooks or queens of `sd` on the board (not king and pawns alone).
  bool HasPieces(int sd) const {
    const int base = sd ? 0 : 6;
    return pieceCount[base + 2] + pieceCount[base + 3] + pieceCount[base + 4] +
               pieceCount[base + 5] >
           0;
  }

  // ---- setup (position_setup.cpp) ----
  // The copy of another position's image (`setup` becomes setupWord), the FEN form and the
  // start position form; the text forms replay `moveText` into `hist`. Each empties SHV.
  void SetupBoard(const int16_t* boardImage, char ep, char sd, char cs,
                  const uint8_t (*lists)[12], const int8_t* counts, GameHistory* hist,
                  int histCount, int64_t hash, int64_t pawn, int32_t material, int16_t setup,
                  const CastlingRules& rules = kStandardCastling);
  void SetupBoard(const char* fen, const char* moveText, GameHistory* hist);
  void SetupBoard(const char* moveText, GameHistory* hist);
  // Validating front of the two text forms (position_validate.cpp), in the position's own
  // way of castling (standard or Chess960, which the result keeps): checks the FEN (when
  // `fen` is not null) and every move token against the legal moves of its position, and
  // only then sets the position up with the matching form. On an error writes a one-line
  // reason into `error` (room for errorSize bytes), leaves the position and `hist` untouched
  // and returns 0.
  int SetupChecked(const char* fen, const char* moveText, GameHistory* hist, char* error,
                   size_t errorSize);
  // Checks a FEN text, its castling field read as the standard game or Chess960 has it
  // (ReadCastlingField); returns 1 when valid, else 0 with the reason in `error`.
  static int ValidateFEN(const char* fen, char* error, size_t errorSize,
                         bool chess960 = false);
  // Finds the legal move of the current position named by a coordinate token (e2e4,
  // e7e8q). Returns 1 and the generated move, or 0 with the reason in `error`.
  int ParseLegalMove(const char* token, Move_t* move, char* error, size_t errorSize);

  // ---- making and unmaking moves (position_make.cpp) ----
  // DoMove makes the move as its squares and flags say (no legality test) and keeps board,
  // lists, counts, keys, rights and en-passant file consistent; UndoMove with the returned
  // captured code and the saved rights and file restores all of them. A move that does not
  // fit the board (off-board square, no piece where it must be, a list entry missing) is
  // not made: the "Piece not found" message goes to stderr, nothing changes and `captured`
  // receives MOVE_NOT_MADE, for which UndoMove changes nothing either.
  // Debug builds (no NDEBUG) assert CheckConsistency(0) after every
  // positionCheckInterval-th make or unmake (the position tests set 1).
  static constexpr int16_t MOVE_NOT_MADE = BORDER;
  void DoMove(Move_t* move, int16_t* captured, char* castlingRights, char* ep, char sd,
              char guest);
  void UndoMove(Move_t* move, int16_t captured, char* ep, char savedEp, char* castlingRights,
                char savedCastling, char sd, char guest);
  // Makes a move and records it: `record` gets the move and the key, side, castling rights
  // and en-passant file before it (reserved bytes 0), the move is made with DoMove (a null
  // move first clears the en-passant file, as the search plays it), the captured code goes
  // into the record and the other side is to move. The caller keeps the count of its
  // records.
  void MakeRecordedMove(const Move_t& move, GameHistory* record, char guest);
  // The trusted make and unmake, same arguments and effect as DoMove / UndoMove but without
  // any check: only for a move GenerateMoves produced for this very position (or the null
  // move), taken back in the same position it was made in. DoMove and UndoMove check and
  // then call these, so whatever runs after every make or unmake belongs here.
  void MakeMove(Move_t* move, int16_t* captured, char* castlingRights, char* ep, char sd,
                char guest);
  void UnmakeMove(Move_t* move, int16_t captured, char* ep, char savedEp,
                  char* castlingRights, char savedCastling, char sd, char guest);
  // The same pair with the evaluation sums left alone (kEvalSums false): only for a search
  // that never reads them and takes every such move back before anything else runs.
  template <bool kEvalSums>
  void MakeMoveT(Move_t* move, int16_t* captured, char* castlingRights, char* ep, char sd,
                 char guest);
  template <bool kEvalSums>
  void UnmakeMoveT(Move_t* move, int16_t captured, char* ep, char savedEp,
                   char* castlingRights, char savedCastling, char sd, char guest);

  // ---- generation and attack tests (movegen.cpp) ----
  // Lists have room for MAX_QUIET quiet and MAX_TACTICAL tactical moves.
  void GenerateMoves(Move_t* quiet, Move_t* tact, char sd, int* nQuiet, int* nTactical);
  void ExtractLegalMoves(Move_t* quiet, Move_t* tact, char sd, int* nQuiet, int* nTactical);
  // The two: the legal moves of `sd` in the generator's lists and order.
  void GenerateLegalMoves(Move_t* quiet, Move_t* tact, char sd, int* nQuiet, int* nTactical) {
    GenerateMoves(quiet, tact, sd, nQuiet, nTactical);
    ExtractLegalMoves(quiet, tact, sd, nQuiet, nTactical);
  }
  void PawnMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd, int* nQuiet,
                 int* nTactical);
  void KnightMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd, int* nQuiet,
                   int* nTactical);
  void BishopMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd, int* nQuiet,
                   int* nTactical);
  void RookMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd, int* nQuiet,
                 int* nTactical);
  void KingMoves(Move_t* quiet, Move_t* tact, unsigned char from, char sd, int* nQuiet,
                 int* nTactical);
  int16_t FieldIsAttacked(unsigned char square, char sd);
  int connected(unsigned char a, unsigned char b, int16_t code);
  int IsLegalMove(Move_t* first, int* nFirst, Move_t* second, int* nSecond, Move_t* cand);
  // The king of `sd` stands attacked (a side without a king, as in some test positions,
  // never is).
  bool KingAttacked(int sd) {
    const int t = sd ? WKING_TYPE : BKING_TYPE;
    return pieceCount[t] > 0 && FieldIsAttacked(pieceList[t][0], static_cast<char>(sd)) != 0;
  }

  // ---- legal moves from one check-and-pin map (movegen_legal.cpp) ----
  // The legal moves of the side to move into `list` (room for MAX_MOVES), flags as the
  // generator writes them, in no particular order; returns their number. Position and keys
  // are unchanged afterwards; an en-passant capture is judged by making it, which can leave
  // the taken pawn at the end of its list.
  int LegalMoves(Move_t* list);
  // Their number alone.
  int CountLegalMoves();

  // ---- captures, checks and exchanges ----
  // Captures and queen promotions of `sd` (movegen_captures.cpp); returns the count, at most
  // MAX_TACTICAL.
  int GenerateCaptures(Move_t* list, char sd);
  // Whether `m` of `sd`, not yet made, checks the other king (movegen_checks.cpp).
  bool GivesCheck(const Move_t& m, char sd);
  // Whether a slider of side `sd` attacks the square `king` along the line through the
  // empty square `vacated`: the first piece met from the king in that direction is one.
  bool DiscoveredOnto(int king, int vacated, char sd) const;
  // Whether side `sd`, which has just moved a piece from `from` to `to` (no castling, no
  // en-passant capture) and could not reach the square `king` before, now attacks it: the
  // piece on `to` reaches it, or a line through `from` has opened onto it.
  bool MoveChecks(int king, int from, int to, char sd) const;
  // Material won by the capture sequence that `m` starts, in centipawns (movegen_see.cpp).
  int SEE(const Move_t& m, char sd);
  // Exchange values by white type (1 pawn .. 6 king): what SEE counts and the capture
  // orders rank by; SeeValue gives the value of a piece code (0 for none and the border).
  static constexpr int SEE_VALUE[7] = {0, 100, 320, 330, 500, 900, 20000};
  static int SeeValue(int16_t code);
  int LeastAttacker(int square, char sd);

  // ---- evaluation sums (eval_sums.cpp) ----
  // Material plus piece-square sums (White minus Black) and game phase, from the lists.
  void ComputeEvalSums(int32_t* mg, int32_t* eg, int32_t* phase) const;
  // Sets psqMg, psqEg and gamePhase from scratch: the end of every setup.
  void EvalSumsFromScratch();

  // ---- draw rules (position_draw.cpp) ----
  // Whether the position `key` (with its rights, file and side) repeats one of SHV or of
  // the game history since the last irreversible move, or more than 100 reversible
  // half-moves lie behind it; `plies` is how many half-moves before SHV's newest record
  // have already been looked at (the search's frames above the records, 0 without).
  int DrawInRecords(uint64_t key, char castlingRights, char ep, char sd, int plies) const;

  // ---- text (position_text.cpp) ----
  // Buffer sizes that always hold the board text and the SHV text (terminator included).
  static constexpr size_t BOARD_TEXT_SIZE = 448;
  static constexpr size_t SHV_TEXT_SIZE = 16 + 6 * SHV_SIZE + 2;
  // Coordinate form for UCI (lower-case promotion letter); "il" for NO_MOVE.
  static MoveText Move2Str(const Move_t* move);
  // Coordinate form into `out` (room for 6 bytes), the promotion letter upper-case when
  // `upper`; squares off the board read "??".
  static void MoveCoordinates(const Move_t* move, bool upper, char* out);
  void PrintMove(const Move_t* move);  // stderr, upper-case promotion letter
  void PrintSHV();
  void SHV2Str(char* text);
  void PrintBoard();
  void Board2Str(char* text);

  // ---- perft (position_perft.cpp) ----
  // Number of legal move paths of `depth` plies from the current position (side to move
  // is `side`); the position is unchanged afterwards.
  uint64_t Perft(int depth);
  // Per legal root move "<move>: <count>", an empty line, then "Nodes searched: <total>".
  uint64_t PerftDivide(int depth, FILE* out);

  // ---- members ----
  // The constructor sets only pieceIndex, board, SHVCount and historyCount; everything else
  // is set by SetupBoard. Released job storage keeps its board, which the worker's storage
  // reuse relies on.
  const uint8_t* pieceIndex;
  int16_t boardArray[192];
  int16_t* board;
  char epFile;
  char castling;
  char side;
  // The rook squares of the rights and the way castling is written (types.h); set by every
  // setup, never by make and unmake.
  CastlingRules castleRules;
  uint8_t chess960Setups = 0;  // SetChess960: the way of castling of the next text setups
  GameHistory SHV[SHV_SIZE];
  int32_t SHVCount;
  GameHistory* history;
  int32_t historyCount;
  uint64_t hashKey;
  uint64_t pawnKey;
  uint32_t materialSignature;
  uint8_t pieceList[13][12];
  int8_t pieceCount[13];
  int16_t setupWord = 0;
  // Evaluation sums, kept by make/unmake and set at every setup (eval_sums.cpp).
  int32_t psqMg;
  int32_t psqEg;
  int32_t gamePhase;
  // pieceSlot[s] is the index of square s in the list row of the piece standing on s (for
  // occupied squares; other entries mean nothing), so make and unmake find a list entry
  // without a search. Kept by setup, make and unmake; every entry is below 12. It is local
  // to the process: a received position rebuilds it from the lists.
  uint8_t pieceSlot[128];
  // Squares (Square64) of the sliders by colour (0 black, 1 white): rooks and queens in
  // lineSliders, bishops and queens in diagSliders. Kept with the lists; the attack test
  // uses them to pass over sliders that share no line with the square.
  uint64_t lineSliders[2];
  uint64_t diagSliders[2];
  // Derived from castleRules by SetCastlingRules: the rights that survive a move from and to
  // each square, and the part of hashKey that tells rook files apart (0 when every right's
  // rook starts on its standard square, so the standard game's keys are those of the
  // placement alone).
  uint8_t castleKeepFrom[128];
  uint8_t castleKeepTo[128];
  uint64_t castleKey;

 private:
  // SetCastlingRules with the kings' squares given.
  void BuildCastlingTables(const CastlingRules& rules, unsigned whiteKing, unsigned blackKing);
  // List entry of `square` in row `type` for the checking make and unmake, or nullptr.
  uint8_t* CheckedEntry(int type, unsigned square);
 private:
  unsigned positionChecks_ = 0;  // makes and unmakes so far, for PositionCheckDue
};

#include "chess/position_make_trusted.h"

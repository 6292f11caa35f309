// QUORchess: the engine class. One object holds exactly one chess position (bordered
// 12 x 16 board, piece lists, incremental keys, side, castling rights, en-passant file, the
// moves made since setup) and the state of one search (principal-variation table, leaf
// depth and the work record of the job that owns it).
//
// Its implementation is spread by concern:
//   position_tables.cpp  constant tables: piece types, boards, square relations, keys
//   position.cpp   constructor, FindPiece, slot index, consistency check
//   position_setup.cpp  SetupBoard in its three forms
//   position_validate.cpp  the validating front for text from outside (FEN, moves, whole games)
//   position_make.cpp  DoMove / UndoMove (the checking make and unmake)
//   record_move.cpp  MakeRecordedMove (a move made and written to a history record)
//   position_make_trusted.h  MakeMove / UnmakeMove (the trusted pair, inline)
//   movegen.cpp    generation, legality filter, attack tests
//   movegen_legal.cpp  legal moves from one check-and-pin map per node
//   position_draw.cpp  repetition and fifty-move rule
//   position_text.cpp  move, line, history and board text
//   position_perft.cpp  move-path enumeration counts
//   ordering.cpp   killers, history, merge/sort, node classes, PV table
//   search_context.cpp  node counters (search_context.h) and the principal line as text
//   leafsearch_plain.cpp  the plain search's recursive alpha-beta and quiescence
//   leafsearch.cpp the full search's recursive leaf search (leafsearch.h)
//   eval.cpp       Eval
//   eval_sums.cpp  the piece-square sums and phase that make/unmake keep
//   movegen_see.cpp, movegen_checks.cpp, movegen_captures.cpp  exchange values, gives-check test,
//                  captures-only generation
//   search_step.cpp  the stepwise alpha-beta state machine and node completion
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "chess/localvariables.h"
#include "chess/search_context.h"
#include "chess/position_tables.h"
#include "chess/types.h"

class Communicator;
class ChessMaster;
class ChessWorker;
class Hashtable;

// How often debug builds check the position after make/unmake (position_make.cpp).
extern int positionCheckInterval;


// Code of the message that cancels handed-out work (the other chess codes live with the
// protocol in parallel/chessmessages.h).
constexpr int32_t STOP_MESSAGE = 0xE000;

// Sends a STOP_MESSAGE for every outstanding move of a finished frame (remoteJob neither 0
// nor -1), when the frame is past its entry. Shared by the master and the workers.
void DeliverStops(LocalVariables* frame, Communicator* comm, int iterationID);

// Code of the message that tells the holders of a frame's outstanding moves that the frame's
// lower bound has risen: header jobRef the work identifier, iterRef the iteration; payload
// BOUND_SIZE bytes, offset 0 the new bound as a little-endian int16 (from the frame's side).
constexpr int32_t BOUND_MESSAGE = 0x15000;
constexpr int BOUND_SIZE = 2;

// Sends a BOUND_MESSAGE with `bound` for every outstanding move of `frame` (as DeliverStops
// picks them). A helper whose zero window lies below the new bound searches again at it:
// a move between the two bounds costs a refutation there, not a proof of all replies.
void DeliverBound(LocalVariables* frame, Communicator* comm, int iterationID, int16_t bound);

// Text of one move (room for a promotion and the terminator), returned by value.
struct MoveText {
  char text[8];
};
// Text of the principal line (20 moves of up to six characters).
struct LineText {
  char text[160];
};

class QUORchess {
 public:
  QUORchess();
  virtual ~QUORchess() = default;

  // ---- virtual operations, in slot order ----
  virtual void SortMoves(Move_t* list, int* count, Move_t* hashMove, int ply, int depth,
                         int alpha, int beta);
  // Called on the ordered moves of every root frame (ply 0): a job may keep only some of
  // them. The engine keeps all.
  virtual void RestrictRootMoves(Move_t* list, int* count);
  virtual int AlphabetaStep(ParStack<LocalVariables>* stack, Hashtable* table);
  virtual int16_t Alphabeta(int16_t alpha, int16_t beta, int16_t depth, int16_t ply,
                            Move_t* lastMove, char side, char nodeType, int64_t* nodeCounter,
                            int otherExtensions, int sideExtensions, Move_t* bestSlot,
                            Hashtable* table);
  virtual int Eval(int16_t alpha, int16_t beta, char side);
  virtual void GuestSetup();
  virtual void GuestDoMove(Move_t* move, char castling, char epFile, char side);
  virtual void GuestUndoMove(Move_t* move, int16_t captured, char epFile, char castling,
                             char side);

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
  // Keys computed from scratch.
  void ComputeKeys(uint64_t* hash, uint64_t* pawn, uint32_t* material) const;

  // ---- setup (position_setup.cpp) ----
  void SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                  ParStack<LocalVariables>* s, const int16_t* boardImage, char ep, char sd,
                  char cs, const uint8_t (*lists)[12], const int8_t* counts,
                  GameHistory* hist, int histCount, int64_t hash, int64_t pawn,
                  int32_t material, int16_t setup);
  void SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                  ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                  GameHistory* hist);
  void SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                  ParStack<LocalVariables>* s, const char* moveText, GameHistory* hist);
  // Validating front of the two text forms: checks the FEN (when `fen` is not null) and
  // every move token against the legal moves of its position, and only then sets the
  // position up with the matching form. On an error writes a one-line reason into `error`
  // (room for errorSize bytes), leaves the engine and `hist` untouched and returns 0.
  int SetupChecked(Communicator* c, ChessWorker* w, ChessMaster* m,
                   ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                   GameHistory* hist, char* error, size_t errorSize);
  // Checks a FEN text; returns 1 when valid, else 0 with the reason in `error`.
  static int ValidateFEN(const char* fen, char* error, size_t errorSize);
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
  // Makes a move and records it (record_move.cpp): `record` gets the move and the key, side,
  // castling rights and en-passant file before it (reserved bytes 0), the move is made with
  // DoMove (a null move first clears the en-passant file, as the search plays it), the
  // captured code goes into the record and the other side is to move. The caller keeps the
  // count of its records.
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

  // ---- evaluation sums (eval_sums.cpp) ----
  // Material plus piece-square sums (White minus Black) and game phase, from the lists.
  void ComputeEvalSums(int32_t* mg, int32_t* eg, int32_t* phase) const;
  // Sets psqMg, psqEg and gamePhase from scratch: the end of every setup.
  void EvalSumsFromScratch();

  // ---- draw rules (position_draw.cpp) ----
  int Draw(int64_t key, char castlingRights, char ep, char sd);

  // ---- text (position_text.cpp) ----
  // Buffer sizes that always hold the board text and the SHV text (terminator included).
  static constexpr size_t BOARD_TEXT_SIZE = 448;
  static constexpr size_t SHV_TEXT_SIZE = 16 + 6 * SHV_SIZE + 2;
  // Coordinate form for UCI (lower-case promotion letter); "il" for NO_MOVE.
  static MoveText Move2Str(const Move_t* move);
  void PrintMove(const Move_t* move);  // stderr, upper-case promotion letter
  void PrintPV();
  void PV2Str(char* text);
  void PrintSHV();
  void SHV2Str(char* text);
  void PrintBoard();
  void Board2Str(char* text);

  // ---- legal moves from one check-and-pin map (movegen_legal.cpp) ----
  // The legal moves of the side to move into `list` (room for MAX_MOVES), flags as the
  // generator writes them, in no particular order; returns their number. Position and keys
  // are unchanged afterwards; an en-passant capture is judged by making it, which can leave
  // the taken pawn at the end of its list.
  int LegalMoves(Move_t* list);
  // Their number alone.
  int CountLegalMoves();

  // ---- perft (position_perft.cpp) ----
  // Number of legal move paths of `depth` plies from the current position (side to move
  // is `side`); the position is unchanged afterwards.
  uint64_t Perft(int depth);
  // Per legal root move "<move>: <count>", an empty line, then "Nodes searched: <total>".
  uint64_t PerftDivide(int depth, FILE* out);

  // ---- move ordering (ordering.cpp) ----
  // Killers and the plain search's history live in the search context (ctx).
  void InsertKiller(int ply, Move_t* move);
  void InsertHistory(int64_t amount, Move_t* move);
  static void MergeMoves(Move_t* list, int* count, Move_t* tact, int* tacticalCount);
  // Class of the child reached by the move at `index` of a node of class `type`: 1 the
  // principal line, NODE_EXPECTED_CUT a node whose first move is expected to refute the move
  // that led to it, 3 the first child of such a node, 4 the later ones, 5 unknown.
  static constexpr int NODE_EXPECTED_CUT = 2;
  static int NodeType(int type, int index);
  static int ComputeVIndex(int ply);
  void AddVar(int16_t ply, Move_t* move);
  void VarImproved(int16_t ply);
  // The full search's order of a frame's list (chess/ordering.h gives the scores).
  void OrderMoves(Move_t* list, int count, const Move_t& hashMove, int ply, char side,
                  const Move_t& prev);

  // ---- tactical helpers of the full search ----
  // Captures and queen promotions of `sd` (movegen_captures.cpp); returns the count, at most
  // MAX_TACTICAL.
  int GenerateCaptures(Move_t* list, char sd);
  // Material won by the capture sequence that `m` starts, in centipawns (movegen_see.cpp).
  int SEE(const Move_t& m, char sd);
  static int SeeValue(int16_t code);
  int LeastAttacker(int square, char sd);
  // Whether `m` of `sd`, not yet made, checks the other king (movegen_checks.cpp).
  bool GivesCheck(const Move_t& m, char sd);

  // ---- statistics and principal line (search_context.cpp) ----
  // The node statistics of the search context, as the statistics lines.
  void PrintTypeCnt();
  void PrintNodeCnt();
  void ClearPVLine();
  int PVLineIsEmpty();
  int CntPVLine();
  // The root's principal line as UCI moves, each followed by one space.
  LineText PVline2Str() const;

  // ---- node completion (search_step.cpp) ----
  int ProblemOnTour(LocalVariables* frame);

  // ---- position members ----
  // The constructor sets only pieceIndex, board, SHVCount and historyCount; everything else
  // is set by SetupBoard (links, position) and by the job's creator (work record). Released
  // job storage keeps its board, which the worker's storage reuse relies on.

  const uint8_t* pieceIndex;
  ParStack<LocalVariables>* stack;
  Communicator* comm;
  ChessMaster* master;
  ChessWorker* worker;
  int16_t boardArray[192];
  int16_t* board;
  char epFile;
  char castling;
  char side;
  GameHistory SHV[SHV_SIZE];
  int32_t SHVCount;
  GameHistory* history;
  int32_t historyCount;
  uint64_t hashKey;
  uint64_t pawnKey;
  uint32_t materialSignature;
  uint8_t pieceList[13][12];
  int8_t pieceCount[13];
  int16_t setupWord;
  // Set by the plain leaf search right before it searches a child, read (and cleared) by
  // that child on entry: the move that led to it, its ply and whether the side that made
  // the move was in check before it.
  struct LeafParent {
    const Move_t* move = nullptr;
    int16_t ply = -1;
    bool inCheck = false;
  } leafParent;
  bool DiscoveredOnto(int king, int vacated, char sd) const;
  bool MoveChecks(int king, int from, int to, char sd) const;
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

  // ---- search members ----
  Move_t varTable[229];
  // What the searches of this engine's process remember and count (set by the engine's
  // creator; an engine that only keeps a position needs none).
  SearchContext* ctx = nullptr;
  // The search mode of this engine's searches: the plain reference search or the full one
  // (set at the root from the option, in a worker from the options message).
  bool plainSearch = false;

  // ---- work record ----
  int16_t leafDepth;
  int8_t depthMark;
  int32_t workID;
  int32_t iterationID;
  int32_t workType;
  int32_t parentNodeType;
  int16_t parentBestValue;
  int16_t parentAlpha;
  int16_t parentBeta;
  int16_t parentPly;
  int16_t parentDepth;
  int16_t workReduction;  // plies the move is searched shallower first (0: at full depth)
  int16_t parentNullDepth;
  int16_t windowAlpha;
  int16_t windowBeta;
  int16_t searchAlpha;  // lower end (parent's view) of the window the running search has
  int32_t parentSideExtensions;
  int32_t parentOtherExtensions;
  int32_t workMoveIndex;
  int32_t parentNodeFlags;
  int32_t parentParentFlags;
  int32_t parentExtValid;
  int32_t parentExtAmount;
  Move_t parentExtMove;
  Move_t parentCurrentMove;
  Move_t workBestMove;
  int16_t workResult;
  int16_t parentProcess;
  int32_t parentFrame;
  int64_t workNodes;
  int32_t reSearched;

  // The same for the move `m` at place `index` of `f` before it is made, the check test
  // aside (a process handing the move out; the receiver tests the check with it made).
  int16_t PlannedReduction(const LocalVariables* f, int index, const Move_t& m) const;
  // The king of `sd` stands attacked (a side without a king, as in some test positions,
  // never is).
  bool KingAttacked(int sd) {
    const int t = sd ? WKING_TYPE : BKING_TYPE;
    return pieceCount[t] > 0 && FieldIsAttacked(pieceList[t][0], static_cast<char>(sd)) != 0;
  }
 private:
  // ---- the stepwise search, one handler per state (search_step.cpp) ----
  // List entry of `square` in row `type` for the checking make and unmake, or nullptr.
  uint8_t* CheckedEntry(int type, unsigned square);

  void StepEntry(LocalVariables* f, Hashtable* table);
  void StepHandOff(LocalVariables* f, Hashtable* table);
  void StepExpansion(LocalVariables* f, Hashtable* table);
  void StepTableAnswer(LocalVariables* f, Hashtable* table);
  void StepNullMove(LocalVariables* f);
  void StepNullReturned(LocalVariables* f, Hashtable* table);
  void StepStartMoves(LocalVariables* f, Hashtable* table);
  void StepMoveLoop(LocalVariables* f, Hashtable* table);
  void StepChildReturned(LocalVariables* f, Hashtable* table);
  void StepMoveResult(LocalVariables* f, Hashtable* table);
  void StepCollect(LocalVariables* f, Hashtable* table);
  void Finish(LocalVariables* f, int16_t value);
  void PushChild(LocalVariables* f, int16_t alpha, int16_t beta, int nodeType);
  // Full search: the reduction of a late quiet move just made at `f` (0 for the first moves,
  // the root, in check, captures and promotions, the hash move, killers, the counter move,
  // and moves that give check).
  int16_t LateMoveReduction(LocalVariables* f, const Move_t& m);
};

#include "chess/position_make_trusted.h"

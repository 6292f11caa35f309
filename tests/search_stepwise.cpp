// The stepwise search driven as the root control drives it: a job, a root frame, and a
// loop of AlphabetaStep calls until the stack is empty. Mates, stalemate, repetition and
// the fifty-move rule; window and null-move transitions stepped one by one; a recursive
// reference of the same search that must agree in value and in node counts; remote work
// cancellation; job storage and frame recycling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "chess/correction.h"
#include "chess/hash.h"
#include "chess/ordering.h"
#include "chess/reductions.h"
#include "chess/root_prep.h"
#include "chess/search_mode.h"
#include "chess/search_params.h"
#include "framework/communicator.h"
#include "chess/leafsearch.h"
#include "parallel/chessjob.h"
#include "parallel/distribution_params.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"
#include "parallel/remote_work.h"
#include "support/recording_transport.h"
#include "support/test_engine.h"

namespace {

constexpr int16_t FULL = 15000;

// The search context of the process's engines (the jobs get the root engine's).
SearchContext& Ctx() { return ThisProcess().search; }

// Sets the search mode of the jobs made in one scope and restores the previous one.
class SearchMode {
 public:
  explicit SearchMode(bool plain) : saved_(ThisProcess().bor.plainSearch) { ThisProcess().bor.plainSearch = plain; }
  ~SearchMode() { ThisProcess().bor.plainSearch = saved_; }
  SearchMode(const SearchMode&) = delete;
  SearchMode& operator=(const SearchMode&) = delete;

 private:
  bool saved_;
};

// Scribbles over every recycled frame (all but its free-list link), so a field that the
// search reads before writing it shows up as a wrong value or count.
void ScribbleFreeFrames() {
  for (LocalVariables* f = Ctx().frames.free_locva; f; f = f->next) {
    char* p = reinterpret_cast<char*>(f) + sizeof(LocalVariables*);
    memset(p, 0xA5, sizeof(LocalVariables) - sizeof(LocalVariables*));
  }
}

int FreeFrames() { return Ctx().frames.FreeCount(); }

// One search of a root frame in a fresh job: tables cleared, window and depth given.
class RootSearch {
 public:
  explicit RootSearch(const char* fen, const char* moves = "", int leafDepth = 3) {
    ThisProcess().bor.work.leafDepth = static_cast<int16_t>(leafDepth);
    job = ChessJob::Create();
    job->SetupBoard(nullptr, nullptr, nullptr, &job->searchStack, fen, moves, ThisProcess().GamHist);
    job->work.iterationID = 1;
    ClearSearchMemory(job, nullptr, TableClear::kErase);
  }
  ~RootSearch() {
    if (!job) return;  // already released by the test
    while (!job->searchStack.Empty()) Unwind();
    ChessJob::Release(job);
  }

  // Pushes the job's root frame as the root control does.
  LocalVariables* PushRoot(int16_t alpha, int16_t beta, int depth) {
    RootFrame root;
    root.alpha = alpha;
    root.beta = beta;
    root.depth = static_cast<int16_t>(depth);
    root.moveNodes = counts;
    root.lastMove = &prev;
    root.result = &result;
    root.bestMove = &best;
    return PushRootFrame(job, &job->searchStack, root);
  }

  // Steps until the stack is empty or a frame waits for remote results. Returns the steps.
  long Drive(Hashtable* table, long limit = 200000000) {
    long steps = 0;
    while (!job->searchStack.Empty() && steps < limit) {
      LocalVariables* top = job->searchStack.GetLstStEl();
      if (top->state == STEP_COLLECT && job->ProblemOnTour(top)) break;
      job->AlphabetaStep(&job->searchStack, table);
      ScribbleFreeFrames();
      ++steps;
    }
    return steps;
  }

  // Full search: returns the root value from the side to move's view.
  int Search(int depth, Hashtable* table, int16_t alpha = -FULL, int16_t beta = FULL) {
    memset(counts, 0, sizeof counts);
    best = Move_t{NO_MOVE, 0, 0};
    result = 12345;
    PushRoot(alpha, beta, depth);
    Drive(table);
    EXPECT_TRUE(job->searchStack.Empty());
    return -result;
  }

  std::string Line() { return job->PVline2Str().text; }

  // Pops the top frame, taking back the move it has on the board.
  void Unwind() {
    LocalVariables* f = job->searchStack.Pop();
    if (f->state & STEP_NULL)
      job->UndoMove(&f->nullMove, f->moveCaptured, &job->epFile, f->savedEpFile,
                    &job->castling, f->savedCastling, f->side, 1);
    else if (f->state & STEP_MOVE_ON_BOARD)
      job->UndoMove(&f->currentMove, f->moveCaptured, &job->epFile, f->savedEpFile,
                    &job->castling, f->savedCastling, f->side, 1);
    delete f;
  }

  ChessJob* job;
  int16_t result = 0;
  Move_t best = {NO_MOVE, 0, 0};
  Move_t prev = {NULL_MOVE, 0, 0};  // the root frame's previous-move record
  int64_t counts[MAX_MOVES];
};

std::string MoveText(const Move_t& m) {
  std::string s;
  s += static_cast<char>('a' + (m.from & 15));
  s += static_cast<char>('8' - (m.from >> 4));
  s += static_cast<char>('a' + (m.to & 15));
  s += static_cast<char>('8' - (m.to >> 4));
  return s;
}

// Legal moves of the engine's position for `side`.
int LegalMoves(QUORchess& e, char side, Move_t* list) {
  Move_t tact[MAX_TACTICAL];
  int n = 0, t = 0;
  e.GenerateMoves(list, tact, side, &n, &t);
  e.ExtractLegalMoves(list, tact, side, &n, &t);
  QUORchess::MergeMoves(list, &n, tact, &t);
  return n;
}

bool InCheck(QUORchess& e, char side) {
  return e.FieldIsAttacked(e.pieceList[side ? 6 : 12][0], side) != 0;
}

// ---- mates, stalemate, draws ----

TEST(StepwiseSearch, MatesAreScoredByDistanceAndTheLineMates) {
  const struct {
    const char* fen;
    int mateIn, depth;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, 3},
      {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 1, 3},
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 2, 4},
      {"7r/8/8/8/8/2k5/8/K7 b - - 0 1", 2, 4},
      {"2k5/8/8/2K5/8/8/8/7R w - - 0 1", 3, 5},
      {"7r/8/8/8/2k5/8/8/2K5 b - - 0 1", 3, 5},
  };
  for (bool plain : {true, false})
  for (const auto& c : cases) {
    SearchMode mode(plain);
    SCOPED_TRACE(std::string(c.fen) + (plain ? " plain" : " full"));
    Hashtable table(nullptr, 100003);
    RootSearch s(c.fen);
    const int plies = 2 * c.mateIn - 1;
    // The full search reduces and prunes late quiet moves down to the last plies: like the
    // root control it deepens step by step over one table, and needs more nominal depth than
    // the mate's length (at 4 plies more it still reports the mate in 3 as one in 4, a real
    // mate but not the shortest); the distance it reports is still exact.
    const int extra = plain ? 0 : 6;
    auto deepen = [plain](RootSearch& r, int depth, Hashtable* t) {
      if (!plain)
        for (int d = 1; d < depth; ++d) r.Search(d, t);
      return r.Search(depth, t);
    };
    EXPECT_EQ(deepen(s, c.depth + extra, &table), MATE_VALUE - plies);
    // The line starts with the best move, and that move mates: played on a fresh engine,
    // the defender is then mated in one move less (mate in 1: checkmated on the spot).
    ASSERT_GE(s.job->CntPVLine(), 1);
    const Move_t first = s.job->varTable[0];
    EXPECT_TRUE(SameMove(first, s.best)) << s.Line();
    QUORchess e;
    GameHistory hist[GAMEHIST_SIZE];
    e.SetupBoard(nullptr, nullptr, nullptr, nullptr, c.fen, "", hist);
    Move_t legal[MAX_MOVES];
    const int n = LegalMoves(e, e.side, legal);
    const Move_t* found = nullptr;
    for (int k = 0; k < n; ++k)
      if (SameMove(legal[k], first)) found = &legal[k];
    ASSERT_NE(found, nullptr) << s.Line();
    if (c.mateIn == 1) {
      Move_t m = *found;
      int16_t captured = 0;
      e.DoMove(&m, &captured, &e.castling, &e.epFile, e.side, 0);
      const char defender = static_cast<char>(1 - e.side);
      EXPECT_EQ(LegalMoves(e, defender, legal), 0) << s.Line();
      EXPECT_TRUE(InCheck(e, defender)) << s.Line();
    } else {
      const std::string after = MoveText(first);
      Hashtable fresh(nullptr, 100003);
      RootSearch d(c.fen, after.c_str());
      EXPECT_EQ(deepen(d, plies - 1 + extra, &fresh), plies - 1 - MATE_VALUE) << after;
    }
  }
}

TEST(StepwiseSearch, RootWithoutLegalMovesIsMateOrStalemate) {
  SearchMode plain(true);  // the plain search's frames, values in its material units
  const struct {
    const char* fen;
    int value;
  } cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", -MATE_VALUE},  // checkmated at ply 0
      {"8/8/8/8/8/8/5PPP/r5K1 w - - 0 1", -MATE_VALUE},
      {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 0},  // stalemate
      {"7k/8/8/8/8/1q6/8/K7 w - - 0 1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    Hashtable table(nullptr, 1009);
    RootSearch s(c.fen);
    EXPECT_EQ(s.Search(4, &table), c.value);
    EXPECT_EQ(s.best.from, NO_MOVE);
  }
}

TEST(StepwiseSearch, StalemateBelowTheRootIsADraw) {
  SearchMode plain(true);  // the plain search's frames, values in its material units
  // With black to move the position after Qf1-f7 is stalemate and scores exactly 0; so
  // white, to move before it, mates with Qf8 instead of stalemating.
  Hashtable table(nullptr, 1009);
  RootSearch s("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // black to move: stalemate
  EXPECT_EQ(s.Search(3, &table), 0);
  RootSearch t("7k/8/6K1/8/8/8/8/5Q2 w - - 0 1");
  const int v = t.Search(3, &table);
  EXPECT_GT(v, 1000);
  EXPECT_NE(MoveText(t.best), "f1f7");  // the stalemating move
}

TEST(StepwiseSearch, RepeatingAGamePositionScoresZeroBelowTheRoot) {
  SearchMode plain(true);  // the plain search's frames, values in its material units
  // After a2a3 b8c6 a3a2 black, a queen against a knight down, can bring the knight back
  // to b8 and repeat the position of the game's start: the only move that does not lose.
  Hashtable table(nullptr, 100003);
  RootSearch s("1n5k/8/8/8/8/8/Q7/7K w - - 0 1", "a2a3 b8c6 a3a2");
  ASSERT_EQ(s.job->side, 0);
  EXPECT_EQ(s.Search(3, &table), 0);
  EXPECT_EQ(MoveText(s.best), "c6b8");
  // Without the game history the same position is simply lost for black.
  Hashtable fresh(nullptr, 100003);
  RootSearch t("7k/8/2n5/8/8/8/Q7/7K b - - 0 1");
  EXPECT_LT(t.Search(3, &fresh), -800);
}

TEST(StepwiseSearch, FiftyMoveRuleBehindTheRoot) {
  SearchMode plain(true);  // the plain search's frames, values in its material units
  // White has king and rook against the king. With 100 reversible half-moves behind the
  // root every reply is a draw by the fifty-move rule; with 99 it is not yet.
  const struct {
    const char* fen;
    int records;
    int value;
    const char* bestFrom;  // expected from-square of the best move, or null
  } cases[] = {
      {"7k/8/8/8/8/8/8/R6K w - - 0 1", 99, 530, nullptr},
      {"7k/8/8/8/8/8/8/R6K w - - 0 1", 100, 0, nullptr},
      // A pawn move resets the count: the only move that keeps the material.
      {"7k/8/8/8/8/8/P7/R6K w - - 0 1", 100, 710, "a2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    Hashtable table(nullptr, 100003);
    RootSearch s(c.fen);
    for (int i = 0; i < c.records; ++i) {
      GameHistory& h = ThisProcess().GamHist[i];
      memset(&h, 0, sizeof h);
      h.move = Move_t{0x11, 0x22, 0};  // reversible
      h.key = 0x9E3779B97F4A7C15ULL * static_cast<uint64_t>(i + 1);
      h.side = static_cast<char>(i & 1);
    }
    s.job->history = ThisProcess().GamHist;
    s.job->historyCount = c.records;
    EXPECT_EQ(s.Search(3, &table), c.value);
    if (c.bestFrom) {
      EXPECT_EQ(MoveText(s.best).substr(0, 2), c.bestFrom);
    }
  }
}

// ---- single transitions ----

TEST(StepwiseSearch, WindowsOfZeroWindowSearchAndReSearch) {
  SearchMode plain(true);  // the plain search's frames, values in its material units
  Hashtable table(nullptr, 1009);
  RootSearch s("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1");
  LocalVariables* root = s.PushRoot(-100, 100, 5);
  s.job->AlphabetaStep(&s.job->searchStack, &table);  // entry, expansion: probe sent
  EXPECT_EQ(root->state, STEP_PROBE);
  s.job->AlphabetaStep(&s.job->searchStack, &table);  // answer; first move pushed
  EXPECT_EQ(root->state, STEP_CHILD);
  LocalVariables* child = s.job->searchStack.GetLstStEl();
  ASSERT_NE(child, root);
  EXPECT_EQ(child->alpha, -100);
  EXPECT_EQ(child->beta, 100);
  EXPECT_EQ(child->ply, 1);
  EXPECT_EQ(child->depth, 4);
  EXPECT_EQ(child->nodeType, 1);
  EXPECT_EQ(child->result, &root->childValue);
  EXPECT_EQ(child->lastMove, &root->moves[0]);

  // The first move returns 20: the second is searched with the zero window (20, 21).
  s.job->searchStack.Pop();
  delete child;
  root->childValue = 20;
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  child = s.job->searchStack.GetLstStEl();
  EXPECT_EQ(root->moveIndex, 1);
  EXPECT_EQ(root->bestValue, 20);
  EXPECT_EQ(child->alpha, -21);
  EXPECT_EQ(child->beta, -20);
  EXPECT_EQ(child->nodeType, 2);
  EXPECT_EQ(child->lastMove, &root->moves[1]);

  // It returns 50, inside (20, 100): searched again with (50, 100) for the same move.
  s.job->searchStack.Pop();
  delete child;
  root->childValue = 50;
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  EXPECT_EQ(root->state, STEP_RESEARCH);
  child = s.job->searchStack.GetLstStEl();
  EXPECT_EQ(child->alpha, -100);
  EXPECT_EQ(child->beta, -50);
  EXPECT_EQ(child->lastMove, &root->moves[1]);

  // The re-search confirms 60: the best move is the second, the next window (60, 61).
  s.job->searchStack.Pop();
  delete child;
  root->childValue = 60;
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  EXPECT_EQ(root->bestValue, 60);
  EXPECT_TRUE(SameMove(s.best, root->moves[1]));
  child = s.job->searchStack.GetLstStEl();
  EXPECT_EQ(child->alpha, -61);
  EXPECT_EQ(child->beta, -60);
  EXPECT_EQ(root->moveIndex, 2);
}

TEST(StepwiseSearch, NullMoveDepthsAndTheTableVeto) {
  SearchMode plain(true);  // the plain search's frames, values in its material units
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1";
  const struct {
    int depth;
    bool veto;  // an upper bound <= alpha of depth - 3 in the table
    int nullDepth;
  } cases[] = {{7, false, 3}, {6, false, 3}, {4, false, 1}, {6, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    Hashtable table(nullptr, 1009);
    RootSearch s(fen);
    // A frame below the root (ply 1), reached by a real move, with the window (5, 6).
    Move_t last = {0x14, 0x34, 0x80};
    LocalVariables* f = s.PushRoot(5, 6, c.depth);
    f->ply = 1;
    f->nodeType = 2;
    f->lastMove = &last;
    int64_t counter = 0;
    f->nodeCounter = &counter;
    if (c.veto) {
      Move_t m = {0x75, 0x31, 0};
      table.PushHash(&m, 3, 5, static_cast<int16_t>(c.depth - 3), 1,
                     static_cast<int64_t>(s.job->hashKey), s.job->castling, s.job->epFile,
                     s.job->side);
    }
    s.job->AlphabetaStep(&s.job->searchStack, &table);
    EXPECT_EQ(f->nullAllowed, 1);
    s.job->AlphabetaStep(&s.job->searchStack, &table);
    LocalVariables* child = s.job->searchStack.GetLstStEl();
    ASSERT_NE(child, f);
    if (c.veto) {
      EXPECT_EQ(f->state, STEP_CHILD);
      EXPECT_NE(child->lastMove, &f->nullMove);
      continue;
    }
    EXPECT_EQ(f->state, STEP_NULL);
    EXPECT_EQ(child->depth, c.nullDepth);
    EXPECT_EQ(child->alpha, -6);
    EXPECT_EQ(child->beta, -5);
    EXPECT_EQ(child->nodeType, 5);
    EXPECT_EQ(child->lastMove, &f->nullMove);
    EXPECT_EQ(child->nodeCounter, &f->nullNodes);
    EXPECT_EQ(child->ply, 2);
    EXPECT_EQ(child->side, 1 - f->side);
  }
}

TEST(StepwiseSearch, TableAnswersCutBelowTheRootOnly) {
  SearchMode plain(true);  // the plain search's frames, values in its material units
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1";
  for (int ply : {0, 1}) {
    SCOPED_TRACE(ply);
    Hashtable table(nullptr, 1009);
    RootSearch s(fen);
    Move_t last = {0x14, 0x34, 0x80};
    LocalVariables* f = s.PushRoot(-50, 50, 5);
    f->ply = static_cast<int16_t>(ply);
    f->lastMove = &last;
    Move_t m = {0x75, 0x31, 0};  // f1b5: a lower bound of 400, deep enough, above beta
    table.PushHash(&m, 2, 400, 9, 1, static_cast<int64_t>(s.job->hashKey), s.job->castling,
                   s.job->epFile, s.job->side);
    s.job->AlphabetaStep(&s.job->searchStack, &table);
    s.job->AlphabetaStep(&s.job->searchStack, &table);
    if (ply == 1) {
      EXPECT_TRUE(s.job->searchStack.Empty());
      EXPECT_EQ(s.result, -400);  // the table's value, beyond beta
    } else {
      ASSERT_FALSE(s.job->searchStack.Empty());
      EXPECT_EQ(f->state, STEP_CHILD);
      EXPECT_TRUE(SameMove(f->moves[0], m));  // the table's move is searched first
    }
  }
}

// ---- a recursive reference of the same search ----

// The search written recursively, without transposition table: the same windows,
// re-searches, null move, check extension, hand-off depth and leaf search. In the plain
// search it has a material evaluation and leaf search of its own; in the full search it
// hands its shallow nodes to the engine's leaf search and orders with the engine's ordering,
// and adds what the frames add there: reverse futility and the null-move guard at small
// depth (its margin by the static value's trend two plies up), the pruning of late, futile
// and losing moves, late move reductions with their re-search, and the history of quiet
// cut moves.
// Counts stepwise nodes like the engine and advances NODE_ID for each node it enters.
class Reference {
 public:
  Reference(QUORchess& engine, int leafDepth, bool full)
      : e(engine), leaf(leafDepth), full_(full) {}

  // The root frame is entered through the null-move marker: no check extension, no null
  // move; a root without legal moves is still scored by its real check.
  int Root(int alpha, int beta, int depth) {
    Move_t marker = {NULL_MOVE, 0, 0};
    return Node(alpha, beta, depth, 0, e.side, true, &marker, 1);
  }

  int64_t stepNodes = 0;

 private:
  struct PathEntry {
    uint64_t key;
    char castling, ep, side;
    Move_t move;
  };

  static void NextId() { Ctx().NODE_ID = static_cast<int32_t>(static_cast<uint32_t>(Ctx().NODE_ID) + 1u); }

  static int Material(QUORchess& q, char side) {
    static const int value[13] = {0, 180, 360, 367, 530, 1275, 0, -180, -360, -367, -530, -1275, 0};
    int v = 0;
    for (int t = 1; t <= 12; ++t) v += q.pieceCount[t] * value[t];
    return side == 1 ? v : -v;
  }

  bool HasPieces(char side) const {
    const int base = side ? 0 : 6;
    return e.pieceCount[base + 2] + e.pieceCount[base + 3] + e.pieceCount[base + 4] +
               e.pieceCount[base + 5] > 0;
  }

  bool Repeated(char side) const {
    for (int i = static_cast<int>(path.size()) - 1; i >= 0; --i) {
      const PathEntry& p = path[i];
      if (p.key == e.hashKey && p.castling == e.castling && p.ep == e.epFile && p.side == side)
        return true;
      if (p.move.from == NULL_MOVE || (p.move.flags & 0xe8) != 0) return false;
    }
    return false;  // the test positions have no moves before the root
  }

  static GameHistory Record(uint64_t key, char castling, char ep, char side, const Move_t& m) {
    GameHistory h{};
    h.move = m;
    h.key = key;
    h.side = side;
    h.castling = castling;
    h.epFile = ep;
    return h;
  }

  void Make(Move_t* m, char side, PathEntry* saved) {
    *saved = PathEntry{e.hashKey, e.castling, e.epFile, side, *m};
    path.push_back(*saved);
  }

  int Leaf(int alpha, int beta, int depth, int ply, char side) {
    NextId();
    int best = -15000, curAlpha = alpha, bound = beta;
    const bool inCheck = e.FieldIsAttacked(e.pieceList[side ? 6 : 12][0], side) != 0;
    const int d = depth + (inCheck ? 1 : 0);
    if (d <= 0) {
      const int ev = Material(e, side);
      best = ev;
      if (ev >= beta) return beta;
    }
    Move_t list[MAX_MOVES], tact[MAX_TACTICAL];
    int n = 0, t = 0;
    e.GenerateMoves(list, tact, side, &n, &t);
    if (t > 0 && (e.board[tact[0].to] & KINGS)) return 15000;
    QUORchess::MergeMoves(list, &n, tact, &t);
    int legal = 0;
    for (int i = 0; i < n; ++i) {
      if (d <= 0 && (list[i].flags & MV_CAPTURE) == 0) break;
      const char c = e.castling, ep = e.epFile;
      int16_t cap = 0;
      e.DoMove(&list[i], &cap, &e.castling, &e.epFile, side, 1);
      int v = -Leaf(-bound, -curAlpha, d - 1, ply + 1, static_cast<char>(1 - side));
      if (v >= -14999) ++legal;
      if (curAlpha < v && v < beta && i > 0)
        v = -Leaf(-beta, -v, d - 1, ply + 1, static_cast<char>(1 - side));
      e.UndoMove(&list[i], cap, &e.epFile, ep, &e.castling, c, side, 1);
      if (v > curAlpha) curAlpha = v;
      bound = curAlpha + 1;
      if (v > best) {
        best = v;
        if (v >= beta) return v;
      }
    }
    if (d > 0 && legal == 0) return inCheck ? ply - MATE_VALUE : 0;
    return best;
  }

  static bool IsCounter(const Move_t& m, const Move_t& prev) {
    if (!RealMove(prev)) return false;
    const Move_t& c = Ctx().CounterMove[SquarePair(prev)];
    return c.from == m.from && c.to == m.to;
  }

  // Full search: plies by which the late quiet move `m` (made or not) at index i would be
  // reduced, the check test aside.
  int Planned(int i, int depth, int ply, bool inCheck, const Move_t& m, const Move_t& prev,
              bool zeroWindow, char side, bool improving, const ContPath& cont) {
    if (ply == 0 || i < 3 || depth < 3 || inCheck || IsTactical(m) || IsKiller(Ctx(), m, ply) ||
        IsCounter(m, prev))
      return 0;
    // The quiet history and half the continuation histories (the move's piece, on its
    // origin or its target, keyed on the target).
    int h = Ctx().QuietHistory[side ? 1 : 0][SquarePair(m)];
    const int16_t key = KeyOfMove(e, m);
    int c = 0;
    if (key >= 0 && cont.prev1 >= 0) c += Ctx().continuation[cont.prev1][key];
    if (key >= 0 && cont.prev2 >= 0) c += Ctx().continuation[cont.prev2][key];
    h += c / 2;
    return lateMoves.Plies(depth, i, zeroWindow,
                           (h > 4000 ? -1 : (h < -4000 ? 1 : 0)) + (improving ? 0 : 1));
  }

  // The same for the move already made, which is not reduced when it gives check.
  int Reduction(int i, int depth, int ply, bool inCheck, const Move_t& m, const Move_t& prev,
                bool zeroWindow, char side, bool improving, const ContPath& cont) {
    const char other = static_cast<char>(1 - side);
    if (e.FieldIsAttacked(e.pieceList[other ? 6 : 12][0], other)) return 0;
    return Planned(i, depth, ply, inCheck, m, prev, zeroWindow, side, improving, cont);
  }

  // Full search: the move at index i is not searched (below the root, up to depth 8, out of
  // check, after a legal move): a capture of a cheaper piece losing more than 120 cp per
  // ply; a quiet move, neither killer nor counter move, that is late, futile by its reduced
  // depth, of very bad history or, failing those, losing more than 60 cp per reduced ply.
  bool Pruned(int i, int depth, int ply, bool inCheck, int legal, int best, int curAlpha,
              int eval, bool improving, const Move_t& m, const Move_t& prev, bool zeroWindow,
              char side, const ContPath& cont) {
    if (ply == 0 || depth > 8 || inCheck || legal == 0 || best <= -MATE_BOUND) return false;
    if (IsTactical(m))
      return Position::SeeValue(e.board[m.from]) > CaptureVictim(e, m) &&
             e.SEE(m, side) < -120 * depth;
    if (IsKiller(Ctx(), m, ply) || IsCounter(m, prev)) return false;
    const int r =
        depth - 1 - Planned(i, depth, ply, inCheck, m, prev, zeroWindow, side, improving, cont);
    const int h = Ctx().QuietHistory[side ? 1 : 0][SquarePair(m)];
    const bool late = i >= (3 + depth * depth) / (improving ? 1 : 2);
    const bool futile = eval != VALUE_START && r <= 7 && eval + 150 + 120 * r <= curAlpha;
    if ((late || futile || (r <= 3 && h < -3000 * depth)) && !e.GivesCheck(m, side)) return true;
    return e.SEE(m, side) < -60 * r;
  }

  // The static value two plies up is below `eval` (four when that node had none); true
  // when neither is known.
  bool Improving(int ply, int eval) const {
    if (ply >= 2 && evals[ply - 2] != VALUE_START) return eval > evals[ply - 2];
    if (ply >= 4 && evals[ply - 4] != VALUE_START) return eval > evals[ply - 4];
    return true;
  }

  int Node(int alpha, int beta, int depth, int ply, char side, bool afterNull, Move_t* last,
           int type, int16_t beforeLast = -1) {
    ++stepNodes;
    // The continuation keys of the last two moves: the piece of the last stands on its
    // target (none for the null move or the root's marker).
    const bool real = last->from != NULL_MOVE && last->from != NO_MOVE;
    const ContPath cont{real ? ContKey(e.board[last->to], last->to) : int16_t{-1}, beforeLast};
    if (ply - MATE_VALUE >= beta) return ply - MATE_VALUE;
    if (ply > 0 && Repeated(side)) return 0;
    const bool check = e.FieldIsAttacked(e.pieceList[side ? 6 : 12][0], side) != 0;
    const bool flagged = check && !afterNull;
    if (flagged) ++depth;
    bool nullAllowed = beta == alpha + 1 && !flagged && !afterNull;
    NextId();
    if (ply > 0 && (depth <= leaf || depth <= 0 || ply > 47)) {
      if (!full_) return Leaf(alpha, beta, depth, ply, side);
      Move_t slot = {NO_MOVE, 0, 0};
      // The leaf search tests repetitions along the frames above it; here the line is told
      // to it as records: the path, then the node itself, which it passes over as the
      // frames' walk passes over the top frame.
      const int32_t records = e.SHVCount;
      for (const PathEntry& p : path) e.SHV[e.SHVCount++] = Record(p.key, p.castling, p.ep, p.side, p.move);
      e.SHV[e.SHVCount++] = Record(e.hashKey, e.castling, e.epFile, side, Move_t{0x00, 0x01, 0});
      const int v = FullLeafSearch(e, static_cast<int16_t>(alpha), static_cast<int16_t>(beta),
                                   static_cast<int16_t>(depth), static_cast<int16_t>(ply), side,
                                   type == QUORchess::NODE_EXPECTED_CUT, *last, &slot, nullptr,
                                   beforeLast);
      e.SHVCount = records;
      return v;
    }
    Move_t list[MAX_MOVES], tact[MAX_TACTICAL];
    int n = 0, t = 0;
    e.GenerateMoves(list, tact, side, &n, &t);
    if (t > 0 && (e.board[tact[0].to] & KINGS)) return 15000;
    const char other = static_cast<char>(1 - side);
    int raw = VALUE_START, eval = VALUE_START;  // the static evaluation, and corrected
    bool improving = true;
    evals[ply] = VALUE_START;
    if (full_ && ply > 0 && !check && !afterNull) {
      raw = e.Eval(static_cast<int16_t>(alpha), static_cast<int16_t>(beta), side);
      eval = CorrectedEval(Ctx(), e, side, raw);
      evals[ply] = eval;
      improving = Improving(ply, eval);
      if (beta == alpha + 1 && depth <= 5 && beta < MATE_BOUND && beta > -MATE_BOUND &&
          eval - 110 * depth + (improving ? 40 : 0) >= beta)
        return eval;
      if (eval < beta || !HasPieces(side)) nullAllowed = false;
    }
    if (full_ && ply > 0 && depth >= 6) --depth;  // no table: never a hash move
    if (nullAllowed) {
      const int nullDepth = depth - 3 - (depth > 6 ? 1 : 0);
      Move_t nullMove = {NULL_MOVE, 0, 0};
      PathEntry saved;
      Make(&nullMove, side, &saved);
      const char ep = e.epFile;
      e.epFile = 0;
      const int v =
          -Node(-beta, 1 - beta, nullDepth, ply + 1, other, true, &nullMove, 5, cont.prev1);
      e.epFile = ep;
      path.pop_back();
      if (v >= beta) return full_ && v >= MATE_BOUND ? beta : v;
    }
    if (ply == 0) e.ExtractLegalMoves(list, tact, side, &n, &t);
    QUORchess::MergeMoves(list, &n, tact, &t);
    if (full_) e.OrderMoves(list, n, Move_t{NO_MOVE, 0, 0}, ply, side, *last, cont);
    int best = -15000, legal = 0, curAlpha = alpha, bound = beta;
    Move_t bestMove = {NO_MOVE, 0, 0};
    for (int i = 0; i < n; ++i) {
      if (full_ && Pruned(i, depth, ply, flagged, legal, best, curAlpha, eval, improving, list[i],
                          *last, beta == alpha + 1, side, cont))
        continue;
      PathEntry saved;
      Make(&list[i], side, &saved);
      int16_t cap = 0;
      e.DoMove(&list[i], &cap, &e.castling, &e.epFile, side, 1);
      const int r = full_ ? Reduction(i, depth, ply, flagged, list[i], *last,
                                      beta == alpha + 1, side, improving, cont)
                          : 0;
      const int c = QUORchess::NodeType(type, i);
      const int16_t in = cont.prev1;
      int v = -Node(-bound, -curAlpha, depth - 1 - r, ply + 1, other, false, &list[i], c, in);
      if (r > 0 && v > curAlpha)
        v = -Node(-bound, -curAlpha, depth - 1, ply + 1, other, false, &list[i], c, in);
      if (curAlpha < v && v < beta && i > 0)
        v = -Node(-beta, -v, depth - 1, ply + 1, other, false, &list[i], c, in);
      e.UndoMove(&list[i], cap, &e.epFile, saved.ep, &e.castling, saved.castling, side, 1);
      path.pop_back();
      if (v > -15000) ++legal;
      if (v > best) {
        best = v;
        bestMove = list[i];
        if (v >= beta) {
          if (full_) RecordCut(e, ply, depth, side, list[i], *last, list, i, cont);
          if (raw != VALUE_START && !IsTactical(list[i]))
            UpdateCorrection(Ctx(), e, side, raw, eval, best, depth, 2);
          return best;
        }
      }
      if (best > curAlpha) curAlpha = best;
      bound = curAlpha + 1;
    }
    if (legal == 0) return check ? ply - MATE_VALUE : 0;
    if (raw != VALUE_START && !IsTactical(bestMove))
      UpdateCorrection(Ctx(), e, side, raw, eval, best, depth, best <= alpha ? 3 : 1);
    return best;
  }

  QUORchess& e;
  int leaf;
  bool full_;
  std::vector<PathEntry> path;
  int evals[64];  // the static value of the node at each ply (VALUE_START: none)
};

TEST(StepwiseSearch, AgreesWithARecursiveReferenceInValueAndNodes) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
      "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
      "4k3/8/8/3q4/8/8/3Q4/4K3 b - - 0 1",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
  };
  const struct {
    int depth, leafDepth;
    int16_t alpha, beta;
  } runs[] = {
      {4, 3, -FULL, FULL},  // only the root steps
      {4, 1, -FULL, FULL},  // three stepwise plies, with null moves
      {5, 2, -40, 40},      // an aspiration window
      {4, 1, 99, 100},      // a zero window at the root
      {7, 1, -FULL, FULL},  // deep enough for the reductions and their re-searches
  };
  for (bool plain : {true, false}) {
    SearchMode mode(plain);
    for (const char* fen : fens) {
      for (const auto& r : runs) {
        if (plain && r.depth > 5) continue;  // the plain tree is too large there
        SCOPED_TRACE(std::string(fen) + " depth " + std::to_string(r.depth) + " leaf " +
                     std::to_string(r.leafDepth) + " window " + std::to_string(r.alpha) +
                     (plain ? " plain" : " full"));
        RootSearch s(fen, "", r.leafDepth);
        const int32_t id0 = Ctx().NODE_ID;
        const int v = s.Search(r.depth, nullptr, r.alpha, r.beta);
        const int64_t ids = static_cast<int64_t>(static_cast<uint32_t>(Ctx().NODE_ID - id0));
        const int64_t stepNodes = Ctx().nodes;

        QUORchess e;  // the reference searches with the jobs' context and mode
        e.ctx = &ThisProcess().search;
        e.plainSearch = plain;
        GameHistory hist[GAMEHIST_SIZE];
        e.SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, "", hist);
        Ctx().ClearKillers();
        Ctx().ClearHistory();
        Reference ref(e, r.leafDepth, !plain);
        const int32_t refId0 = Ctx().NODE_ID;
        EXPECT_EQ(v, ref.Root(r.alpha, r.beta, r.depth));
        EXPECT_EQ(stepNodes, ref.stepNodes);
        EXPECT_EQ(ids, static_cast<int64_t>(static_cast<uint32_t>(Ctx().NODE_ID - refId0)));
        // Every stepwise node is counted once in the per-root-move counts (the root's own
        // count is replaced by the copy).
        int64_t sum = 0;
        for (int i = 0; i < MAX_MOVES; ++i) sum += s.counts[i];
        EXPECT_EQ(sum, stepNodes - 1);
        EXPECT_EQ(s.job->hashKey, e.hashKey);  // every move was taken back
      }
    }
  }
}

TEST(StepwiseSearch, TableKeepsTheValueOfAFullWidthSearch) {
  // With the table the search may prune and order differently, but on a quiet, forced
  // position the root value is the same, and a second search with the filled table needs
  // fewer stepwise nodes.
  const char* fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
  Hashtable table(nullptr, 100003);
  RootSearch s(fen, "", 2);
  const int v1 = s.Search(5, &table);
  const int64_t n1 = Ctx().nodes;
  Ctx().ClearNodes();
  const int v2 = s.Search(5, &table);
  EXPECT_EQ(v1, MATE_VALUE - 1);
  EXPECT_EQ(v2, v1);
  EXPECT_LT(Ctx().nodes, n1);
}

// ---- remote work, Deliver ----

TEST(Deliver, OneStopPerOutstandingMoveAndNoneBeforeEntry) {
  RecordingTransport transport(1, 0);
  Communicator comm(nullptr, nullptr, 1000, 108000, 108000, &transport);
  LocalVariables* f = new LocalVariables;
  f->moveCount = 5;
  f->tacticalCount = 1;
  const int32_t jobsOf[6] = {0, 17, -1, 23, 0, 31};
  const int32_t procs[6] = {9, 2, 9, 3, 9, 4};
  for (int i = 0; i < 6; ++i) {
    f->remoteJob[i] = jobsOf[i];
    f->remoteProc[i] = procs[i];
  }
  f->state = STEP_NEW;  // stale entries of a frame not yet entered count for nothing
  DeliverStops(f, &comm, 77);
  EXPECT_TRUE(transport.sent.empty());

  for (int32_t state : {STEP_CHILD, STEP_RESEARCH, STEP_NULL, STEP_PROBE, STEP_COLLECT}) {
    transport.sent.clear();
    f->state = state;
    DeliverStops(f, &comm, 77);
    ASSERT_EQ(transport.sent.size(), 3u) << state;
    const int32_t wantJob[3] = {17, 23, 31}, wantProc[3] = {2, 3, 4};
    for (int k = 0; k < 3; ++k) {
      const auto& m = transport.sent[k];
      EXPECT_EQ(m.Code(), STOP_MESSAGE);
      EXPECT_EQ(m.Size(), 0);
      EXPECT_EQ(m.bytes.size(), 24u);
      EXPECT_EQ(m.Sender(), 0);
      EXPECT_EQ(m.Receiver(), wantProc[k]);
      EXPECT_EQ(m.dest, wantProc[k]);
      EXPECT_EQ(m.JobRef(), wantJob[k]);
      EXPECT_EQ(m.IterRef(), 77);
    }
  }
  delete f;
}

TEST(Deliver, FailHighCancelsTheMovesHeldElsewhere) {
  RecordingTransport transport(1, 0);
  Communicator comm(nullptr, nullptr, 1000, 108000, 108000, &transport);
  ChessMaster master;
  Hashtable table(nullptr, 1009);
  RootSearch s("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1");
  s.job->comm = &comm;
  s.job->master = &master;
  s.job->work.iterationID = 5;
  // A window every move fails high on; two later moves are "given away" meanwhile.
  LocalVariables* root = s.PushRoot(-7100, -7000, 4);
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  ASSERT_EQ(root->state, STEP_CHILD);
  ASSERT_GT(root->moveCount, 4);
  root->remoteJob[3] = 41;
  root->remoteProc[3] = 1;
  root->remoteJob[4] = 42;
  root->remoteProc[4] = 2;
  transport.sent.clear();
  s.Drive(&table);
  EXPECT_TRUE(s.job->searchStack.Empty());
  const auto stops = transport.SentWithCode(STOP_MESSAGE);
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].Receiver(), 1);
  EXPECT_EQ(stops[0].JobRef(), 41);
  EXPECT_EQ(stops[1].Receiver(), 2);
  EXPECT_EQ(stops[1].JobRef(), 42);
  EXPECT_EQ(stops[1].IterRef(), 5);
  s.job->comm = nullptr;
  s.job->master = nullptr;
}

// ---- the frame hooks ----

// An engine that notes what its search tells it of its frames.
class NotingEngine : public TestEngine {
 public:
  void FrameFinished(LocalVariables* f) override {
    ++finished;
    EXPECT_TRUE(stack->Empty() || stack->GetLstStEl() != f);  // popped already
  }
  void FrameBoundRaised(LocalVariables* f) override {
    ++raised;
    EXPECT_EQ(f->curAlpha, f->bestValue);
    EXPECT_LT(f->curAlpha, f->beta);  // a value at beta closes the frame instead
  }
  int64_t finished = 0;
  int64_t raised = 0;
};

// Every frame the stepwise search enters is finished once, and each rise of a frame's
// bound short of its beta is told: the moments a job sends its stops and bounds.
TEST(FrameHooks, EveryFinishedFrameAndEveryRaisedBound) {
  for (bool plain : {false, true}) {
    NotingEngine e;
    e.plainSearch = plain;
    e.work.leafDepth = 2;
    e.work.iterationID = 1;
    GameHistory hist[GAMEHIST_SIZE];
    ParStack<LocalVariables> stack;
    e.SetupBoard(nullptr, nullptr, nullptr, &stack,
                 "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1", "", hist);
    Hashtable table(nullptr, 1009);
    int64_t counts[MAX_MOVES] = {};
    int16_t result = 0;
    Move_t best = {NO_MOVE, 0, 0}, prev = {NULL_MOVE, 0, 0};
    RootFrame root;
    root.alpha = -FULL;
    root.beta = FULL;
    root.depth = 5;
    root.moveNodes = counts;
    root.lastMove = &prev;
    root.result = &result;
    root.bestMove = &best;
    PrepareRootSearch(&e, &stack, &table, TableClear::kErase, root);
    while (!stack.Empty()) e.AlphabetaStep(&stack, &table);
    EXPECT_EQ(e.finished, e.Ctx().nodes) << plain;
    EXPECT_GT(e.raised, 0) << plain;
  }
}

TEST(Deliver, CollectWaitsForOutstandingResults) {
  Hashtable table(nullptr, 1009);
  RootSearch s("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  LocalVariables* root = s.PushRoot(-FULL, FULL, 4);
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  ASSERT_EQ(root->state, STEP_CHILD);
  const int last = root->moveCount - 1;
  ASSERT_GE(last, 2);
  root->remoteJob[last] = 9;  // the last move is searched by process 1
  root->remoteProc[last] = 1;
  s.Drive(&table);
  ASSERT_FALSE(s.job->searchStack.Empty());
  EXPECT_EQ(s.job->searchStack.GetLstStEl(), root);
  EXPECT_EQ(root->state, STEP_COLLECT);
  EXPECT_NE(root->state & STEP_WAITING, 0);
  EXPECT_EQ(s.job->ProblemOnTour(root), 1);
  s.job->AlphabetaStep(&s.job->searchStack, &table);  // still outstanding: stays
  EXPECT_EQ(s.job->searchStack.GetLstStEl(), root);
  // The result comes in (as the message handler would merge it): the frame finishes.
  root->remoteJob[last] = -1;
  s.job->AlphabetaStep(&s.job->searchStack, &table);
  EXPECT_TRUE(s.job->searchStack.Empty());
  EXPECT_GT(-s.result, 0);
}

// ---- jobs and frames ----

TEST(Jobs, ReleasedStorageIsReusedFirst) {
  ThisProcess().bor.work.leafDepth = 3;
  ChessJob* a = ChessJob::Create();
  EXPECT_EQ(ThisProcess().jobs.SelectJob(), static_cast<Job*>(a));
  EXPECT_EQ(a->work.leafDepth, 3);
  EXPECT_TRUE(a->searchStack.Empty());
  ChessJob::Release(a);
  EXPECT_EQ(ThisProcess().jobs.SelectJob(), nullptr);
  ChessJob* b = ChessJob::Create();
  EXPECT_EQ(a, b);
  ChessJob::Release(b);
}

TEST(Jobs, DestructionFreesEveryFrame) {
  Hashtable table(nullptr, 1009);
  RootSearch s("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1", "", 1);
  s.PushRoot(-FULL, FULL, 6);
  for (int i = 0; i < 6; ++i) s.job->AlphabetaStep(&s.job->searchStack, &table);
  const int onStack = s.job->searchStack.CountItems();
  EXPECT_GE(onStack, 3);
  const int freeBefore = FreeFrames();
  ChessJob* job = s.job;
  s.job = nullptr;
  ChessJob::Release(job);  // takes back no move: the released board is not used again
  EXPECT_EQ(FreeFrames(), freeBefore + onStack);
  EXPECT_EQ(job->JobID, -2);
  // The next frames come from the free list: the last one released first.
  LocalVariables* again = Ctx().frames.Take();
  EXPECT_EQ(FreeFrames(), freeBefore + onStack - 1);
  Ctx().frames.Give(again);
}

}  // namespace

// ---- the full search: pruning keeps mates, zugzwang and mate distances through the table ----

namespace {

TEST(FullSearch, PawnEndingsWithZugzwangKeepTheirWinningMove) {
  // Only the king move that leaves the other side to move wins; passing (the null move)
  // would hide it, so the search must not pass with king and pawns alone.
  SearchMode full(false);
  const struct {
    const char* fen;
    std::vector<std::string> winning;
  } cases[] = {
      {"8/8/8/8/8/4k3/4p3/4K3 b - - 0 1", {"e3d3", "e3f3"}},
      {"8/8/8/8/8/2k5/2p5/2K5 b - - 0 1", {"c3d3", "c3b3"}},
      {"4k3/4P3/4K3/8/8/8/8/8 w - - 0 1", {"e6d6", "e6f6"}},
  };
  for (const auto& c : cases) {
    for (int depth : {8, 10}) {
      SCOPED_TRACE(std::string(c.fen) + " depth " + std::to_string(depth));
      Hashtable table(nullptr, 100003);
      RootSearch s(c.fen);
      const int v = s.Search(depth, &table);
      EXPECT_GT(v, 5 * PawnUnit(false));  // the pawn queens
      const std::string best = MoveText(s.best);
      EXPECT_NE(std::find(c.winning.begin(), c.winning.end(), best), c.winning.end()) << best;
    }
  }
}

TEST(FullSearch, MateDistanceThroughTheTableAtAnotherPly) {
  // White mates in two: Kc7 Ka7 Ra1#. The position after Kc7 Ka7 is searched first (its
  // mate in one at ply 0 goes into the table), then the whole line with the same table,
  // where that position stands at ply 2; and the other way round. The distance must come
  // out of the table for the reading ply.
  const char* start = "k7/8/2K5/8/8/8/8/7R w - - 0 1";
  for (bool plain : {true, false}) {
    for (bool successorFirst : {true, false}) {
      SCOPED_TRACE(std::string(plain ? "plain" : "full") +
                   (successorFirst ? ", successor first" : ", start first"));
      SearchMode mode(plain);
      Hashtable table(nullptr, 100003);
      auto successor = [&] {
        RootSearch s(start, "c6c7 a8a7");
        EXPECT_EQ(s.Search(3, &table), MATE_VALUE - 1);
      };
      if (successorFirst) successor();
      RootSearch s(start);
      EXPECT_EQ(s.Search(4, &table), MATE_VALUE - 3);
      EXPECT_EQ(MoveText(s.best), "c6c7");
      if (!successorFirst) successor();
    }
  }
}

TEST(FullSearch, MateAtTheHorizonInsideANarrowWindow) {
  // A mate in one searched to depth 1 with an aspiration window around the material: the
  // mated side's replies are all illegal, which the search must see instead of standing
  // pat on them, so the root fails high with the mate.
  SearchMode full(false);
  const char* fens[] = {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1",
                        "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1",
                        "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"};
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    Hashtable table(nullptr, 100003);
    RootSearch s(fen);
    const int v = s.Search(1, &table, -100, 100);
    EXPECT_GE(v, 100);
    RootSearch t(fen);
    EXPECT_EQ(t.Search(1, &table), MATE_VALUE - 1);
  }
}

// A table move that alone holds the position is searched a ply deeper: after Bxf6 only gxf6
// keeps Black's piece. Searched deeper step by step with one table (as the root control's
// iterations do), the frame after Bxf6 finds its table move singular, and the child of an
// extended move gets the frame's own depth, not one ply less; no line collects more
// extensions than its bound, whatever it meets.
TEST(FullSearch, ASingularTableMoveIsSearchedAPlyDeeper) {
  SearchMode full(false);
  const char* fen = "6k1/pp3pp1/5n1p/8/8/1P6/PB3PPP/6K1 w - - 0 1";
  Hashtable table(nullptr, 1 << 20);
  bool recaptureExtended = false;
  int extendedChildren = 0;
  for (int depth = 4; depth <= 10; ++depth) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    RootSearch s(fen);
    memset(s.counts, 0, sizeof s.counts);
    s.PushRoot(-FULL, FULL, depth);
    ParStack<LocalVariables>& st = s.job->searchStack;
    while (!st.Empty()) {
      s.job->AlphabetaStep(&st, &table);
      if (st.Empty()) break;
      LocalVariables* c = st.GetLstStEl();
      ASSERT_LE(c->sideExtensions + c->otherExtensions, SINGULAR_LINE_EXTENSIONS);
      if (c->state != STEP_NEW || st.last->prev == nullptr) continue;
      const LocalVariables* p = st.last->prev->data;
      if (!InMoveSearch(p->state)) continue;  // the null move's child
      if (p->ply == 1 && MoveText(*p->lastMove) == "b2f6" && p->extValid != 0 &&
          MoveText(p->extMove) == "g7f6")
        recaptureExtended = true;
      if (p->extValid != 0 && SameMove(p->extMove, p->currentMove)) {
        ++extendedChildren;
        EXPECT_EQ(c->depth, p->depth - p->reduction) << MoveText(p->currentMove);
        EXPECT_EQ(c->otherExtensions, p->sideExtensions + p->extAmount);
      } else {
        EXPECT_EQ(c->depth, p->depth - 1 - p->reduction);
      }
    }
  }
  EXPECT_TRUE(recaptureExtended);
  EXPECT_GT(extendedChildren, 0);
}

// The leaf search's poll (a process sharing its work answers requests in it) comes every
// LEAF_POLL_NODES nodes, never sooner, and changes nothing of the search: value, move and
// nodes are those of the search without it.
std::vector<uint32_t> pollMarks;
void RecordPoll(void*) { pollMarks.push_back(static_cast<uint32_t>(Ctx().NODE_ID)); }

TEST(FullSearch, TheLeafPollComesEveryFewNodesAndChangesNothing) {
  SearchMode full(false);
  const char* fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 1";
  struct Run {
    int value;
    std::string best;
    uint32_t nodes;
  } runs[2];
  for (int polled = 0; polled < 2; ++polled) {
    pollMarks.clear();
    Ctx().leafPoll = polled ? &RecordPoll : nullptr;
    Ctx().leafPollNodes = LEAF_POLL_NODES;
    Hashtable table(nullptr, 100003);
    RootSearch s(fen);
    const uint32_t before = static_cast<uint32_t>(Ctx().NODE_ID);
    runs[polled].value = s.Search(6, &table);
    runs[polled].nodes = static_cast<uint32_t>(Ctx().NODE_ID) - before;
    runs[polled].best = MoveText(s.best);
    Ctx().leafPoll = nullptr;
  }
  EXPECT_EQ(runs[1].value, runs[0].value);
  EXPECT_EQ(runs[1].best, runs[0].best);
  EXPECT_EQ(runs[1].nodes, runs[0].nodes);
  ASSERT_GE(pollMarks.size(), 10u);
  EXPECT_LE(pollMarks.size(), runs[1].nodes / LEAF_POLL_NODES + 1);
  for (size_t k = 1; k < pollMarks.size(); ++k)
    ASSERT_GE(pollMarks[k] - pollMarks[k - 1], LEAF_POLL_NODES) << "poll " << k;
}

}  // namespace

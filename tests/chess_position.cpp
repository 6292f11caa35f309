// Position data and make/unmake: the constant tables, the constructor, FindPiece, the
// make/unmake rules (null move, en passant, castling, rights, promotions), the all-or-nothing
// refusal of moves that do not fit the board, and a randomized check over many legal games
// that keys stay equal to the from-scratch keys and make+unmake restores everything.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chess/quorchess.h"

namespace {

// In the whole chess test binary every make and unmake is followed by the debug position
// check.
struct CheckEveryMove {
  CheckEveryMove() { positionCheckInterval = 1; }
} checkEveryMove;

GameHistory gHist[GAMEHIST_SIZE];

std::unique_ptr<QUORchess> Fen(const char* fen, const char* moves = "") {
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, moves, gHist);
  return e;
}

std::unique_ptr<QUORchess> Start(const char* moves = "") {
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, moves, gHist);
  return e;
}

Move_t M(const char* text, uint16_t flags = 0) {
  return Move_t{static_cast<uint8_t>((text[0] - 'a') + 16 * ('8' - text[1])),
                static_cast<uint8_t>((text[2] - 'a') + 16 * ('8' - text[3])), flags};
}

// Everything make+unmake must restore (list order excepted).
struct Snapshot {
  int16_t board[192];
  int8_t counts[13];
  std::multiset<int> lists[13];
  uint64_t hash, pawn;
  uint32_t material;
  char castling, ep, side;

  explicit Snapshot(const QUORchess& e) {
    memcpy(board, e.boardArray, sizeof board);
    memcpy(counts, e.pieceCount, sizeof counts);
    for (int t = 1; t <= 12; ++t)
      for (int i = 0; i < e.pieceCount[t]; ++i) lists[t].insert(e.pieceList[t][i]);
    hash = e.hashKey;
    pawn = e.pawnKey;
    material = e.materialSignature;
    castling = e.castling;
    ep = e.epFile;
    side = e.side;
  }
  bool operator==(const Snapshot& o) const {
    if (memcmp(board, o.board, sizeof board) || memcmp(counts + 1, o.counts + 1, 12)) return false;
    for (int t = 1; t <= 12; ++t)
      if (lists[t] != o.lists[t]) return false;
    return hash == o.hash && pawn == o.pawn && material == o.material &&
           castling == o.castling && ep == o.ep && side == o.side;
  }
};

void ExpectScratchKeys(const QUORchess& e) {
  uint64_t h, p;
  uint32_t m;
  e.ComputeKeys(&h, &p, &m);
  EXPECT_EQ(e.hashKey, h);
  EXPECT_EQ(e.pawnKey, p);
  EXPECT_EQ(e.materialSignature, m);
}

TEST(Tables, BoardCellsBorderAndPieceIndex) {
  QUORchess e;
  EXPECT_EQ(e.SHVCount, 0);
  EXPECT_EQ(e.historyCount, 0);
  EXPECT_EQ(e.board, e.boardArray + 33);
  EXPECT_EQ(StaticPieceIndex[0x0800], 12);
  EXPECT_EQ(StaticPieceIndex[0], 0);
  const int16_t codes[13] = {0,     WPAWN,   WKNIGHT, WBISHOP, WROOK,  WQUEEN, WKING,
                             BPAWN, BKNIGHT, BBISHOP, BROOK,   BQUEEN, BKING};
  for (int t = 1; t <= 12; ++t) EXPECT_EQ(StaticPieceIndex[codes[t]], t);
  EXPECT_EQ(StaticPieceIndex[3], 0);

  // Square 0x70 is cell 145, 0x77 cell 152; steps of 33 off the corners hit the border.
  EXPECT_EQ(&e.board[0x70], &e.boardArray[145]);
  EXPECT_EQ(&e.board[0x77], &e.boardArray[152]);
  EXPECT_EQ(StdBoard[33 + 0x00 - 33], BORDER);
  EXPECT_EQ(StdBoard[33 + 0x77 + 33], BORDER);
  EXPECT_EQ(StdBoard[33 + 0x04], BKING);
  EXPECT_EQ(StdBoard[33 + 0x74], WKING);
  int squares = 0;
  for (int i = 0; i < 192; ++i) {
    if (EmptyBoard[i] == 0) ++squares;
    else EXPECT_EQ(EmptyBoard[i], BORDER);
  }
  EXPECT_EQ(squares, 64);
  EXPECT_STREQ(c2s[0], "  ");
  EXPECT_STREQ(c2s[6], "wK");
  EXPECT_STREQ(c2s[8], "sS");
}

TEST(Tables, InterfereFollowsTheLineRule) {
  QUORchess e;
  EXPECT_EQ(interfere[144], 0);
  EXPECT_EQ(interfere[144 + 31], 9);
  EXPECT_EQ(interfere[144 - 33], 9);
  EXPECT_EQ(interfere[144 - 119], 7);
  EXPECT_EQ(interfere[144 + 16], 1);
  EXPECT_EQ(interfere[144 - 112], 2);
  EXPECT_EQ(interfere[144 - 7], 3);
  EXPECT_EQ(interfere[144 + 1], 4);
  EXPECT_EQ(interfere[144 + 105], 5);
  EXPECT_EQ(interfere[144 - 15], 6);
  EXPECT_EQ(interfere[144 + 17], 8);
  EXPECT_EQ(interfere[144 + 8], 0);   // no line
  EXPECT_EQ(interfere[144 + 128], 0);  // k = 8 is off the board
}

TEST(Tables, KeysAreDistinctWithHalvesBelow2To31) {
  QUORchess e;
  std::set<uint64_t> seen;
  for (int t = 1; t <= 12; ++t)
    for (int s = 0; s < 128; ++s) {
      if (s & 0x88) continue;
      const uint64_t v = Hconst[t][s];
      EXPECT_LT(v & 0xFFFFFFFFu, 1u << 31);
      EXPECT_LT(v >> 32, 1u << 31);
      EXPECT_TRUE(seen.insert(v).second);
    }
  std::set<uint32_t> ms;
  for (int t = 1; t <= 12; ++t)
    for (int i = 0; i < 12; ++i) {
      EXPECT_LT(MSconst[t][i], 1u << 31);
      EXPECT_TRUE(ms.insert(MSconst[t][i]).second);
    }
}

TEST(FindPiece, MissingEntryReportsAndReturnsNothing) {
  auto e = Start();
  EXPECT_EQ(e->FindPiece(1, 0x64), &e->pieceList[1][4]);
  e->pieceCount[5] = 0;  // no white queen in the list
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(e->FindPiece(5, 0x73), nullptr);
  EXPECT_EQ(e->FindPiece(1, 0x44), nullptr);  // e4 holds no pawn
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Fatal Error: Piece not found in 'FindPiece(.)'\n"
            "Fatal Error: Piece not found in 'FindPiece(.)'\n");
}

// Each corruption of a sound position is found (as a received image would be vetted).
TEST(CheckConsistency, FindsEveryKindOfCorruption) {
  const struct {
    const char* what;
    bool lean;  // found by the lean check after make/unmake as well
    void (*spoil)(QUORchess*);
  } cases[] = {
      {"border cell", false, [](QUORchess* e) { e->boardArray[0] = 0; }},
      {"stray piece on the border", false, [](QUORchess* e) { e->board[0x08] = WQUEEN; }},
      {"unknown piece code", true, [](QUORchess* e) { e->board[0x44] = 0x0003; }},
      {"piece without list entry", true, [](QUORchess* e) { e->board[0x43] = WKNIGHT; }},
      {"wrong piece under an entry", true, [](QUORchess* e) { e->board[0x44] = WKNIGHT; }},
      {"count above 12", true, [](QUORchess* e) { e->pieceCount[2] = 13; }},
      {"negative count", true, [](QUORchess* e) { e->pieceCount[2] = -1; }},
      {"entry off the board", true, [](QUORchess* e) { e->pieceList[2][0] = 0x08; }},
      {"entry twice", true, [](QUORchess* e) { e->pieceList[1][1] = e->pieceList[1][0]; }},
      {"hash key", true, [](QUORchess* e) { e->hashKey ^= 1; }},
      {"pawn key", true, [](QUORchess* e) { e->pawnKey ^= 1; }},
      {"material signature", true, [](QUORchess* e) { e->materialSignature ^= 1; }},
      {"side", true, [](QUORchess* e) { e->side = 2; }},
      {"castling", true, [](QUORchess* e) { e->castling = 16; }},
      {"en passant", true, [](QUORchess* e) { e->epFile = 'z'; }},
      {"board pointer", true, [](QUORchess* e) { e->board = e->boardArray; }},
      {"slot index", true, [](QUORchess* e) { e->pieceSlot[0x44] ^= 1; }},  // pawn e4
      {"rook set", true, [](QUORchess* e) { e->lineSliders[1] ^= 1; }},
      {"bishop set", true, [](QUORchess* e) { e->diagSliders[0] ^= 1ull << 63; }},
  };
  for (const auto& c : cases) {
    auto e = Start("e2e4 e7e5");
    ASSERT_EQ(e->CheckConsistency(), 1);
    ASSERT_EQ(e->CheckConsistency(0), 1);
    c.spoil(e.get());
    EXPECT_EQ(e->CheckConsistency(), 0) << c.what;
    EXPECT_TRUE(!c.lean || e->CheckConsistency(0) == 0) << c.what;
  }
  // Material and rights the setups refuse: sound lists and keys, but no position to search.
  const char* material[] = {
      "4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1",  // a promoted queen with all pawns left
      "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",          // pawn on the last rank
      "4k3/8/8/8/8/8/8/8 w - - 0 1",             // no white king
      "4k3/8/8/8/8/8/8/4K2K w - - 0 1",          // two white kings
      "4k3/8/8/8/8/8/8/4K3 w K - 0 1",           // castling right without its rook
      "r3k2r/8/8/8/8/8/8/R4K1R w Q - 0 1",       // castling right without its king
      "1r2k2r/8/8/8/8/8/8/4K3 b q - 0 1",        // black right, rook off a8
      "4k3/8/8/8/8/8/8/4K3 w - e6 0 1",          // en passant without the pawn
      "4k3/8/8/4p3/8/8/8/4K3 b - e3 0 1",        // the pawn is the mover's own
      "4k3/8/4n3/4p3/8/8/8/4K3 w - e6 0 1",      // e6 was never crossed
  };
  for (const char* f : material) {
    auto e = Fen(f);
    EXPECT_EQ(e->CheckConsistency(), 0) << f;
  }
  EXPECT_EQ(Fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1")->CheckConsistency(), 1);
}

TEST(MakeUnmake, NullMoveChangesNothingButCallsTheHooks) {
  struct Counting : QUORchess {
    int done = 0, undone = 0;
    void GuestDoMove(Move_t*, char, char, char) override { ++done; }
    void GuestUndoMove(Move_t*, int16_t, char, char, char) override { ++undone; }
  };
  std::unique_ptr<Counting> e(new Counting);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, "e2e4", gHist);
  const Snapshot before(*e);
  Move_t null{NULL_MOVE, 0, 0};
  int16_t cap = 77;
  e->DoMove(&null, &cap, &e->castling, &e->epFile, e->side, 1);
  EXPECT_EQ(e->epFile, 'e');
  e->UndoMove(&null, cap, &e->epFile, 'e', &e->castling, e->castling, e->side, 1);
  EXPECT_TRUE(Snapshot(*e) == before);
  EXPECT_EQ(e->done, 1);
  EXPECT_EQ(e->undone, 1);
}

// One make/unmake case: position, move, what the make must show, restored by the unmake.
struct MakeCase {
  const char* what;
  const char* fen;
  const char* move;
  uint16_t flags;
  char castlingAfter;
  char epAfter;
  int16_t capturedCode;
  const char* emptyAfter;    // squares empty after the move
  const char* pieceSquare;   // a square and the code it holds after the move
  int16_t pieceCode;
};

const MakeCase kMakeCases[] = {
    {"double step sets ep", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4",
     MV_PAWN, 15, 'e', 0, "e2", "e4", WPAWN},
    {"single step clears ep", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
     "g8f6", 0, 15, 0, 0, "g8", "f6", BKNIGHT},
    {"castle king side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", MV_CASTLE, 12, 0, 0,
     "e1h1", "f1", WROOK},
    {"castle queen side black", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", MV_CASTLE, 3,
     0, 0, "e8a8b8", "d8", BROOK},
    {"capture on a8 clears right 8", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8",
     MV_CAPTURE, 4 | 1, 0, BROOK, "a1", "a8", WROOK},
    {"rook move from h8 clears 4", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "h8h5", 0, 11, 0, 0,
     "h8", "h5", BROOK},
    {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", MV_PAWN | MV_CAPTURE | MV_EP, 0,
     0, 0, "e5d5", "d6", WPAWN},
    {"black en passant", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3",
     MV_PAWN | MV_CAPTURE | MV_EP, 0, 0, 0, "d4e4", "e3", BPAWN},
    {"promotion with capture", "r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1", "b7a8", 0xc5, 0, 0, BROOK,
     "b7", "a8", WQUEEN},
    {"knight promotion black", "4k3/8/8/8/8/8/6p1/4K3 b - - 0 1", "g2g1", 0x82, 0, 0, 0, "g2",
     "g1", BKNIGHT},
};

class Make : public ::testing::TestWithParam<MakeCase> {};

int Sq(const char* s) { return (s[0] - 'a') + 16 * ('8' - s[1]); }

TEST_P(Make, MakesAsTheRulesSayAndUndoRestores) {
  const MakeCase& c = GetParam();
  auto e = Fen(c.fen);
  const Snapshot before(*e);
  Move_t m = M(c.move, c.flags);
  const char savedC = e->castling, savedE = e->epFile, sd = e->side;
  int16_t cap;
  e->DoMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
  EXPECT_EQ(cap, c.capturedCode);
  EXPECT_EQ(e->castling, c.castlingAfter);
  EXPECT_EQ(e->epFile, c.epAfter);
  for (const char* s = c.emptyAfter; *s; s += 2) EXPECT_EQ(e->board[Sq(s)], 0) << s;
  EXPECT_EQ(e->board[Sq(c.pieceSquare)], c.pieceCode);
  e->side = static_cast<char>(1 - sd);  // the position after the move: the other side moves
  EXPECT_EQ(e->CheckConsistency(), 1);
  e->side = sd;
  ExpectScratchKeys(*e);
  e->UndoMove(&m, cap, &e->epFile, savedE, &e->castling, savedC, sd, 0);
  EXPECT_TRUE(Snapshot(*e) == before);
}

INSTANTIATE_TEST_SUITE_P(Rules, Make, ::testing::ValuesIn(kMakeCases));

// A recorded move: the record holds the position before the move and the piece it took,
// whatever the record held before, and taking the move back with the record's values
// restores the position.
TEST(MakeUnmake, RecordedMoveKeepsWhatTakesItBack) {
  const struct {
    const char* fen;
    Move_t move;
    int16_t taken;
    char epAfter;
  } cases[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", M("e5d6", MV_PAWN | MV_CAPTURE | MV_EP), 0, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", M("a1a8", MV_CAPTURE), BROOK, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", M("e8c8", MV_CASTLE), 0, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", M("e2e4", MV_PAWN), 0, 'e'},
      // A null move passes with no en-passant right, as the search plays it.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", Move_t{NULL_MOVE, 0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    auto e = Fen(c.fen);
    const Snapshot before(*e);
    GameHistory r;
    memset(&r, 0xa5, sizeof r);
    e->MakeRecordedMove(c.move, &r, 0);
    EXPECT_EQ(r.move.from, c.move.from) << c.fen;
    EXPECT_EQ(r.move.to, c.move.to) << c.fen;
    EXPECT_EQ(r.move.flags, c.move.flags) << c.fen;
    EXPECT_EQ(r.key, before.hash) << c.fen;
    EXPECT_EQ(r.side, before.side) << c.fen;
    EXPECT_EQ(r.castling, before.castling) << c.fen;
    EXPECT_EQ(r.epFile, before.ep) << c.fen;
    EXPECT_EQ(r.captured, c.taken) << c.fen;
    EXPECT_EQ(r.reserved, 0u) << c.fen;
    for (char x : r.reserved2) EXPECT_EQ(x, 0) << c.fen;
    EXPECT_EQ(e->side, before.side ? 0 : 1) << c.fen;
    EXPECT_EQ(e->epFile, c.epAfter) << c.fen;
    e->UndoMove(&r.move, r.captured, &e->epFile, r.epFile, &e->castling, r.castling, r.side, 0);
    if (r.move.from == NULL_MOVE) e->epFile = r.epFile;  // as the search takes one back
    e->side = r.side;
    EXPECT_TRUE(Snapshot(*e) == before) << c.fen;
  }
}

TEST(MakeUnmake, MoveThatDoesNotFitIsNotMade) {
  const Move_t bad[] = {
      M("e4e5"),                // no piece on e4
      {0x64, 0x88, 0},          // off-board target
      {0x0F, 0x64, 0},          // off-board origin
      M("e2e3", MV_EP | 0x80),  // en passant without a pawn to take
      M("b1c3", 5),             // a knight cannot promote
      M("e2e2"),                // a piece cannot take itself
  };
  for (Move_t m : bad) {
    auto e = Start();
    const Snapshot before(*e);
    int16_t cap = 0;
    ::testing::internal::CaptureStderr();
    e->DoMove(&m, &cap, &e->castling, &e->epFile, 1, 0);
    EXPECT_EQ(cap, QUORchess::MOVE_NOT_MADE);
    EXPECT_TRUE(Snapshot(*e) == before);
    e->UndoMove(&m, cap, &e->epFile, 15, &e->castling, 0, 1, 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Piece not found"),
              std::string::npos);
    EXPECT_TRUE(Snapshot(*e) == before);
  }
  // A piece whose list entry is missing: nothing is written through it.
  auto e = Start();
  e->pieceCount[2] = 1;  // g1 knight dropped from its list
  const Snapshot before(*e);
  Move_t m = M("g1f3");
  int16_t cap = 0;
  ::testing::internal::CaptureStderr();
  e->DoMove(&m, &cap, &e->castling, &e->epFile, 1, 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cap, QUORchess::MOVE_NOT_MADE);
  EXPECT_TRUE(Snapshot(*e) == before);
}

// A taken piece's list entry is filled by the row's last entry and a piece put back is
// appended: the order the generator then walks (the search's move order depends on it).
TEST(MakeUnmake, ListOrderFollowsRemovalAndAppend) {
  const struct {
    const char* what;
    const char* fen;
    const char* move;
    uint16_t flags;
    int row;
    const char* afterMake;    // squares of the row, in list order
    const char* afterUnmake;
  } cases[] = {
      {"capture of the first pawn", "4k3/pppppppp/8/8/8/8/8/R3K3 w - - 0 1", "a1a7", MV_CAPTURE,
       7, "h7b7c7d7e7f7g7", "h7b7c7d7e7f7g7a7"},
      {"capture of the last pawn", "4k3/pppppppp/8/8/8/8/8/4K2R w - - 0 1", "h1h7", MV_CAPTURE,
       7, "a7b7c7d7e7f7g7", "a7b7c7d7e7f7g7h7"},
      {"capture of the first knight", "4k3/8/8/8/8/n7/8/1N2K1N1 b - - 0 1", "a3b1", MV_CAPTURE,
       2, "g1", "g1b1"},
      {"en passant", "4k3/8/8/PpP5/8/8/8/4K3 w - b6 0 1", "a5b6", MV_PAWN | MV_CAPTURE | MV_EP,
       1, "b6c5", "a5c5"},
      {"promotion of the first pawn", "4k3/PP6/8/8/8/8/8/4K3 w - - 0 1", "a7a8", MV_PAWN | 5, 1,
       "b7", "b7a7"},
  };
  for (const auto& c : cases) {
    auto e = Fen(c.fen);
    Move_t m = M(c.move, c.flags);
    const char savedC = e->castling, savedE = e->epFile, sd = e->side;
    auto row = [&] {
      std::string text;
      for (int i = 0; i < e->pieceCount[c.row]; ++i) {
        text += static_cast<char>('a' + (e->pieceList[c.row][i] & 15));
        text += static_cast<char>('8' - (e->pieceList[c.row][i] >> 4));
      }
      return text;
    };
    int16_t cap;
    e->MakeMove(&m, &cap, &e->castling, &e->epFile, sd, 0);
    EXPECT_EQ(row(), c.afterMake) << c.what;
    EXPECT_EQ(e->CheckConsistency(), 1) << c.what;
    e->UnmakeMove(&m, cap, &e->epFile, savedE, &e->castling, savedC, sd, 0);
    EXPECT_EQ(row(), c.afterUnmake) << c.what;
    EXPECT_EQ(e->CheckConsistency(), 1) << c.what;
  }
}

// Lists written by hand leave the slot index stale: the checking make still finds the
// entry, and the position is consistent after it.
TEST(MakeUnmake, CheckingMakeRepairsAStaleSlotIndex) {
  auto e = Start();
  std::swap(e->pieceList[2][0], e->pieceList[2][1]);  // knights b1 and g1
  EXPECT_EQ(e->CheckConsistency(), 0);
  Move_t m = M("g1f3");
  int16_t cap = 1;
  e->DoMove(&m, &cap, &e->castling, &e->epFile, 1, 0);
  EXPECT_EQ(cap, 0);
  EXPECT_EQ(e->board[Sq("f3")], WKNIGHT);
  EXPECT_EQ(e->CheckConsistency(), 1);
  e->UndoMove(&m, cap, &e->epFile, 0, &e->castling, 15, 1, 0);
  EXPECT_EQ(e->board[Sq("g1")], WKNIGHT);
  EXPECT_EQ(e->CheckConsistency(), 1);
}

// Job storage is reused with its position (an engine built again in the same bytes keeps
// board and lists); the slot index and the slider sets must survive with them, or the
// trusted make works on a stale index.
TEST(MakeUnmake, EngineBuiltAgainInItsStorageKeepsItsIndex) {
  alignas(QUORchess) static unsigned char storage[sizeof(QUORchess)];
  QUORchess* e = new (storage) QUORchess;
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr,
                "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "",
                gHist);
  e->~QUORchess();
  e = new (storage) QUORchess;
  ASSERT_EQ(e->CheckConsistency(), 1);
  Move_t quiet[MAX_QUIET], tact[MAX_TACTICAL];
  int nq, nt;
  e->GenerateMoves(quiet, tact, e->side, &nq, &nt);
  for (int i = 0; i < nt; ++i) {
    const char c = e->castling, ep = e->epFile;
    int16_t cap;
    e->MakeMove(&tact[i], &cap, &e->castling, &e->epFile, e->side, 0);
    ASSERT_EQ(e->CheckConsistency(0), 1) << QUORchess::Move2Str(&tact[i]).text;
    e->UnmakeMove(&tact[i], cap, &e->epFile, ep, &e->castling, c, e->side, 0);
  }
  e->~QUORchess();
}

// Plays many random legal games; after every move the keys equal the from-scratch keys
// and the position is consistent; every legal move made and taken back restores the
// position exactly.
TEST(MakeUnmake, RandomGamesKeepKeysAndRestoreEverything) {
  std::mt19937 rng(12345);
  const char* starts[] = {
      nullptr,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
      "r3k2r/8/8/8/3pPp2/8/8/R3K1RR b KQkq e3 0 1",
  };
  int made = 0;
  for (int game = 0; game < 24; ++game) {
    const char* fen = starts[game % 4];
    auto e = fen ? Fen(fen) : Start();
    for (int ply = 0; ply < 120; ++ply) {
      Move_t quiet[MAX_QUIET], tact[MAX_TACTICAL];
      int nq, nt;
      e->GenerateMoves(quiet, tact, e->side, &nq, &nt);
      e->ExtractLegalMoves(quiet, tact, e->side, &nq, &nt);
      if (nq + nt == 0) break;
      std::vector<Move_t> all(tact, tact + nt);
      all.insert(all.end(), quiet, quiet + nq);
      const Snapshot before(*e);
      for (Move_t m : all) {
        const char c = e->castling, ep = e->epFile;
        int16_t cap;
        e->DoMove(&m, &cap, &e->castling, &e->epFile, e->side, 0);
        ASSERT_NE(cap, QUORchess::MOVE_NOT_MADE);
        e->UndoMove(&m, cap, &e->epFile, ep, &e->castling, c, e->side, 0);
        ASSERT_TRUE(Snapshot(*e) == before) << QUORchess::Move2Str(&m).text;
      }
      Move_t m = all[rng() % all.size()];
      int16_t cap;
      e->DoMove(&m, &cap, &e->castling, &e->epFile, e->side, 0);
      e->side = static_cast<char>(1 - e->side);
      ++made;
      ASSERT_EQ(e->CheckConsistency(), 1) << "game " << game << " ply " << ply;
      ExpectScratchKeys(*e);
    }
  }
  EXPECT_GT(made, 1200);
}

}  // namespace

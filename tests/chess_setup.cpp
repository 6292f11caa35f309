// Position setup: the start-position and FEN forms with their move replay, the field-wise
// copy, the validating front that refuses bad FEN and move text without touching the
// position or the game history, and the engine's forms that also set its links.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "chess/quorchess.h"

namespace {

const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// All tests in this file that use the default buffer write into this one array, and each setup
// starts again at record 0. An engine built earlier still points here, so check its records before
// the next Start or Fen call replaces them.
GameHistory gHist[GAMEHIST_SIZE];

// Builds a fresh engine without links and plays the moves from the start position. The engine
// keeps the hist pointer rather than a copy, as EmptyMoveText checks, so the buffer must outlive
// the returned engine.
std::unique_ptr<QUORchess> Start(const char* moves, GameHistory* hist = gHist) {
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, moves, hist);
  return e;
}

// Same as Start, but picks the overload with one more text argument. The FEN comes before the
// moves, and an empty move text leaves the position as the FEN gives it.
std::unique_ptr<QUORchess> Fen(const char* fen, const char* moves = "",
                               GameHistory* hist = gHist) {
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, fen, moves, hist);
  return e;
}

TEST(StartForm, EmptyMoveText) {
  auto e = Start("");
  EXPECT_EQ(e->historyCount, 0);
  EXPECT_EQ(e->SHVCount, 0);
  EXPECT_EQ(e->side, 1);
  EXPECT_EQ(e->castling, 15);
  EXPECT_EQ(e->epFile, 0);
  EXPECT_EQ(memcmp(e->boardArray, StdBoard, sizeof e->boardArray), 0);
  EXPECT_EQ(e->CheckConsistency(), 1);
  EXPECT_EQ(e->history, gHist);
}

TEST(StartForm, ReplayRecordsMovesAndFlags) {
  uint64_t startKey = Start("")->hashKey;
  auto e = Start("e2e4");
  // epFile holds the file letter itself, or 0 when the last move was not a double pawn step.
  EXPECT_EQ(e->epFile, 'e');
  EXPECT_EQ(e->side, 0);
  ASSERT_EQ(e->historyCount, 1);
  // A square is 16 * row + column, with row 0 being rank 8 and column 0 the a-file. So e2 is row
  // 6, column 4, which gives 0x64, and e4 is 0x44.
  EXPECT_EQ(gHist[0].move.from, 0x64);
  EXPECT_EQ(gHist[0].move.to, 0x44);
  EXPECT_EQ(gHist[0].move.flags, 0);
  // A record describes the position before its move: the key is that of the start position, White
  // is the side to move and all four castling rights are still there.
  EXPECT_EQ(gHist[0].key, startKey);
  EXPECT_EQ(gHist[0].side, 1);
  EXPECT_EQ(gHist[0].castling, 15);

  e = Start("e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1");
  ASSERT_EQ(e->historyCount, 7);
  EXPECT_EQ(gHist[6].move.flags, MV_CASTLE);
  // Castling has to move the rook as well: it now stands on f1 (0x75), and h1 (0x77) is empty.
  EXPECT_EQ(e->board[0x75], WROOK);
  EXPECT_EQ(e->board[0x77], 0);
  // White's two rights are the bits 1 and 2, so castling takes 15 down to 12 and leaves Black's
  // bits 4 and 8.
  EXPECT_EQ(e->castling, 12);

  // A capture carries MV_CAPTURE in this form; en passant carries MV_EP.
  e = Start("e2e4 d7d5 e4d5 e7e5 d5e6");
  EXPECT_EQ(gHist[2].move.flags, MV_CAPTURE);
  EXPECT_EQ(gHist[4].move.flags, MV_EP);
  EXPECT_EQ(e->board[0x34], 0);  // the e5 pawn is gone

  // A trailing token of one or two characters is ignored.
  e = Start("e2e4 e7");
  EXPECT_EQ(e->historyCount, 1);
}

// The history goes to other processes byte for byte, so a record written over a used buffer
// must hold the piece the move took and zero reserved bytes, in every form that replays text.
TEST(Replay, EveryFormWritesWholeRecords) {
  const char* kMoves = "e2e4 d7d5 e4d5 g8f6";
  // The third move, e4d5, takes the pawn that d7d5 put there, and the other three moves take
  // nothing.
  const int16_t kTaken[4] = {0, 0, BPAWN, 0};
  const struct {
    const char* what;
    std::function<int(QUORchess*, GameHistory*)> setup;  // the number of records
  } forms[] = {
      {"start form",
       [&](QUORchess* e, GameHistory* h) {
         e->SetupBoard(nullptr, nullptr, nullptr, nullptr, kMoves, h);
         return e->historyCount;
       }},
      {"FEN form",
       [&](QUORchess* e, GameHistory* h) {
         e->SetupBoard(nullptr, nullptr, nullptr, nullptr, kStartFen, kMoves, h);
         return e->historyCount;
       }},
      {"checked form, game from the start",
       [&](QUORchess* e, GameHistory* h) {
         char error[64];
         // This form drops the records before the last irreversible move, so it gets knight moves
         // that keep all four. With kMoves it would keep just two, e4d5 and g8f6, and the common
         // count check below would not fit.
         EXPECT_EQ(e->SetupChecked(nullptr, nullptr, nullptr, nullptr, nullptr,
                                   "g1f3 g8f6 f3g1 f6g8", h, error, sizeof error),
                   1);
         return e->historyCount;
       }},
  };
  for (const auto& f : forms) {
    static GameHistory hist[GAMEHIST_SIZE];
    // Filling the buffer with a nonzero byte makes a field that the replay leaves unwritten
    // visible. The array is static and reused by each form, so the fill has to be repeated in each
    // pass.
    memset(hist, 0xa5, sizeof hist);
    std::unique_ptr<QUORchess> e(new QUORchess);
    const int n = f.setup(e.get(), hist);
    ASSERT_EQ(n, 4) << f.what;
    // The first letter of the label tells the checked form from the other two, so a new or renamed
    // entry must keep this distinction. It matters because the checked form plays other moves,
    // without captures.
    const bool checked = f.what[0] == 'c';
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(hist[i].captured, checked ? 0 : kTaken[i]) << f.what << " record " << i;
      EXPECT_EQ(hist[i].side, i % 2 == 0 ? 1 : 0) << f.what << " record " << i;
      EXPECT_EQ(hist[i].reserved, 0u) << f.what << " record " << i;
      for (char r : hist[i].reserved2) EXPECT_EQ(r, 0) << f.what << " record " << i;
    }
  }
}

TEST(FenForm, FieldsAndReplay) {
  auto e = Fen("r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1");
  // The rights are K = 1, Q = 2, k = 4 and q = 8, so "Kq" gives 1 + 8 = 9.
  EXPECT_EQ(e->castling, 9);
  EXPECT_EQ(e->side, 0);
  EXPECT_EQ(e->epFile, 0);
  // The text begins with a stray quotation mark, which the form must skip without shifting the
  // squares. The pawn on e4 (0x44) below shows that it did.
  e = Fen("\"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  EXPECT_EQ(e->epFile, 'e');
  EXPECT_EQ(e->board[0x44], WPAWN);

  // The FEN of the start position gives the lists of the start form, in the same order.
  auto a = Fen(kStartFen), b = Start("");
  for (int t = 1; t <= 12; ++t) {
    // The counts must agree before the lists are compared, because the count of one engine bounds
    // the loop that reads both lists.
    ASSERT_EQ(a->pieceCount[t], b->pieceCount[t]);
    for (int i = 0; i < a->pieceCount[t]; ++i)
      EXPECT_EQ(a->pieceList[t][i], b->pieceList[t][i]) << t << " " << i;
  }
  EXPECT_EQ(a->hashKey, b->hashKey);
  EXPECT_EQ(a->materialSignature, b->materialSignature);

  // Replay in this form: no capture flag, en passant still flagged, promotions by letter.
  e = Fen(kStartFen, "e2e4 d7d5 e4d5 e7e5 d5e6");
  EXPECT_EQ(gHist[2].move.flags, 0);
  EXPECT_EQ(gHist[4].move.flags, MV_EP);
  const struct {
    const char* text;
    int16_t code;
  } promos[] = {{"e7e8", WQUEEN}, {"e7e8n", WKNIGHT}, {"e7e8N", WKNIGHT}, {"e7e8r", WROOK},
                {"e7e8B", WBISHOP}};
  for (const auto& p : promos) {
    // The pawn goes from e7 to e8, which is square 0x04. Without a letter it becomes a queen, and
    // the letter may be in either case.
    e = Fen("8/4P3/8/8/8/8/k7/4K3 w - - 0 1", p.text);
    EXPECT_EQ(e->board[0x04], p.code) << p.text;
    EXPECT_EQ(e->CheckConsistency(), 1);
  }
}

TEST(FenForm, UncheckedTextNeverWritesOutsideTheBoard) {
  // Odd placements: too many squares, too many ranks, unknown letters, too many pieces of
  // one type, and move tokens with squares off the board.
  const char* fens[] = {
      "rnbqkbnrrr/pppppppp9/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "k7/8/8/8/8/8/8/8/8/8/K7 w - - 0 1",
      "kx7/8/8/8/8/8/8/K7 w - - 0 1",
      "kQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K7 w - - 0 1",
      "",
      "k",
  };
  for (const char* f : fens) {
    ::testing::internal::CaptureStderr();
    // The moves are replayed on a board that may already be odd, and three of the four tokens name
    // squares outside a1 to h8. Anything printed meanwhile is captured and dropped, since the test
    // looks at memory and not at messages.
    auto e = Fen(f, "z9z9 e2e4 a0a0 h9i8");
    ::testing::internal::GetCapturedStderr();
    // The array has 12 rows of 16 entries, and the playing squares are rows 2 to 9, columns 1 to
    // 8. The first is index 2 * 16 + 1 = 33 and the last 9 * 16 + 8 = 152; an entry outside that
    // block must still hold BORDER.
    for (int i = 0; i < 192; ++i) {
      const int row = i / 16, col = i % 16;
      const bool border = row < 2 || row > 9 || col < 1 || col > 8;
      ASSERT_TRUE(!border || e->boardArray[i] == BORDER) << f;
    }
    // The fourth text places 7 + 8 = 15 white queens, so the count has to stop at 12 instead of
    // following the text.
    for (int t = 1; t <= 12; ++t) EXPECT_LE(e->pieceCount[t], 12);
  }
  // An en-passant field that names no file sets none.
  EXPECT_EQ(Fen("4k3/8/8/8/8/8/8/4K3 w - i6 0 1")->epFile, 0);
  // The field starts with a digit where a file letter belongs, so it must not end up in epFile as
  // a character.
  EXPECT_EQ(Fen("4k3/8/8/8/8/8/8/4K3 w - 96 0 1")->epFile, 0);
}

TEST(FieldWiseForm, CopiesThePositionMemberByMember) {
  auto a = Start("e2e4 c7c5 g1f3");
  std::unique_ptr<QUORchess> b(new QUORchess);
  // The casts pass the same bits through signed parameters, and the key comparison below shows
  // that nothing is lost. The last argument, 77, is an arbitrary value that must come back
  // unchanged in setupWord.
  b->SetupBoard(nullptr, nullptr, nullptr, nullptr, a->boardArray, a->epFile, a->side,
                a->castling, a->pieceList, a->pieceCount, a->history, a->historyCount,
                static_cast<int64_t>(a->hashKey), static_cast<int64_t>(a->pawnKey),
                static_cast<int32_t>(a->materialSignature), 77);
  EXPECT_EQ(b->setupWord, 77);
  EXPECT_EQ(b->SHVCount, 0);
  EXPECT_EQ(b->historyCount, 3);
  EXPECT_EQ(b->hashKey, a->hashKey);
  EXPECT_EQ(b->side, a->side);
  EXPECT_EQ(b->CheckConsistency(), 1);
  // Counting moves three plies deep uses the copied board, lists and rights together, so a wrong
  // copy that the field comparisons miss can still show up as a different count.
  EXPECT_EQ(b->Perft(3), a->Perft(3));
}

// ---- validation ----

struct BadFen {
  const char* fen;
  const char* reason;  // substring of the error text
};

// The reason pins down which check refused the text, and so the order of the checks where a row
// breaks several rules. The row with "RNBQ1BNR" has no white king but claims KQkq: it must report
// the king, not the castling rights.
const BadFen kBadFens[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", "8 ranks"},
    {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "8 squares"},
    {"rnbqkbnr/ppp4/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "8 squares"},
    {"rnbqkbnr/pppxpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "unknown character"},
    {"rnbqkbnr/pppp0ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "unknown character"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1", "8 squares"},
    {"rnbqqbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "one king"},
    {"rnbqkbnr/pppppppp/8/8/8/4K3/PPPPPPPP/RNBQKBNR w kq - 0 1", "one king"},
    {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "first or last rank"},
    {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", "first or last rank"},
    {"rnbqkbnr/pppppppp/8/8/8/3Q4/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "16 pieces"},
    {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1", "8 pawns"},
    {"4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1", "promoted"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", "w or b"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white KQkq - 0 1", "w or b"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK - 0 1", "castling"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KKq - 0 1", "castling"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w Kx - 0 1", "castling"},
    {"rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "king and rook"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w KQkq - 0 1", "one king"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1KNR w KQkq - 0 1", "king and rook"},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1", "en-passant"},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq d3 0 1", "en-passant"},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq i3 0 1", "en-passant"},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e33 0 1", "en-passant"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1", "numbers"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 -1", "numbers"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 extra", "six fields"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "fields"},
    {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", "not to move is in check"},
    {"8/8/8/8/8/8/8/Kk6 b - - 0 1", "not to move is in check"},
    {"", "fields"},
};

class FenRefused : public ::testing::TestWithParam<BadFen> {};

TEST_P(FenRefused, WithAReason) {
  // The buffer starts empty, so a refusal that writes no reason fails the search below instead of
  // finding old text.
  char error[128] = "";
  EXPECT_EQ(QUORchess::ValidateFEN(GetParam().fen, error, sizeof error), 0) << GetParam().fen;
  EXPECT_NE(std::string(error).find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, FenRefused, ::testing::ValuesIn(kBadFens));

TEST(ValidateFEN, AcceptsGoodPositions) {
  // Beside ordinary positions, these pin the tolerated forms: a leading quotation mark, missing
  // move counters, a trailing carriage return and trailing spaces. The last one has nine white
  // queens and no white pawns, which fits one original queen and eight promotions.
  const char* good[] = {
      kStartFen,
      "\"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\r",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -   ",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
      "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
      "4k3/4R3/8/8/8/8/8/4K3 b - - 0 1",
      "QQQQQQQQ/QK6/8/8/8/8/pppppppp/7k w - - 0 1",  // nine queens
  };
  for (const char* f : good) {
    char error[128] = "";
    EXPECT_EQ(QUORchess::ValidateFEN(f, error, sizeof error), 1) << f << ": " << error;
  }
  char error[128];
  EXPECT_EQ(QUORchess::ValidateFEN(nullptr, error, sizeof error), 0);
  // The text is 56 + 200 + 1 = 257 characters long. Cutting it short silently would leave a good
  // FEN with trailing spaces, which is accepted, so the x at the end shows that the length itself
  // is refused.
  std::string longFen = std::string(kStartFen) + std::string(200, ' ') + "x";
  EXPECT_EQ(QUORchess::ValidateFEN(longFen.c_str(), error, sizeof error), 0);
  // The last rank alone has 250 digits, so the rank is wrong too. The expected text below requires
  // the length to be reported before the squares are counted.
  std::string longPlacement = "8/8/8/8/8/8/8/" + std::string(250, '1');
  EXPECT_EQ(QUORchess::ValidateFEN(longPlacement.c_str(), error, sizeof error), 0);
  EXPECT_STREQ(error, "FEN too long");
}

TEST(ParseLegalMove, MatchesGeneratedMoves) {
  // White can castle on both sides, and the pawn on b7 can promote on b8 or by taking the rook on
  // a8. One position thus covers castling, plain promotion and capturing promotion.
  auto e = Fen("r3k3/1P6/8/8/8/8/8/R3K2R w KQq - 0 1");
  Move_t m;
  char error[64];
  ASSERT_EQ(e->ParseLegalMove("e1g1", &m, error, sizeof error), 1);
  EXPECT_EQ(m.flags, MV_CASTLE);
  ASSERT_EQ(e->ParseLegalMove("b7a8n", &m, error, sizeof error), 1);
  // The low digit names the new piece: 2 for a knight, 4 for a rook, 5 for a queen. The capture on
  // a8 adds 0x40, so b7a8n gives 0xc2 while b7b8R gives 0x84.
  EXPECT_EQ(m.flags, 0xc2);
  ASSERT_EQ(e->ParseLegalMove("b7b8R", &m, error, sizeof error), 1);
  EXPECT_EQ(m.flags, 0x84);
  ASSERT_EQ(e->ParseLegalMove("b7b8", &m, error, sizeof error), 1);  // no letter: queen
  EXPECT_EQ(m.flags, 0x85);
  // Refused are squares off the board, a move from an empty square, a promotion letter on a move
  // that does not promote, letters for no allowed piece, and text of the wrong length. Upper case
  // is accepted for the promotion letter but not for the squares.
  const char* bad[] = {"e1e3", "a1a9", "i1a1", "e1g1q", "b7b8k", "b7b8x", "a2a3", "e1",
                       "e1g1qq", "", "A1A2"};
  for (const char* t : bad) EXPECT_EQ(e->ParseLegalMove(t, &m, error, sizeof error), 0) << t;
  EXPECT_EQ(e->ParseLegalMove(nullptr, &m, error, sizeof error), 0);
}

// Whole engine state that a refused setup must leave alone.
std::string State(const QUORchess& e) {
  std::string s(reinterpret_cast<const char*>(e.boardArray), sizeof e.boardArray);
  for (int t = 1; t <= 12; ++t) {
    s += static_cast<char>(e.pieceCount[t]);
    // Entries beyond the count say nothing about the position and are left out. The length is
    // given in bytes, so this relies on one byte per list entry.
    s.append(reinterpret_cast<const char*>(e.pieceList[t]), e.pieceCount[t]);
  }
  s += e.side;
  s += e.castling;
  s += e.epFile;
  s += std::to_string(e.hashKey) + "/" + std::to_string(e.historyCount);
  return s;
}

TEST(SetupChecked, RefusesBadTextAndLeavesEverythingUntouched) {
  static GameHistory hist[GAMEHIST_SIZE];
  auto e = Start("e2e4 e7e5", hist);
  const std::string before = State(*e);
  // The engine's own history lives in the buffer that the refused calls receive. The whole array
  // is compared, so a record written during the replay of the good moves shows even beyond
  // historyCount.
  const std::string histBefore(reinterpret_cast<const char*>(hist), sizeof hist);

  // The bad move often comes after good ones, in one case after twelve, so a replay that wrote as
  // it went would already have changed something. The last case is a sound move for the wrong
  // side, as White is to move.
  const struct {
    const char* fen;
    std::string moves;
  } cases[] = {
      {nullptr, "e2e4 e7e5 e1e3"},
      {nullptr, "e2e4 e2e4"},
      {nullptr, "e2e9"},
      {nullptr, "e2e4 e7e5 g1f3x"},
      {nullptr, "e2e4e7e5"},
      {nullptr, "e2e4 e7e5 g1f3 b8c6 f3g1 c6b8 g1f3 b8c6 f3g1 c6b8 g1f3 b8c6 e1e3"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", ""},
      {kStartFen, "e7e5"},
  };
  for (const auto& c : cases) {
    char error[128] = "";
    EXPECT_EQ(e->SetupChecked(nullptr, nullptr, nullptr, nullptr, c.fen, c.moves.c_str(), hist,
                              error, sizeof error),
              0)
        << c.moves.substr(0, 40);
    EXPECT_STRNE(error, "");
    EXPECT_EQ(State(*e), before);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hist), sizeof hist), histBefore);
  }
}

// Games of any length are accepted; the history keeps the moves from the last irreversible
// one on (pawn move, capture, castling), at most GAMEHIST_SIZE of them, the newest.
TEST(SetupChecked, LongGamesKeepWhatTheDrawRulesNeed) {
  static GameHistory hist[GAMEHIST_SIZE];
  // Four moves bring both knights home, so any number of them can follow without a pawn move or
  // capture. The result is n half-moves, each followed by a space.
  auto shuffle = [](int n) {
    static const char* const kCycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(kCycle[i % 4]) + " ";
    return s;
  };
  const struct {
    const char* fen;
    std::string moves;
    // The irreversible move itself stays: of six moves with e7e5 as the second, five are kept. For
    // 2 + 12000 moves the newest 1000 begin at shuffle move 11000, and 11000 % 4 = 0 makes that
    // g1f3.
    int kept;
    const char* firstKept;  // text of the oldest kept move
  } cases[] = {
      {nullptr, "g1f3 g8f6", 2, "g1f3"},
      {nullptr, "e2e4 e7e5 g1f3 b8c6 f3g1 c6b8", 5, "e7e5"},
      {nullptr, "e2e4 d7d5 e4d5 g8f6 b1c3", 3, "e4d5"},  // the capture starts the count
      {nullptr, "e2e4 e7e5 " + shuffle(40), 41, "e7e5"},
      {nullptr, shuffle(1001), 1000, "g8f6"},
      {nullptr, "e2e4 e7e5 " + shuffle(12000), 1000, "g1f3"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1 e8g8 c1b1", 2, "e8g8"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<QUORchess> e(new QUORchess);
    char error[128] = "";
    ASSERT_EQ(e->SetupChecked(nullptr, nullptr, nullptr, nullptr, c.fen, c.moves.c_str(), hist,
                              error, sizeof error),
              1)
        << error;
    EXPECT_EQ(e->historyCount, c.kept) << c.moves.substr(0, 40);
    // Kept moves are packed to the start of the buffer, so record 0 is the oldest kept one,
    // whatever was dropped before it.
    EXPECT_STREQ(QUORchess::Move2Str(&hist[0].move).text, c.firstKept) << c.moves.substr(0, 40);
    EXPECT_EQ(e->CheckConsistency(), 1);
    // The newest record was played by the side that is not to move now.
    EXPECT_EQ(hist[c.kept - 1].side, e->side ? 0 : 1);
  }
}

TEST(SetupChecked, AcceptedTextGivesThePlainFormsPosition) {
  static GameHistory h1[GAMEHIST_SIZE], h2[GAMEHIST_SIZE];
  // The spaces in front, between and behind the moves are deliberate, as both forms must skip
  // them. The 13th and last move takes a knight and promotes, so the checked form keeps that one
  // alone.
  const char* moves = " e2e4  d7d5 e4d5 g8f6 f1b5 c7c6 d5c6 d8d2 b1d2 b7b6 c6c7 f6d7 c7b8 ";
  std::unique_ptr<QUORchess> a(new QUORchess);
  char error[128] = "";
  ASSERT_EQ(a->SetupChecked(nullptr, nullptr, nullptr, nullptr, nullptr, moves, h1, error,
                            sizeof error),
            1)
      << error;
  auto b = Start(moves, h2);
  // The same position (a piece list may list its squares in another order); the history
  // keeps only the last move (a capture).
  EXPECT_EQ(memcmp(a->boardArray, b->boardArray, sizeof a->boardArray), 0);
  EXPECT_EQ(a->hashKey, b->hashKey);
  EXPECT_EQ(a->pawnKey, b->pawnKey);
  EXPECT_EQ(a->materialSignature, b->materialSignature);
  EXPECT_EQ(a->side, b->side);
  EXPECT_EQ(a->castling, b->castling);
  EXPECT_EQ(a->epFile, b->epFile);
  for (int t = 1; t <= 12; ++t) {
    std::string la(reinterpret_cast<const char*>(a->pieceList[t]), a->pieceCount[t]);
    std::string lb(reinterpret_cast<const char*>(b->pieceList[t]), b->pieceCount[t]);
    std::sort(la.begin(), la.end());
    std::sort(lb.begin(), lb.end());
    EXPECT_EQ(la, lb) << t;
  }
  EXPECT_EQ(a->historyCount, 1);
  // The checked form's single record 0 is the plain form's record 12, and its key must still be
  // that of the position before c7b8, although the earlier records are gone.
  EXPECT_EQ(h1[0].key, h2[12].key);
  EXPECT_TRUE(SameMove(h1[0].move, h2[12].move));
  EXPECT_NE(h1[0].move.flags & MV_CAPTURE, 0);
  EXPECT_EQ(a->board[0x01], WQUEEN);  // c7b8 without letter promotes to a queen

  // The same engine and buffer are set up again, so nothing of the previous game may survive. The
  // move text ends in a carriage return, which must not count as part of the last move.
  ASSERT_EQ(a->SetupChecked(nullptr, nullptr, nullptr, nullptr,
                            "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1 e8g8\r", h1, error,
                            sizeof error),
            1)
      << error;
  // White castled long and Black short, so the rooks stand on d1 (0x73) and f8 (0x05), and no
  // castling right is left.
  EXPECT_EQ(a->board[0x73], WROOK);
  EXPECT_EQ(a->board[0x05], BROOK);
  EXPECT_EQ(a->castling, 0);
  EXPECT_EQ(a->CheckConsistency(), 1);
}

// ---- the engine's forms ----

// Each of the engine's forms sets its links (communicator, worker, master, frame stack) and
// then the position as the position's own form does; the checked form sets them only when
// it accepts the text. The links are only stored, never followed, so any addresses do.
TEST(EngineForms, SetTheLinksAndThePositionsOwnFormsPosition) {
  // Three separate bytes give three different non-null addresses, so links stored in the wrong
  // members would be noticed.
  static char tags[3];
  Communicator* c = reinterpret_cast<Communicator*>(&tags[0]);
  ChessWorker* w = reinterpret_cast<ChessWorker*>(&tags[1]);
  ChessMaster* m = reinterpret_cast<ChessMaster*>(&tags[2]);
  ParStack<LocalVariables> s;
  static GameHistory h1[GAMEHIST_SIZE], h2[GAMEHIST_SIZE];
  auto linked = [&](const QUORchess& e) {
    return e.comm == c && e.worker == w && e.master == m && e.stack == &s;
  };
  auto unlinked = [](const QUORchess& e) {
    return !e.comm && !e.worker && !e.master && !e.stack;
  };
  const char* kFen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  // Each entry gives the same input to the engine's form and to the position's form. The loop
  // below runs both on new objects with separate buffers and compares the results.
  const struct {
    const char* what;
    std::function<void(QUORchess&, GameHistory*)> engine;
    std::function<void(Position&, GameHistory*)> position;
  } forms[] = {
      {"start", [&](QUORchess& e, GameHistory* h) { e.SetupBoard(c, w, m, &s, "e2e4 e7e5", h); },
       [](Position& p, GameHistory* h) { p.SetupBoard("e2e4 e7e5", h); }},
      {"fen",
       [&](QUORchess& e, GameHistory* h) { e.SetupBoard(c, w, m, &s, kFen, "e1c1", h); },
       [&](Position& p, GameHistory* h) { p.SetupBoard(kFen, "e1c1", h); }},
      {"image",
       [&](QUORchess& e, GameHistory* h) {
         // Building the source fills h, so h and the history count passed on belong together. The
         // source is destroyed when the lambda returns, before the results are compared, so the
         // board and the piece lists have to be copied.
         auto a = Fen(kFen, "e1g1", h);
         e.SetupBoard(c, w, m, &s, a->boardArray, a->epFile, a->side, a->castling,
                      a->pieceList, a->pieceCount, h, a->historyCount,
                      static_cast<int64_t>(a->hashKey), static_cast<int64_t>(a->pawnKey),
                      static_cast<int32_t>(a->materialSignature), 5);
       },
       [&](Position& p, GameHistory* h) {
         auto a = Fen(kFen, "e1g1", h);
         p.SetupBoard(a->boardArray, a->epFile, a->side, a->castling, a->pieceList,
                      a->pieceCount, h, a->historyCount, static_cast<int64_t>(a->hashKey),
                      static_cast<int64_t>(a->pawnKey),
                      static_cast<int32_t>(a->materialSignature), 5);
       }},
      {"checked",
       [&](QUORchess& e, GameHistory* h) {
         // A caller that does not want the reason may pass a null buffer with size 0.
         EXPECT_EQ(e.SetupChecked(c, w, m, &s, kFen, "e1c1", h, nullptr, 0), 1);
       },
       [&](Position& p, GameHistory* h) {
         EXPECT_EQ(p.SetupChecked(kFen, "e1c1", h, nullptr, 0), 1);
       }},
  };
  for (const auto& f : forms) {
    std::unique_ptr<QUORchess> e(new QUORchess);
    std::unique_ptr<Position> p(new Position);
    f.engine(*e, h1);
    f.position(*p, h2);
    EXPECT_TRUE(linked(*e)) << f.what;
    EXPECT_EQ(memcmp(e->boardArray, p->boardArray, sizeof p->boardArray), 0) << f.what;
    EXPECT_EQ(e->hashKey, p->hashKey) << f.what;
    EXPECT_EQ(e->side, p->side) << f.what;
    EXPECT_EQ(e->castling, p->castling) << f.what;
    EXPECT_EQ(e->historyCount, p->historyCount) << f.what;
    EXPECT_EQ(e->CheckConsistency(), 1) << f.what;
  }

  auto e = Start("");
  // The links are null beforehand, so a form that stored them before checking the text would fail
  // the last check. The move e2e5 is well-formed but illegal, so it is refused during the replay.
  e->comm = nullptr;
  e->worker = nullptr;
  e->master = nullptr;
  e->stack = nullptr;
  char error[64] = "";
  EXPECT_EQ(e->SetupChecked(c, w, m, &s, nullptr, "e2e5", h1, error, sizeof error), 0);
  EXPECT_STRNE(error, "");
  EXPECT_TRUE(unlinked(*e));
}

}  // namespace

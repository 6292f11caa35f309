// Move, board, search-line and history text: UCI move form with lower-case promotion
// letters, the stderr diagnostics with upper-case ones, the board picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chess/quorchess.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

GameHistory gHist[GAMEHIST_SIZE];

TEST(MoveText, CoordinateFormForUci) {
  const struct {
    Move_t move;
    const char* uci;
    const char* printed;
  } cases[] = {
      {{0x14, 0x04, 0x85}, "e7e8q", "e7e8Q "},
      {{0x14, 0x04, 0x82}, "e7e8n", "e7e8N "},
      {{0x14, 0x05, 0xc4}, "e7f8r", "e7f8R "},
      {{0x63, 0x73, 0x83}, "d2d1b", "d2d1B "},
      {{0x64, 0x44, 0x80}, "e2e4", "e2e4 "},
      {{0x70, 0x07, 0}, "a1h8", "a1h8 "},
      {{NO_MOVE, 0, 0}, "il", "illegal "},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(QUORchess::Move2Str(&c.move).text, c.uci);
    QUORchess e;
    CaptureStderr();
    e.PrintMove(&c.move);
    EXPECT_EQ(GetCapturedStderr(), c.printed);
  }
}

TEST(BoardText, StartPosition) {
  std::unique_ptr<QUORchess> e(new QUORchess);
  e->SetupBoard(nullptr, nullptr, nullptr, nullptr, "", gHist);
  char text[QUORchess::BOARD_TEXT_SIZE];
  e->Board2Str(text);
  const std::string dash = "-------------------------\n";
  const std::string empty = "|  |  |  |  |  |  |  |  |\n" + dash;
  const std::string expected = "\n|sT|sS|sL|sD|sK|sL|sS|sT|\n" + dash +
                               "|sB|sB|sB|sB|sB|sB|sB|sB|\n" + dash + empty + empty + empty +
                               empty + "|wB|wB|wB|wB|wB|wB|wB|wB|\n" + dash +
                               "|wT|wS|wL|wD|wK|wL|wS|wT|\n" + dash + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_LT(expected.size(), QUORchess::BOARD_TEXT_SIZE);
  CaptureStderr();
  e->PrintBoard();
  EXPECT_EQ(GetCapturedStderr(), expected);
}

TEST(HistoryText, NewestFirst) {
  QUORchess e;
  char text[QUORchess::SHV_TEXT_SIZE];
  e.SHV2Str(text);
  EXPECT_STREQ(text, "Search-History:\n\n");
  CaptureStderr();
  e.PrintSHV();
  EXPECT_EQ(GetCapturedStderr(), "Search-History:\n\n");

  e.SHV[0].move = {0x64, 0x44, 0x80};
  e.SHV[1].move = {0x11, 0x01, 0xc5};
  e.SHVCount = 2;
  e.SHV2Str(text);
  EXPECT_STREQ(text, "Search-History:\nb7b8q e2e4 \n");
  CaptureStderr();
  e.PrintSHV();
  EXPECT_EQ(GetCapturedStderr(), "Search-History:\nb7b8Q e2e4 \n");

  // Every record a promotion: the longest text still fits the stated size.
  for (int i = 0; i < SHV_SIZE; ++i) e.SHV[i].move = {0x11, 0x01, 0xc5};
  e.SHVCount = SHV_SIZE;
  e.SHV2Str(text);
  EXPECT_LT(strlen(text), QUORchess::SHV_TEXT_SIZE);
}

TEST(LineText, FramesBelowTheTopFromLastMoveToRoot) {
  QUORchess e;
  char text[256];
  e.stack = nullptr;
  CaptureStderr();
  e.PrintPV();
  EXPECT_EQ(GetCapturedStderr(), "Sorry, this operation is not allowed.");
  strcpy(text, "x");
  e.PV2Str(text);
  EXPECT_STREQ(text, "Sorry, this operation is not allowed.");

  ParStack<LocalVariables> stack;
  e.stack = &stack;
  CaptureStderr();
  e.PrintPV();
  EXPECT_EQ(GetCapturedStderr(), "");

  auto frame = [&](Move_t m, int8_t sd, int32_t state) {
    LocalVariables* f = new LocalVariables;
    f->currentMove = m;
    f->side = sd;
    f->state = state;
    stack.Push(f);
  };
  frame({0x64, 0x44, 0x80}, 1, 1);  // root
  CaptureStderr();
  e.PrintPV();
  EXPECT_EQ(GetCapturedStderr(), "\n");

  frame({0x11, 0x01, 0xc5}, 0, 2);
  frame({0x77, 0x76, 0}, 1, 0);  // the current node: not printed
  CaptureStderr();
  e.PrintPV();
  EXPECT_EQ(GetCapturedStderr(), "b7b8Q(0 2) e2e4(1 1) \n");
  strcpy(text, "pv: ");
  e.PV2Str(text);
  EXPECT_STREQ(text, "pv: b7b8q(0 2) e2e4(1 1) \n");

  stack.first->data->currentMove.from = NO_MOVE;
  CaptureStderr();
  e.PrintPV();
  EXPECT_EQ(GetCapturedStderr(), "b7b8Q(0 2) illegal ");
  text[0] = 0;
  e.PV2Str(text);
  EXPECT_STREQ(text, "b7b8q(0 2) il(1 1) \n");
  while (!stack.Empty()) delete stack.Pop();
}

}  // namespace

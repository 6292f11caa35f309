// Byte layouts of the chess messages: work identifiers, golden bytes of every encoder at
// its offsets, round trips, and the length and content checks of every decoder.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "chess/quorchess.h"
#include "parallel/chessmessages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte is widened to uint32_t before its shift. Left as a plain uint8_t it would be promoted
// to int, and a top byte of 0x80 or more, such as the 0xCA of 0xCAFEBABE, would be shifted into
// the sign bit.
uint32_t LE32(const Bytes& b, int at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t LE16(const Bytes& b, int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The low word comes first, so the node count 0x0000000500000007 is read as 7 at the given offset
// and 5 four bytes later.
uint64_t LE64(const Bytes& b, int at) {
  return static_cast<uint64_t>(LE32(b, at)) | static_cast<uint64_t>(LE32(b, at + 4)) << 32;
}
// Overwrites four bytes in place and never grows the buffer, so the offset must already lie inside
// it. The signed value lets a spoiler write -1 directly.
void Put32At(Bytes& b, int at, int32_t v) { Put32(b.data(), at, v); }
Move_t Mv(uint8_t from, uint8_t to, uint16_t flags = 0) { return Move_t{from, to, flags}; }

// Neighbouring fields mostly get different values, so that two swapped offsets show up in the
// golden bytes. The negative ones (alpha, nodeType, depthMark, nodeFlags) check that the sign
// survives the change of width.
WorkRecord SampleWork(int pathLength) {
  WorkRecord w;
  // Clears the path entries beyond pathLength and the fields not set below, so that nothing
  // indeterminate can reach the encoder.
  memset(&w, 0, sizeof w);
  w.workID = 0x01020304;
  w.ply = 3;
  w.depth = 7;
  w.nullDepth = 4;
  w.alpha = -100;
  w.beta = 100;
  w.curAlpha = 20;
  w.nullBound = 21;
  w.bestValue = 20;
  w.state = 2;
  w.moveIndex = 4;
  w.nodeType = -5;
  w.reduction = 2;
  w.sideExtensions = 2;
  w.otherExtensions = 3;
  w.depthMark = -3;
  w.iterationID = 0x11223344;
  w.nodeFlags = -127;
  w.parentFlags = 0x40;
  w.extValid = 1;
  w.extAmount = 1;
  w.extMove = Mv(0x64, 0x44, 0x80);
  w.currentMove = Mv(0x74, 0x76, 0x20);
  // The top bit is set, so a reader that treated this handle as signed or cut it short would not
  // give the same value back.
  w.parentFrame = 0xCAFEBABEu;
  w.pathLength = pathLength;
  // k % 8 keeps the from-square in 0x00..0x07, which is on the board, however long the path gets.
  // It also makes the position of a move in the path readable from its first byte.
  for (int k = 0; k < pathLength; ++k) w.path[k] = Mv(static_cast<uint8_t>(k % 8), 0x20, 0x40);
  return w;
}

// The buffer is filled with 0xEE and is larger than any work message, so a byte the encoder skips
// stays 0xEE instead of passing for a zero. Cutting it to the returned length makes size() the
// encoded size, and a refusal (0) gives an empty buffer.
Bytes Encode(const WorkRecord& w) {
  Bytes b(WORK_MAX_SIZE + 16, 0xEE);
  int n = EncodeWork(w, b.data(), static_cast<int>(b.size()));
  b.resize(static_cast<size_t>(n));
  return b;
}

// n may be at most 8: the from-squares run up from 0x60, and 0x68 would already be off the board.
ResultRecord SampleResult(int n) {
  ResultRecord r;
  memset(&r, 0, sizeof r);
  // Both 32-bit halves are non-zero, so a node count cut to 32 bits would come back as 7 and be
  // noticed.
  r.workNodes = 0x0000000500000007LL;
  r.workID = 77;
  r.parentPly = 2;
  r.workResult = -250;
  r.workType = 1;
  r.workMoveIndex = 9;
  r.iterationID = 12;
  r.parentFrame = 0x80000001u;
  r.key = 0x1122334455667788ull;
  r.castling = 9;
  r.epFile = 'e';
  r.lineLength = n;
  for (int k = 0; k < n; ++k) r.line[k] = Mv(static_cast<uint8_t>(0x60 + k), 0x40, 0x80);
  return r;
}

// Works like the encoder helper for work records, with the same 0xEE fill to expose bytes that
// were never written.
Bytes Encode(const ResultRecord& r) {
  Bytes b(RESULT_MAX_SIZE + 16, 0xEE);
  int n = EncodeResult(r, b.data(), static_cast<int>(b.size()));
  b.resize(static_cast<size_t>(n));
  return b;
}

// The counter holds the next identifier to hand out. A counter of 0 or -1 is moved on to 1 first,
// as both values are refused as work identifiers by DecodeWork.
TEST(WorkIdentifiers, StartAtOneAndSkipZeroAndMinusOne) {
  struct Case {
    int32_t counter;
    int32_t id;
    int32_t after;
  } cases[] = {{0, 1, 2}, {1, 1, 2}, {2, 2, 3}, {-1, 1, 2}, {-2, -2, -1}, {INT_MAX, INT_MAX, INT_MIN}};
  // The rows pin the state left behind as well as the result. From -2 the call returns -2 and
  // leaves -1, which the next call skips. From INT_MAX it must wrap to INT_MIN, which a plain
  // signed increment may not do, since signed overflow is undefined in C++.
  for (const Case& c : cases) {
    int32_t counter = c.counter;
    EXPECT_EQ(NextWorkID(&counter), c.id) << c.counter;
    EXPECT_EQ(counter, c.after) << c.counter;
  }
  int32_t counter = 0;
  EXPECT_EQ(NextWorkID(&counter), 1);
  EXPECT_EQ(NextWorkID(&counter), 2);
}

// Offsets are written out as numbers instead of being taken from the encoder's constants, so a
// change of layout fails here even when encoder and decoder still agree with each other.
TEST(WorkMessage, GoldenBytesOfARootWorkWithOnePathMove) {
  Bytes b = Encode(SampleWork(1));
  // 84 fixed bytes, 4 for the single path move and 8 trailing zeros.
  ASSERT_EQ(b.size(), 96u);
  EXPECT_EQ(LE32(b, 0), 0x01020304u);
  EXPECT_EQ(LE16(b, 4), 3);
  EXPECT_EQ(LE16(b, 6), 7);
  EXPECT_EQ(LE16(b, 8), 4);
  EXPECT_EQ(LE16(b, 10), static_cast<uint16_t>(-100));
  EXPECT_EQ(LE16(b, 12), 100);
  EXPECT_EQ(LE16(b, 14), 20);
  EXPECT_EQ(LE16(b, 16), 21);
  EXPECT_EQ(LE16(b, 18), 20);
  EXPECT_EQ(LE32(b, 20), 2u);
  EXPECT_EQ(LE32(b, 24), 0u);  // L
  EXPECT_EQ(LE32(b, 28), 4u);
  EXPECT_EQ(LE32(b, 32), 0u);  // sender's address: no content
  EXPECT_EQ(b[36], static_cast<uint8_t>(-5));
  EXPECT_EQ(b[37], 2);  // reduction
  // Two padding bytes. The buffer started as 0xEE, so zero here means that the encoder wrote them.
  EXPECT_EQ(b[38] | b[39], 0);
  EXPECT_EQ(LE32(b, 40), 2u);
  EXPECT_EQ(LE32(b, 44), 3u);
  // -3 widened to 32 bits is 0xFFFFFFFD; zero extension of a single byte would have given
  // 0x000000FD.
  EXPECT_EQ(LE32(b, 48), 0xFFFFFFFDu);  // depthMark sign-extended
  EXPECT_EQ(LE32(b, 52), 0x11223344u);
  EXPECT_EQ(LE32(b, 56), 0xFFFFFF81u);  // nodeFlags sign-extended
  EXPECT_EQ(LE32(b, 60), 0x40u);
  EXPECT_EQ(LE32(b, 64), 1u);
  EXPECT_EQ(LE32(b, 68), 1u);
  EXPECT_EQ(Bytes(b.begin() + 72, b.begin() + 76), (Bytes{0x64, 0x44, 0x80, 0x00}));
  EXPECT_EQ(Bytes(b.begin() + 76, b.begin() + 80), (Bytes{0x74, 0x76, 0x20, 0x00}));
  EXPECT_EQ(LE32(b, 80), 0xCAFEBABEu);
  EXPECT_EQ(Bytes(b.begin() + 84, b.begin() + 88), (Bytes{0x00, 0x20, 0x40, 0x00}));
  // The tail follows the path directly, so its offset moves by 4 with each further move.
  EXPECT_EQ(Bytes(b.begin() + 88, b.end()), Bytes(8, 0));
}

// L on the wire is the number of moves minus one. A path of 4 moves is sent as L = 3 and takes 96
// + 4 * 3 = 108 bytes.
TEST(WorkMessage, PathOfLMovesAndRoundTrip) {
  for (int len : {1, 4, MAX_WORK_PATH}) {
    WorkRecord w = SampleWork(len);
    Bytes b = Encode(w);
    ASSERT_EQ(static_cast<int>(b.size()), 96 + 4 * (len - 1)) << len;
    EXPECT_EQ(static_cast<int>(LE32(b, 24)), len - 1);
    // Path moves start at offset 84, 4 bytes each, in the order of the record; the first byte is
    // the from-square that the sample set to k % 8.
    for (int k = 0; k < len; ++k) EXPECT_EQ(b[84 + 4 * k], k % 8) << k;
    WorkRecord d;
    ASSERT_TRUE(DecodeWork(b.data(), static_cast<int>(b.size()), &d)) << len;
    EXPECT_EQ(d.workID, w.workID);
    EXPECT_EQ(d.ply, w.ply);
    EXPECT_EQ(d.alpha, w.alpha);
    EXPECT_EQ(d.curAlpha, w.curAlpha);
    EXPECT_EQ(d.bestValue, w.bestValue);
    EXPECT_EQ(d.state, w.state);
    EXPECT_EQ(d.moveIndex, w.moveIndex);
    EXPECT_EQ(d.nodeType, w.nodeType);
    EXPECT_EQ(d.reduction, w.reduction);
    EXPECT_EQ(d.depthMark, w.depthMark);
    EXPECT_EQ(d.iterationID, w.iterationID);
    EXPECT_EQ(d.nodeFlags, w.nodeFlags);
    EXPECT_EQ(d.parentFrame, w.parentFrame);
    EXPECT_EQ(d.pathLength, len);
    EXPECT_EQ(d.path[len - 1].from, w.path[len - 1].from);
    EXPECT_EQ(d.currentMove.flags, w.currentMove.flags);
  }
  // Frames below the giver may be in their null-move search: such path moves travel.
  WorkRecord n = SampleWork(3);
  // A null move in the middle of the path is accepted, while the refusal cases below show that it
  // is turned down as the single move of a one-move path.
  n.path[1] = Mv(NULL_MOVE, 0);
  Bytes nb = Encode(n);
  WorkRecord nd;
  ASSERT_TRUE(DecodeWork(nb.data(), static_cast<int>(nb.size()), &nd));
  EXPECT_EQ(nd.path[1].from, NULL_MOVE);
  // A path that the receiver's 50 records cannot hold is not even encoded.
  WorkRecord w = SampleWork(1);
  // The length is raised after the sample is built, so the sample's own loop writes one move and
  // not MAX_WORK_PATH + 1 of them.
  w.pathLength = MAX_WORK_PATH + 1;
  uint8_t buf[WORK_MAX_SIZE + 8];
  // The encoder reports a refusal by returning 0, a length no real message has.
  EXPECT_EQ(EncodeWork(w, buf, sizeof buf), 0);
}

// Each case changes one valid message so that one rule is broken. Where the length field is raised
// to 50, the payload grows with it to 96 + 200 bytes; otherwise the size check would refuse it
// first and the path limit would go untested.
TEST(WorkMessage, DecoderRefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. A spoiler may change
    // the content or the length of the buffer.
    void (*spoil)(Bytes&);
  } cases[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"one byte long", [](Bytes& b) { b.push_back(0); }},
      {"shorter than the fixed part", [](Bytes& b) { b.resize(60); }},
      {"L larger than the payload", [](Bytes& b) { Put32At(b, 24, 1); }},
      {"L negative", [](Bytes& b) { Put32At(b, 24, -1); }},
      {"path beyond 50 records", [](Bytes& b) { Put32At(b, 24, 50); b.resize(96 + 200); }},
      {"work identifier 0", [](Bytes& b) { Put32At(b, 0, 0); }},
      {"work identifier -1", [](Bytes& b) { Put32At(b, 0, -1); }},
      {"move index negative", [](Bytes& b) { Put32At(b, 28, -1); }},
      {"move index past the list", [](Bytes& b) { Put32At(b, 28, MAX_MOVES); }},
      {"path square off the board", [](Bytes& b) { b[84] = 0x08; }},
      {"handed-out move is the null move", [](Bytes& b) { b[84] = NULL_MOVE; }},
      {"path target off the board", [](Bytes& b) { b[85] = 0x80; }},
      {"negative ply", [](Bytes& b) { b[4] = 0xFF; b[5] = 0xFF; }},
      {"ply past the deepest expanding frame", [](Bytes& b) { b[4] = MAX_WORK_PLY + 1; }},
      {"depth no search reaches", [](Bytes& b) { b[6] = 0x33; b[7] = 0x33; }},
      {"side extensions that would overflow", [](Bytes& b) { Put32At(b, 40, 0x61616161); }},
      {"other extensions far negative", [](Bytes& b) { Put32At(b, 44, -MAX_WORK_EXTENSIONS - 1); }},
      {"extension amount beyond int8", [](Bytes& b) { Put32At(b, 68, 128); }},
      {"side extensions negative", [](Bytes& b) { Put32At(b, 40, -1); }},
      {"other extensions beyond a line's budget",
       [](Bytes& b) { Put32At(b, 44, MAX_WORK_EXTENSIONS + 1); }},
      {"extension counts adding up beyond a line's budget",
       [](Bytes& b) { Put32At(b, 40, MAX_WORK_EXTENSIONS - 2); }},  // other: 3
      {"extension amount of two plies", [](Bytes& b) { Put32At(b, 68, 2); }},
      {"extension amount negative", [](Bytes& b) { Put32At(b, 68, -1); }},
      {"negative reduction", [](Bytes& b) { b[37] = 0xFF; }},
      {"reduction no depth allows", [](Bytes& b) { b[37] = MAX_WORK_REDUCTION + 1; }},
  };
  for (const Case& c : cases) {
    // A fresh message for each case keeps one spoiler's damage from causing the refusal in the
    // next.
    Bytes b = Encode(SampleWork(1));
    c.spoil(b);
    WorkRecord d;
    EXPECT_FALSE(DecodeWork(b.data(), static_cast<int>(b.size()), &d)) << c.what;
  }
  // The size given with the null pointer is that of a valid one-move message, so the length check
  // cannot be what refuses it.
  WorkRecord d;
  EXPECT_FALSE(DecodeWork(nullptr, 96, &d));
  // The bounds themselves are what a giver may send.
  const struct {
    int32_t side, other, amount;
  } bounds[] = {{0, 0, 0}, {MAX_WORK_EXTENSIONS, 0, 0}, {0, MAX_WORK_EXTENSIONS, 1},
                {MAX_WORK_EXTENSIONS - 3, 3, MAX_WORK_EXTENSION_AMOUNT}};
  for (const auto& c : bounds) {
    Bytes b = Encode(SampleWork(1));
    // The values are patched into the encoded bytes, so the decoder's limits are tested whatever
    // the encoder itself would accept.
    Put32At(b, 40, c.side);
    Put32At(b, 44, c.other);
    Put32At(b, 68, c.amount);
    ASSERT_TRUE(DecodeWork(b.data(), static_cast<int>(b.size()), &d)) << c.side << " " << c.other;
    EXPECT_EQ(d.sideExtensions, c.side);
    EXPECT_EQ(d.otherExtensions, c.other);
    EXPECT_EQ(d.extAmount, c.amount);
  }
}

// The size is 56 fixed bytes, 4 for each move of the line and a tail of 12 zeros: 56 + 3 * 4 + 12
// = 80.
TEST(ResultMessage, GoldenBytesOfAThreeMoveLine) {
  Bytes b = Encode(SampleResult(3));
  ASSERT_EQ(b.size(), 80u);
  EXPECT_EQ(LE64(b, 0), 0x0000000500000007ull);
  EXPECT_EQ(LE32(b, 8), 77u);
  EXPECT_EQ(LE16(b, 12), 2);
  // -250 is stored as the 16-bit value 0xFF06; the decoder has to extend the sign again, which the
  // round trip below checks.
  EXPECT_EQ(LE16(b, 14), static_cast<uint16_t>(-250));
  EXPECT_EQ(LE32(b, 16), 1u);
  EXPECT_EQ(LE32(b, 20), 9u);
  EXPECT_EQ(LE32(b, 24), 0u);
  // Unlike L of the work message, this count is the number of moves itself, so an empty line can
  // be expressed.
  EXPECT_EQ(LE32(b, 28), 3u);
  EXPECT_EQ(LE32(b, 32), 12u);
  EXPECT_EQ(LE32(b, 36), 0x80000001u);
  EXPECT_EQ(LE64(b, 40), 0x1122334455667788ull);
  EXPECT_EQ(b[48], 9);
  EXPECT_EQ(b[49], 'e');
  EXPECT_EQ(Bytes(b.begin() + 50, b.begin() + 56), Bytes(6, 0));
  EXPECT_EQ(Bytes(b.begin() + 56, b.begin() + 68),
            (Bytes{0x60, 0x40, 0x80, 0, 0x61, 0x40, 0x80, 0, 0x62, 0x40, 0x80, 0}));
  EXPECT_EQ(Bytes(b.begin() + 68, b.end()), Bytes(12, 0));

  ResultRecord d;
  ASSERT_TRUE(DecodeResult(b.data(), 80, &d));
  EXPECT_EQ(d.workNodes, 0x0000000500000007LL);
  EXPECT_EQ(d.workResult, -250);
  EXPECT_EQ(d.parentFrame, 0x80000001u);
  EXPECT_EQ(d.key, 0x1122334455667788ull);
  EXPECT_EQ(d.epFile, 'e');
  EXPECT_EQ(d.lineLength, 3);
  EXPECT_EQ(d.line[2].from, 0x62);
}

// The count and the payload size must agree: n = 4 would need 84 bytes but 80 are there. The case
// with n = 20 supplies the matching 68 + 80 bytes, so that the limit on the line length has to
// refuse it.
TEST(ResultMessage, DecoderRefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
  } cases[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"one byte long", [](Bytes& b) { b.push_back(0); }},
      {"n larger than the payload", [](Bytes& b) { Put32At(b, 28, 4); }},
      {"n longer than any row", [](Bytes& b) { Put32At(b, 28, 20); b.resize(68 + 80); }},
      {"n negative", [](Bytes& b) { Put32At(b, 28, -1); }},
      {"work identifier 0", [](Bytes& b) { Put32At(b, 8, 0); }},
      {"line square off the board", [](Bytes& b) { b[60] = 0xFF; }},
  };
  for (const Case& c : cases) {
    Bytes b = Encode(SampleResult(3));
    c.spoil(b);
    ResultRecord d;
    EXPECT_FALSE(DecodeResult(b.data(), static_cast<int>(b.size()), &d)) << c.what;
  }
  // Without moves the message shrinks to its 56 fixed bytes and the 12 of the tail.
  ResultRecord r = SampleResult(0);
  Bytes b = Encode(r);
  EXPECT_EQ(b.size(), 68u);
  ResultRecord d;
  EXPECT_TRUE(DecodeResult(b.data(), 68, &d));  // an empty line decodes; the merge logs it
  uint8_t buf[RESULT_MAX_SIZE];
  // The count alone is raised; the encoder has to refuse before it reads moves from the line.
  r.lineLength = MAX_RESULT_LINE + 1;
  EXPECT_EQ(EncodeResult(r, buf, sizeof buf), 0);
}

// An engine with the position after 1. e4 e5 2. Nf3 and its history.
struct Position {
  Position() {
    // The moves are played from the standard starting position and recorded in hist, which is why
    // the history count is 3 and the side to move is black.
    e.SetupBoard(nullptr, nullptr, nullptr, nullptr, "e2e4 e7e5 g1f3", hist);
    // Search fields get recognisable values by hand, because no search runs here that would fill
    // them.
    e.work.leafDepth = 3;
    e.work.depthMark = 14;
    e.work.iterationID = 0x01020304;
    e.setupWord = 0x1234;
  }
  QUORchess e;
  GameHistory hist[GAMEHIST_SIZE];
};

// EncodeOracle is given no buffer size, so the buffer must have ORACLE_SIZE bytes beforehand. The
// 0xEE fill makes the later zero checks prove that unused regions are really written.
Bytes OracleOf(const QUORchess& e, const GameHistory* hist) {
  Bytes b(ORACLE_SIZE, 0xEE);
  EncodeOracle(e, hist, b.data());
  return b;
}

// The size is fixed whatever the number of moves played: history starts at 2896 and has room for
// 1000 records of 24 bytes, 2896 + 24000 = 26896.
TEST(OracleMessage, GoldenBytesOfTheRootImage) {
  Position p;
  ASSERT_EQ(p.e.historyCount, 3);
  Bytes b = OracleOf(p.e, p.hist);
  ASSERT_EQ(b.size(), 26896u);
  // The board has 192 cells of 16 bits from offset 24 on, border included. A square s is cell 33 +
  // s, with the rank counted from the eighth in the high digit and the file in the low one. e4 is
  // 0x44 = 68, cell 101, offset 24 + 202 = 226.
  for (int i = 0; i < 192; ++i) EXPECT_EQ(LE16(b, 24 + 2 * i), static_cast<uint16_t>(p.e.boardArray[i])) << i;
  EXPECT_EQ(LE16(b, 24), 0x8000);                      // a border cell
  EXPECT_EQ(LE16(b, 24 + 2 * (33 + 0x44)), WPAWN);      // e4
  EXPECT_EQ(LE16(b, 24 + 2 * (33 + 0x55)), WKNIGHT);    // f3
  EXPECT_EQ(b[412], 0);                                 // no double step last
  EXPECT_EQ(b[413], 15);
  EXPECT_EQ(b[414], 0);                                 // black to move
  EXPECT_EQ(LE32(b, 1624), 3u);
  EXPECT_EQ(LE64(b, 1632), p.e.hashKey);
  EXPECT_EQ(LE64(b, 1640), p.e.pawnKey);
  EXPECT_EQ(LE32(b, 1648), p.e.materialSignature);
  // Piece lists are 12 bytes for each piece number, starting at 1652. With 13 numbers they end at
  // 1652 + 156 = 1808, where the counts begin.
  EXPECT_EQ(b[1652 + 12 * 2 + 0], p.e.pieceList[2][0]);
  EXPECT_EQ(b[1652 + 12 * 12 + 0], 0x04);  // black king on e8
  EXPECT_EQ(b[1808 + 1], 8);
  EXPECT_EQ(b[1808 + 6], 1);
  EXPECT_EQ(LE16(b, 1822), 0x1234);
  EXPECT_EQ(LE16(b, 2744), 3);
  EXPECT_EQ(b[2746], 14);
  EXPECT_EQ(LE32(b, 2752), 0x01020304u);
  // History records: move, key, captured, side, castling, en-passant file.
  EXPECT_EQ(Bytes(b.begin() + 2896, b.begin() + 2900), (Bytes{0x64, 0x44, 0, 0}));
  EXPECT_EQ(LE64(b, 2896 + 8), p.hist[0].key);
  // A record keeps the state before its move: white is to move in the first one and the castling
  // rights are still complete.
  EXPECT_EQ(b[2896 + 18], 1);
  EXPECT_EQ(b[2896 + 19], 15);
  // The file set by e2e4 belongs to the record of the reply e7e5. The root itself has none, since
  // the last move, g1f3, is no double step.
  EXPECT_EQ(b[2896 + 24 + 20], 'e');  // the second move was played with e-file en passant
  EXPECT_EQ(b[2896 + 48 + 0], 0x76);  // g1f3
  // Everything else carries no content and goes out as zeros.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 24), Bytes(24, 0));
  // Three records fill 72 bytes; the remaining 997 slots must be zero.
  EXPECT_EQ(Bytes(b.begin() + 2896 + 72, b.end()), Bytes(26896 - 2896 - 72, 0));
}

TEST(OracleMessage, RoundTrip) {
  Position p;
  Bytes b = OracleOf(p.e, p.hist);
  // Static storage keeps the decoded image off the stack.
  static OracleImage o;
  ASSERT_TRUE(DecodeOracle(b.data(), ORACLE_SIZE, &o));
  // Compares the border cells along with the squares.
  EXPECT_EQ(memcmp(o.boardArray, p.e.boardArray, sizeof o.boardArray), 0);
  EXPECT_EQ(o.side, 0);
  EXPECT_EQ(o.castling, 15);
  EXPECT_EQ(o.historyCount, 3);
  EXPECT_EQ(o.hashKey, p.e.hashKey);
  EXPECT_EQ(o.materialSignature, p.e.materialSignature);
  EXPECT_EQ(o.pieceCount[7], 8);
  EXPECT_EQ(o.leafDepth, 3);
  EXPECT_EQ(o.depthMark, 14);
  EXPECT_EQ(o.iterationID, 0x01020304);
  EXPECT_EQ(o.setupWord, 0x1234);
  EXPECT_EQ(o.history[2].move.from, 0x76);
  EXPECT_EQ(o.history[1].key, p.hist[1].key);
  EXPECT_EQ(o.history[1].epFile, 'e');
}

// Beyond sizes and ranges, the decoder checks parts of the image against each other: the key
// against the pieces, and the board against the piece lists. The extra queen goes to d5 (0x33),
// which is empty in this position, and no list names it.
TEST(OracleMessage, DecoderRefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
  } cases[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"one byte long", [](Bytes& b) { b.push_back(0); }},
      {"history count beyond 1000", [](Bytes& b) { Put32At(b, 1624, 1001); }},
      {"history count negative", [](Bytes& b) { Put32At(b, 1624, -1); }},
      {"piece count beyond a list", [](Bytes& b) { b[1808 + 1] = 13; }},
      {"piece count negative", [](Bytes& b) { b[1808 + 2] = 0xFF; }},
      {"listed square off the board", [](Bytes& b) { b[1652 + 12 * 1] = 0x0A; }},
      {"key does not match the pieces", [](Bytes& b) { b[1632] ^= 1; }},
      {"border cell overwritten", [](Bytes& b) { b[24] = 0; b[25] = 0; }},
      {"piece on the board but not in its list", [](Bytes& b) { b[24 + 2 * (33 + 0x33)] = WQUEEN; }},
      {"side neither 0 nor 1", [](Bytes& b) { b[414] = 7; }},
  };
  Position p;
  static OracleImage o;
  for (const Case& c : cases) {
    // p is encoded again for each case and never changed, so the spoilers cannot add up.
    Bytes b = OracleOf(p.e, p.hist);
    c.spoil(b);
    EXPECT_FALSE(DecodeOracle(b.data(), static_cast<int>(b.size()), &o)) << c.what;
  }
  EXPECT_FALSE(DecodeOracle(nullptr, ORACLE_SIZE, &o));
}

// The castling rules travel with the root position: 415 the way castling is written,
// 1628..1631 the rook square of each right.
TEST(OracleMessage, CarriesTheCastlingRules) {
  static QUORchess e;
  static GameHistory hist[GAMEHIST_SIZE];
  e.SetChess960(true);
  // The rooks stand on the b and g files, so a decoder or encoder that assumed corner rooks would
  // give different squares.
  e.SetupBoard(nullptr, nullptr, nullptr, nullptr, "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1",
               "", hist);
  Bytes b = OracleOf(e, hist);
  EXPECT_EQ(b[415], 1);
  // The order is white king side, white queen side, black king side, black queen side: g1, b1, g8,
  // b8.
  EXPECT_EQ(Bytes(b.begin() + 1628, b.begin() + 1632), (Bytes{0x76, 0x71, 0x06, 0x01}));
  static OracleImage o;
  ASSERT_TRUE(DecodeOracle(b.data(), ORACLE_SIZE, &o));
  EXPECT_EQ(o.castleRules.chess960, 1);
  EXPECT_EQ(o.castleRules.rook[1], 0x71);
  EXPECT_EQ(o.castling, 15);
  EXPECT_EQ(o.hashKey, e.hashKey);

  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
  } cases[] = {
      {"way of writing neither 0 nor 1", [](Bytes& x) { x[415] = 2; }},
      {"white rook square on the eighth rank", [](Bytes& x) { x[1628] = 0x06; }},
      {"black rook square off the board", [](Bytes& x) { x[1631] = 0x08; }},
      {"a right's rook square without its rook", [](Bytes& x) { x[1629] = 0x70; }},
  };
  // The last case puts a1 (0x70) where b1 is expected. The square is on the board and on white's
  // own rank, so what gives it away is that no rook stands there.
  for (const Case& c : cases) {
    Bytes spoilt = b;
    c.spoil(spoilt);
    EXPECT_FALSE(DecodeOracle(spoilt.data(), ORACLE_SIZE, &o)) << c.what;
  }

  // The standard game: written as the king's step, rooks in the corners.
  Position p;
  b = OracleOf(p.e, p.hist);
  EXPECT_EQ(b[415], 0);
  // The same order with the rooks at home: h1, a1, h8, a8.
  EXPECT_EQ(Bytes(b.begin() + 1628, b.begin() + 1632), (Bytes{0x77, 0x70, 0x07, 0x00}));
}

// Records are compared as whole byte strings, which pins the field order, the byte order and the
// message length at once. -300 is 0xFED4 and goes out as D4 FE.
TEST(HashMessages, GoldenBytesAndRoundTrips) {
  HashStoreRecord s{0x0102030405060708ull, Mv(0x64, 0x44, 0x80), -300, 9, 2};
  Bytes b(HASH_STORE_SIZE);
  EncodeHashStore(s, b.data());
  EXPECT_EQ(b, (Bytes{8, 7, 6, 5, 4, 3, 2, 1, 0x64, 0x44, 0x80, 0, 0xD4, 0xFE, 9, 2}));
  HashStoreRecord sd;
  ASSERT_TRUE(DecodeHashStore(b.data(), HASH_STORE_SIZE, &sd));
  EXPECT_EQ(sd.value, -300);
  EXPECT_EQ(sd.type, 2);

  HashExtRecord e{0x1122334455667788ull, Mv(0x10, 0x20), -2, 1};
  b.assign(HASH_EXT_SIZE, 0);
  EncodeHashExt(e, b.data());
  EXPECT_EQ(b, (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x10, 0x20, 0, 0, 0xFE, 1}));

  HashQueryRecord q{0x55ull, 0x01020304};
  b.assign(HASH_QUERY_SIZE, 0);
  EncodeHashQuery(q, b.data());
  EXPECT_EQ(b, (Bytes{0x55, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1}));

  HashAnswerRecord a{0x66ull, 7, Mv(1, 2, 3), Mv(4, 5, 6), -10, 8, 2, 3, 1};
  // Filled with 0xEE where the other buffers are zero: this layout has unused bytes, among them
  // the last four, and the encoder must clear them itself.
  b.assign(HASH_ANSWER_SIZE, 0xEE);
  EncodeHashAnswer(a, b.data());
  EXPECT_EQ(b, (Bytes{0x66, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0,
                      0xF6, 0xFF, 8, 0, 2, 0, 3, 1, 0, 0, 0, 0}));
  HashAnswerRecord ad;
  ASSERT_TRUE(DecodeHashAnswer(b.data(), HASH_ANSWER_SIZE, &ad));
  EXPECT_EQ(ad.extMove.to, 5);
  EXPECT_EQ(ad.value, -10);
  EXPECT_EQ(ad.extFlag, 1);
}

// The buffer is larger than the biggest record plus one, so the longer length stays inside it and
// the size is what gets refused.
TEST(HashMessages, DecodersRefuseWrongSizesAndOffBoardMoves) {
  uint8_t buf[64] = {};
  HashStoreRecord s;
  HashExtRecord e;
  HashQueryRecord q;
  HashAnswerRecord a;
  for (int delta : {-1, 1}) {
    EXPECT_FALSE(DecodeHashStore(buf, HASH_STORE_SIZE + delta, &s));
    EXPECT_FALSE(DecodeHashExt(buf, HASH_EXT_SIZE + delta, &e));
    EXPECT_FALSE(DecodeHashQuery(buf, HASH_QUERY_SIZE + delta, &q));
    EXPECT_FALSE(DecodeHashAnswer(buf, HASH_ANSWER_SIZE + delta, &a));
  }
  // Byte 8 follows the 8-byte key and holds the from-square; 0x0F has the 0x08 bit set, which no
  // square on the board has.
  buf[8] = 0x0F;  // from-square off the board
  EXPECT_FALSE(DecodeHashStore(buf, HASH_STORE_SIZE, &s));
  // The rest of the buffer is still zero, so a single store is accepted here with type 0, a value
  // the batch decoder below refuses.
  buf[8] = NO_MOVE;  // no move at all is fine
  EXPECT_TRUE(DecodeHashStore(buf, HASH_STORE_SIZE, &s));
}

// The count is 8 bytes, low byte first: -2 is FE followed by seven FF, so the first and the last
// byte show both order and sign.
TEST(PingMessage, SignedCount) {
  uint8_t b[8];
  EncodePing(-2, b);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[7], 0xFF);
  int64_t n = 0;
  ASSERT_TRUE(DecodePing(b, 8, &n));
  EXPECT_EQ(n, -2);
  EXPECT_FALSE(DecodePing(b, 7, &n));
}

}  // namespace

// Every code has one row and one name, so counters and logs never mix two messages up.
TEST(MessageCodes, EachCodeAndNameOnceAndFoundByLookup) {
  for (int i = 0; i < MESSAGE_CODE_COUNT; ++i) {
    // Finding row i again also proves that codes are unique: if two rows shared a code, the lookup
    // could return the right index for just one of them.
    EXPECT_EQ(MessageCodeIndex(kMessageCodes[i].code), i) << kMessageCodes[i].name;
    for (int k = i + 1; k < MESSAGE_CODE_COUNT; ++k)
      EXPECT_STRNE(kMessageCodes[i].name, kMessageCodes[k].name);
  }
  // Every code of the framework and of the chess messages has its row.
  const std::vector<int32_t> all = {
      MSG_PING, MSG_TEST_REPLY, MSG_TEST, MSG_TERMINATE,
      NEW_JOB_MESSAGE, PRINT_MESSAGE, WORK_MESSAGE, NO_WORK_MESSAGE,
      WORK_REQUEST_MESSAGE, ISREADY_MESSAGE, ORACLE_MESSAGE, RESULT_MESSAGE,
      STOP_MESSAGE, HASH_STORE_MESSAGE, HASH_EXT_MESSAGE, HASH_QUERY_MESSAGE,
      HASH_ANSWER_MESSAGE, OPTIONS_MESSAGE, HISTORY_MESSAGE, BOUND_MESSAGE};
  // A row added to the table must be added to this list as well, or the counts no longer match.
  EXPECT_EQ(static_cast<int>(all.size()), MESSAGE_CODE_COUNT);
  for (int32_t code : all) EXPECT_GE(MessageCodeIndex(code), 0) << code;
  // Unknown codes, 0 and -1 included, give -1 and not the index of some row.
  for (int32_t code : {0, 0x6000, 0xF000, 0x16000, -1}) EXPECT_EQ(MessageCodeIndex(code), -1);
}

// A batch payload a decoder must refuse: its first `size` bytes, room for `max` records,
// and byte `spoilAt` (-1: none) set to `value`.
namespace {
struct SpoiltBatch {
  const char* what;
  int size;
  int max;
  int spoilAt;
  uint8_t value;
};
}  // namespace

// Several table entries in one store message: 16 bytes each, back to back.
TEST(HashMessages, BatchOfStoresGoldenBytesAndRefusals) {
  const HashStoreRecord two[2] = {{0x0102030405060708ull, Mv(0x64, 0x44, 0x80), -300, 9, 2},
                                  {0xA0B0C0D0E0F00011ull, Mv(0x06, 0x25, 0), 77, 4, 3}};
  // Room for one entry more than a message may hold, so the refusal of too many entries cannot
  // come from a lack of room.
  uint8_t b[HASH_STORE_MAX_ENTRIES * HASH_STORE_SIZE + HASH_STORE_SIZE];
  ASSERT_EQ(EncodeHashStores(two, 2, b, sizeof b), 32);
  EXPECT_EQ(Bytes(b, b + 32),
            (Bytes{8, 7, 6, 5, 4, 3, 2, 1, 0x64, 0x44, 0x80, 0, 0xD4, 0xFE, 9, 2,
                   0x11, 0x00, 0xF0, 0xE0, 0xD0, 0xC0, 0xB0, 0xA0, 0x06, 0x25, 0, 0, 77, 0, 4, 3}));
  // One element more than the limit here too, for the cases that pass HASH_STORE_MAX_ENTRIES + 1
  // as a count or as the room.
  HashStoreRecord got[HASH_STORE_MAX_ENTRIES + 1];
  ASSERT_EQ(DecodeHashStores(b, 32, got, HASH_STORE_MAX_ENTRIES), 2);
  EXPECT_EQ(got[1].key, 0xA0B0C0D0E0F00011ull);
  EXPECT_EQ(got[1].value, 77);
  EXPECT_EQ(got[1].depth, 4);
  EXPECT_EQ(got[1].type, 3);
  // The number of entries is not sent; it follows from the payload size, 16 / 16 = 1.
  EXPECT_EQ(DecodeHashStores(b, 16, got, HASH_STORE_MAX_ENTRIES), 1);

  // Encoder: no entry, too many, or no room.
  EXPECT_EQ(EncodeHashStores(two, 0, b, sizeof b), 0);
  EXPECT_EQ(EncodeHashStores(got, HASH_STORE_MAX_ENTRIES + 1, b, sizeof b), 0);
  // Two entries need 32 bytes, so one byte less gives 0 and not a message with one entry.
  EXPECT_EQ(EncodeHashStores(two, 2, b, 31), 0);

  const SpoiltBatch cases[] = {
      {"no entry", 0, HASH_STORE_MAX_ENTRIES, -1, 0},
      {"part of an entry", 31, HASH_STORE_MAX_ENTRIES, -1, 0},
      {"a byte beyond", 33, HASH_STORE_MAX_ENTRIES, -1, 0},
      {"more entries than room", 32, 1, -1, 0},
      {"more than a message may hold", (HASH_STORE_MAX_ENTRIES + 1) * HASH_STORE_SIZE,
       HASH_STORE_MAX_ENTRIES + 1, -1, 0},
      {"second entry's move off the board", 32, HASH_STORE_MAX_ENTRIES, 16 + 9, 0x7F},
      {"bound type 0", 32, HASH_STORE_MAX_ENTRIES, 16 + 15, 0},
      {"bound type 4", 32, HASH_STORE_MAX_ENTRIES, 16 + 15, 4},
      {"negative depth", 32, HASH_STORE_MAX_ENTRIES, 16 + 14, 0xFF},
  };
  for (const SpoiltBatch& c : cases) {
    uint8_t w[sizeof b] = {};
    EncodeHashStores(two, 2, w, sizeof w);
    // Repeats the first entry through the rest of the buffer. Otherwise the oversized batch would
    // contain zero entries, refused for their bound type 0, and the limit on the count would go
    // untested.
    for (int k = 2; k * HASH_STORE_SIZE < static_cast<int>(sizeof w); ++k)
      memcpy(w + k * HASH_STORE_SIZE, w, HASH_STORE_SIZE);
    if (c.spoilAt >= 0) w[c.spoilAt] = c.value;
    // One bad entry refuses the whole batch: the result is 0 even when the entry before it is
    // valid.
    EXPECT_EQ(DecodeHashStores(w, c.size, got, c.max), 0) << c.what;
  }
  EXPECT_EQ(DecodeHashStores(nullptr, 16, got, HASH_STORE_MAX_ENTRIES), 0);
}

// History records: 4 bytes each (from, to, side, signed depth), back to back.
TEST(HistoryMessage, GoldenBytesAndRefusals) {
  const HistoryRecord three[3] = {{Mv(0x14, 0x34, 0), 0, 9}, {Mv(0x06, 0x25, 0), 0, -9},
                                  {Mv(0x63, 0x43, 0), 1, 127}};
  uint8_t b[(HISTORY_MAX_RECORDS + 1) * HISTORY_RECORD_SIZE];
  ASSERT_EQ(EncodeHistoryRecords(three, 3, b, sizeof b), 12);
  // The move's flags have no byte in this layout; the third byte is the side. The depth is one
  // signed byte, so -9 goes out as 0xF7 and 127 is the largest it can hold.
  EXPECT_EQ(Bytes(b, b + 12), (Bytes{0x14, 0x34, 0, 9, 0x06, 0x25, 0, 0xF7, 0x63, 0x43, 1, 127}));
  HistoryRecord got[HISTORY_MAX_RECORDS + 1];
  ASSERT_EQ(DecodeHistoryRecords(b, 12, got, HISTORY_MAX_RECORDS), 3);
  EXPECT_EQ(got[1].move.from, 0x06);
  EXPECT_EQ(got[1].move.to, 0x25);
  EXPECT_EQ(got[1].depth, -9);
  EXPECT_EQ(got[2].side, 1);
  EXPECT_EQ(got[2].depth, 127);

  // Encoder: no record, too many, or no room.
  EXPECT_EQ(EncodeHistoryRecords(three, 0, b, sizeof b), 0);
  EXPECT_EQ(EncodeHistoryRecords(got, HISTORY_MAX_RECORDS + 1, b, sizeof b), 0);
  // Three records need 12 bytes; with 11 nothing counts as encoded.
  EXPECT_EQ(EncodeHistoryRecords(three, 3, b, 11), 0);

  const SpoiltBatch cases[] = {
      {"no record", 0, HISTORY_MAX_RECORDS, -1, 0},
      {"part of a record", 11, HISTORY_MAX_RECORDS, -1, 0},
      {"a byte beyond", 13, HISTORY_MAX_RECORDS, -1, 0},
      {"more records than room", 12, 2, -1, 0},
      {"more than a message may hold", (HISTORY_MAX_RECORDS + 1) * HISTORY_RECORD_SIZE,
       HISTORY_MAX_RECORDS + 1, -1, 0},
      {"from square off the board", 12, HISTORY_MAX_RECORDS, 4, 0x08},
      {"to square off the board", 12, HISTORY_MAX_RECORDS, 9, 0x80},
      {"side 2", 12, HISTORY_MAX_RECORDS, 10, 2},
      {"depth 0", 12, HISTORY_MAX_RECORDS, 7, 0},
  };
  for (const SpoiltBatch& c : cases) {
    uint8_t w[sizeof b] = {};
    // Repeats the three good records as far as whole groups fit, so a longer payload holds real
    // records and not the zeros of w, which would be refused for depth 0.
    for (int k = 0; k + 3 <= HISTORY_MAX_RECORDS + 1; k += 3)
      EncodeHistoryRecords(three, 3, w + k * HISTORY_RECORD_SIZE, 3 * HISTORY_RECORD_SIZE);
    // Offsets count through the batch: 4 is the from-square and 7 the depth of the second record,
    // 9 the target and 10 the side of the third.
    if (c.spoilAt >= 0) w[c.spoilAt] = c.value;
    EXPECT_EQ(DecodeHistoryRecords(w, c.size, got, c.max), 0) << c.what;
  }
  EXPECT_EQ(DecodeHistoryRecords(nullptr, 4, got, HISTORY_MAX_RECORDS), 0);
}

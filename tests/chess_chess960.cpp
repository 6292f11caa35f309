// Chess960: perft on start and middlegame positions against published counts and counts
// cross-checked with Stockfish ("go perft" with UCI_Chess960), the FEN castling field read
// and written as X-FEN and Shredder-FEN, castling text as king takes rook both ways (and the
// standard game's text unchanged), refused castling fields, and keys that tell rook files
// apart.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "chess/engine_texts.h"
#include "chess/position.h"

namespace {

GameHistory gHist[GAMEHIST_SIZE];

// A position set up through the validating front, Chess960 or the standard game.
std::unique_ptr<Position> SetUp960(const char* fen, bool chess960, const char* moves = "") {
  std::unique_ptr<Position> e(new Position);
  e->SetChess960(chess960);
  char error[128] = "";
  EXPECT_EQ(e->SetupChecked(fen, moves, gHist, error, sizeof error), 1) << fen << ": " << error;
  return e;
}

std::string Fen(const Position& e, bool shredder) {
  char text[128];
  e.WriteFEN(shredder, text, sizeof text);
  return text;
}

// ---- perft ----

struct Perft960Case {
  const char* what;
  const char* fen;
  uint64_t nodes[5];  // depth 1 to 5
};

// The published Chess960 perft positions (first five), positions on the castling rules
// that are easy to get wrong, 26 start positions (Scharnagl numbers) and 26 positions after
// a few random moves from random start positions. Every count agrees with Stockfish 15.1.
const Perft960Case kPerft960[] = {
    {"published", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
     {21, 528, 12189, 326672, 8146062}},
    {"published", "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
     {21, 807, 18002, 667366, 16253601}},
    {"published", "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9",
     {20, 479, 10471, 273318, 6417013}},
    {"published", "qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9",
     {22, 593, 13440, 382958, 9183776}},
    {"published", "1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9",
     {28, 1120, 31058, 1171749, 34030312}},
    {"inner rooks, file letters", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1",
     {25, 525, 12297, 272627, 6457234}},
    {"king on c1, rooks a1 e1", "r1k1r2q/p1ppp1pp/8/8/8/8/P1PPP1PP/R1K1R2Q w KQkq - 0 1",
     {23, 522, 12333, 285754, 7096972}},
    {"king already on g1", "6kr/8/8/8/8/8/8/6KR w Hh - 0 1",
     {11, 90, 1283, 18794, 282267}},
    {"king and rook swap", "5kr1/8/8/8/8/8/8/5KR1 w Gg - 0 1",
     {11, 93, 1334, 19312, 295761}},
    {"king b1 rook a1", "rk6/8/8/8/8/8/8/RK6 w Aa - 0 1",
     {11, 92, 1351, 19894, 303169}},
    {"b1 rook shields c1 from a1 queen", "2k5/8/8/8/8/8/8/qRK4R w HB - 0 1",
     {16, 256, 4878, 99883, 2017945}},
    {"king takes rook onto its square", "rk5r/8/8/8/8/8/8/2RK4 b Cha - 0 1",
     {21, 254, 5548, 81976, 1980454}},
    {"knight on the king's way", "2r1k2r/8/8/8/8/8/5n2/R3K1R1 w Ghc - 0 1",
     {24, 696, 16357, 460353, 10971487}},
    {"bishop on the way, black", "r3kr2/8/8/8/8/8/4b3/1R2K1R1 b GBfa - 0 1",
     {33, 665, 20396, 456323, 13675237}},
    {"rooks b and f", "1rk2r2/pp3p2/8/8/8/8/PP3P2/1RK2R2 w FBfb - 0 1",
     {16, 248, 4414, 76326, 1472933}},
    {"enemy rooks beyond", "4k3/8/8/8/8/8/8/rR2K1Rr w GB - 0 1",
     {10, 194, 3664, 80533, 1825137}},
    {"rooks next to the king", "2rkr3/8/8/8/8/8/8/2RKR3 w ECec - 0 1",
     {20, 330, 6753, 135047, 2912477}},
    {"SP92 start", "nbnrkrbq/pppppppp/8/8/8/8/PPPPPPPP/NBNRKRBQ w KQkq - 0 1",
     {19, 361, 7721, 164206, 3915155}},
    {"SP96 start", "bbqnrnkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNRNKR w KQkq - 0 1",
     {20, 400, 9066, 203888, 5093015}},
    {"SP145 start", "bnrbnqkr/pppppppp/8/8/8/8/PPPPPPPP/BNRBNQKR w KQkq - 0 1",
     {20, 400, 8936, 198902, 4908461}},
    {"SP189 start", "nrnbkrbq/pppppppp/8/8/8/8/PPPPPPPP/NRNBKRBQ w KQkq - 0 1",
     {19, 361, 7708, 163701, 3889740}},
    {"SP190 start", "nrnkrbbq/pppppppp/8/8/8/8/PPPPPPPP/NRNKRBBQ w KQkq - 0 1",
     {19, 361, 7782, 167044, 4024129}},
    {"SP194 start", "bqnrkbnr/pppppppp/8/8/8/8/PPPPPPPP/BQNRKBNR w KQkq - 0 1",
     {20, 400, 8994, 201319, 4984288}},
    {"SP310 start", "nqbrkbrn/pppppppp/8/8/8/8/PPPPPPPP/NQBRKBRN w KQkq - 0 1",
     {18, 324, 6672, 136666, 3174257}},
    {"SP457 start", "rnnbbkqr/pppppppp/8/8/8/8/PPPPPPPP/RNNBBKQR w KQkq - 0 1",
     {20, 400, 8918, 198166, 4895550}},
    {"SP462 start", "rnnkqbbr/pppppppp/8/8/8/8/PPPPPPPP/RNNKQBBR w KQkq - 0 1",
     {20, 400, 8956, 199685, 4959387}},
    {"SP463 start", "rnnkqrbb/pppppppp/8/8/8/8/PPPPPPPP/RNNKQRBB w KQkq - 0 1",
     {20, 400, 8914, 197708, 4887871}},
    {"SP476 start", "rbnnkrbq/pppppppp/8/8/8/8/PPPPPPPP/RBNNKRBQ w KQkq - 0 1",
     {20, 400, 8948, 199225, 4916261}},
    {"SP487 start", "qrbnknrb/pppppppp/8/8/8/8/PPPPPPPP/QRBNKNRB w KQkq - 0 1",
     {20, 400, 8998, 201642, 5028680}},
    {"SP520 start", "rbnqbknr/pppppppp/8/8/8/8/PPPPPPPP/RBNQBKNR w KQkq - 0 1",
     {20, 400, 9040, 203724, 5104862}},
    {"SP524 start", "rbnqknbr/pppppppp/8/8/8/8/PPPPPPPP/RBNQKNBR w KQkq - 0 1",
     {20, 400, 9010, 202002, 5029728}},
    {"SP551 start", "rnbknqrb/pppppppp/8/8/8/8/PPPPPPPP/RNBKNQRB w KQkq - 0 1",
     {20, 400, 8978, 200767, 4989070}},
    {"SP573 start", "rnkbnrbq/pppppppp/8/8/8/8/PPPPPPPP/RNKBNRBQ w KQkq - 0 1",
     {20, 400, 8972, 199592, 4893199}},
    {"SP601 start", "rqnbbkrn/pppppppp/8/8/8/8/PPPPPPPP/RQNBBKRN w KQkq - 0 1",
     {20, 400, 8958, 199871, 4931744}},
    {"SP628 start", "rbbnkqrn/pppppppp/8/8/8/8/PPPPPPPP/RBBNKQRN w KQkq - 0 1",
     {19, 361, 7803, 167842, 4032491}},
    {"SP644 start", "rbbnkrqn/pppppppp/8/8/8/8/PPPPPPPP/RBBNKRQN w KQkq - 0 1",
     {19, 361, 7799, 167742, 4044664}},
    {"SP799 start", "rqknrnbb/pppppppp/8/8/8/8/PPPPPPPP/RQKNRNBB w KQkq - 0 1",
     {20, 400, 8984, 200232, 4929754}},
    {"SP812 start", "rbkqnrbn/pppppppp/8/8/8/8/PPPPPPPP/RBKQNRBN w KQkq - 0 1",
     {19, 361, 7820, 168571, 4089772}},
    {"SP823 start", "rkbnqrnb/pppppppp/8/8/8/8/PPPPPPPP/RKBNQRNB w KQkq - 0 1",
     {20, 400, 8936, 198906, 4901368}},
    {"SP875 start", "qrkrbnnb/pppppppp/8/8/8/8/PPPPPPPP/QRKRBNNB w KQkq - 0 1",
     {20, 400, 8796, 192107, 4618513}},
    {"SP877 start", "qrkbrnbn/pppppppp/8/8/8/8/PPPPPPPP/QRKBRNBN w KQkq - 0 1",
     {19, 361, 7693, 163216, 3879890}},
    {"SP886 start", "rqbkrbnn/pppppppp/8/8/8/8/PPPPPPPP/RQBKRBNN w KQkq - 0 1",
     {19, 361, 7670, 162310, 3850333}},
    {"SP946 start", "brkrnbnq/pppppppp/8/8/8/8/PPPPPPPP/BRKRNBNQ w KQkq - 0 1",
     {20, 400, 8852, 194169, 4695979}},
    {"SP485 after 10 plies", "1rbbnknr/qpp3pp/8/p2ppp2/1N6/P4P2/1PPPP1PP/QRBBK1NR w hb - 2 6",
     {21, 724, 15145, 531679, 12051451}},
    {"SP471 after 9 plies", "rnbnkrqb/1ppp1p2/p3p3/3N2pP/8/5P2/PPPPP2P/R1BNKRQB b FAfa - 0 5",
     {23, 880, 20970, 782993, 20136871}},
    {"SP60 after 9 plies", "1bnrqkbr/pppp1pp1/1n6/7p/4p3/1PPP1B2/P3PPPP/N1NRQKBR b HDhd - 0 5",
     {27, 465, 14038, 272647, 8910881}},
    {"SP839 after 14 plies", "rkbnrqn1/1p1p1p2/p1p1p3/6Pp/3b4/3PB1PP/P1P1P1Q1/RK1NR1NB w EAea - 0 8",
     {25, 836, 23904, 738865, 22970545}},
    {"SP568 after 8 plies", "1r1kbnrq/pp1ppppp/1np5/8/6P1/1N4N1/PPPPPP1b/RB1KBR1Q w Ag - 4 5",
     {27, 706, 21218, 571211, 18225925}},
    {"SP488 after 12 plies", "qr1nbknr/1p1ppp1p/p1pb4/5Np1/P3P2P/6P1/1PPP1P2/QBR1BKNR w HCh - 1 7",
     {30, 686, 21653, 520099, 16953822}},
    {"SP317 after 7 plies", "nqrb1rbn/pppkppp1/7p/P2p4/3P2P1/8/1PP1PP1P/NQRBKRBN b FC - 0 4",
     {20, 325, 7083, 137190, 3237342}},
    {"SP28 after 12 plies", "nbqnrkbr/p1pppp2/8/1p3Ppp/1P6/4P3/P1PP1NPP/NBQ1RKBR w HEhe - 1 7",
     {24, 504, 12690, 303547, 8035533}},
    {"SP563 after 9 plies", "br1knrqb/p2ppppp/2p5/1p1n4/8/2PN1P2/PP1PPQPP/BRNK1R1B b FBfb - 4 5",
     {30, 897, 25931, 803796, 23233736}},
    {"SP616 after 6 plies", "rbnqbkrn/p1ppp2p/5p2/1p4p1/4PP2/1N6/PPPP2PP/RB1QBKRN w GAga - 0 4",
     {30, 776, 24151, 649651, 20793515}},
    {"SP466 after 13 plies", "br1nkbrq/ppp2p2/3np2p/6p1/P2p3P/5PPN/1PPPP1Q1/BRN1KBR1 b GBgb - 0 7",
     {30, 717, 22942, 581900, 19440730}},
    {"SP937 after 11 plies", "r1rbbnqn/kpppp1p1/p1Q5/5p1p/P7/4NP2/1PPPP1PP/RKRBB2N b CA - 1 6",
     {30, 1114, 29985, 1106439, 30364111}},
    {"SP515 after 8 plies", "brn1k1rb/pp1pppBn/7p/q1p5/1P6/P4P2/2PPP1PP/1RNQKNRB w GBgb - 1 5",
     {33, 1039, 32376, 1103840, 33545289}},
    {"SP514 after 13 plies", "brn1kbnr/pp1qppp1/8/2pp3p/P2P3P/2P2NP1/NP2PP2/BR1QKB1R b HB - 1 7",
     {29, 785, 23822, 687646, 21378704}},
    {"SP882 after 14 plies", "brqkrb2/1p1ppp1p/5B1n/2p3p1/Pp2P1P1/7P/2PP1P2/1RQKRBNN w EBeb - 0 8",
     {36, 519, 18404, 369750, 12910650}},
    {"SP141 after 9 plies", "nrqbnk1r/1ppppbpp/p7/1N3p2/P7/6P1/1PPPPP1P/1RQBNKBR b HBhb - 0 5",
     {28, 689, 19263, 491961, 13969693}},
    {"SP778 after 6 plies", "qrknbbrn/pp1pp1p1/2p4p/5p2/5P2/6N1/PPPPPNPP/QRK1BBR1 w GBgb - 0 4",
     {25, 503, 12851, 274954, 7463724}},
    {"SP594 after 14 plies", "br1nkbrn/pp2ppp1/2p5/3P2q1/2PP3Q/5P1p/PP4PP/BR1NKBRN w GBgb - 1 8",
     {32, 960, 27518, 811544, 24595173}},
    {"SP811 after 7 plies", "r1qnbrnb/kppppp1p/6p1/p7/1P1P4/8/PKP1PPPP/RQ1NBRNB b - - 3 4",
     {28, 680, 19315, 503580, 14647305}},
    {"SP703 after 14 plies", "rqknr1bb/p1p1pppp/1p1p4/7P/4n3/2N3P1/PPPP1PBB/RQK1NR2 w FAa - 0 8",
     {26, 662, 18100, 460909, 12932467}},
    {"SP331 after 7 plies", "nrqkbrnb/p2p1ppp/1p2p3/2p5/1PP5/8/P2PPPPP/NRQKBRNB b fb - 1 4",
     {24, 602, 15842, 442444, 12472484}},
    {"SP184 after 12 plies", "nbr2k1q/ppppp1rp/2n2pb1/6p1/3P4/P6P/NPP1PPPQ/NBR1BKR1 w GCc - 2 7",
     {29, 984, 30159, 1005816, 32106912}},
    {"SP349 after 13 plies", "nrkbqr1n/1p1p2p1/5p1p/p1p1p3/Q4P2/P2P2NP/bPP1P1P1/NRKB1RB1 b FBfb - 3 7",
     {33, 1086, 33589, 1144475, 35677815}},
    {"SP528 after 8 plies", "bbrnkqnr/pp1pppp1/8/2p4p/8/2N3PN/PPPPPP1P/BB1RKQ1R w Hhc - 2 5",
     {22, 593, 14449, 410889, 10878972}},
    {"SP863 after 5 plies", "Qknrnqbb/p1pppp1p/1p6/6p1/6P1/8/PPPPPP1P/RKNRN1BB b DAd - 0 3",
     {0, 0, 0, 0, 0}},
    {"SP790 after 9 plies", "rqbk1brn/1pppppp1/p7/3n3p/4PP2/3B2P1/PPPP3P/RQBKN1RN b GAga - 0 5",
     {23, 481, 11815, 275976, 7265135}},
};

// An optimised build counts every position to depth 5; a debug build, which checks the
// whole position after every make and unmake, stops at the deepest depth that stays below
// this many nodes (depth 5 on the small positions).
#ifdef NDEBUG
constexpr uint64_t kNodeBudget = UINT64_MAX;
#else
constexpr uint64_t kNodeBudget = 1000000;
#endif

class Perft960 : public ::testing::TestWithParam<Perft960Case> {};

TEST_P(Perft960, CountsMatchAndPositionIsRestored) {
  const Perft960Case& c = GetParam();
  auto e = SetUp960(c.fen, true);
  e->positionCheckInterval = 1;
  const uint64_t key = e->hashKey;
  const char castling = e->castling;
  int depth = 1;
  while (depth < 5 && c.nodes[depth] <= kNodeBudget) ++depth;
  EXPECT_EQ(e->Perft(depth), c.nodes[depth - 1]) << c.what << " depth " << depth;
  EXPECT_EQ(e->hashKey, key);
  EXPECT_EQ(e->castling, castling);
  EXPECT_EQ(e->CheckConsistency(), 1);
}

INSTANTIATE_TEST_SUITE_P(Positions, Perft960, ::testing::ValuesIn(kPerft960),
                         [](const ::testing::TestParamInfo<Perft960Case>& param) {
                           std::string n = std::to_string(param.index) + "_" + param.param.what;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// ---- FEN castling field ----

struct FenCase {
  const char* in;
  const char* shredder;  // WriteFEN(true)
  const char* xfen;      // WriteFEN(false)
};

const FenCase kFens[] = {
    // Outermost rooks: X-FEN letters KQkq, Shredder the files.
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1",
     "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1",
     "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 0 1"},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 0 1",
     "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1",
     "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 0 1"},
    // Two rooks on one side of the king: X-FEN names the inner one by its file.
    {"4k3/8/8/8/8/8/8/R3KR1R w FA - 0 1", "4k3/8/8/8/8/8/8/R3KR1R w FA - 0 1",
     "4k3/8/8/8/8/8/8/R3KR1R w FQ - 0 1"},
    {"r1r1k3/8/8/8/8/8/8/4K3 b c - 0 1", "r1r1k3/8/8/8/8/8/8/4K3 b c - 0 1",
     "r1r1k3/8/8/8/8/8/8/4K3 b c - 0 1"},
    {"rr2k3/8/8/8/8/8/8/4K3 b q - 0 1", "rr2k3/8/8/8/8/8/8/4K3 b a - 0 1",
     "rr2k3/8/8/8/8/8/8/4K3 b q - 0 1"},
    // Enemy rooks beyond do not count; an en-passant square and no rights.
    {"4k3/8/8/8/8/8/8/rR2K1Rr w GB - 0 1", "4k3/8/8/8/8/8/8/rR2K1Rr w GB - 0 1",
     "4k3/8/8/8/8/8/8/rR2K1Rr w KQ - 0 1"},
    {"rk6/8/8/3pP3/8/8/8/RK6 w - d6 0 1", "rk6/8/8/3pP3/8/8/8/RK6 w - d6 0 1",
     "rk6/8/8/3pP3/8/8/8/RK6 w - d6 0 1"},
};

TEST(Fen960, ReadAndWrittenAsXFenAndShredderFen) {
  for (const FenCase& c : kFens) {
    auto e = SetUp960(c.in, true);
    EXPECT_EQ(Fen(*e, true), c.shredder) << c.in;
    EXPECT_EQ(Fen(*e, false), c.xfen) << c.in;
    // Either text sets up the same position: rights, rook squares and keys.
    for (const char* again : {c.shredder, c.xfen}) {
      auto f = SetUp960(again, true);
      EXPECT_EQ(f->castling, e->castling) << again;
      EXPECT_EQ(memcmp(f->castleRules.rook, e->castleRules.rook, 4), 0) << again;
      EXPECT_EQ(f->hashKey, e->hashKey) << again;
    }
  }
}

TEST(Fen960, StandardGameWritesAndKeepsItsKeys) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  auto standard = SetUp960(start, false);
  auto chess960 = SetUp960(start, true);
  EXPECT_EQ(Fen(*standard, false), start);
  EXPECT_EQ(Fen(*chess960, true), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
  // The standard rook squares add nothing to the key, in either way of writing castling.
  EXPECT_EQ(standard->hashKey, chess960->hashKey);
  EXPECT_EQ(standard->castleKey, 0u);
}

TEST(Fen960, RookFilesGiveDifferentKeys) {
  // The same placement and the same right (White towards the a-file) for the rook on a1 or
  // the one on b1: different positions, different keys; the rights after losing both agree.
  auto a = SetUp960("4k3/8/8/8/8/8/8/RR2K3 w A - 0 1", true);
  auto b = SetUp960("4k3/8/8/8/8/8/8/RR2K3 w B - 0 1", true);
  EXPECT_EQ(a->castling, b->castling);
  EXPECT_NE(a->hashKey, b->hashKey);
  auto g = SetUp960("4k3/8/8/8/8/8/8/4K1RR w G - 0 1", true);
  auto h = SetUp960("4k3/8/8/8/8/8/8/4K1RR w H - 0 1", true);
  EXPECT_NE(g->hashKey, h->hashKey);
  EXPECT_NE(a->hashKey, g->hashKey);
}

struct BadField {
  const char* fen;
  bool chess960;
  const char* reason;
};

const BadField kBadFields[] = {
    // The standard game reads KQkq only, with king and rooks on their standard squares.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", false,
     texts::reason::kCastlingField},
    {"nrbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBQKBNR w KQkq - 0 1", false,
     texts::reason::kCastlingWithoutPieces},
    // Chess960: each right once, a king on the first rank, its rook on the named side.
    {"4k3/8/8/8/8/8/8/R3K2R w KK - 0 1", true, texts::reason::kCastlingField},
    {"4k3/8/8/8/8/8/8/R3K2R w KH - 0 1", true, texts::reason::kCastlingField},
    {"4k3/8/8/8/8/8/8/R3K2R w AQ - 0 1", true, texts::reason::kCastlingField},
    {"4k3/8/8/8/8/8/8/R3K2R w X - 0 1", true, texts::reason::kCastlingField},
    {"4k3/8/8/8/8/8/8/R3K2R w K1 - 0 1", true, texts::reason::kCastlingField},
    {"4k3/8/8/8/8/8/8/R3K2R w KQkq1 - 0 1", true, texts::reason::kCastlingField},
    {"4k3/8/8/8/8/8/8/R3K2R w B - 0 1", true, texts::reason::kCastlingWithoutPieces},
    {"4k3/8/8/8/8/8/8/R3K2R w E - 0 1", true, texts::reason::kCastlingWithoutPieces},
    {"4k3/8/8/8/8/8/8/R3K2R w k - 0 1", true, texts::reason::kCastlingWithoutPieces},
    {"4k3/8/8/8/8/8/4K3/R6R w K - 0 1", true, texts::reason::kCastlingWithoutPieces},
    {"4k3/8/8/8/8/8/8/4K2R w Q - 0 1", true, texts::reason::kCastlingWithoutPieces},
};

TEST(Fen960, BadCastlingFieldsAreRefusedAndChangeNothing) {
  for (const BadField& c : kBadFields) {
    char error[128] = "";
    EXPECT_EQ(Position::ValidateFEN(c.fen, error, sizeof error, c.chess960), 0) << c.fen;
    EXPECT_STREQ(error, c.reason) << c.fen;
    auto e = SetUp960("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", c.chess960);
    const uint64_t key = e->hashKey;
    EXPECT_EQ(e->SetupChecked(c.fen, "", gHist, error, sizeof error), 0) << c.fen;
    EXPECT_EQ(e->hashKey, key);
    EXPECT_EQ(e->castling, 15);
  }
}

// ---- castling text ----

struct CastleText {
  const char* fen;
  bool chess960;
  const char* move;
  bool legal;
  const char* after;  // placement after the move ("" when refused)
};

const CastleText kCastleTexts[] = {
    // The standard game: the king's two-square step, as always; king takes rook refused.
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", true, "r3k2r/8/8/8/8/8/8/R4RK1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1h1", false, ""},
    // Chess960: king takes rook, also in the standard start squares; the step refused.
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1h1", true, "r3k2r/8/8/8/8/8/8/R4RK1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1a1", true, "r3k2r/8/8/8/8/8/8/2KR3R"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", true, "e8a8", true, "2kr3r/8/8/8/8/8/8/R3K2R"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1g1", false, ""},
    // King already on its target, king and rook swapping, rook onto the king's square.
    {"6kr/8/8/8/8/8/8/6KR w Hh - 0 1", true, "g1h1", true, "6kr/8/8/8/8/8/8/5RK1"},
    {"5kr1/6p1/8/8/8/8/6P1/5KR1 w Gg - 0 1", true, "f1g1", true,
     "5kr1/6p1/8/8/8/8/6P1/5RK1"},
    {"rk5r/2p5/8/8/8/8/8/2RK4 b Cha - 0 1", true, "b8a8", true, "2kr3r/2p5/8/8/8/8/8/2RK4"},
    {"rk5r/2p5/8/8/8/8/8/2RK4 w Cha - 0 1", true, "d1c1", true, "rk5r/2p5/8/8/8/8/8/2KR4"},
    // Castling onto a file a rook of the other side holds open is refused.
    {"5kr1/8/8/8/8/8/8/5KR1 w Gg - 0 1", true, "f1g1", false, ""},
    {"rk5r/8/8/8/8/8/8/2RK4 b Cha - 0 1", true, "b8a8", false, ""},
    // The rook on b1 shields c1 from the queen on a1: castling would leave the king in check.
    {"2k5/8/8/8/8/8/8/qRK4R w HB - 0 1", true, "c1b1", false, ""},
    {"2k5/8/8/8/8/8/8/qRK4R w HB - 0 1", true, "c1h1", true, "2k5/8/8/8/8/8/8/qR3RK1"},
    // A piece on the king's or the rook's way, an attacked square of the king's way.
    {"4k3/8/8/8/8/8/8/1R2KN1R w HB - 0 1", true, "e1h1", false, ""},
    {"4k3/8/8/8/8/8/8/1R1NK2R w HB - 0 1", true, "e1b1", false, ""},
    {"4k3/8/8/8/8/8/8/RN2K2R w HA - 0 1", true, "e1a1", false, ""},
    {"4k3/8/8/8/8/b7/8/R3K2R w HA - 0 1", true, "e1a1", false, ""},
    {"4k3/8/8/8/8/b7/8/R3K2R w HA - 0 1", true, "e1h1", true, "4k3/8/8/8/8/b7/8/R4RK1"},
};

TEST(CastleText960, KingTakesRookReadPrintedAndMade) {
  for (const CastleText& c : kCastleTexts) {
    auto e = SetUp960(c.fen, c.chess960);
    Move_t m;
    char error[128] = "";
    const int ok = e->ParseLegalMove(c.move, &m, error, sizeof error);
    EXPECT_EQ(ok, c.legal ? 1 : 0) << c.fen << " " << c.move;
    if (!ok) {
      EXPECT_STREQ(error, texts::reason::kIllegalMove);
      continue;
    }
    EXPECT_NE(m.flags & MV_CASTLE, 0) << c.move;
    EXPECT_STREQ(Position::Move2Str(&m).text, c.move);
    // Made as the move text of a game: the placement, the rights of the mover gone.
    auto f = SetUp960(c.fen, c.chess960, c.move);
    const std::string fen = Fen(*f, true);
    EXPECT_EQ(fen.substr(0, fen.find(' ')), c.after) << c.fen << " " << c.move;
    EXPECT_EQ(f->castling & (e->side ? 3 : 12), 0);
    EXPECT_EQ(f->CheckConsistency(), 1);
  }
}

TEST(Generation960, KingCaptureStillFirstBesideCastlingOntoTheOwnRook) {
  // The search reads a capture of the king off the head of the tactical list: castling,
  // whose target holds the own rook, must not rank above it.
  std::unique_ptr<Position> e(new Position);
  e->SetChess960(true);
  e->SetupBoard("r3k2r/8/8/8/4r3/8/8/R3K2R b KQkq - 0 1", "", gHist);
  Move_t quiet[MAX_QUIET], tact[MAX_TACTICAL];
  int nq, nt;
  e->GenerateMoves(quiet, tact, 0, &nq, &nt);
  ASSERT_GE(nt, 3);
  EXPECT_STREQ(Position::Move2Str(&tact[0]).text, "e4e1");
  EXPECT_STREQ(Position::Move2Str(&tact[nt - 2]).text, "e8h8");
  EXPECT_STREQ(Position::Move2Str(&tact[nt - 1]).text, "e8a8");
}

// Made and taken back with the checking pair, as a worker replays and unwinds the path of
// its work: every castling of the table leaves the position exactly as it was.
TEST(CastleText960, CheckedMakeAndUndoRestore) {
  for (const CastleText& c : kCastleTexts) {
    if (!c.legal) continue;
    auto e = SetUp960(c.fen, c.chess960);
    Move_t m;
    ASSERT_EQ(e->ParseLegalMove(c.move, &m, nullptr, 0), 1) << c.move;
    int16_t board[192];
    memcpy(board, e->boardArray, sizeof board);
    const uint64_t key = e->hashKey;
    const char castling = e->castling, ep = e->epFile;
    int16_t captured;
    e->DoMove(&m, &captured, &e->castling, &e->epFile, e->side, 1);
    ASSERT_NE(captured, Position::MOVE_NOT_MADE) << c.move;
    EXPECT_EQ(e->CheckConsistency(0), 1) << c.move;
    e->UndoMove(&m, captured, &e->epFile, ep, &e->castling, castling, e->side, 1);
    EXPECT_EQ(memcmp(board, e->boardArray, sizeof board), 0) << c.move;
    EXPECT_EQ(e->hashKey, key);
    EXPECT_EQ(e->castling, castling);
    EXPECT_EQ(e->CheckConsistency(), 1) << c.move;
  }
}

TEST(CastleText960, DivideListsCastlingAsKingTakesRook) {
  auto e = SetUp960("rk5r/8/8/8/8/8/8/2RK4 w Cha - 0 1", true);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  e->PerftDivide(1, f);
  rewind(f);
  std::string all;
  char line[128];
  while (fgets(line, sizeof line, f)) all += line;
  fclose(f);
  EXPECT_NE(all.find("d1c1: 1\n"), std::string::npos) << all;
}

}  // namespace

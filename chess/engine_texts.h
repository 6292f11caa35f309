// The fixed texts the engine writes, for chess/, parallel/ and the program's entry, each
// in the group of the channel it goes to:
//   gui      the UCI dialogue on standard output (answers, info lines, option lines)
//   console  other text on standard output, for a person at the console (the answers to
//            the console words, perft and bench tables)
//   log      the process's log (CommPrint::mefprint)
//   diag     diagnostics on standard error
//   reason   the reason inside a refusal: the tail of an error line (gui::kErrorLine) or
//            of a log line, wherever the refusal is reported
// Texts with conversions are printf formats; passed to a printf-like function they are
// checked against its arguments as a literal would be. What stays at the writer: names
// that belong to the row of a table (message codes, counters, options), the notation of
// moves, and layouts without words (a move and a blank, a text and a line feed). The
// framework keeps its texts in framework/texts.h.
#pragma once

#include <cinttypes>

namespace texts {

namespace gui {
constexpr const char* kIdLines = "id author the Borvik developers\nid name Borvik 1.05\n";
constexpr const char* kUciOk = "uciok\n";
constexpr const char* kReadyOk = "readyok\n";
constexpr const char* kBestMove = "bestmove %s \n";
constexpr const char* kNullMove = "0000";  // the move of a position without legal moves
constexpr const char* kErrorLine = "info string error: %s\n";
constexpr const char* kHashTable = "info string hash table %" PRIu64
                                   " MB: %u entries of %u bytes\n";
constexpr const char* kPerftStopped = "info string perft stopped\n";
constexpr const char* kWrongNodeType = "info string Wrong NodeType!\n";
constexpr const char* kPvLineFault = "info string fatal error in CntPVLine\n";

// The info line of an iteration, written in pieces: depth, score (its text and bound),
// counts, the principal line.
constexpr const char* kInfoDepth = "info depth %d seldepth %d";
constexpr const char* kInfoMultiPv = " multipv %d";
constexpr const char* kInfoScore = " score %s%s";
constexpr const char* kInfoWdl = " wdl %d %d %d";
constexpr const char* kInfoCounts = " nodes %" PRId64 " nps %" PRId64 " hashfull %d time %ld";
constexpr const char* kInfoPv = " pv %s";
constexpr const char* kScoreMate = "mate %d";
constexpr const char* kScoreCp = "cp %d";
constexpr const char* kLowerBound = " lowerbound";
constexpr const char* kUpperBound = " upperbound";
// The whole info line of a root without legal moves.
constexpr const char* kInfoMated = "info depth 0 score mate 0\n";
constexpr const char* kInfoStalemate = "info depth 0 score cp 0\n";

// The option lines of the answer to "uci".
constexpr const char* kOptionHash = "option name Hash type spin default %d min %d max %d\n";
constexpr const char* kOptionClearHash = "option name Clear Hash type button\n";
constexpr const char* kOptionPonder = "option name Ponder type check default %s\n";
constexpr const char* kOptionMoveOverhead =
    "option name Move Overhead type spin default %d min 0 max %d\n";
constexpr const char* kOptionPlainSearch = "option name Plain Search type check default %s\n";
constexpr const char* kOptionChess960 = "option name UCI_Chess960 type check default %s\n";
constexpr const char* kOptionSpin = "option name %s type spin default %d min %d max %d\n";
constexpr const char* kOptionCheck = "option name %s type check default %s\n";
constexpr const char* kTrue = "true";
constexpr const char* kFalse = "false";

// Shown to an interface only after "debug on", to a console always, and written to the
// master's log in any case: the echo of a "position" and the statistics lines before the
// bestmove of a search.
constexpr const char* kEchoPositionFen = "info string Userkommando: position fen %s\n";
constexpr const char* kEchoPosition = "info string Userkommando: %s\n";
constexpr const char* kTypeCounts = "info string Type I: %" PRId64 ", Type II: %" PRId64
                                    ", Type III: %" PRId64 ", Type IV: %" PRId64
                                    ", Type V: %" PRId64 "\n";
constexpr const char* kAllNodes = "info string all: %" PRId64 "\n";
}  // namespace gui

namespace console {
constexpr const char* kUser = "Userkommando!\n";
constexpr const char* kPrintEcho = "Userkommando: PRINT position %s\n";
constexpr const char* kNewJobEcho = "Userkommando: NEW chessjob\n";
constexpr const char* kMoveEcho = "'%s'\n";
constexpr const char* kTestGoDone = "done\n";
constexpr const char* kIllegalRemoteWork = "illegal remote work\n";
// perft: one line per root move, then the total.
constexpr const char* kDivideLine = "%s: %" PRIu64 "\n";
constexpr const char* kPerftTotal = "\nNodes searched: %" PRIu64 "\n\n";
// The bench: its table (a header, a row per position, the totals) and its summary.
constexpr const char* kBenchHeader =
    "  #  value best       stepwise          all        ms       knps\n";
constexpr const char* kBenchRow = "%3d %6d %-6s %12" PRId64 " %12" PRId64 " %9.1f %10.0f\n";
constexpr const char* kBenchTotal = "total: depth %d, %d positions, stepwise %" PRId64
                                    ", all %" PRId64 ", %.1f ms, %.0f knps\n";
constexpr const char* kBenchCountsDiffer =
    "warning: per-move counts add up to %" PRId64 ", not %" PRId64 "\n";
constexpr const char* kBenchNodes = "Nodes searched: %" PRId64 "\n";
constexpr const char* kBenchSpeed = "Nodes/second: %" PRId64 "\n";
}  // namespace console

namespace log {
constexpr const char* kLine = "%s\n";  // a console line as it came, a refusal's reason
constexpr const char* kLateOracleAnswer = "late ORACLE acknowledgement of iteration %d from %d\n";
constexpr const char* kReusedStorageLost =
    "reused job storage lost the root position; set up again\n";
constexpr const char* kJobStorageError = "Error in Chessjob-Handling!\n";
constexpr const char* kWorkWithoutPath = "fatal: got wrong work 1\n";
constexpr const char* kStartMoveDeleted = "Fatal: start move is deleted\n";
constexpr const char* kStartMoveUnclear = "Fatal: move from father to this node is not clear\n";
constexpr const char* kStartMoveEmpty = "Fatal: move from father to this node is empty\n";
constexpr const char* kStrangeMove = "error:received a strange move!!\n";
constexpr const char* kImprovementWithoutMove = "Result 1/2: improvement, but no move\n";
constexpr const char* kStopFound = "found problem to stop\n";
constexpr const char* kRefused = "refused message 0x%x of %d bytes from process %d: %s\n";
// The counters: one line per search and one for the run, of items "name value".
constexpr const char* kSearchCounters = "Counters of search %d: %s\n";
constexpr const char* kRunCounters = "Counters: %s, all nodes %" PRId64 "\n";
constexpr const char* kCounterItem = "%s%s %" PRId64;  // separator, name, value
constexpr const char* kCounterSeparator = ", ";
constexpr const char* kSentItem = ", sent %s %" PRId64;
constexpr const char* kGivenDepthItem = ", given depth %d%s %" PRId64;
constexpr const char* kDeepestBucket = "+";  // the last depth counts this depth and deeper
}  // namespace log

namespace diag {
constexpr const char* kNoEngineProcess = "Fatal: no engine process\n";
constexpr const char* kNoFrameMemory = "Fatal: no memory for a search frame\n";
constexpr const char* kPieceNotFound = "Fatal Error: Piece not found in 'FindPiece(.)'\n";
constexpr const char* kBenchDepth = "bench depth must be 1 to 20\n";
constexpr const char* kNoFrameStack = "Sorry, this operation is not allowed.";
constexpr const char* kIllegalMove = "illegal";        // a missing move in a printed line
constexpr const char* kMissingMove = "il";             // and in a move's text
constexpr const char* kSearchHistory = "Search-History:\n";
constexpr const char* kBoardRow = "|%s|%s|%s|%s|%s|%s|%s|%s|\n-------------------------\n";
}  // namespace diag

namespace reason {
// Refused positions and moves.
constexpr const char* kNoFen = "no FEN";
constexpr const char* kFenTooLong = "FEN too long";
constexpr const char* kFenTooManyFields = "FEN has more than six fields";
constexpr const char* kFenTooFewFields =
    "FEN needs placement, side, castling and en-passant fields";
constexpr const char* kFenRankSquares = "FEN rank without 8 squares";
constexpr const char* kFenUnknownCharacter = "unknown character in FEN placement";
constexpr const char* kFenRanks = "FEN placement without 8 ranks of 8 squares";
constexpr const char* kPawnOnEdge = "pawn on the first or last rank";
constexpr const char* kKings = "FEN needs exactly one king of each colour";
constexpr const char* kTooManyPieces = "more than 16 pieces or 8 pawns of one colour";
constexpr const char* kTooManyPromoted = "more promoted pieces than missing pawns";
constexpr const char* kSideToMove = "FEN side to move must be w or b";
constexpr const char* kCastlingField = "bad FEN castling field";
constexpr const char* kCastlingWithoutPieces =
    "castling right without king and rook on their squares";
constexpr const char* kEnPassantSquare = "bad FEN en-passant square";
constexpr const char* kEnPassantWithoutPawn =
    "en-passant square without a pawn that has just moved two";
constexpr const char* kMoveNumbers = "FEN move numbers must be numbers";
constexpr const char* kOpponentInCheck = "the side not to move is in check";
constexpr const char* kBadMoveText = "bad move text";
constexpr const char* kBadPromotion = "bad promotion letter";
constexpr const char* kIllegalMove = "illegal move";
constexpr const char* kMoveOfLine = "%s: %.8s%s";  // reason, the move's text, kCut if longer
constexpr const char* kCut = "...";

// Refused commands and limits.
constexpr const char* kWordTooLong = "word too long (more than %d characters)";
constexpr const char* kLineTooLong = "line too long (more than %d characters)";
constexpr const char* kGoNotANumber =
    "go %s %s: not a number (the search ends after its first iteration)";
constexpr const char* kGoOutOfRange = "go %s %s: out of range %" PRId64 " to %" PRId64
                                      " (the search ends after its first iteration)";
constexpr const char* kGoValueMissing =
    "go %s: value missing (the search ends after its first iteration)";
constexpr const char* kSearchMoveLeftOut = "searchmoves: %s: %s (left out)";
constexpr const char* kPerftDepth = "perft depth must be 1 to %d";
constexpr const char* kBenchBusy = "bench needs the engine idle (a search is running)";
constexpr const char* kPositionBusy = "position needs the engine idle (a search is running)";
constexpr const char* kNoProcess = "no process %d";
constexpr const char* kNoGameHistory = "no game history";

// Refused options.
constexpr const char* kSetOptionWords = "setoption needs: name <option> [value <value>]";
constexpr const char* kHashValue = "Hash takes a whole number of MB from %d to %d";
constexpr const char* kMoveOverheadValue = "Move Overhead takes a whole number of ms from 0 to %d";
constexpr const char* kCheckValue = "%s takes true or false";
constexpr const char* kSpinValue = "%s takes a whole number of %s from %d to %d";
constexpr const char* kUnknownOption = "unknown option '%.40s'";
constexpr const char* kNoTableMemory = "no memory for a table of %d MB; the table keeps its size";

// Refused messages (the log's kRefused line).
constexpr const char* kRootImage = "root position image does not fit or is inconsistent";
constexpr const char* kWork =
    "work does not fit its size, or its path or move index is out of range";
constexpr const char* kWorkBeforeRoot = "work before any root position";
constexpr const char* kWorkPath = "a path move does not fit the root position";
constexpr const char* kBound = "bound does not fit its size";
constexpr const char* kResult = "result does not fit its size or holds off-board squares";
constexpr const char* kResultLine = "line longer than the frame's row; not published";
constexpr const char* kTableStore = "table store does not fit";
constexpr const char* kTableExtension = "extension record does not fit";
constexpr const char* kTableQuery = "table query does not fit";
constexpr const char* kTableAnswer = "table answer does not fit";
constexpr const char* kHistoryRecords = "history records do not fit";
constexpr const char* kOptionsRecord = "options do not fit their size or range";
}  // namespace reason

}  // namespace texts

// ChessMaster: the master process's chess role. Root search control (iterative deepening
// with aspiration windows, info lines, stop path, bestmove), the time manager behind the
// framework's clock hooks, the UCI command interpreter, and the master-side handling of the
// chess messages of the workers.
//
// Sources: chessmaster_root.cpp (StartSearch, DoStep, Ping, Echo: the only writer of the
// root search state), chessmaster_time.cpp (the time hooks; the move's time plan is a
// TimeManager, time_manager.h), chessmaster_uci.cpp (UserCommando, GetToken, the parsing of
// "go"), chessmaster_perft.cpp ("go perft"), chessmaster_messages.cpp (UserMessage),
// options.cpp (the engine options).
//
// Scores kept at the root level (alpha, beta, result) are White's; every score printed is
// the side to move's, in centipawns, as UCI reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chess/types.h"
#include "framework/communicator.h"
#include "framework/job.h"
#include "framework/master.h"
#include "parallel/chessmessages.h"
#include "parallel/chessworker.h"
#include "parallel/distribution_params.h"
#include "parallel/search_limits.h"
#include "parallel/time_manager.h"

struct LocalVariables;
class ChessJob;

// Most lines the root searches per depth ("MultiPV").
constexpr int MULTIPV_MAX = 256;
// Moves kept of a root line (the root's principal line holds as many).
constexpr int ROOT_LINE_MOVES = 20;

// One of the root's lines: its moves and its score from the side to move's view.
struct RootLine {
  Move_t pv[ROOT_LINE_MOVES] = {};
  int32_t length = 0;
  int32_t score = 0;
};

// The master's root search: the running search, or the last one until the next "go". The
// root control (chessmaster_root.cpp) writes it; the time manager, the interpreter and the
// message handling read it.
struct RootSearchState {
  int32_t se_online = 0;         // 1 while the search is stepped (every worker has its root)
  int32_t se_stop = 0;           // 1: the search stops at the next turn ("stop", time out)
  int32_t pondering = 0;         // 1 from "go ponder" to "ponderhit": no time limit counts
  int32_t se_ownclock = 0;       // 1 when "go" named the side to move's clock
  int32_t se_depth = 0;          // depth of the running iteration in plies
  int32_t se_fail = 0;           // its window: 0 around the last score, 1 after the side to
                                 // move failed high, 2 after it failed low
  int32_t IterationCounter = 0;  // identifier of the next iteration of this master
  int16_t alpha = 0;             // window of the running iteration, White's view
  int16_t beta = 0;
  int16_t result = 0;            // the root frame's value of the iteration (White's once
                                 // the end of the iteration has turned it)
  int32_t fixed_result = 0;      // score of the last accepted iteration (side to move's view)
  Move_t prevMov = {NULL_MOVE, 0, 0};  // the move before the root: none
  Move_t bRMv = {0, 0, 0};       // the root frame's best move
  int64_t RootNodeCnt[MAX_MOVES] = {};  // nodes of each root move in the running iteration
  Move_t RootMoves[MAX_QUIET] = {};     // the legal quiet root moves ("searchmoves" applied)
  int32_t CntRootMoves = 0;
  Move_t RootXMoves[MAX_TACTICAL] = {};  // the legal tactical root moves
  int32_t CntRootXMoves = 0;
  int32_t CntLegalRootMoves = 0;  // both lists together
  int32_t RootJobID = 0;          // JobID of the running root job; 0 before the first "go"
  int32_t lastRootJobID = 0;      // the last JobID given to a root job
  int32_t tim = 0;                // time(nullptr) at the start of the search
  int32_t se_scored = 0;          // 1 once an iteration of this search printed its score
  int32_t se_atlimit = 0;         // 1 while a finished search waits for "stop"/"ponderhit"
  int32_t se_rootlist = 0;        // 1 when RootMoves/RootXMoves belong to the running root job
  int32_t se_lastdepth = 0;       // depth of the last accepted iteration of this search
  int32_t se_lastscore = 0;       // its score (side to move's view, engine units)
  // Several lines ("MultiPV"): each depth searches line after line, each without the first
  // moves of the lines before it, and prints them ordered by score when the last is done.
  int32_t lineCount = 1;         // lines searched per depth
  int32_t lineIndex = 0;         // the line being searched at this depth
  int32_t linesDone = 0;         // lines of the last finished depth in lastLines
  int64_t depthNodes = 0;        // nodes of the root moves over the lines of this depth
  int64_t firstLineNodes = 0;    // nodes of the first move of the first line
  int64_t strengthNodes = 0;     // node budget of a weakened search ("UCI_LimitStrength"), 0: none
  int32_t strengthSpread = 0;    // spread of its choice among the lines (engine units)
  int32_t rootPly = 0;           // plies of the game before the root (for the WDL chances)
  RootLine lines[MULTIPV_MAX];      // this depth's lines in the order they were found
  RootLine lastLines[MULTIPV_MAX];  // the last finished depth's lines, best first
  // The root job's own copy of the game before the root: a "position" during the search
  // rewrites the master's game history, which the running search must not see.
  GameHistory rootHistory[GAMEHIST_SIZE] = {};

  // Node counts of the workers: the ring starts at the master with 0, every worker adds its
  // count of the running search, so what comes back is the workers' latest total.
  int64_t mystats = 0;                   // the master's start value of the ring (0)
  uint8_t mystatsWire[PING_SIZE] = {};   // its payload, little-endian
  Communicator::Message StatMess[2];     // [0]: the record of the master's own ring pings
  int64_t workerNodes = 0;               // the workers' latest total for the running search
  int32_t nodeRingOut = 0;               // 1 while a ring ping of the master is under way
  int32_t nodeRingSentAt = 0;            // GetTime when it was sent
};

class ChessMaster : public Master {
 public:
  // Writes the run's counters to the log (LogDistCounters) when this process searched or
  // handled a chess message, unless they are written already.
  ~ChessMaster() override;

  int Ping(Message* m) override;
  int Echo(Message* m) override;
  int UserCommando(Communicator* c, char* line) override;
  void UserMessage(Communicator* c, Message* m) override;
  void DoStep(Communicator* c) override;
  int InputClosed(Communicator* c) override;

  // ---- time hooks (chessmaster_time.cpp) ----
  // Plans the move's time from the limits of the last "go" (limits) and the side to
  // move's clock and increment (the clock runs from the start of "go").
  void SetResponseTime(int legalMoves, int moveNumber, int forced, int movesToGo, int clock,
                       int increment, int movesToGo2) override;
  // 1 when the running search must stop now (hard time limit or node limit reached).
  int TimeOut() override;
  // Gives the move more time after a root fail low (never beyond the hard limit).
  void AddExtrTime(int a, int b) override;
  // After an accepted iteration: 1 to search one ply deeper, 0 when a limit says stop (depth
  // or node limit reached, soft time used up, or the next iteration cannot finish in time).
  int StartFurtherIteration(int legalMoves, int depth, int a, int score1, int score2,
                            int pvNotEmpty, int64_t allNodes, int64_t firstNodes) override;
  // The root frame of the running search finished: the nodes of its best move are kept for
  // the time plan of the iteration's end.
  void RootFrameFinished(const LocalVariables& frame);
  // "ponderhit": from now on the clock counts and the planned limits apply.
  void StartClockAtPonderhit();
  // 1 when the running search ends by itself (time, depth or node limit), 0 when only
  // "stop" ends it ("infinite", or "go" without any limit).
  int SearchHasLimit() const;
  // The planned limits of the running search in ms (-1: none), for tests and diagnostics.
  int32_t SoftLimit() const;
  int32_t HardLimit() const;

  // Cancels the outstanding remote work of a finished frame (STOP_MESSAGE per move).
  static void Deliver(LocalVariables* frame, Communicator* comm, int iterationID);

  static int16_t GetFLalpha(int16_t alpha, int16_t beta);
  static int16_t GetFHbeta(int16_t alpha, int16_t beta);
  // Copies the next word of `text` into `word` (room for `wordSize` bytes) and returns where
  // the rest begins; the word rule of the interpreter. A word that does not fit is refused:
  // `word` is left empty and the result is nullptr.
  static char* GetToken(char* word, char* text, size_t wordSize = 200);

  // Reads the words after "go" into `out` (searchmoves checked against bor's position).
  // False, after one error line, when a word cannot be read.
  bool ParseGo(char* rest, SearchLimits* out);
  // Starts the search of bor's position with the limits `l`, kept as `limits` (a running
  // search is answered first): root job, tables, root moves, clock, and the workers' root
  // position.
  void StartSearch(Communicator* c, const SearchLimits& l);
  // All nodes of the running (or last) search: the master's own plus each worker's latest
  // count.
  int64_t TotalNodes() const;

  // Milliseconds the loop may wait for console input when there is nothing to search.
  int idleWaitMs = 1;
  // Deepest "go perft" the interpreter accepts ("stop" ends a count that takes too long).
  int maxPerftDepth = 20;

  // ---- the dialogue with the interface and the workers ----
  int32_t UCI_mode = 0;                // 1 once "uci" came
  int32_t debug_mode = 0;              // "debug on" / "debug off"
  // Whether the debug lines (the statistics lines before the bestmove of a search, the echo
  // of "position") go to standard output: to a person at a console (no "uci" came) always,
  // to an interface only after "debug on". The master's log gets them in any case.
  bool ShowsDebugLines() const { return UCI_mode == 0 || debug_mode != 0; }
  int32_t WaitForISREADYMessages = 0;  // answers to "isready" still due from the workers
  int32_t WaitForORACLEMessages = 0;   // acknowledgements of the root position still due
  int32_t se_quitafter = 0;            // 1: input has ended; leave the loop when the search ends

  // A result from another process raised the root's best value: the info line of the
  // iteration in its usual form, `score` from the side to move's view.
  // With several lines only the lines of a finished depth are printed.
  void RootImproved(ChessJob* job, int depth, int score) {
    if (search.lineCount <= 1) InfoLine(job, depth, score, "");
  }
  // While the top frame of the root job waits for other processes: a turn of help for
  // the processes holding its moves (a piece of work taken from them is searched and
  // reported like a worker's). False when there was nothing to search.
  bool HelpWhileWaiting(Communicator* c, ChessJob* root);

 private:
  // ---- root search control (chessmaster_root.cpp) ----
  void EndOfIteration(Communicator* c, ChessJob* job);
  void StartIteration(ChessJob* job, int fail);
  // Writes the statistics lines (as DebugText) and prints "bestmove", then releases the job.
  void EndSearch(ChessJob* job);
  // Stop path: prints the result of a root job (always a bestmove), unwinds and releases.
  void StopSearch(Communicator* c, ChessJob* job);
  // Ends the work this process took to help (every job but the root's) once the root
  // search is over: no frame of it may keep stepping, giving work out or waiting. Their
  // frames' work out at other processes is stopped; their givers belong to the search that
  // ended and are stopped with it, so no result is owed.
  void DropHelpJobs();
  // Prints the one info line of a finished iteration (or of the stop path): `score` in
  // engine units from the side to move's view, `bound` "" or " lowerbound"/" upperbound".
  void InfoLine(ChessJob* job, int depth, int score, const char* bound);
  // The same for line `lineNo` (1, 2, ...; 0: the single line, no "multipv" word) with the
  // moves `pvText` (`length` of them).
  void LineInfo(int depth, int score, const char* bound, int lineNo, const char* pvText,
                int length);
  void LineInfo(int depth, const RootLine& line, int lineNo);
  // A line of several finished: the next one starts, or the depth ends (false).
  bool NextLine(ChessJob* job, int score);
  // Copies `line` into the root job's principal line (what bestmove and stop answer with).
  static void SetPrincipalLine(ChessJob* job, const RootLine& line);
  // A weakened search: the line to play, chosen among the last depth's lines, becomes the
  // root's principal line.
  void ChooseWeakLine(ChessJob* job);
  // A weakened search has used its node budget: at a depth's end half of it is enough (the
  // next depth would overrun), at any other time all of it.
  bool StrengthBudgetUsed(bool atDepthEnd) const;
  // Sends the node-count ping around the ring of workers when one is due.
  void PollWorkerNodes(Communicator* c);
  void IdleWait();
  // "stop", "ponderhit" and TESTGO, on the root state.
  void RequestStop(Communicator* c);
  void PonderHit();
  void StartTestSearch(Communicator* c);

  // ---- interpreter (chessmaster_uci.cpp) ----
  // Writes a debug line (a finished text, or printf-formatted text of any length): on
  // standard output when ShowsDebugLines, to the master's log always.
  void DebugText(const char* text);
  void DebugLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int CmdGo(Communicator* c, char* rest);
  int CmdTestGo(Communicator* c, char* rest);
  void CmdSetOption(Communicator* c, char* rest);
  // "go perft": the divide count of bor's position, watching the console (chessmaster_perft.cpp).
  // Returns 1 when "quit" came during the count.
  int RunPerft(Communicator* c, int depth);
  void CmdNewGame(Communicator* c);
  void CmdBench(Communicator* c);
  void CmdIsReady(Communicator* c);
  void CmdPosition(Communicator* c, char* line, char* rest);
  void CmdPrint(Communicator* c, char* rest);
  void CmdNew(Communicator* c, char* rest);
  void CmdMove(Communicator* c, char* rest);
  void EnsurePosition(Communicator* c);
  // Sends bor's position and the game history to every worker (ORACLE_MESSAGE).
  void SendRootPosition(Communicator* c);

 public:
  // Creates the table on first use (its size in an info string when `announce`) and brings
  // the options set since the last search to this process and the workers.
  void EnsureTable(Communicator* c, int announce);

 public:
  // The running root job (JobID equal to RootJobID), or nullptr.
  ChessJob* FindRootJob() const;
  // True for a job that has the JobID of the running root job.
  bool IsRootJob(const Job* job) const {
    return search.RootJobID > 0 && job->JobID == search.RootJobID;
  }
  // Root frame for the current se_depth and window (alpha, beta), pushed on the job's stack.
  void PushRootFrame(ChessJob* job);
  // At the root of the running search only the moves of "searchmoves" stay in `list`.
  void KeepRootSearchMoves(const ChessJob* job, Move_t* list, int* count) const;

  // The limits of the running (or last) search, as "go" gave them; StartSearch writes each
  // limit that is not given in one form: movestogo -255, movetime, depth, mate and nodes 0.
  // The clocks stay for the next "go" that does not name them.
  SearchLimits limits;
  // The root search (chessmaster_root.cpp writes it).
  RootSearchState search;

 private:
  TimeManager timeManager_;  // the time plan of the running search's move
  uint64_t strengthRng_ = 0x2545f4914f6cdd1dULL;  // state of the weakened search's choices
  int64_t rootBestNodes_ = -1;  // nodes of the best move of the last finished root frame

  // ---- message handling (chessmaster_messages.cpp) ----
  ChessWorker rootHelper_;     // takes work, as a helping worker does, while the root job waits
  bool countersUsed_ = false;  // a chess message came: the run's counters are logged at the end

  // ---- interpreter state (chessmaster_uci.cpp) ----
  int positionSet_ = 0;   // bor holds a position set up by this master
  int optionsSent_ = 0;   // the workers and this process have the options of engineOptions
  int pendingClear_ = 0;  // "ucinewgame" / "Clear Hash": clear the tables before the next search
  SearchLimits goWords_;  // the limits of the "go" being read (large: kept out of the stack)
  uint8_t oracleImage_[ORACLE_SIZE] = {};  // bor's position for the workers (ORACLE_MESSAGE)
};

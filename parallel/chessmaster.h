// ChessMaster: the master process's chess role. Root search control (iterative deepening
// with aspiration windows, info lines, stop path, bestmove), the time manager behind the
// framework's clock hooks, the UCI command interpreter, and the master-side handling of the
// chess messages of the workers.
//
// Sources: chessmaster_root.cpp (DoStep, Ping, Echo), chessmaster_time.cpp (time manager),
// chessmaster_uci.cpp (UserCommando, GetToken, go), chessmaster_messages.cpp (UserMessage).
#pragma once

#include <cstdint>

#include "chess/types.h"
#include "framework/communicator.h"
#include "framework/master.h"

struct LocalVariables;

class ChessMaster : public Master {
 public:
  int Ping(Message* m) override;
  int Echo(Message* m) override;
  int UserCommando(Communicator* c, char* line) override;
  void UserMessage(Communicator* c, Message* m) override;
  void DoStep(Communicator* c) override;
  int InputClosed(Communicator* c) override;

  // Cancels the outstanding remote work of a finished frame (STOP_MESSAGE per move).
  static void Deliver(LocalVariables* frame, Communicator* comm, int iterationID);

  static int16_t GetFLalpha(int16_t alpha, int16_t beta);
  static int16_t GetFHbeta(int16_t alpha, int16_t beta);
  // Copies the next word of `text` into `word` (room for `wordSize` bytes) and returns where
  // the rest begins; the word rule of the interpreter.
  static char* GetToken(char* word, char* text, size_t wordSize = 200);
};

// Root-state globals of the master unit.
extern int32_t se_online;
extern int32_t se_stop;
extern int32_t pondering;
extern int32_t se_winc;
extern int32_t se_binc;
extern int32_t se_depth;
extern int32_t se_nodes;
extern int32_t se_fail;
extern int32_t IterationCounter;
extern int16_t alpha;
extern int16_t beta;
extern int16_t result;
extern int32_t fixed_result;
extern Move_t prevMov;
extern Move_t bRMv;
extern int64_t RootNodeCnt[MAX_MOVES];
extern Move_t RootMoves[MAX_QUIET];
extern int32_t CntRootMoves;
extern Move_t RootXMoves[MAX_TACTICAL];
extern int32_t CntRootXMoves;
extern int32_t CntLegalRootMoves;
extern int32_t RootJobID;
extern int32_t tim;
extern int32_t UCI_mode;
extern int32_t debug_mode;
extern int32_t WaitForISREADYMessages;
extern int32_t WaitForORACLEMessages;

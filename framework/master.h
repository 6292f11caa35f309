// The master's event loop (process 0): console, alive ping, message dispatch, search steps.
// Also the clock of the master and the hooks that the chess master overrides.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "framework/commprint.h"
#include "framework/communicator.h"
#include "framework/keypress.h"

// Framework message codes.
enum : int32_t {
  MSG_PING = 300,
  MSG_TEST_REPLY = 0x1000,
  MSG_TEST = 0x2000,
  MSG_TERMINATE = 0x3000,
};

// The master's loop looks at the console at most this often (microseconds).
constexpr int64_t CONSOLE_LOOK_MICROS = 200;

class Master : public KeyPress, public CommPrint {
 public:
  virtual ~Master() = default;

  // Runs the loop until "ENDE", end of input or a non-zero UserCommando result; then sends
  // MSG_TERMINATE to every worker.
  void Run(Communicator* c);
  // Handles one received message and gives it back to the communicator.
  void MessageAuswerten(Communicator* c, Message* m);
  // 1 when alive pings are on and their time has come.
  int AliveEvent();
  // Switches alive pings on or off; the next one is due `seconds` from now.
  void SetAliveCheck(int on, int seconds);

  // Hooks (base behaviour as documented in master.cpp).
  virtual int Ping(Message* m);
  virtual int Echo(Message* m);
  virtual int UserCommando(Communicator* c, char* line);
  virtual void UserMessage(Communicator* c, Message* m);
  virtual void DoStep(Communicator* c);
  // Called once, on the first turn after standard input has ended (after any last partial
  // line was handled). Returns 1 to end the loop now; 0 keeps it running until `running`
  // is set to 0 (the chess master finishes a limited search first). Base: 1.
  virtual int InputClosed(Communicator* c);
  virtual int StartFurtherIteration(int legalMoves, int depth, int a, int score1, int score2,
                                    int pvNotEmpty, int64_t allNodes, int64_t firstNodes);
  virtual void SetResponseTime(int legalMoves, int moveNumber, int forced, int movesToGo,
                               int clock, int increment, int movesToGo2);
  virtual void ResetTime();
  virtual int GetElapsedTime();
  virtual void AddExtrTime(int a, int b);
  virtual void SetExtrTime(int a, int b);
  virtual int ChangeResponseTime(int a, int b);
  virtual void ClrExtrTime();
  virtual int GetTime();
  virtual int TimeOut();

  int32_t testCount = 0;
  int32_t aliveCheck = 0;
  int32_t nextAlive = 0;
  int32_t running = 1;  // the loop runs while non-zero

  // The master's clock, and the clocks the base TimeOut shares out.
  struct timeval tv_start = {0, 0};  // where GetTime counts from (set by ResetTime)
  int32_t Time0 = 0;         // GetTime when the move's time began (ResetTime: 0)
  int32_t se_wtime = 0;      // White's clock in ms
  int32_t se_btime = 0;      // Black's clock in ms
  int32_t se_movestogo = 40;  // moves to the next time control (1 is read as 39)

 protected:
  Message own_;  // record for the master's own framework messages
  int inputClosed_ = 0;

 private:
  // Sends the own record with `code` and no payload to `receiver`.
  void SendOwn(Communicator* c, int32_t code, int32_t receiver);
  // Reads one console line and acts on it; returns 1 when the loop must terminate.
  int ConsoleLine(Communicator* c);
};

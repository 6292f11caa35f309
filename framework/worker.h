// The worker's event loop (every process but 0): receive, dispatch, search steps.
#pragma once

#include <cstdint>

#include "framework/commprint.h"
#include "framework/communicator.h"

class Worker : public CommPrint {
 public:
  virtual ~Worker() = default;

  // Runs until MSG_TERMINATE has been handled.
  void Run(Communicator* c);
  // Handles one received message (framework codes here, others to UserMessage) and gives
  // it back to the communicator.
  void MessageAuswerten(Communicator* c, Message* m);

  virtual void UserMessage(Communicator* c, Message* m);
  virtual void DoStep(Communicator* c);
  virtual int PingEcho(Message* m);
  // Called once at the end of every loop turn in which no message arrived (and the loop
  // goes on); lets an idle worker yield the processor. Base: nothing.
  virtual void Idle(Communicator* c);

  int32_t testCount = 0;
  int32_t running = 0;
};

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
  void MessageAuswerten(Communicator* c, Message* m);

  virtual void UserMessage(Communicator* c, Message* m);
  virtual void DoStep(Communicator* c);
  virtual int PingEcho(Message* m);
  // Called once per loop turn in which neither a message arrived nor DoStep had work;
  // lets an idle worker yield the processor. Base: nothing.
  virtual void Idle(Communicator* c);

  int32_t testCount = 0;
  int32_t running = 0;
};

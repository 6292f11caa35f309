// The worker's event loop and its framework messages (queue test, alive ping, termination).
#include "framework/worker.h"

#include "framework/master.h"
#include "framework/texts.h"

using namespace texts;

void Worker::Run(Communicator* c) {
  running = 1;
  mefprint(c->GetID(), log::kWorkerStarts);
  while (running) {
    c->HiddenRecv();
    int got = 0;
    Message* m = nullptr;
    while (c->GetNextMessage(&c->received, &m)) {
      got = 1;
      MessageAuswerten(c, m);
    }
    DoStep(c);
    if (!got && running) Idle(c);
  }
}

void Worker::MessageAuswerten(Communicator* c, Message* m) {
  int me = c->GetID();
  int n = c->GetN();
  Message reply;
  reply.sender = me;
  reply.size = 0;
  reply.payload = nullptr;

  if (m->code == MSG_TERMINATE) {
    running = 0;
  } else if (n == 2 && m->code == MSG_TEST) {
    reply.code = MSG_TEST_REPLY;
    reply.receiver = 0;
    c->Send(&reply);
  } else if (m->code == MSG_TEST && m->sender != 0) {
    reply.code = MSG_TEST_REPLY;
    reply.receiver = m->sender;
    c->Send(&reply);
  } else if (m->code == MSG_TEST) {
    // Start of the queue test: flood every other worker with 1000 test messages.
    testCount = 1000 * (n - 2);
    reply.code = MSG_TEST;
    for (int i = 1; i < n; ++i) {
      if (i == me) continue;
      reply.receiver = i;
      for (int k = 0; k < 1000; ++k) c->Send(&reply);
    }
  } else if (m->code == MSG_TEST_REPLY) {
    if (--testCount == 0) {
      reply.code = MSG_TEST_REPLY;
      reply.receiver = 0;
      c->Send(&reply);
    }
  } else if (m->code == MSG_PING) {
    m->receiver = (me + 1) % n;
    PingEcho(m);
    c->Send(m);
  } else {
    UserMessage(c, m);
  }
  c->FreeMess(m);
}

void Worker::UserMessage(Communicator*, Message*) {}
void Worker::DoStep(Communicator*) {}
int Worker::PingEcho(Message*) { return 0; }
void Worker::Idle(Communicator*) {}

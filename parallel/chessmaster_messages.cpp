// The master's handling of the chess messages of the workers: work requests and results
// for the root job, stops, table messages, and the acknowledgements that "isready" and "go"
// wait for; and the master's help for the processes searching its waiting frame's moves.
#include <cstdio>

#include "chess/engine_texts.h"
#include "chess/quorchess.h"
#include "parallel/chessjob.h"
#include "parallel/engine_process.h"
#include "parallel/chessmaster.h"
#include "parallel/chessmessages.h"
#include "parallel/chessworker.h"
#include "parallel/handlers.h"
#include "parallel/remote_work.h"

// The run's counters go to the log when the master ends, as the engine ends (workers write
// theirs when they leave their loop).
ChessMaster::~ChessMaster() {
  EngineProcess& p = ThisProcess();
  if (!p.distCountersLogged && (countersUsed_ || p.search.NODE_ID != 0)) LogDistCounters(0);
}

bool ChessMaster::HelpWhileWaiting(Communicator* c, ChessJob* root) {
  return rootHelper_.HelpWaitingRoot(c, root);
}

void ChessMaster::UserMessage(Communicator* c, Message* m) {
  countersUsed_ = true;
  switch (m->code) {
    case WORK_MESSAGE:
      // The path of work that comes after its search has ended would be read on the
      // position of the next one ("position" replaces the root before "go" starts it).
      if (FindRootJob() == nullptr) {
        rootHelper_.DropLateWork();
        break;
      }
      rootHelper_.UserMessage(c, m);
      break;
    case NO_WORK_MESSAGE:
    case BOUND_MESSAGE:
      // Answers to the requests the master sends while its root job waits, and the raised
      // bounds of the work it took then.
      rootHelper_.UserMessage(c, m);
      break;
    case WORK_REQUEST_MESSAGE:
      HandOutWork(c, m, true);
      break;
    case RESULT_MESSAGE:
      MergeResult(c, m, true);
      if (m->jobRef == RESULT_ASKS_FOR_WORK) HandOutWork(c, m, true);
      break;
    case STOP_MESSAGE:
      StopWork(c, m, true);
      break;
    case ISREADY_MESSAGE:
      // One "readyok" per completed round of N - 1 answers ("isready" may come twice
      // before the first round is in).
      if (WaitForISREADYMessages > 0 && --WaitForISREADYMessages % (c->GetN() - 1) == 0) {
        fputs(texts::gui::kReadyOk, stdout);
        fflush(stdout);
      }
      break;
    case ORACLE_MESSAGE:
      // Only acknowledgements of the root position now being searched count; a late one of
      // a search that was stopped before it started would start the next one too early.
      if (m->iterRef != ThisProcess().bor.work.iterationID) {
        mefprint(c->GetID(), texts::log::kLateOracleAnswer, static_cast<int>(m->iterRef),
                 static_cast<int>(m->sender));
        break;
      }
      if (WaitForORACLEMessages > 0 && --WaitForORACLEMessages == 0) search.se_online = 1;
      break;
    case HISTORY_MESSAGE:
      HandleHistory(c, m, &ThisProcess().search);
      break;
    default:
      HandleHashMessage(c, m);  // the table messages; other codes are ignored
      break;
  }
}

void ChessMaster::Deliver(LocalVariables* frame, Communicator* comm, int iterationID) {
  DeliverStops(frame, comm, iterationID);
}

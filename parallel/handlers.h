// The message handlers that the master and the workers share: handing out a free move of a
// frame to an idle process, merging a returned result into its frame (principal line,
// cut-off that closes the frame and everything above it), stopping a job and the work it
// gave away, the transposition-table messages and the shared quiet-move history. Every
// handler works on the process's own `jobs`, `H` and buffers, and runs to completion
// between two search steps.
//
// Sources: work_sharing.cpp (hand-out, merge, stop, unwinding), table_messages.cpp (the
// four table messages), history_messages.cpp (the history records). The counters they
// keep live in dist_counters.h.
#pragma once

#include <cstdint>

#include "framework/communicator.h"
#include "parallel/dist_counters.h"
#include "parallel/distribution_params.h"

struct LocalVariables;
class ChessJob;
class Hashtable;
class SearchContext;
template <class T>
struct ParItem;

// ---- work sharing ----

// What to give: the first free move of the lowest frame, in any job, that has searched its
// first move (an expected cut node: its first CUT_NODE_WAIT moves) and whose moves have at
// least the process's split depth (minGivenDepth) plies left; false when there is none.
// `below` is the number of frames under the chosen frame in its job.
struct WorkChoice {
  ChessJob* job;
  ParItem<LocalVariables>* frame;
  int below;
  int moveIndex;
};
bool ChooseWorkToGive(WorkChoice* choice);

// Sends the asker the move ChooseWorkToGive picks (WORK_MESSAGE); false when there is none.
// `master` adds the log trace of the job's path moves.
bool GiveWork(Communicator* c, int32_t asker, bool master);

// Answers a WORK_REQUEST_MESSAGE at once: work if there is some, else NO_WORK_MESSAGE
// naming a process likely to have work (BusyHolder). A request is never kept until work
// appears: an asker that waits for this process's next free move idles longer than one
// that asks the named holder or the master straight away.
void HandOutWork(Communicator* c, const Message* request, bool master);

// Answers, wherever the search stands (between two steps, or inside a leaf search), the
// work requests among the messages that have arrived: each WORK_REQUEST_MESSAGE is taken
// out and answered; a result that also asks for work keeps its place for its merge and
// loses only its request. Every other message waits for the event loop. The asker gets
// its answer after tens of nodes instead of after the running step.
void AnswerRequestsNow(Communicator* c);

// A holder of one of the moves `f` has out, other than process `except` (-1: none
// excepted): the turn-th of them in move order, counted round; -1 when there is none.
int32_t FrameHolder(const LocalVariables* f, uint32_t turn, int32_t except);

// Whom a refusal to `asker` names: a holder of a move handed out by this process's deepest
// frame (the one with most plies left) that has moves out, the holders taken in turn; -1
// when no other process than the asker holds one. Such a holder searches a large piece
// and is the likeliest to have work to give.
int32_t BusyHolder(int32_t asker);

// Merges a RESULT_MESSAGE into the frame named by its token, if that frame still waits for
// the work identifier. `master` prints the "info score" line when the root improves.
void MergeResult(Communicator* c, const Message* m, bool master);

// The work job that a STOP_MESSAGE or BOUND_MESSAGE names: its giver (the sender), iteration
// (iterRef) and work identifier (jobRef) all match; nullptr when none does.
ChessJob* WorkJobNamed(const Message* m);

// Ends the job whose work and iteration identifiers the STOP_MESSAGE names: unwinds its
// frames (cancelling their own remote work), takes back its path moves and releases it.
// Returns 1 when a job matched. The master never stops its root search this way.
int StopWork(Communicator* c, const Message* m, bool master);

// Pops every frame of the job, takes back the move each has on the board and cancels the
// work each has given away; then takes back the job's path (SHV) moves. The board then holds
// the job's base position again.
void UnwindJob(ChessJob* job);

// Frame helpers of the handlers: the number of move slots of a frame (clamped to the
// arrays), taking back the move a frame has on its job's board, and popping the top frame
// of a job (move taken back, remote work cancelled, node counts added when `countNodes`).
int FrameMoveSlots(const LocalVariables* f);
void TakeBackFrameMove(ChessJob* j, LocalVariables* g);
void CloseTopFrame(ChessJob* j, bool countNodes);

// ---- table messages ----

// The four table messages; nothing happens without a table.
void HandleHashStore(Communicator* c, const Message* m);
void HandleHashExt(Communicator* c, const Message* m);
void HandleHashQuery(Communicator* c, const Message* m);
void HandleHashAnswer(Communicator* c, const Message* m);
// Dispatches one of the four table messages to its handler; returns 0 for any other code.
int HandleHashMessage(Communicator* c, const Message* m);

// ---- shared deep table entries ----

// Stores of the search with at least the process's sharedEntryDepth plies go to every
// other process, gathered into table-store messages of up to HASH_STORE_MAX_ENTRIES
// entries. A batch leaves when it is full or when FlushSharedEntries finds it older than
// entryFlushMicros. Nothing is gathered with one process.
// The communicator the gathered entries leave through (set by whoever steps a search).
// The listener is set on (or taken off) `table`, the table the search stores to.
void SetTableSharing(Communicator* c, Hashtable* table);
// Sends the gathered entries when `force` or when the batch is due.
void FlushSharedEntries(bool force);
// Entries gathered and not yet sent (for tests).
int PendingSharedEntries();

// ---- shared quiet-move history ----

// Quiet cut-offs of at least the process's sharedHistoryDepth plies go to every other
// process as history records (HISTORY_MESSAGE), gathered up to HISTORY_MAX_RECORDS a
// message; a batch leaves when full or when FlushSharedHistory finds it older than
// historyFlushMicros. Nothing is gathered with one process.
// The communicator the records leave through (set by whoever steps a search).
// The listener is set on (or taken off) the search context `ctx`.
void SetHistorySharing(Communicator* c, SearchContext* ctx);
// Sends the gathered records when `force` or when the batch is due.
void FlushSharedHistory(bool force);
// Records gathered and not yet sent (for tests).
int PendingSharedHistory();
// Applies a received HISTORY_MESSAGE to the history of `ctx`; refuses one that does not
// decode.
void HandleHistory(Communicator* c, const Message* m, SearchContext* ctx);

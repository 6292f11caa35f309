// The chess messages that processes exchange: codes, work identifiers, and the payloads
// written and read field by field at fixed byte offsets (little-endian, int8/int16 signed,
// a Move_t as from, to, 16-bit flags; a GameHistory record as its 24-byte layout).
//
// Every decoder first checks the received length against what the code needs and then the
// content against the arrays it will be written into; it refuses (returns false) instead of
// decoding a message that does not fit. Encoders write every byte of the payload: bytes
// without content are zeros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chess/quorchess.h"  // the engine whose root position ORACLE_MESSAGE carries
#include "chess/search_params.h"  // SINGULAR_LINE_EXTENSIONS
#include "chess/types.h"
#include "framework/communicator.h"
#include "framework/master.h"  // MSG_PING, MSG_TEST, MSG_TEST_REPLY, MSG_TERMINATE

// Chess message codes.
enum : int32_t {
  NEW_JOB_MESSAGE = 0x5000,
  PRINT_MESSAGE = 0x7000,
  WORK_MESSAGE = 0x8000,
  NO_WORK_MESSAGE = 0x9000,
  WORK_REQUEST_MESSAGE = 0xA000,
  ISREADY_MESSAGE = 0xB000,
  ORACLE_MESSAGE = 0xC000,
  RESULT_MESSAGE = 0xD000,   // header jobRef RESULT_ASKS_FOR_WORK: also a work request
  // Cancels handed-out work: header jobRef the work identifier, iterRef the iteration.
  STOP_MESSAGE = 0xE000,
  HASH_STORE_MESSAGE = 0xF014,
  HASH_EXT_MESSAGE = 0x10000,
  HASH_QUERY_MESSAGE = 0x11000,
  HASH_ANSWER_MESSAGE = 0x12000,
  OPTIONS_MESSAGE = 0x13000,  // master -> every worker: table size and flags (options.h)
  HISTORY_MESSAGE = 0x14000,  // quiet cut-offs, to every other process (history_messages.cpp)
  // The lower bound of the frame that handed out the work has risen: header jobRef the work
  // identifier, iterRef the iteration; payload BOUND_SIZE bytes (DecodeBound).
  BOUND_MESSAGE = 0x15000,
};

// A message record with each header field and the payload given (the link stays null), as
// every sender of the chess layer fills it for Communicator::Send.
inline Message MakeMessage(int32_t code, int32_t sender, int32_t receiver, int32_t jobRef,
                           int32_t iterRef, uint8_t* payload, int32_t size) {
  Message m;
  m.code = code;
  m.size = size;
  m.sender = sender;
  m.receiver = receiver;
  m.jobRef = jobRef;
  m.iterRef = iterRef;
  m.payload = payload;
  return m;
}

// A result whose header names this job reference also asks its receiver for work: the
// sender has nothing else to search, and is answered as a WORK_REQUEST_MESSAGE would be.
constexpr int32_t RESULT_ASKS_FOR_WORK = 1;
// A refusal (NO_WORK_MESSAGE) may name a process that is likely to have work: its job
// reference is that process's number + 1, or 0 when it names none.
inline int32_t RefusalNames(int32_t process) { return process + 1; }

// Every message code the processes exchange, the framework's (framework/master.h) and the
// chess codes above, each once, with a short name for logs and counters; MessageCodeIndex
// gives a code's row (-1: unknown).
struct MessageCodeName {
  int32_t code;
  const char* name;
};
constexpr int MESSAGE_CODE_COUNT = 20;
extern const MessageCodeName kMessageCodes[MESSAGE_CODE_COUNT];
int MessageCodeIndex(int32_t code);

// Payload sizes.
constexpr int WORK_BASE_SIZE = 96;     // + 4 bytes per path record beyond the first
constexpr int RESULT_BASE_SIZE = 68;   // + 4 bytes per line move
constexpr int ORACLE_ENGINE_SIZE = 2896;
constexpr int ORACLE_SIZE = ORACLE_ENGINE_SIZE + 24 * GAMEHIST_SIZE;  // 26,896
constexpr int HASH_STORE_SIZE = 16;
constexpr int HASH_EXT_SIZE = 14;
constexpr int HASH_QUERY_SIZE = 12;
constexpr int HASH_ANSWER_SIZE = 32;
constexpr int PING_SIZE = 8;
constexpr int OPTIONS_SIZE = 28;
constexpr int BOUND_SIZE = 2;
static_assert(ORACLE_SIZE == 26896, "root position image size");

// Longest path a work message may carry: the receiving job records every path move in one
// of its SHV_SIZE records.
constexpr int MAX_WORK_PATH = SHV_SIZE;
// Longest principal-variation row (ply 0) holds 20 entries, 19 moves plus the terminator.
constexpr int MAX_RESULT_LINE = 19;
// A frame gives work away only while it expands moves, which frames do up to ply 47 (deeper
// nodes go whole to the leaf search); and no search reaches a depth near 127. Work beyond
// either would make the receiver's leaf search recurse without bound.
constexpr int MAX_WORK_PLY = 47;
constexpr int MAX_WORK_DEPTH = 127;
constexpr int MAX_WORK_REDUCTION = 63;
// A giver marks its move for one ply of extension at most (the singular extension), and a
// line's two extension counts, which such marks raise, add up to SINGULAR_LINE_EXTENSIONS
// at most: an amount or counts beyond these come from no giver (a larger amount would make
// the work deeper than any giver makes it, a negative count lift the line's budget).
constexpr int MAX_WORK_EXTENSION_AMOUNT = 1;
constexpr int MAX_WORK_EXTENSIONS = SINGULAR_LINE_EXTENSIONS;
constexpr int WORK_MAX_SIZE = WORK_BASE_SIZE + 4 * (MAX_WORK_PATH - 1);
constexpr int RESULT_MAX_SIZE = RESULT_BASE_SIZE + 4 * MAX_RESULT_LINE;

// Takes the next work identifier from `counter`: the counter's value, then the counter is
// incremented; 0 and -1 are never handed out (identifier 1 is taken instead, the counter
// goes on at 2).
int32_t NextWorkID(int32_t* counter);

// A square of the 8 x 8 board (row and column 0..7).
inline bool OnBoard(uint8_t square) { return (square & 0x88) == 0; }

// ---- little-endian field access ----
void PutU8(uint8_t* p, int offset, uint8_t v);
void Put16(uint8_t* p, int offset, int16_t v);
void Put32(uint8_t* p, int offset, int32_t v);
void Put64(uint8_t* p, int offset, uint64_t v);
void PutMove(uint8_t* p, int offset, const Move_t& m);
uint8_t GetU8(const uint8_t* p, int offset);
int8_t Get8(const uint8_t* p, int offset);
int16_t Get16(const uint8_t* p, int offset);
int32_t Get32(const uint8_t* p, int offset);
uint64_t Get64(const uint8_t* p, int offset);
Move_t GetMove(const uint8_t* p, int offset);
// One 24-byte played-move record.
void PutHistory(uint8_t* p, int offset, const GameHistory& h);
GameHistory GetHistory(const uint8_t* p, int offset);

// WORK_MESSAGE payload: the giving frame P, the index of the move handed out and the path
// from the giver's base position to the new node (pathLength = L + 1 moves, the last one is
// P.moves[moveIndex]). The receiving job keeps the GivenWork part whole (its work.given)
// and the iteration (the depth mark as a byte); it takes its window from P's current alpha
// and its node from the path (P's null-move bound travels unused).
struct WorkRecord : GivenWork {
  int16_t curAlpha, nullBound;
  int32_t depthMark;  // sign-extended int8
  int32_t iterationID;
  int32_t pathLength;  // L + 1
  Move_t path[MAX_WORK_PATH];
};
// Size of a work payload with `pathLength` path moves (96 + 4L).
inline int WorkSize(int pathLength) { return WORK_BASE_SIZE + 4 * (pathLength - 1); }
// Writes the payload into `out` (room for `capacity` bytes); returns its size, or 0 when
// the record's path does not fit the protocol or the buffer.
int EncodeWork(const WorkRecord& w, uint8_t* out, int capacity);
// Reads a payload of `size` bytes. Refused: a size other than 96 + 4L, a path of no move or
// of more than MAX_WORK_PATH moves, a move index outside a frame's move list, a path move
// whose squares are off the board (null moves of frames below the giver excepted), a ply
// outside 0..MAX_WORK_PLY, a depth above MAX_WORK_DEPTH, an extension count below 0 or two
// adding up beyond MAX_WORK_EXTENSIONS, an extension amount outside
// 0..MAX_WORK_EXTENSION_AMOUNT, a reduction outside 0..MAX_WORK_REDUCTION, and the work
// identifiers 0 and -1 (which would match moves nobody has handed out).
bool DecodeWork(const uint8_t* in, int size, WorkRecord* w);

// RESULT_MESSAGE payload: value, line and node count of finished work.
struct ResultRecord {
  int64_t workNodes;
  int32_t workID;
  int16_t parentPly;
  int16_t workResult;
  int32_t workType;
  int32_t workMoveIndex;
  int32_t iterationID;
  uint32_t parentFrame;  // the token received with the work
  uint64_t key;          // the parent node's position
  int8_t castling;
  int8_t epFile;
  int32_t lineLength;  // n
  Move_t line[MAX_RESULT_LINE];
};
inline int ResultSize(int lineLength) { return RESULT_BASE_SIZE + 4 * lineLength; }
// Writes the payload (68 + 4n bytes); returns its size, or 0 when n is outside 0..19 or
// the buffer is too small.
int EncodeResult(const ResultRecord& r, uint8_t* out, int capacity);
// Reads a payload. Refused: a size other than 68 + 4n, n outside 0..19, a line move whose
// squares are off the board, and the work identifiers 0 and -1.
bool DecodeResult(const uint8_t* in, int size, ResultRecord* r);

// ORACLE_MESSAGE payload: the root position of a new search and the game before it.
struct OracleImage {
  int16_t boardArray[192];
  int8_t epFile, castling, side;
  CastlingRules castleRules;  // 415 the way castling is written, 1628..1631 the rook squares
  int32_t historyCount;
  uint64_t hashKey, pawnKey;
  uint32_t materialSignature;
  uint8_t pieceList[13][12];
  int8_t pieceCount[13];
  int16_t setupWord;
  int16_t leafDepth;
  int8_t depthMark;
  int32_t iterationID;
  GameHistory history[GAMEHIST_SIZE];
};
// Writes the 26,896-byte image of `engine`'s position and work fields followed by the first
// `historyCount` records of `hist` (the rest zeros). `out` needs ORACLE_SIZE bytes. The
// castling rules travel in bytes the engine image leaves free: offset 415 uint8 1 when
// castling is written as king takes rook (Chess960), else 0; 1628..1631 uint8 each the
// first square of the rook of right 1, 2, 4, 8 (0x88 numbering, a8 = 0, h1 = 0x77).
void EncodeOracle(const QUORchess& engine, const GameHistory* hist, uint8_t* out);
// Reads an image. Refused: a size other than 26,896, a history count outside 0..1000,
// a castling flag other than 0 or 1, a rook square off its side's first rank,
// piece counts outside 0..12, listed squares off the board, and a position whose board,
// lists and keys disagree (checked on a scratch engine) or whose border cells are not
// border.
bool DecodeOracle(const uint8_t* in, int size, OracleImage* o);

// Hash table messages.
struct HashStoreRecord {
  uint64_t key;
  Move_t move;
  int16_t value;
  int8_t depth;
  int8_t type;
};
struct HashExtRecord {
  uint64_t key;
  Move_t move;
  int8_t amount;
  int8_t flag;
};
struct HashQueryRecord {
  uint64_t key;
  int32_t queryId;
};
struct HashAnswerRecord {
  uint64_t key;
  int32_t queryId;
  Move_t move;
  Move_t extMove;
  int16_t value;
  int16_t depth;
  int16_t extAmount;
  int8_t type;
  int8_t extFlag;
};
// Decoders refuse a wrong size and a move (other than NO_MOVE) with off-board squares.
void EncodeHashStore(const HashStoreRecord& r, uint8_t* out);
bool DecodeHashStore(const uint8_t* in, int size, HashStoreRecord* r);
// A table-store payload may carry up to HASH_STORE_MAX_ENTRIES entries of 16 bytes back to
// back (one entry is the plain form). The encoder returns the size, or 0 when `count` is
// outside 1..HASH_STORE_MAX_ENTRIES or `capacity` too small; the decoder returns the number
// of entries, or 0 when the size is no positive multiple of 16, holds more entries than
// `max` or HASH_STORE_MAX_ENTRIES, or an entry has an off-board move, a bound type outside
// 1..3 or a negative depth.
constexpr int HASH_STORE_MAX_ENTRIES = 64;
int EncodeHashStores(const HashStoreRecord* r, int count, uint8_t* out, int capacity);
int DecodeHashStores(const uint8_t* in, int size, HashStoreRecord* out, int max);
void EncodeHashExt(const HashExtRecord& r, uint8_t* out);
bool DecodeHashExt(const uint8_t* in, int size, HashExtRecord* r);
void EncodeHashQuery(const HashQueryRecord& r, uint8_t* out);
bool DecodeHashQuery(const uint8_t* in, int size, HashQueryRecord* r);
void EncodeHashAnswer(const HashAnswerRecord& r, uint8_t* out);
bool DecodeHashAnswer(const uint8_t* in, int size, HashAnswerRecord* r);

// Quiet-move history messages: one record per history update of a quiet cut-off, 4 bytes
// at offsets 0 from square, 1 to square (0x88 numbering), 2 side (0 or 1), 3 signed depth
// (positive: the cut move's bonus; negative: the malus of a quiet move tried before it).
// A payload carries 1..HISTORY_MAX_RECORDS records back to back. The decoder returns their
// number, or 0 when the size is no positive multiple of 4, holds more than `max` or
// HISTORY_MAX_RECORDS records, or a record has an off-board square, a side other than 0
// or 1, or depth 0.
struct HistoryRecord {
  Move_t move;  // squares only; flags are not sent
  int8_t side;
  int8_t depth;
};
constexpr int HISTORY_RECORD_SIZE = 4;
constexpr int HISTORY_MAX_RECORDS = 256;
int EncodeHistoryRecords(const HistoryRecord* r, int count, uint8_t* out, int capacity);
int DecodeHistoryRecords(const uint8_t* in, int size, HistoryRecord* out, int max);

// BOUND_MESSAGE payload (BOUND_SIZE bytes, written by DeliverBound, parallel/remote_work.h):
// offset 0 int16 the giver's frame's new lower bound (from the frame's side). False when
// fewer bytes arrived.
bool DecodeBound(const uint8_t* in, int size, int16_t* bound);

// MSG_PING payload: the signed 64-bit node count.
void EncodePing(int64_t count, uint8_t* out);
bool DecodePing(const uint8_t* in, int size, int64_t* count);

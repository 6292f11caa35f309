// Chess message payloads: little-endian field access, the work / result / root-position /
// hash / node-count encoders and their length- and content-checking decoders.
#include "parallel/chessmessages.h"

#include <cstring>

// Turns records of a parallel chess search into fixed-offset little-endian byte payloads and back,
// so that processes need not share struct layout or byte order. Encoders place values through the
// Put helpers, and decoders fetch them through the matching Get helpers, so an offset changed on
// one side must change on the other. Where a payload varies in length, its decoder settles size
// and count before it loops over moves or entries. Decoders fill the caller's record as they go,
// so after a refusal its contents may be half written and must be dropped. Apart from the constant
// table of message codes, nothing is shared between calls.
const MessageCodeName kMessageCodes[MESSAGE_CODE_COUNT] = {
    {MSG_PING, "PING"},
    {MSG_TEST_REPLY, "TEST_REPLY"},
    {MSG_TEST, "TEST"},
    {MSG_TERMINATE, "TERMINATE"},
    {NEW_JOB_MESSAGE, "NEW_JOB"},
    {PRINT_MESSAGE, "PRINT"},
    {WORK_MESSAGE, "WORK"},
    {NO_WORK_MESSAGE, "NO_WORK"},
    {WORK_REQUEST_MESSAGE, "WORK_REQUEST"},
    {ISREADY_MESSAGE, "ISREADY"},
    {ORACLE_MESSAGE, "ORACLE"},
    {RESULT_MESSAGE, "RESULT"},
    {STOP_MESSAGE, "STOP"},
    {HASH_STORE_MESSAGE, "HASH_STORE"},
    {HASH_EXT_MESSAGE, "HASH_EXT"},
    {HASH_QUERY_MESSAGE, "HASH_QUERY"},
    {HASH_ANSWER_MESSAGE, "HASH_ANSWER"},
    {OPTIONS_MESSAGE, "OPTIONS"},
    {HISTORY_MESSAGE, "HISTORY"},
    {BOUND_MESSAGE, "BOUND"},
};

// Linear scan; the result is the row in kMessageCodes, not the code, so it can index counters kept
// per message kind. Raising MESSAGE_CODE_COUNT without adding a row would leave a zero code with a
// null name, and code 0 would then match that row.
int MessageCodeIndex(int32_t code) {
  for (int i = 0; i < MESSAGE_CODE_COUNT; ++i)
    if (kMessageCodes[i].code == code) return i;
  return -1;
}

// Identifiers run through the negative range too: after INT_MAX comes INT_MIN, and counting goes
// on up to -2. The counter then holds -1, so the next call resets it to 1 and returns 1. The
// decoders count on this when they refuse 0 and -1. The counter is read and written without
// locking, so callers sharing one must serialize their calls.
int32_t NextWorkID(int32_t* counter) {
  if (*counter == 0 || *counter == -1) *counter = 1;
  const int32_t id = *counter;
  *counter = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);  // wraps past INT_MAX
  return id;
}

// ---- little-endian field access ----

void PutU8(uint8_t* p, int offset, uint8_t v) { p[offset] = v; }

// Goes through uint16_t so that the shift works on the bit pattern, whatever the sign: -2 is
// 0xFFFE and is stored as FE FF.
void Put16(uint8_t* p, int offset, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  p[offset] = static_cast<uint8_t>(u);
  p[offset + 1] = static_cast<uint8_t>(u >> 8);
}

void Put32(uint8_t* p, int offset, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Shifting the value, rather than copying its memory, gives the same bytes on a host of either
// byte order, and the offset needs no alignment.
void Put64(uint8_t* p, int offset, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A move takes four bytes: from, to, then the flags, whose 16 bits pass through int16_t unchanged
// and come back as unsigned in GetMove.
void PutMove(uint8_t* p, int offset, const Move_t& m) {
  p[offset] = m.from;
  p[offset + 1] = m.to;
  Put16(p, offset + 2, static_cast<int16_t>(m.flags));
}

uint8_t GetU8(const uint8_t* p, int offset) { return p[offset]; }

// Sign-extends, unlike GetU8: byte 0xFF reads as -1 here and as 255 there. Fields that can be
// negative, such as a history record's depth, need this one.
int8_t Get8(const uint8_t* p, int offset) { return static_cast<int8_t>(p[offset]); }

int16_t Get16(const uint8_t* p, int offset) {
  // The bytes are joined as unsigned 16 bits first and reinterpreted as signed last, so FE FF
  // gives 0xFFFE and then -2.
  return static_cast<int16_t>(static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8)));
}

int32_t Get32(const uint8_t* p, int offset) {
  uint32_t u = 0;
  // The cast must come before the shift: a plain byte is promoted to signed int, and one of 0x80
  // or more shifted by 24 would run into the sign bit.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[offset + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

uint64_t Get64(const uint8_t* p, int offset) {
  uint64_t u = 0;
  // Widened to 64 bits before shifting, since shifts of 32 to 56 exceed the width of an int.
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[offset + i]) << (8 * i);
  return u;
}

Move_t GetMove(const uint8_t* p, int offset) {
  Move_t m;
  m.from = p[offset];
  m.to = p[offset + 1];
  m.flags = static_cast<uint16_t>(Get16(p, offset + 2));
  return m;
}

void PutHistory(uint8_t* p, int offset, const GameHistory& h) {
  // Clears the gaps the fields leave, bytes 4..7 after the move and 21..23 at the end, so no stale
  // buffer contents are sent.
  memset(p + offset, 0, 24);
  PutMove(p, offset, h.move);
  Put64(p, offset + 8, h.key);
  Put16(p, offset + 16, h.captured);
  p[offset + 18] = static_cast<uint8_t>(h.side);
  p[offset + 19] = static_cast<uint8_t>(h.castling);
  p[offset + 20] = static_cast<uint8_t>(h.epFile);
}

GameHistory GetHistory(const uint8_t* p, int offset) {
  GameHistory h;
  // Gives padding and members that do not travel a defined value of zero.
  memset(&h, 0, sizeof h);
  h.move = GetMove(p, offset);
  h.key = Get64(p, offset + 8);
  h.captured = Get16(p, offset + 16);
  h.side = static_cast<char>(p[offset + 18]);
  h.castling = static_cast<char>(p[offset + 19]);
  h.epFile = static_cast<char>(p[offset + 20]);
  return h;
}

namespace {

// Both squares must pass the 0x88 test: 0x77 is on the board, while 0x08 (column 8) and 0x80 (row
// 8) are not.
bool MoveOnBoard(const Move_t& m) { return OnBoard(m.from) && OnBoard(m.to); }

// NextWorkID hands out neither value, so a message carrying one cannot belong to work that was
// given out.
bool ValidWorkID(int32_t id) { return id != 0 && id != -1; }

// A move a table entry may carry: none, or one whose squares are on the board.
bool TableMove(const Move_t& m) { return m.from == NO_MOVE || MoveOnBoard(m); }

}  // namespace

// ---- WORK_MESSAGE ----

int EncodeWork(const WorkRecord& w, uint8_t* out, int capacity) {
  // Checked before the size is computed, because WorkSize and the path loop both rely on a length
  // in this range.
  if (w.pathLength < 1 || w.pathLength > MAX_WORK_PATH) return 0;
  const int size = WorkSize(w.pathLength);
  if (size > capacity) return 0;
  // Zeroes the whole payload first, so that the skipped offsets 32..35 and 38..39 and the tail
  // behind the path need no writes of their own.
  memset(out, 0, static_cast<size_t>(size));
  Put32(out, 0, w.workID);
  Put16(out, 4, w.ply);
  Put16(out, 6, w.depth);
  Put16(out, 8, w.nullDepth);
  Put16(out, 10, w.alpha);
  Put16(out, 12, w.beta);
  Put16(out, 14, w.curAlpha);
  Put16(out, 16, w.nullBound);
  Put16(out, 18, w.bestValue);
  Put32(out, 20, w.state);
  // The wire carries the length less one; DecodeWork adds the one back. A path of a single move is
  // sent as 0.
  Put32(out, 24, w.pathLength - 1);
  Put32(out, 28, w.moveIndex);
  // Offset 32: the sender's address of the path; it means nothing elsewhere, sent as 0.
  out[36] = static_cast<uint8_t>(w.nodeType);
  out[37] = static_cast<uint8_t>(w.reduction);  // 38..39: zero
  Put32(out, 40, w.sideExtensions);
  Put32(out, 44, w.otherExtensions);
  Put32(out, 48, w.depthMark);
  Put32(out, 52, w.iterationID);
  Put32(out, 56, w.nodeFlags);
  Put32(out, 60, w.parentFlags);
  Put32(out, 64, w.extValid);
  Put32(out, 68, w.extAmount);
  PutMove(out, 72, w.extMove);
  PutMove(out, 76, w.currentMove);
  Put32(out, 80, static_cast<int32_t>(w.parentFrame));
  // The path starts at 84, inside the 96-byte base, so eight zero bytes always follow it. With
  // three moves the size is 96 + 8 = 104, the path fills 84..95, and 96..103 stay zero.
  for (int k = 0; k < w.pathLength; ++k) PutMove(out, 84 + 4 * k, w.path[k]);
  return size;
}

bool DecodeWork(const uint8_t* in, int size, WorkRecord* w) {
  // The base size must be there before the length field at offset 24 can be read.
  if (in == nullptr || size < WORK_BASE_SIZE) return false;
  const int32_t L = Get32(in, 24);
  // Bounding L first keeps the size computation from overflowing on a huge received value and
  // keeps the path loop inside w->path.
  if (L < 0 || L > MAX_WORK_PATH - 1) return false;
  // An exact match is required, so neither a truncated nor an overlong payload gets through, and
  // the path reads below stay within the input.
  if (size != WorkSize(L + 1)) return false;
  w->workID = Get32(in, 0);
  if (!ValidWorkID(w->workID)) return false;
  w->ply = Get16(in, 4);
  if (w->ply < 0 || w->ply > MAX_WORK_PLY) return false;  // plies index the receiver's tables
  w->depth = Get16(in, 6);
  // Only the upper end is bounded; a zero or negative depth is passed on to the receiver.
  if (w->depth > MAX_WORK_DEPTH) return false;
  w->nullDepth = Get16(in, 8);
  w->alpha = Get16(in, 10);
  w->beta = Get16(in, 12);
  w->curAlpha = Get16(in, 14);
  w->nullBound = Get16(in, 16);
  w->bestValue = Get16(in, 18);
  w->state = Get32(in, 20);
  w->pathLength = L + 1;
  w->moveIndex = Get32(in, 28);
  // The index has to fit a frame's move list, which holds MAX_MOVES entries.
  if (w->moveIndex < 0 || w->moveIndex >= MAX_MOVES) return false;
  w->nodeType = Get8(in, 36);
  w->reduction = Get8(in, 37);
  if (w->reduction < 0 || w->reduction > MAX_WORK_REDUCTION) return false;
  w->sideExtensions = Get32(in, 40);
  w->otherExtensions = Get32(in, 44);
  w->depthMark = Get32(in, 48);
  w->iterationID = Get32(in, 52);
  w->nodeFlags = Get32(in, 56);
  w->parentFlags = Get32(in, 60);
  w->extValid = Get32(in, 64);
  w->extAmount = Get32(in, 68);
  if (w->extAmount < 0 || w->extAmount > MAX_WORK_EXTENSION_AMOUNT) return false;
  // Subtracts instead of adding: two received counts near INT_MAX would overflow a sum, whereas
  // with both known to be non-negative the difference cannot. The order of the tests matters for
  // that reason.
  if (w->sideExtensions < 0 || w->otherExtensions < 0 ||
      w->sideExtensions > MAX_WORK_EXTENSIONS - w->otherExtensions)
    return false;
  w->extMove = GetMove(in, 72);
  w->currentMove = GetMove(in, 76);
  w->parentFrame = static_cast<uint32_t>(Get32(in, 80));
  // Frames below the giving one may be searching their null move; the handed-out move
  // itself is always a real one.
  for (int k = 0; k < w->pathLength; ++k) {
    w->path[k] = GetMove(in, 84 + 4 * k);
    const bool last = k == w->pathLength - 1;
    // An off-board move passes only if its from square is NULL_MOVE and it is not the last one.
    if (!MoveOnBoard(w->path[k]) && (last || w->path[k].from != NULL_MOVE)) return false;
  }
  return true;
}

// ---- RESULT_MESSAGE ----

int EncodeResult(const ResultRecord& r, uint8_t* out, int capacity) {
  // Zero is allowed, so a result may come back without a line.
  if (r.lineLength < 0 || r.lineLength > MAX_RESULT_LINE) return 0;
  const int size = ResultSize(r.lineLength);
  if (size > capacity) return 0;
  memset(out, 0, static_cast<size_t>(size));
  Put64(out, 0, static_cast<uint64_t>(r.workNodes));
  Put32(out, 8, r.workID);
  Put16(out, 12, r.parentPly);
  Put16(out, 14, r.workResult);
  Put32(out, 16, r.workType);
  Put32(out, 20, r.workMoveIndex);
  // Offset 24: the sender's address of the line; sent as 0.
  Put32(out, 28, r.lineLength);
  Put32(out, 32, r.iterationID);
  Put32(out, 36, static_cast<int32_t>(r.parentFrame));
  Put64(out, 40, r.key);
  out[48] = static_cast<uint8_t>(r.castling);
  out[49] = static_cast<uint8_t>(r.epFile);
  // The line starts at 56, within the 68-byte base, which leaves twelve zero bytes after it. Two
  // moves give 68 + 8 = 76 bytes, with the moves in 56..63 and zeros in 64..75.
  for (int k = 0; k < r.lineLength; ++k) PutMove(out, 56 + 4 * k, r.line[k]);
  return size;
}

bool DecodeResult(const uint8_t* in, int size, ResultRecord* r) {
  if (in == nullptr || size < RESULT_BASE_SIZE) return false;
  const int32_t n = Get32(in, 28);
  if (n < 0 || n > MAX_RESULT_LINE) return false;
  // Ties the stated line length to the bytes received, which keeps the loop below inside the
  // input.
  if (size != ResultSize(n)) return false;
  r->workNodes = static_cast<int64_t>(Get64(in, 0));
  r->workID = Get32(in, 8);
  if (!ValidWorkID(r->workID)) return false;
  r->parentPly = Get16(in, 12);
  r->workResult = Get16(in, 14);
  r->workType = Get32(in, 16);
  r->workMoveIndex = Get32(in, 20);
  r->lineLength = n;
  r->iterationID = Get32(in, 32);
  r->parentFrame = static_cast<uint32_t>(Get32(in, 36));
  r->key = Get64(in, 40);
  r->castling = Get8(in, 48);
  r->epFile = Get8(in, 49);
  for (int k = 0; k < n; ++k) {
    r->line[k] = GetMove(in, 56 + 4 * k);
    // No exception for null moves here, unlike the path in DecodeWork: one off-board move refuses
    // the whole result.
    if (!MoveOnBoard(r->line[k])) return false;
  }
  return true;
}

// ---- ORACLE_MESSAGE ----

namespace {

// Offsets of the engine image.
constexpr int kOBoard = 24;
constexpr int kOEp = 412;
constexpr int kOCastling = 413;
constexpr int kOSide = 414;
constexpr int kOChess960 = 415;
// These bytes fill the gap between the history count (1624..1627) and the hash key at 1632.
constexpr int kOCastleRooks = 1628;
constexpr int kOHistCount = 1624;
constexpr int kOHashKey = 1632;
constexpr int kOPawnKey = 1640;
constexpr int kOMaterial = 1648;
// 13 lists of 12 one-byte squares take 156 bytes and end exactly where the counts begin, at 1808;
// the 13 counts end at 1820, just below the setup word.
constexpr int kOPieceList = 1652;
constexpr int kOPieceCount = 1808;
constexpr int kOSetupWord = 1822;
constexpr int kOLeafDepth = 2744;
constexpr int kODepthMark = 2746;
constexpr int kOIteration = 2752;
// Played-move records follow directly on the engine image, 24 bytes apiece.
constexpr int kOHistory = ORACLE_ENGINE_SIZE;

}  // namespace

void EncodeOracle(const QUORchess& e, const GameHistory* hist, uint8_t* out) {
  memset(out, 0, ORACLE_SIZE);
  // Sends the border cells along with the playable squares, since the receiver checks them too.
  for (int i = 0; i < 192; ++i) Put16(out, kOBoard + 2 * i, e.boardArray[i]);
  out[kOEp] = static_cast<uint8_t>(e.epFile);
  out[kOCastling] = static_cast<uint8_t>(e.castling);
  out[kOSide] = static_cast<uint8_t>(e.side);
  out[kOChess960] = e.castleRules.chess960;
  for (int i = 0; i < CASTLE_RIGHTS; ++i) out[kOCastleRooks + i] = e.castleRules.rook[i];
  int count = e.historyCount;
  // Without a history array the count is sent as 0, so the stated count always agrees with the
  // records written.
  if (count < 0 || hist == nullptr) count = 0;
  if (count > GAMEHIST_SIZE) count = GAMEHIST_SIZE;
  // Writes the clamped count, not the engine's own; DecodeOracle reads exactly that many records
  // and refuses a count above GAMEHIST_SIZE.
  Put32(out, kOHistCount, count);
  Put64(out, kOHashKey, e.hashKey);
  Put64(out, kOPawnKey, e.pawnKey);
  Put32(out, kOMaterial, static_cast<int32_t>(e.materialSignature));
  // Only the entries in use: the rest of a list holds whatever the position left there,
  // and travels as zeros.
  for (int t = 0; t < 13; ++t)
    for (int i = 0; i < 12 && i < e.pieceCount[t]; ++i) out[kOPieceList + 12 * t + i] = e.pieceList[t][i];
  for (int t = 0; t < 13; ++t) out[kOPieceCount + t] = static_cast<uint8_t>(e.pieceCount[t]);
  Put16(out, kOSetupWord, e.setupWord);
  Put16(out, kOLeafDepth, e.work.leafDepth);
  out[kODepthMark] = static_cast<uint8_t>(e.work.depthMark);
  Put32(out, kOIteration, e.work.iterationID);
  for (int i = 0; i < count; ++i) PutHistory(out, kOHistory + 24 * i, hist[i]);
}

bool DecodeOracle(const uint8_t* in, int size, OracleImage* o) {
  // The image has one fixed size whatever the history count, so this single test covers the fixed
  // offsets read below.
  if (in == nullptr || size != ORACLE_SIZE) return false;
  for (int i = 0; i < 192; ++i) o->boardArray[i] = Get16(in, kOBoard + 2 * i);
  o->epFile = Get8(in, kOEp);
  o->castling = Get8(in, kOCastling);
  o->side = Get8(in, kOSide);
  // Each right's rook on its side's first rank (rights 1 and 2 White's, 4 and 8 Black's).
  o->castleRules.chess960 = GetU8(in, kOChess960);
  if (o->castleRules.chess960 > 1) return false;
  for (int i = 0; i < CASTLE_RIGHTS; ++i) {
    const uint8_t r = GetU8(in, kOCastleRooks + i);
    // The mask keeps the row and the off-board column bit and drops the column. White's rooks must
    // give 0x70, so 0x77 passes and 0x78 does not; Black's must give 0x00, which allows
    // 0x00..0x07.
    if ((r & 0xf8) != (i < 2 ? 0x70 : 0x00)) return false;
    o->castleRules.rook[i] = r;
  }
  o->historyCount = Get32(in, kOHistCount);
  // Must precede the history loop, which writes that many records into o->history.
  if (o->historyCount < 0 || o->historyCount > GAMEHIST_SIZE) return false;
  o->hashKey = Get64(in, kOHashKey);
  o->pawnKey = Get64(in, kOPawnKey);
  o->materialSignature = static_cast<uint32_t>(Get32(in, kOMaterial));
  for (int t = 0; t < 13; ++t)
    for (int i = 0; i < 12; ++i) o->pieceList[t][i] = in[kOPieceList + 12 * t + i];
  for (int t = 0; t < 13; ++t) o->pieceCount[t] = Get8(in, kOPieceCount + t);
  // List 0 is forced empty because the check below starts at 1; a received count for it would
  // otherwise reach the setup unchecked.
  o->pieceCount[0] = 0;
  for (int t = 1; t < 13; ++t) {
    if (o->pieceCount[t] < 0 || o->pieceCount[t] > 12) return false;
    // Looks at the entries in use only; those past the count are copied but not tested.
    for (int i = 0; i < o->pieceCount[t]; ++i)
      if (!OnBoard(o->pieceList[t][i])) return false;
  }
  o->setupWord = Get16(in, kOSetupWord);
  o->leafDepth = Get16(in, kOLeafDepth);
  o->depthMark = Get8(in, kODepthMark);
  o->iterationID = Get32(in, kOIteration);
  for (int i = 0; i < o->historyCount; ++i) o->history[i] = GetHistory(in, kOHistory + 24 * i);

  // The position must hang together before any engine takes it: set it up on a scratch
  // engine (the field-wise setup copies only what the bounds above allow) and check it.
  QUORchess scratch;
  scratch.SetupBoard(nullptr, nullptr, nullptr, nullptr, o->boardArray, o->epFile, o->side,
                     o->castling, o->pieceList, o->pieceCount, o->history, o->historyCount,
                     static_cast<int64_t>(o->hashKey), static_cast<int64_t>(o->pawnKey),
                     static_cast<int32_t>(o->materialSignature), o->setupWord,
                     o->castleRules);
  // Only a return of exactly 1 accepts the position. leafDepth, depthMark and iterationID take no
  // part in the setup, so this check says nothing about them.
  return scratch.CheckConsistency() == 1;
}

// ---- hash messages ----

void EncodeHashStore(const HashStoreRecord& r, uint8_t* out) {
  // No capacity is passed: the caller must provide HASH_STORE_SIZE bytes. EncodeHashStores checks
  // the room for a whole batch before it calls this.
  memset(out, 0, HASH_STORE_SIZE);
  Put64(out, 0, r.key);
  PutMove(out, 8, r.move);
  Put16(out, 12, r.value);
  out[14] = static_cast<uint8_t>(r.depth);
  out[15] = static_cast<uint8_t>(r.type);
}

bool DecodeHashStore(const uint8_t* in, int size, HashStoreRecord* r) {
  if (in == nullptr || size != HASH_STORE_SIZE) return false;
  r->key = Get64(in, 0);
  r->move = GetMove(in, 8);
  r->value = Get16(in, 12);
  r->depth = Get8(in, 14);
  r->type = Get8(in, 15);
  // Judges the move alone; the ranges of type and depth are tested in DecodeHashStores, so a
  // direct caller has to check them itself.
  return TableMove(r->move);
}

int EncodeHashStores(const HashStoreRecord* r, int count, uint8_t* out, int capacity) {
  // The count is bounded before it is multiplied, so the product is at most 64 * 16 = 1024 and
  // cannot overflow.
  if (count < 1 || count > HASH_STORE_MAX_ENTRIES || count * HASH_STORE_SIZE > capacity)
    return 0;
  for (int k = 0; k < count; ++k) EncodeHashStore(r[k], out + k * HASH_STORE_SIZE);
  return count * HASH_STORE_SIZE;
}

int DecodeHashStores(const uint8_t* in, int size, HashStoreRecord* out, int max) {
  // A size of 48 means three entries; 40 leaves a remainder of 8 and is refused outright.
  if (in == nullptr || size < HASH_STORE_SIZE || size % HASH_STORE_SIZE != 0) return 0;
  const int count = size / HASH_STORE_SIZE;
  if (count > max || count > HASH_STORE_MAX_ENTRIES) return 0;
  for (int k = 0; k < count; ++k) {
    HashStoreRecord& r = out[k];
    if (!DecodeHashStore(in + k * HASH_STORE_SIZE, HASH_STORE_SIZE, &r)) return 0;
    // One bad entry rejects the batch, although earlier entries are already in `out`; the caller
    // must go by the returned count.
    if (r.type < 1 || r.type > 3 || r.depth < 0) return 0;
  }
  return count;
}

// Does not check the records themselves: a single one with depth 0, a side other than 0 or 1, or
// an off-board square makes the receiver refuse the whole payload.
int EncodeHistoryRecords(const HistoryRecord* r, int count, uint8_t* out, int capacity) {
  if (count < 1 || count > HISTORY_MAX_RECORDS || count * HISTORY_RECORD_SIZE > capacity)
    return 0;
  for (int k = 0; k < count; ++k) {
    uint8_t* p = out + k * HISTORY_RECORD_SIZE;
    PutU8(p, 0, r[k].move.from);
    PutU8(p, 1, r[k].move.to);
    PutU8(p, 2, static_cast<uint8_t>(r[k].side));
    PutU8(p, 3, static_cast<uint8_t>(r[k].depth));
  }
  return count * HISTORY_RECORD_SIZE;
}

int DecodeHistoryRecords(const uint8_t* in, int size, HistoryRecord* out, int max) {
  if (in == nullptr || size < HISTORY_RECORD_SIZE || size % HISTORY_RECORD_SIZE != 0) return 0;
  const int count = size / HISTORY_RECORD_SIZE;
  if (count > max || count > HISTORY_MAX_RECORDS) return 0;
  for (int k = 0; k < count; ++k) {
    const uint8_t* p = in + k * HISTORY_RECORD_SIZE;
    HistoryRecord& r = out[k];
    r.move.from = GetU8(p, 0);
    r.move.to = GetU8(p, 1);
    // Flags are not sent, so they are cleared rather than left at whatever the caller's array
    // held.
    r.move.flags = 0;
    r.side = Get8(p, 2);
    // The sign carries meaning, so the byte is read as signed: 0xFD becomes -3, a malus.
    r.depth = Get8(p, 3);
    // MoveOnBoard rather than TableMove, since a history update without a real move has nothing to
    // refer to.
    if (!MoveOnBoard(r.move) || (r.side != 0 && r.side != 1) || r.depth == 0) return 0;
  }
  return count;
}

void EncodeHashExt(const HashExtRecord& r, uint8_t* out) {
  memset(out, 0, HASH_EXT_SIZE);
  Put64(out, 0, r.key);
  PutMove(out, 8, r.move);
  out[12] = static_cast<uint8_t>(r.amount);
  out[13] = static_cast<uint8_t>(r.flag);
}

bool DecodeHashExt(const uint8_t* in, int size, HashExtRecord* r) {
  if (in == nullptr || size != HASH_EXT_SIZE) return false;
  r->key = Get64(in, 0);
  r->move = GetMove(in, 8);
  r->amount = Get8(in, 12);
  r->flag = Get8(in, 13);
  // An entry whose from square is NO_MOVE passes; amount and flag are handed on without a range
  // check.
  return TableMove(r->move);
}

void EncodeHashQuery(const HashQueryRecord& r, uint8_t* out) {
  memset(out, 0, HASH_QUERY_SIZE);
  Put64(out, 0, r.key);
  Put32(out, 8, r.queryId);
}

bool DecodeHashQuery(const uint8_t* in, int size, HashQueryRecord* r) {
  // The size is the only ground for refusal; any key and identifier are accepted.
  if (in == nullptr || size != HASH_QUERY_SIZE) return false;
  r->key = Get64(in, 0);
  r->queryId = Get32(in, 8);
  return true;
}

void EncodeHashAnswer(const HashAnswerRecord& r, uint8_t* out) {
  // Bytes 28..31 carry no field and stay zero. Key and queryId sit at the same offsets, 0 and 8,
  // as in the query.
  memset(out, 0, HASH_ANSWER_SIZE);
  Put64(out, 0, r.key);
  Put32(out, 8, r.queryId);
  PutMove(out, 12, r.move);
  PutMove(out, 16, r.extMove);
  Put16(out, 20, r.value);
  Put16(out, 22, r.depth);
  Put16(out, 24, r.extAmount);
  out[26] = static_cast<uint8_t>(r.type);
  out[27] = static_cast<uint8_t>(r.extFlag);
}

bool DecodeHashAnswer(const uint8_t* in, int size, HashAnswerRecord* r) {
  if (in == nullptr || size != HASH_ANSWER_SIZE) return false;
  r->key = Get64(in, 0);
  r->queryId = Get32(in, 8);
  r->move = GetMove(in, 12);
  r->extMove = GetMove(in, 16);
  r->value = Get16(in, 20);
  r->depth = Get16(in, 22);
  r->extAmount = Get16(in, 24);
  r->type = Get8(in, 26);
  r->extFlag = Get8(in, 27);
  // Either move may independently be absent, but one that is present must have both squares on the
  // board.
  return TableMove(r->move) && TableMove(r->extMove);
}

// ---- BOUND_MESSAGE ----

bool DecodeBound(const uint8_t* in, int size, int16_t* bound) {
  // A longer payload is accepted and its extra bytes ignored, unlike the exact-size decoders
  // above; on refusal *bound keeps its old value.
  if (in == nullptr || size < BOUND_SIZE) return false;
  *bound = Get16(in, 0);
  return true;
}

// ---- MSG_PING ----

void EncodePing(int64_t count, uint8_t* out) { Put64(out, 0, static_cast<uint64_t>(count)); }

bool DecodePing(const uint8_t* in, int size, int64_t* count) {
  // As in DecodeBound, this is a minimum size, and *count is left untouched on refusal.
  if (in == nullptr || size < PING_SIZE) return false;
  *count = static_cast<int64_t>(Get64(in, 0));
  return true;
}

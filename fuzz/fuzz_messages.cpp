// libFuzzer target: every chess message decoder on arbitrary bytes of arbitrary size.
//
// Input: the first byte selects the decoder, the rest is the payload as it would arrive.
// A decoder must never read outside the payload, and what it accepts must survive the way
// back: encoding the decoded record gives the same bytes (bytes without content, which the
// encoders write as zeros, excepted), and decoding those again gives the same record.
//
// Selector 3 starts from the image of a real position and overwrites some of its bytes
// (pairs of a 16-bit offset and a value follow), so that images near a valid one reach the
// consistency check; an accepted image must set up a position that passes it again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_process.h"
#include "chess/quorchess.h"
#include "fuzz/fuzz_support.h"
#include "parallel/chessmessages.h"

namespace {

// Bytes in [from, to) of `a` and `b` agree.
bool Same(const uint8_t* a, const uint8_t* b, int from, int to) {
  return memcmp(a + from, b + from, static_cast<size_t>(to - from)) == 0;
}

bool EqualMove(const Move_t& a, const Move_t& b) {
  return a.from == b.from && a.to == b.to && a.flags == b.flags;
}

void Work(const uint8_t* in, int size) {
  WorkRecord w;
  if (!DecodeWork(in, size, &w)) return;
  Check(size == WorkSize(w.pathLength));
  std::vector<uint8_t> out(static_cast<size_t>(size));
  Check(EncodeWork(w, out.data(), size) == size);
  // Offsets 32..35 (the sender's own address), 37..39 and the last 8 bytes carry nothing.
  Check(Same(in, out.data(), 0, 32) && Same(in, out.data(), 36, 37) &&
        Same(in, out.data(), 40, size - 8));
  WorkRecord again;
  Check(DecodeWork(out.data(), size, &again));
  Check(again.workID == w.workID && again.ply == w.ply && again.depth == w.depth &&
        again.pathLength == w.pathLength && again.moveIndex == w.moveIndex &&
        again.parentFrame == w.parentFrame && again.iterationID == w.iterationID);
  for (int k = 0; k < w.pathLength; ++k) Check(EqualMove(again.path[k], w.path[k]));
}

void Result(const uint8_t* in, int size) {
  ResultRecord r;
  if (!DecodeResult(in, size, &r)) return;
  Check(size == ResultSize(r.lineLength));
  std::vector<uint8_t> out(static_cast<size_t>(size));
  Check(EncodeResult(r, out.data(), size) == size);
  // Offsets 24..27 (the sender's own address), 50..55 and the last 12 bytes carry nothing.
  Check(Same(in, out.data(), 0, 24) && Same(in, out.data(), 28, 50) &&
        Same(in, out.data(), 56, size - 12));
  ResultRecord again;
  Check(DecodeResult(out.data(), size, &again));
  Check(again.workNodes == r.workNodes && again.workID == r.workID &&
        again.lineLength == r.lineLength && again.key == r.key &&
        again.parentFrame == r.parentFrame);
  for (int k = 0; k < r.lineLength; ++k) Check(EqualMove(again.line[k], r.line[k]));
}

void Oracle(const uint8_t* in, int size) {
  static OracleImage o;
  if (!DecodeOracle(in, size, &o)) return;
  // What was accepted is a position the engine can take: set it up and check it.
  static QUORchess engine;
  static GameHistory hist[GAMEHIST_SIZE];
  memcpy(hist, o.history, sizeof hist);
  engine.SetupBoard(nullptr, nullptr, nullptr, nullptr, o.boardArray, o.epFile, o.side,
                    o.castling, o.pieceList, o.pieceCount, hist, o.historyCount,
                    static_cast<int64_t>(o.hashKey), static_cast<int64_t>(o.pawnKey),
                    static_cast<int32_t>(o.materialSignature), o.setupWord);
  Check(engine.CheckConsistency() == 1);
  Move_t quiet[MAX_QUIET], tact[MAX_TACTICAL];
  int nq = 0, nt = 0;
  engine.GenerateMoves(quiet, tact, engine.side, &nq, &nt);
  engine.ExtractLegalMoves(quiet, tact, engine.side, &nq, &nt);
  Check(nq >= 0 && nq <= MAX_QUIET && nt >= 0 && nt <= MAX_TACTICAL);
}

// The image of a real position (a middle game with castling rights and an en-passant file)
// with some bytes overwritten.
void PatchedOracle(const uint8_t* in, int size) {
  static std::vector<uint8_t> base;
  if (base.empty()) {
    static QUORchess e;
    static GameHistory hist[GAMEHIST_SIZE];
    char error[160];
    if (!e.SetupChecked(nullptr, nullptr, nullptr, nullptr,
                        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                        "a2a4", hist, error, sizeof error))
      __builtin_trap();
    base.resize(ORACLE_SIZE);
    EncodeOracle(e, hist, base.data());
  }
  std::vector<uint8_t> image(base);
  for (int i = 0; i + 2 < size; i += 3) {
    const int offset = (in[i] | in[i + 1] << 8) % ORACLE_SIZE;
    image[static_cast<size_t>(offset)] = in[i + 2];
  }
  Oracle(image.data(), ORACLE_SIZE);
}

void HashStore(const uint8_t* in, int size) {
  HashStoreRecord r;
  if (!DecodeHashStore(in, size, &r)) return;
  uint8_t out[HASH_STORE_SIZE];
  EncodeHashStore(r, out);
  Check(Same(in, out, 0, HASH_STORE_SIZE));
}

void HashExt(const uint8_t* in, int size) {
  HashExtRecord r;
  if (!DecodeHashExt(in, size, &r)) return;
  uint8_t out[HASH_EXT_SIZE];
  EncodeHashExt(r, out);
  Check(Same(in, out, 0, HASH_EXT_SIZE));
}

void HashQuery(const uint8_t* in, int size) {
  HashQueryRecord r;
  if (!DecodeHashQuery(in, size, &r)) return;
  uint8_t out[HASH_QUERY_SIZE];
  EncodeHashQuery(r, out);
  Check(Same(in, out, 0, HASH_QUERY_SIZE));
}

void HashAnswer(const uint8_t* in, int size) {
  HashAnswerRecord r;
  if (!DecodeHashAnswer(in, size, &r)) return;
  uint8_t out[HASH_ANSWER_SIZE];
  EncodeHashAnswer(r, out);
  Check(Same(in, out, 0, 28));  // bytes 28..31 carry nothing
}

void History(const uint8_t* in, int size) {
  static HistoryRecord r[HISTORY_MAX_RECORDS];
  const int n = DecodeHistoryRecords(in, size, r, HISTORY_MAX_RECORDS);
  if (n == 0) return;
  Check(n * HISTORY_RECORD_SIZE == size);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  Check(EncodeHistoryRecords(r, n, out.data(), size) == size);
  Check(Same(in, out.data(), 0, size));
}

void Ping(const uint8_t* in, int size) {
  int64_t count = 0;
  if (!DecodePing(in, size, &count)) return;
  uint8_t out[PING_SIZE];
  EncodePing(count, out);
  Check(Same(in, out, 0, PING_SIZE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzProcess();
  if (size == 0 || size > 200000) return 0;
  // The payload in a buffer of exactly its size, so that any read beyond it is reported.
  const int n = static_cast<int>(size - 1);
  std::vector<uint8_t> payload(data + 1, data + size);
  const uint8_t* in = n > 0 ? payload.data() : nullptr;
  switch (data[0] % 10) {
    case 0: Work(in, n); break;
    case 1: Result(in, n); break;
    case 2: Oracle(in, n); break;
    case 3: PatchedOracle(payload.data(), n); break;
    case 4: HashStore(in, n); break;
    case 5: HashExt(in, n); break;
    case 6: HashQuery(in, n); break;
    case 7: HashAnswer(in, n); break;
    case 8: History(in, n); break;
    default: Ping(in, n); break;
  }
  return 0;
}

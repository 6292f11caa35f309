// Hashtable: the transposition table of one process. A fixed array of 16-byte entries
// addressed by the position key mixed with castling rights, en-passant file and side to
// move; buckets of three consecutive slots (wrapping at the end); between searches entries
// are marked stale instead of erased, so they still answer probes but give way first when
// new results are stored. How a store picks its slot follows the search mode (TableMode):
// the full search keeps moves over fail lows, lets a near-as-deep result of the same
// position in and evicts stale entries first; the plain search keeps its first rules and
// the entry count it always had for a given memory size. Extension records are never kept:
// a probe reports none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chess/types.h"

class Communicator;

// Mate values are stored as distances from the stored node, not from the search's root: a
// score of mate in n plies from a node at `ply` goes in as (MATE_VALUE - ply - n) + ply and
// comes out at another ply p as the same n plies from there. Values beyond MATE_BOUND
// (types.h) are mate scores; other values pass unchanged.
inline int16_t ValueToTable(int v, int ply) {
  if (v >= MATE_BOUND && v <= MATE_VALUE) return static_cast<int16_t>(v + ply);
  if (v <= -MATE_BOUND && v >= -MATE_VALUE) return static_cast<int16_t>(v - ply);
  return static_cast<int16_t>(v);
}
inline int16_t ValueFromTable(int v, int ply) {
  if (v >= MATE_BOUND && v <= MATE_VALUE + MATE_RANGE) return static_cast<int16_t>(v - ply);
  if (v <= -MATE_BOUND && v >= -MATE_VALUE - MATE_RANGE) return static_cast<int16_t>(v + ply);
  return static_cast<int16_t>(v);
}

// Where a store comes from (PushHash's `kind`).
constexpr int TABLE_STORE_LEAF = 0;      // the recursive leaf search
constexpr int TABLE_STORE_STEPWISE = 1;  // the frames of the stepwise search
constexpr int TABLE_STORE_RECEIVED = 2;  // an entry that another process shared

// The search mode whose rules the table follows (the engine's plainSearch).
enum class TableMode : uint8_t { kFullSearch, kPlainSearch };

// A static evaluation the table does not know.
constexpr int16_t TABLE_NO_EVAL = INT16_MIN;

class Hashtable {
 public:
  // The key check is the mixed key's high half, the quotient of its low half by the entry
  // count and the slot's distance from the home slot; with the home slot (the remainder)
  // that is the whole key for every table of at least 65,536 entries.
  struct Entry {
    uint32_t keyHigh;  // high half of the mixed key
    uint16_t keyQuot;  // low half / count, low 16 bits
    int16_t value;
    Move_t move;       // from = NO_MOVE: none
    int16_t eval;      // static evaluation, TABLE_NO_EVAL when unknown
    int8_t depth;
    uint8_t flags;     // BOUND_TYPE: 1 exact, 2 lower, 3 upper bound (0 empty); STALE; OFFSET
  };
  static constexpr uint8_t BOUND_TYPE = 0x07;
  static constexpr uint8_t STALE = 0x08;
  static constexpr uint8_t OFFSET = 0x30;  // slot - home slot (0, 1 or 2), shifted by 4
  static constexpr int OFFSET_SHIFT = 4;
  // A result of the same position replaces the stored one when it is exact, or at most
  // this much shallower (full search).
  static constexpr int SAME_POSITION_DEPTH_MARGIN = 3;
  // The plain search sizes its table as with its first entries of 32 bytes.
  static constexpr size_t PLAIN_ENTRY_BYTES = 32;

  Hashtable(Communicator* comm, uint32_t count, TableMode mode = TableMode::kFullSearch);
  ~Hashtable();
  Hashtable(const Hashtable&) = delete;
  Hashtable& operator=(const Hashtable&) = delete;

  // Entries a table of `bytes` holds in `mode`.
  static uint32_t EntriesFor(uint64_t bytes, TableMode mode);
  // The memory size this table stands for in its mode (what EntriesFor was given).
  uint64_t SizeBytes() const;

  // Probe: on a match writes value, depth, bound type, move and, when `eval` is given, the
  // static evaluation; the extension outputs are never written (no record). Returns 0.
  int SendQuery(int64_t key, char castling, char epFile, char side, int kind, int nodeId,
                int16_t* value, int16_t* depth, char* type, Move_t* move, char* extFlag,
                Move_t* extMove, int16_t* extAmount, int16_t queryDepth,
                int16_t* eval = nullptr);
  // `kind` says where the store comes from (TABLE_STORE_*); all but received entries are
  // also told to storeListener. `eval`: the node's static evaluation, if known.
  void PushHash(Move_t* move, char type, int16_t value, int16_t depth, int kind, int64_t key,
                char castling, char epFile, char side, int16_t eval = TABLE_NO_EVAL);
  // Hears every store of the search, leaf search included (not the received entries), with
  // its mixed key halves (a key that the same halves give back unchanged when mixed for
  // White without castling or en passant); the parallel layer shares deep entries with the
  // other processes. Null: nobody listens.
  void (*storeListener)(void* arg, uint32_t low, uint32_t high, const Move_t& move, char type,
                        int16_t value, int16_t depth) = nullptr;
  void* storeListenerArg = nullptr;
  void PushExt(int16_t depth, int kind, int64_t key, char castling, char epFile, char side,
               Move_t* move, char flags);
  // full != 0 erases every entry; full == 0 marks every entry stale.
  void ClearHash(int full);

  // Mixed key halves of a position (exposed for tests).
  void MixKey(int64_t key, char castling, char epFile, char side, uint32_t* low,
              uint32_t* high) const;

  Communicator* comm;
  Entry* entries;
  uint32_t count;
  // Whose rules the stores follow; set with the search mode (options, search start).
  TableMode mode;
  // Probes over the table's lifetime, and those that found a move.
  int64_t probes = 0;
  int64_t moveHits = 0;

 private:
  void StorePlain(uint32_t home, uint16_t quot, uint32_t high, const Move_t& move, char type,
                  int16_t value, int16_t depth, int16_t eval);
  void StoreFull(uint32_t home, uint16_t quot, uint32_t high, const Move_t& move, char type,
                 int16_t value, int16_t depth, int16_t eval);
};

static_assert(sizeof(Hashtable::Entry) == 16, "a table entry is 16 bytes");

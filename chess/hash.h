// Hashtable: the transposition table of one process. Fixed array of entries addressed by
// the position key mixed with castling rights, en-passant file and side to move; buckets of
// three consecutive slots (wrapping at the end); depth-preferred replacement; between
// searches entries are marked stale instead of erased, so they still answer probes but give
// way first when new results are stored. Extension records are reported but never written.
#pragma once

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

class Hashtable {
 public:
  struct Entry {
    uint32_t keyLow, keyHigh;
    uint32_t extKeyLow, extKeyHigh;
    Move_t move;
    int16_t value;
    int8_t depth;
    uint8_t flags;  // BOUND_TYPE bits: 1 exact, 2 lower, 3 upper bound; STALE
    int8_t extAmount;
    Move_t extMove;
    uint8_t extFlags;  // 0x08 stale
  };
  static constexpr uint8_t BOUND_TYPE = 0x07;
  static constexpr uint8_t STALE = 0x08;

  Hashtable(Communicator* comm, uint32_t count);
  ~Hashtable();
  Hashtable(const Hashtable&) = delete;
  Hashtable& operator=(const Hashtable&) = delete;

  int SendQuery(int64_t key, char castling, char epFile, char side, int kind, int nodeId,
                int16_t* value, int16_t* depth, char* type, Move_t* move, char* extFlag,
                Move_t* extMove, int16_t* extAmount, int16_t queryDepth);
  // `kind` says where the store comes from (TABLE_STORE_*); all but received entries are
  // also told to storeListener.
  void PushHash(Move_t* move, char type, int16_t value, int16_t depth, int kind, int64_t key,
                char castling, char epFile, char side);
  // Hears every store of the search, leaf search included (not the received entries), with
  // its mixed key halves (a key that the same halves give back unchanged when mixed for
  // White without castling or en passant); the parallel layer shares deep entries with the
  // other processes. Null: nobody listens.
  void (*storeListener)(void* arg, uint32_t low, uint32_t high, const Move_t& move, char type,
                        int16_t value, int16_t depth) = nullptr;
  void* storeListenerArg = nullptr;
  void PushExt(int16_t depth, int kind, int64_t key, char castling, char epFile, char side,
               Move_t* move, char flags);
  void ClearHash(int full);

  // Mixed key halves and home slot of a position (exposed for tests).
  void MixKey(int64_t key, char castling, char epFile, char side, uint32_t* low,
              uint32_t* high) const;

  Communicator* comm;
  Entry* entries;
  uint32_t count;
  // Probes over the table's lifetime, and those that found a move.
  int64_t probes = 0;
  int64_t moveHits = 0;
};

// The transposition table: key mixing, three-slot buckets, depth-preferred replacement and
// stale marking between searches.
#include "chess/hash.h"

#include <new>
#include <type_traits>

#include "framework/large_block.h"

static_assert(std::is_trivial<Hashtable::Entry>::value,
              "table entries start as zero bytes, without a constructor");

Hashtable::Hashtable(Communicator* c, uint32_t n) : comm(c), entries(nullptr), count(n) {
  if (count == 0) count = 1;  // a bucket needs at least one slot to wrap onto
  // Zero bytes: every field of every entry starts at 0, a superset of ClearHash(1).
  entries = static_cast<Entry*>(AllocateLargeBlock(sizeof(Entry) * size_t{count}));
  if (entries == nullptr) throw std::bad_alloc();
}

Hashtable::~Hashtable() { FreeLargeBlock(entries); }

// Mixes castling rights and en-passant file into the key halves; black to move complements
// both halves, so the two sides of one placement never share a slot by construction.
void Hashtable::MixKey(int64_t key, char castling, char epFile, char side, uint32_t* low,
                       uint32_t* high) const {
  const int32_t mix = (static_cast<int32_t>(static_cast<signed char>(castling)) * 65536) ^
                      static_cast<int32_t>(static_cast<signed char>(epFile));
  const uint64_t k = static_cast<uint64_t>(key);
  uint32_t lo = static_cast<uint32_t>(k) ^ static_cast<uint32_t>(mix);
  uint32_t hi = static_cast<uint32_t>(k >> 32) ^ static_cast<uint32_t>(mix >> 31);
  if (side == 0) {
    lo = ~lo;
    hi = ~hi;
  }
  *low = lo;
  *high = hi;
}

// Probes the three slots of the position's bucket. Outputs are written only by a matching
// slot (a later match overwrites an earlier one); stale entries answer too. Returns 0.
int Hashtable::SendQuery(int64_t key, char castling, char epFile, char side, int, int,
                         int16_t* value, int16_t* depth, char* type, Move_t* move,
                         char* extFlag, Move_t* extMove, int16_t* extAmount, int16_t) {
  uint32_t lo, hi;
  MixKey(key, castling, epFile, side, &lo, &hi);
  uint32_t i = lo % count;
  ++probes;
  for (int s = 0; s < 3; ++s) {
    const Entry& e = entries[i];
    if (e.keyLow == lo && e.keyHigh == hi) {
      *value = e.value;
      *depth = e.depth;
      *type = static_cast<char>(e.flags & BOUND_TYPE);
      *move = e.move;
      if ((e.flags & BOUND_TYPE) != 0 && e.move.from != NO_MOVE) ++moveHits;
    }
    if (e.extKeyLow == lo && e.extKeyHigh == hi) {
      *extAmount = e.extAmount;
      *extFlag = static_cast<char>(e.extFlags);
      *extMove = e.extMove;
    }
    i = (i + 1 == count) ? 0 : i + 1;
  }
  return 0;
}

// Stores a result. The slot is the one already holding the position, else the shallowest
// of the bucket (ties broken towards a stale one); a deeper fresh entry is never replaced,
// not even by the same position.
void Hashtable::PushHash(Move_t* move, char type, int16_t value, int16_t depth, int kind,
                         int64_t key, char castling, char epFile, char side) {
  uint32_t lo, hi;
  MixKey(key, castling, epFile, side, &lo, &hi);
  if (kind != TABLE_STORE_RECEIVED && storeListener)
    storeListener(storeListenerArg, lo, hi, *move, type, value, depth);
  uint32_t i = lo % count;
  Entry* cand = &entries[i];
  if (!(cand->keyLow == lo && cand->keyHigh == hi)) {
    for (int s = 1; s < 3; ++s) {
      i = (i + 1 == count) ? 0 : i + 1;
      Entry* e = &entries[i];
      if (e->keyLow == lo && e->keyHigh == hi) {
        cand = e;
        break;
      }
      if (e->depth < cand->depth ||
          ((e->flags & STALE) != 0 && (cand->flags & STALE) == 0)) {
        cand = e;
      }
    }
  }
  if (cand->depth > depth && (cand->flags & STALE) == 0) return;
  cand->keyLow = lo;
  cand->keyHigh = hi;
  cand->value = value;
  cand->depth = static_cast<int8_t>(depth);
  cand->flags = static_cast<uint8_t>(type);
  cand->move = *move;
}

// Extension records are never written.
void Hashtable::PushExt(int16_t, int, int64_t, char, char, char, Move_t*, char) {}

// full != 0 erases every entry; full == 0 marks every entry stale (it keeps answering).
void Hashtable::ClearHash(int full) {
  for (uint32_t i = 0; i < count; ++i) {
    Entry& e = entries[i];
    if (full) {
      e.keyLow = e.keyHigh = 0;
      e.extKeyLow = e.extKeyHigh = 0;
      e.depth = 0;
      e.extAmount = 0;
      e.flags = 0;
      e.extFlags = 0;
    } else {
      e.flags |= STALE;
      e.extFlags |= STALE;
    }
  }
}

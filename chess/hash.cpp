// The transposition table: key mixing, the key check of an entry, three-slot buckets, the
// two search modes' choice of a slot, and stale marking between searches.
#include "chess/hash.h"

#include <new>
#include <type_traits>

#include "framework/large_block.h"

static_assert(std::is_trivial<Hashtable::Entry>::value,
              "table entries start as zero bytes, without a constructor");
static_assert(offsetof(Hashtable::Entry, keyQuot) == 4 && offsetof(Hashtable::Entry, value) == 6 &&
                  offsetof(Hashtable::Entry, move) == 8 && offsetof(Hashtable::Entry, eval) == 12 &&
                  offsetof(Hashtable::Entry, depth) == 14 && offsetof(Hashtable::Entry, flags) == 15,
              "no padding inside an entry");

namespace {

using Entry = Hashtable::Entry;

inline uint32_t NextSlot(uint32_t i, uint32_t n) { return i + 1 == n ? 0 : i + 1; }

inline bool IsStale(const Entry& e) { return (e.flags & Hashtable::STALE) != 0; }
inline bool IsEmpty(const Entry& e) { return (e.flags & Hashtable::BOUND_TYPE) == 0; }

// An entry at `offset` slots from the position's home slot holds the position.
inline bool Holds(const Entry& e, uint32_t high, uint16_t quot, int offset) {
  return e.keyHigh == high && e.keyQuot == quot &&
         (e.flags & Hashtable::OFFSET) == (offset << Hashtable::OFFSET_SHIFT) && !IsEmpty(e);
}

inline void Write(Entry* e, uint32_t high, uint16_t quot, int offset, const Move_t& move,
                  char type, int16_t value, int16_t depth, int16_t eval) {
  e->keyHigh = high;
  e->keyQuot = quot;
  e->value = value;
  e->move = move;
  e->eval = eval;
  e->depth = static_cast<int8_t>(depth);
  // A fresh entry: the stale bit is clear.
  e->flags = static_cast<uint8_t>((type & Hashtable::BOUND_TYPE) |
                                  (offset << Hashtable::OFFSET_SHIFT));
}

}  // namespace

Hashtable::Hashtable(Communicator* c, uint32_t n, TableMode m)
    : comm(c), entries(nullptr), count(n), mode(m) {
  if (count == 0) count = 1;  // a bucket needs at least one slot to wrap onto
  // Zero bytes: every entry starts empty (bound type 0), as ClearHash(1) leaves it.
  entries = static_cast<Entry*>(AllocateLargeBlock(sizeof(Entry) * size_t{count}));
  if (entries == nullptr) throw std::bad_alloc();
}

Hashtable::~Hashtable() { FreeLargeBlock(entries); }

uint32_t Hashtable::EntriesFor(uint64_t bytes, TableMode m) {
  const uint64_t n = bytes / (m == TableMode::kPlainSearch ? PLAIN_ENTRY_BYTES : sizeof(Entry));
  if (n == 0) return 1;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

uint64_t Hashtable::SizeBytes() const {
  return uint64_t{count} * (mode == TableMode::kPlainSearch ? PLAIN_ENTRY_BYTES : sizeof(Entry));
}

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

// Probes the three slots of the position's bucket; stale entries answer too. Outputs are
// written only by the slot holding the position (a store never leaves two).
int Hashtable::SendQuery(int64_t key, char castling, char epFile, char side, int, int,
                         int16_t* value, int16_t* depth, char* type, Move_t* move, char*,
                         Move_t*, int16_t*, int16_t, int16_t* eval) {
  uint32_t lo, hi;
  MixKey(key, castling, epFile, side, &lo, &hi);
  const uint16_t quot = static_cast<uint16_t>(lo / count);
  uint32_t i = lo % count;
  ++probes;
  for (int s = 0; s < 3; ++s) {
    const Entry& e = entries[i];
    if (Holds(e, hi, quot, s)) {
      *value = e.value;
      *depth = e.depth;
      *type = static_cast<char>(e.flags & BOUND_TYPE);
      *move = e.move;
      if (eval) *eval = e.eval;
      if (e.move.from != NO_MOVE) ++moveHits;
      break;
    }
    i = NextSlot(i, count);
  }
  return 0;
}

void Hashtable::PushHash(Move_t* move, char type, int16_t value, int16_t depth, int kind,
                         int64_t key, char castling, char epFile, char side, int16_t eval) {
  uint32_t lo, hi;
  MixKey(key, castling, epFile, side, &lo, &hi);
  if (kind != TABLE_STORE_RECEIVED && storeListener)
    storeListener(storeListenerArg, lo, hi, *move, type, value, depth);
  const uint16_t quot = static_cast<uint16_t>(lo / count);
  if (mode == TableMode::kPlainSearch)
    StorePlain(lo % count, quot, hi, *move, type, value, depth, eval);
  else
    StoreFull(lo % count, quot, hi, *move, type, value, depth, eval);
}

// The plain search's rules: the slot holding the position, else the shallowest of the
// bucket (a stale one taken over a fresh one on the way); a deeper fresh entry is never
// replaced, not even by the same position; the move is stored whatever the bound.
void Hashtable::StorePlain(uint32_t home, uint16_t quot, uint32_t high, const Move_t& move,
                           char type, int16_t value, int16_t depth, int16_t eval) {
  uint32_t i = home;
  Entry* cand = &entries[i];
  int candOffset = 0;
  if (!Holds(*cand, high, quot, 0)) {
    for (int s = 1; s < 3; ++s) {
      i = NextSlot(i, count);
      Entry* e = &entries[i];
      if (Holds(*e, high, quot, s)) {
        cand = e;
        candOffset = s;
        break;
      }
      if (e->depth < cand->depth || (IsStale(*e) && !IsStale(*cand))) {
        cand = e;
        candOffset = s;
      }
    }
  }
  if (cand->depth > depth && !IsStale(*cand)) return;
  Write(cand, high, quot, candOffset, move, type, value, depth, eval);
}

// The full search's rules. The same position: an exact result, a result at most
// SAME_POSITION_DEPTH_MARGIN shallower, or any result over a stale entry replaces it; a
// stored move stays under an upper bound or a result without a move. Another position goes
// to the bucket's weakest slot: empty, else stale, else the shallowest (the first on ties);
// a fresh entry deeper than the new result is kept.
void Hashtable::StoreFull(uint32_t home, uint16_t quot, uint32_t high, const Move_t& move,
                          char type, int16_t value, int16_t depth, int16_t eval) {
  // An upper bound's move is only the least bad try: it fills an entry without a move but
  // never displaces a stored one.
  const bool weakMove = (type & BOUND_TYPE) == 3 || move.from == NO_MOVE;
  Entry* victim = nullptr;
  int victimOffset = 0, victimWorth = 0;
  uint32_t i = home;
  for (int s = 0; s < 3; ++s, i = NextSlot(i, count)) {
    Entry* e = &entries[i];
    if (Holds(*e, high, quot, s)) {
      if ((type & BOUND_TYPE) != 1 && !IsStale(*e) &&
          depth + SAME_POSITION_DEPTH_MARGIN < e->depth) {
        // The deeper result stays; a move it lacks may still come from here.
        if (e->move.from == NO_MOVE) e->move = move;
        return;
      }
      const bool keep = weakMove && e->move.from != NO_MOVE;
      Write(e, high, quot, s, keep ? e->move : move, type, value, depth,
            eval == TABLE_NO_EVAL ? e->eval : eval);
      return;
    }
    const int worth = IsEmpty(*e) ? -1024 : e->depth - (IsStale(*e) ? 512 : 0);
    if (victim == nullptr || worth < victimWorth) {
      victim = e;
      victimOffset = s;
      victimWorth = worth;
    }
  }
  if (!IsEmpty(*victim) && !IsStale(*victim) && victim->depth > depth) return;
  Write(victim, high, quot, victimOffset, move, type, value, depth, eval);
}

// Extension records are never kept.
void Hashtable::PushExt(int16_t, int, int64_t, char, char, char, Move_t*, char) {}

// full != 0: every entry becomes empty (bound type 0, never matches) with depth 0, the
// depth the plain search's rules see in an unused slot; the other fields are left as they
// are. full == 0: every entry is marked stale.
void Hashtable::ClearHash(int full) {
  if (full) {
    for (uint32_t i = 0; i < count; ++i) {
      entries[i].depth = 0;
      entries[i].flags = 0;
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) entries[i].flags |= STALE;
}

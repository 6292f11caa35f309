// The engine options: values, the "uci" option lines, "setoption", and their application on
// this process (table size, plain search flag, work-sharing settings, clearing) and on the
// workers by message.
#include "parallel/options.h"
#include "parallel/engine_process.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "framework/commprint.h"
#include "chess/quorchess.h"
#include "chess/search_mode.h"
#include "parallel/chessjob.h"
#include "parallel/chessmessages.h"
#include "parallel/handlers.h"
#include "parallel/strength.h"

using namespace texts;

namespace {

void SetError(char* error, size_t size, const char* text) {
  if (error && size) snprintf(error, size, "%s", text);
}

// Copies text[0..n) without leading and trailing blanks into out (room for size bytes).
void Trimmed(const char* text, size_t n, char* out, size_t size) {
  while (n > 0 && isspace(static_cast<unsigned char>(*text))) ++text, --n;
  while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

// Start of the word `word` (whole word, any case) in text, or nullptr.
const char* FindWord(const char* text, const char* word) {
  const size_t n = strlen(word);
  for (const char* p = text; *p; ++p) {
    if (p != text && !isspace(static_cast<unsigned char>(p[-1]))) continue;
    if (strncasecmp(p, word, n) == 0 && (p[n] == '\0' || isspace(static_cast<unsigned char>(p[n]))))
      return p;
  }
  return nullptr;
}

// A whole decimal number (optional sign) within [lo, hi].
bool SpinValue(const char* text, int32_t lo, int32_t hi, int32_t* out) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (!*p) return false;
  for (const char* q = p; *q; ++q)
    if (*q < '0' || *q > '9') return false;
  if (strlen(p) > 10) return false;
  const long long v = strtoll(text, nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool CheckValue(const char* text, bool* out) {
  if (strcasecmp(text, "true") == 0) {
    *out = true;
    return true;
  }
  if (strcasecmp(text, "false") == 0) {
    *out = false;
    return true;
  }
  return false;
}

// The spin options of the work sharing: name, range, and where the value is kept.
struct SharingOption {
  const char* name;
  const char* unit;  // what the value counts, for the error line
  int32_t lo, hi;
  int32_t DistributionSettings::*value;
};
const SharingOption kSharingOptions[] = {
    {"Min Split Depth", "plies", SPLIT_DEPTH_MIN, SPLIT_DEPTH_MAX,
     &DistributionSettings::minGivenDepth},
    {"Share Table Depth", "plies", SHARE_DEPTH_MIN, SHARE_DEPTH_MAX,
     &DistributionSettings::sharedEntryDepth},
    {"Share History Depth", "plies", SHARE_DEPTH_MIN, SHARE_DEPTH_MAX,
     &DistributionSettings::sharedHistoryDepth},
    {"Share Table Flush", "microseconds", FLUSH_MICROS_MIN, FLUSH_MICROS_MAX,
     &DistributionSettings::entryFlushMicros},
    {"Share History Flush", "microseconds", FLUSH_MICROS_MIN, FLUSH_MICROS_MAX,
     &DistributionSettings::historyFlushMicros},
};

}  // namespace

void PrintOptionLines(FILE* out) {
  const EngineOptions d;
  fprintf(out, gui::kOptionHash, d.hashMB, HASH_MIN_MB, HASH_MAX_MB);
  fputs(gui::kOptionClearHash, out);
  fprintf(out, gui::kOptionPonder, d.ponder ? gui::kTrue : gui::kFalse);
  fprintf(out, gui::kOptionMoveOverhead, d.moveOverhead, OVERHEAD_MAX_MS);
  fprintf(out, gui::kOptionPlainSearch, d.plainSearch ? gui::kTrue : gui::kFalse);
  fprintf(out, gui::kOptionChess960, d.chess960 ? gui::kTrue : gui::kFalse);
  fprintf(out, gui::kOptionSpin, "MultiPV", d.multiPV, 1, MULTIPV_MAX_LINES);
  fprintf(out, gui::kOptionCheck, "UCI_LimitStrength", d.limitStrength ? gui::kTrue : gui::kFalse);
  fprintf(out, gui::kOptionSpin, "UCI_Elo", d.uciElo, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX);
  fprintf(out, gui::kOptionCheck, "UCI_ShowWDL", d.showWDL ? gui::kTrue : gui::kFalse);
  for (const SharingOption& o : kSharingOptions)
    fprintf(out, gui::kOptionSpin, o.name, d.distribution.*o.value, o.lo, o.hi);
}

int ParseSetOption(const char* text, int* effect, char* error, size_t errorSize) {
  *effect = OPTION_NONE;
  if (!text) text = "";
  const char* name = FindWord(text, "name");
  if (name == nullptr) {
    SetError(error, errorSize, reason::kSetOptionWords);
    return 0;
  }
  name += 4;
  const char* valueWord = FindWord(name, "value");
  char option[64], value[64];
  Trimmed(name, valueWord ? static_cast<size_t>(valueWord - name) : strlen(name), option,
          sizeof option);
  if (valueWord) {
    const char* v = valueWord + 5;
    Trimmed(v, strlen(v), value, sizeof value);
  } else {
    value[0] = '\0';
  }
  // Inner runs of blanks count as one blank.
  char canon[64];
  size_t k = 0;
  for (const char* p = option; *p && k + 1 < sizeof canon; ++p) {
    if (isspace(static_cast<unsigned char>(*p))) {
      if (k > 0 && canon[k - 1] != ' ') canon[k++] = ' ';
    } else {
      canon[k++] = *p;
    }
  }
  canon[k] = '\0';

  char why[96];
  if (strcasecmp(canon, "Hash") == 0) {
    int32_t mb;
    if (!SpinValue(value, HASH_MIN_MB, HASH_MAX_MB, &mb)) {
      snprintf(why, sizeof why, reason::kHashValue, HASH_MIN_MB, HASH_MAX_MB);
      SetError(error, errorSize, why);
      return 0;
    }
    if (mb != ThisProcess().engineOptions.hashMB) *effect |= OPTION_RESIZE;
    ThisProcess().engineOptions.hashMB = mb;
    return 1;
  }
  if (strcasecmp(canon, "Move Overhead") == 0) {
    int32_t ms;
    if (!SpinValue(value, 0, OVERHEAD_MAX_MS, &ms)) {
      snprintf(why, sizeof why, reason::kMoveOverheadValue, OVERHEAD_MAX_MS);
      SetError(error, errorSize, why);
      return 0;
    }
    ThisProcess().engineOptions.moveOverhead = ms;
    return 1;
  }
  if (strcasecmp(canon, "MultiPV") == 0) {
    int32_t lines;
    if (!SpinValue(value, 1, MULTIPV_MAX_LINES, &lines)) {
      snprintf(why, sizeof why, reason::kSpinValue, "MultiPV", "lines", 1, MULTIPV_MAX_LINES);
      SetError(error, errorSize, why);
      return 0;
    }
    ThisProcess().engineOptions.multiPV = lines;
    return 1;
  }
  if (strcasecmp(canon, "UCI_Elo") == 0) {
    int32_t elo;
    if (!SpinValue(value, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX, &elo)) {
      snprintf(why, sizeof why, reason::kSpinValue, "UCI_Elo", "Elo", STRENGTH_ELO_MIN,
               STRENGTH_ELO_MAX);
      SetError(error, errorSize, why);
      return 0;
    }
    ThisProcess().engineOptions.uciElo = elo;
    return 1;
  }
  if (strcasecmp(canon, "UCI_LimitStrength") == 0 || strcasecmp(canon, "UCI_ShowWDL") == 0) {
    const bool limit = strcasecmp(canon, "UCI_LimitStrength") == 0;
    bool on;
    if (!CheckValue(value, &on)) {
      snprintf(why, sizeof why, reason::kCheckValue, limit ? "UCI_LimitStrength" : "UCI_ShowWDL");
      SetError(error, errorSize, why);
      return 0;
    }
    (limit ? ThisProcess().engineOptions.limitStrength : ThisProcess().engineOptions.showWDL) = on;
    return 1;
  }
  if (strcasecmp(canon, "Ponder") == 0 || strcasecmp(canon, "Plain Search") == 0) {
    bool on;
    if (!CheckValue(value, &on)) {
      snprintf(why, sizeof why, reason::kCheckValue,
               strcasecmp(canon, "Ponder") == 0 ? "Ponder" : "Plain Search");
      SetError(error, errorSize, why);
      return 0;
    }
    if (strcasecmp(canon, "Ponder") == 0) {
      ThisProcess().engineOptions.ponder = on;
    } else {
      if (on != ThisProcess().engineOptions.plainSearch) *effect |= OPTION_FLAGS;
      ThisProcess().engineOptions.plainSearch = on;
    }
    return 1;
  }
  if (strcasecmp(canon, "UCI_Chess960") == 0) {
    // Positions set up from now on castle as Chess960 does (the root engine keeps the way;
    // the workers take it with each root position).
    bool on;
    if (!CheckValue(value, &on)) {
      snprintf(why, sizeof why, reason::kCheckValue, "UCI_Chess960");
      SetError(error, errorSize, why);
      return 0;
    }
    ThisProcess().engineOptions.chess960 = on;
    ThisProcess().bor.SetChess960(on);
    return 1;
  }
  for (const SharingOption& o : kSharingOptions) {
    if (strcasecmp(canon, o.name) != 0) continue;
    int32_t v;
    if (!SpinValue(value, o.lo, o.hi, &v)) {
      snprintf(why, sizeof why, reason::kSpinValue, o.name, o.unit, o.lo, o.hi);
      SetError(error, errorSize, why);
      return 0;
    }
    int32_t& kept = ThisProcess().engineOptions.distribution.*o.value;
    if (v != kept) *effect |= OPTION_FLAGS;
    kept = v;
    return 1;
  }
  if (strcasecmp(canon, "Clear Hash") == 0) {
    *effect |= OPTION_CLEAR;
    return 1;
  }
  snprintf(why, sizeof why, reason::kUnknownOption, canon);
  SetError(error, errorSize, why);
  return 0;
}

uint32_t HashEntriesForMB(int32_t mb, TableMode mode) {
  if (mb < HASH_MIN_MB) mb = HASH_MIN_MB;
  if (mb > HASH_MAX_MB) mb = HASH_MAX_MB;
  return Hashtable::EntriesFor(static_cast<uint64_t>(mb) * 1024 * 1024, mode);
}

void EncodeOptions(const OptionsRecord& r, uint8_t* out) {
  Put32(out, 0, r.hashMB);
  Put32(out, 4, r.flags);
  for (size_t i = 0; i < sizeof kSharingOptions / sizeof kSharingOptions[0]; ++i)
    Put32(out, static_cast<int>(8 + 4 * i), r.distribution.*kSharingOptions[i].value);
}

bool DecodeOptions(const uint8_t* in, int size, OptionsRecord* r) {
  if (in == nullptr || size != OPTIONS_SIZE) return false;
  const int32_t mb = Get32(in, 0), flags = Get32(in, 4);
  if (mb < HASH_MIN_MB || mb > HASH_MAX_MB) return false;
  if (flags & ~(OPTIONS_PLAIN | OPTIONS_CLEAR)) return false;
  DistributionSettings d;
  for (size_t i = 0; i < sizeof kSharingOptions / sizeof kSharingOptions[0]; ++i) {
    const SharingOption& o = kSharingOptions[i];
    const int32_t v = Get32(in, static_cast<int>(8 + 4 * i));
    if (v < o.lo || v > o.hi) return false;
    d.*o.value = v;
  }
  r->hashMB = mb;
  r->flags = flags;
  r->distribution = d;
  return true;
}

int ApplyOptions(Communicator* c, const OptionsRecord& r, char* error, size_t errorSize) {
  int ok = 1;
  const TableMode mode =
      (r.flags & OPTIONS_PLAIN) != 0 ? TableMode::kPlainSearch : TableMode::kFullSearch;
  const uint32_t want = HashEntriesForMB(r.hashMB, mode);
  if (ThisProcess().H == nullptr || ThisProcess().H->count != want) {
    Hashtable* fresh = nullptr;
    // The old table goes first, so that its memory can serve the new one.
    const bool had = ThisProcess().H != nullptr;
    const uint32_t oldCount = had ? ThisProcess().H->count : 0;
    delete ThisProcess().H;
    ThisProcess().H = nullptr;
    try {
      fresh = new Hashtable(c, want);
    } catch (const std::bad_alloc&) {
      fresh = nullptr;
    }
    if (fresh == nullptr) {
      char text[96];
      snprintf(text, sizeof text, reason::kNoTableMemory, static_cast<int>(r.hashMB));
      SetError(error, errorSize, text);
      ok = 0;
      try {
        fresh = new Hashtable(c, had ? oldCount : HashEntriesForMB(HASH_MIN_MB, mode));
      } catch (const std::bad_alloc&) {
        fresh = new Hashtable(c, HashEntriesForMB(HASH_MIN_MB, mode));
      }
    }
    ThisProcess().H = fresh;
  }
  ThisProcess().bor.plainSearch = (r.flags & OPTIONS_PLAIN) != 0;
  ThisProcess().H->mode = mode;
  ThisProcess().distribution = r.distribution;
  if (r.flags & OPTIONS_CLEAR) {
    ThisProcess().H->ClearHash(1);
    ThisProcess().search.ClearKillers();
    ThisProcess().search.ClearHistory();
  }
  return ok;
}

void HandleOptionsMessage(Communicator* c, const Communicator::Message* m) {
  OptionsRecord r;
  if (!DecodeOptions(m->payload, m->size, &r)) {
    LogRefused(c, m, reason::kOptionsRecord);
    return;
  }
  char error[128];
  if (!ApplyOptions(c, r, error, sizeof error)) CommPrint().mefprint(c->GetID(), log::kLine, error);
}

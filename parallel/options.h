// The engine's options in one home: their values, the "option" lines that "uci" prints, the
// reading of "setoption", and how the values reach the tables and flags of this process and
// of every worker (OPTIONS_MESSAGE, sent before the next search).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "chess/hash.h"
#include "framework/communicator.h"
#include "parallel/distribution_params.h"
#include "parallel/strength.h"

struct EngineOptions {
  int32_t hashMB = 16;        // "Hash": table size of every process in MB
  int32_t moveOverhead = 40;  // "Move Overhead": ms kept back from the clock
  bool ponder = false;        // "Ponder": the interface may send "go ponder"
  bool plainSearch = false;   // "Plain Search": the plain search on every process
  bool chess960 = false;      // "UCI_Chess960": Chess960 castling, written king takes rook
  int32_t multiPV = 1;        // "MultiPV": lines the root searches and prints per depth
  bool limitStrength = false;  // "UCI_LimitStrength": play at the strength of "UCI_Elo"
  int32_t uciElo = STRENGTH_ELO_DEFAULT;  // "UCI_Elo" (STRENGTH_ELO_MIN..STRENGTH_ELO_MAX)
  bool showWDL = false;        // "UCI_ShowWDL": info lines with a score carry "wdl W D L"
  // "Min Split Depth", "Share Table Depth", "Share History Depth", "Share Table Flush",
  // "Share History Flush": the work sharing of every process.
  DistributionSettings distribution;
};

constexpr int32_t HASH_MIN_MB = 1;
constexpr int32_t HASH_MAX_MB = 4096;
constexpr int32_t OVERHEAD_MAX_MS = 5000;
constexpr int32_t MULTIPV_MAX_LINES = 256;

// Writes the "option name ..." lines of the answer to "uci".
void PrintOptionLines(FILE* out);

// What "setoption" changed beyond the stored values.
enum OptionEffect : int {
  OPTION_NONE = 0,
  OPTION_RESIZE = 1,  // the table size changed
  OPTION_CLEAR = 2,   // "Clear Hash": tables, killers and histories to be cleared
  OPTION_FLAGS = 4,   // a flag the workers share changed
};
// Reads the text after "setoption" ("name <name> [value <value>]"; names without regard to
// case). On success stores the value and returns 1 with the effects in *effect; otherwise
// returns 0 with the reason in `error` and changes nothing.
int ParseSetOption(const char* text, int* effect, char* error, size_t errorSize);

// Table entries of a table of `mb` megabytes for the search mode's entries.
uint32_t HashEntriesForMB(int32_t mb, TableMode mode);

// OPTIONS_MESSAGE payload, OPTIONS_SIZE (28) bytes, little-endian int32 each: offset 0
// table size in MB (1..HASH_MAX_MB), 4 flags (OPTIONS_PLAIN: the plain search;
// OPTIONS_CLEAR: clear the table, killers and histories; other bits 0), 8 split depth,
// 12 table sharing depth, 16 history sharing depth (SPLIT_DEPTH_* and SHARE_DEPTH_*
// ranges), 20 table flush and 24 history flush time in microseconds (FLUSH_MICROS_*).
constexpr int32_t OPTIONS_PLAIN = 1;
constexpr int32_t OPTIONS_CLEAR = 2;
struct OptionsRecord {
  int32_t hashMB;
  int32_t flags;
  DistributionSettings distribution = {};
};
void EncodeOptions(const OptionsRecord& r, uint8_t* out);
// Refused: a size other than OPTIONS_SIZE, a value out of its range, unknown flag bits.
bool DecodeOptions(const uint8_t* in, int size, OptionsRecord* r);

// Brings `r` to this process: a table of another size is replaced (when the memory cannot
// be had the old table stays and 0 is returned with the reason in `error`), the plain
// search flag and the work-sharing settings are set, and the tables are cleared when
// asked. Returns 1 on success.
int ApplyOptions(Communicator* c, const OptionsRecord& r, char* error, size_t errorSize);

// A worker's handling of OPTIONS_MESSAGE (a refused payload is logged and changes nothing).
void HandleOptionsMessage(Communicator* c, const Communicator::Message* m);

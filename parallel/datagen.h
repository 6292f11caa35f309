// Training positions from self-play: `borvik datagen` plays games of the engine against
// itself at a fixed node count per move, from openings of a few random legal plies, in
// several child processes at once (each with its own engine process, since an engine's
// state belongs to its process), and writes one line per searched position:
//
//   <FEN>;<result>;<score>
//
// result 1.0, 0.5 or 0.0 from White's view; score the search's value in centipawns from
// White's view. Positions in check and positions with a mate score are left out. Games
// end by the rules (mate, stalemate, repetition, fifty moves, no mating material) or by
// adjudication: a score beyond the win bound for both sides several moves in a row, or a
// score near 0 long enough after the opening.
#pragma once

#include <cstdint>
#include <string>

struct DatagenOptions {
  int64_t games = 1000;   // games in all
  int64_t nodes = 20000;  // nodes per move ("go nodes")
  std::string out = "datagen.txt";
  int concurrency = 1;     // games at once, each in its own pair of processes
  uint64_t seed = 1;       // game g's opening comes from seed and g alone
  int randomPlies = 8;     // random legal plies from the start position
  int hashMB = 16;         // the engine's table
  int openingBound = 300;  // an opening the first search scores beyond this is replayed
  int winBound = 1000;     // adjudicated won after winPlies plies beyond this
  int winPlies = 6;
  int drawBound = 10;  // adjudicated drawn after drawPlies plies within this,
  int drawPlies = 12;  // from drawFromPly on
  int drawFromPly = 60;
  int maxPlies = 400;  // drawn at this length
};

// Reads the options that follow "datagen" (--games N, --nodes N, --out FILE,
// --concurrency N, --seed N, --random-plies N, --hash MB). On an error writes the reason
// into `error` and returns false.
bool ParseDatagenArgs(int argc, char** argv, DatagenOptions* options, std::string* error);

// Plays the games with the engine program `engine` (its path) and writes the positions
// to options.out, the progress to standard error. Returns the program's exit status.
int RunDatagen(const DatagenOptions& options, const char* engine);

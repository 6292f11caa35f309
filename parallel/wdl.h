// The engine's win/draw/loss model ("UCI_ShowWDL"): the chances, in permille, that the side
// to move wins, draws or loses from a score at a given ply of the game. A logistic curve in
// the score whose midpoint and slope move with the ply, fitted by bench/wdl_fit.py on the
// scores the engine reported in its own games (the constants and the data they came from
// are in wdl.cpp).
#pragma once

struct WdlChances {
  int win;
  int draw;
  int loss;  // win + draw + loss = 1000
};

// `cp`: the side to move's score in centipawns; `ply`: plies played in the game so far.
WdlChances WdlFromScore(int cp, int ply);
// A mate score: certain win (the side to move mates) or certain loss.
WdlChances WdlOfMate(bool mates);

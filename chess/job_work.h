// JobWork: the work record of a job, one member of its engine (QUORchess::work). It holds
// the iteration the job searches in and its shape, what the giver of the job's work sent
// about the frame the work came from (GivenWork: the work message carries it, and the
// receiver takes it over whole), and what the job's own search of the handed-out move keeps
// and produces: its window, the reduction and re-search state, and the value, best move and
// node count it reports.
//
// Neither struct has a constructor or initializers: a job is made in released job storage
// that keeps its contents (framework/job.h); the job's creator and the receiver of the work
// set what the record holds.
#pragma once

#include <cstdint>

#include "chess/types.h"

// What the giver of a piece of work sends about the frame P it comes from: the work's
// identifier, P's token and P's own fields. P is the parent of the work's node; the move
// handed out is P's move at moveIndex.
struct GivenWork {
  int32_t workID;  // the giver's name for the move (0 and -1: the job has no work)
  uint32_t parentFrame;  // P's token: a result finds P by it
  int16_t ply, depth, nullDepth, alpha, beta, bestValue;
  int32_t state;
  int32_t moveIndex;
  int8_t nodeType;
  // Plies by which P would search this late quiet move first (its late move reduction,
  // gives-check aside: the receiver, with the move made, drops it for a check).
  int8_t reduction;
  int32_t sideExtensions, otherExtensions;
  int32_t nodeFlags, parentFlags;  // sign-extended bytes
  int32_t extValid, extAmount;
  Move_t extMove, currentMove;
};

struct JobWork {
  // ---- the iteration (set by the job's creator; work brings its iteration and mark) ----
  int16_t leafDepth;  // frames at or below it hand their node whole to the leaf search
  int8_t depthMark;  // the master's mark of the iteration's depth, passed on with work
  int32_t iterationID;  // named by the job's results, stops and bounds

  // ---- what the giver sent (set whole by the receiver of the work, not changed after) ----
  GivenWork given;
  int16_t parentProcess;  // the giver

  // ---- the job's search of the move ----
  // The zero window (windowAlpha, windowBeta) from the parent's view; a bound the giver
  // raises moves it up.
  int16_t windowAlpha;
  int16_t windowBeta;
  int16_t searchAlpha;  // lower end (parent's view) of the window the running search has
  int16_t workReduction;  // plies the move is searched shallower first (0: at full depth)
  int32_t reSearched;  // the single re-search with the parent's beta has begun
  // What is reported: the move's value from the parent's view, the best reply, the nodes.
  Move_t workBestMove;
  int16_t workResult;
  int64_t workNodes;
};

// The stepwise alpha-beta search: a state machine over the job's explicit frame stack.
// Every call of AlphabetaStep advances the top frame by exactly one step: it pushes one
// child, finishes one frame, or leaves the frame waiting (table probe, remote results).
// Nodes at or below leafDepth are handed whole to the recursive leaf search.
//
// Order of the states a node passes through:
//   Entry -> Hand-off (finish)                      shallow node
//   Entry -> Expansion -> [STEP_PROBE] Table answer -> Null move -> [STEP_NULL]
//         -> Null move returned -> Start the moves (-> Singular test) -> Move loop
//         -> [STEP_CHILD]
//         -> Child returned -> ([STEP_RESEARCH]) -> Move result -> Move loop ...
//         -> Collect [STEP_COLLECT] -> Finish
// See chess/localvariables.h for the frame fields a creator must set.
#include <cstdio>

#include "chess/correction.h"
#include "chess/engine_texts.h"
#include "chess/hash.h"
#include "chess/leafsearch.h"
#include "chess/ordering.h"
#include "chess/quorchess.h"
#include "chess/reductions.h"
#include "chess/search_mode.h"
#include "chess/search_params.h"


// Performs one step on the top frame of `s` and returns 0. The stack must not be empty
// (an empty one is left alone).
int QUORchess::AlphabetaStep(ParStack<LocalVariables>* s, Hashtable* table) {
  if (s == nullptr || s->Empty()) return 0;
  stack = s;  // the draw test walks the frames of the stack being searched
  LocalVariables* f = s->GetLstStEl();
  switch (f->state) {
    case STEP_CHILD: StepChildReturned(f, table); break;
    case STEP_RESEARCH: StepMoveResult(f, table); break;
    case STEP_NULL: StepNullReturned(f, table); break;
    case STEP_PROBE: StepTableAnswer(f, table); break;
    case STEP_COLLECT: StepCollect(f, table); break;
    default: StepEntry(f, table); break;
  }
  return 0;
}

// Entry: counts the node, cuts it by mate distance or draw, sets check, extension and
// null-move permission; next Hand-off (shallow node) or Expansion.
void QUORchess::StepEntry(LocalVariables* f, Hashtable* table) {
  f->moveCount = 0;
  f->tacticalCount = 0;
  f->nullNodes = 0;
  f->entryAlpha = f->alpha;
  f->entryBeta = f->beta;
  f->entryKey = hashKey;
  // A recycled frame keeps its old contents: give every field that a later step or a
  // message handler may read before writing it a defined value here.
  f->legalCount = 0;
  f->moveIndex = 0;
  f->moveList = f->moves;
  f->bestMoveNodes = 0;
  f->remoteAnswers = 0;
  f->hashPending = 0;
  f->childValue = VALUE_START;
  f->childBest = Move_t{NO_MOVE, 0, 0};
  f->currentMove = Move_t{NO_MOVE, 0, 0};
  f->moveCaptured = 0;
  f->savedCastling = castling;
  f->savedEpFile = epFile;
  f->nullDepth = 0;
  f->hashValue = 0;
  f->hashDepth = 0;
  f->hashExtAmount = 0;
  f->reduction = 0;
  f->contIn = KeyOfMade(*this, *f->lastMove);
  f->evalRaw = VALUE_START;
  f->staticEval = VALUE_START;
  f->improving = 1;

  ctx->NodeCounting(f->nodeType, f->nodeCounter);

  if (f->ply - MATE_VALUE >= f->beta) {
    Finish(f, static_cast<int16_t>(f->ply - MATE_VALUE));
    return;
  }
  if (f->ply > 0 && Draw(static_cast<int64_t>(hashKey), castling, epFile, f->side)) {
    Finish(f, 0);
    return;
  }
  const uint8_t king = pieceList[f->side ? WKING_TYPE : BKING_TYPE][0];
  if (FieldIsAttacked(king, f->side)) f->nodeFlags |= NODE_IN_CHECK;
  if (f->lastMove->from == NULL_MOVE) f->nodeFlags = NODE_AFTER_NULL;
  if (f->nodeFlags & NODE_IN_CHECK) f->depth = static_cast<int16_t>(f->depth + 1);
  f->nullAllowed = (f->beta == f->alpha + 1 && (f->nodeFlags & NODE_IN_CHECK) == 0 &&
                    f->lastMove->from != NULL_MOVE)
                       ? 1
                       : 0;
  f->bestValue = VALUE_START;
  f->curAlpha = f->alpha;
  f->nullBound = f->beta;
  f->nodeId = ctx->ComputeNodeID();

  if (f->ply > 0 && (f->depth <= work.leafDepth || f->depth <= 0 || f->ply > MAX_STEP_PLY))
    StepHandOff(f, table);
  else
    StepExpansion(f, table);
}

// Hand-off: the leaf search values the whole sub-tree; a best move it reports above alpha
// is stored, made a killer and credited in the history. Next: Finish.
void QUORchess::StepHandOff(LocalVariables* f, Hashtable* table) {
  f->childValue =
      plainSearch
          ? Alphabeta(f->alpha, f->beta, f->depth, f->ply, f->lastMove, f->side, f->nodeType,
                      f->nodeCounter, f->otherExtensions, f->sideExtensions, &f->hashMove,
                      table)
          : FullLeafSearch(*this, f->alpha, f->beta, f->depth, f->ply, f->side,
                           f->nodeType == NODE_EXPECTED_CUT, *f->lastMove, &f->hashMove, table,
                           f->contPrev);
  const int16_t v = f->childValue;
  const Move_t m = f->hashMove;
  if (!plainSearch) {
    // The full leaf search has stored its result and recorded its cut moves itself.
    if (m.from != NO_MOVE && m.from != m.to && f->alpha < v) *f->bestMoveSlot = m;
    Finish(f, v);
    return;
  }
  if (m.from != NO_MOVE && m.from != m.to && f->alpha < v) {
    *f->bestMoveSlot = m;
    const char type = v <= f->alpha ? 3 : (v >= f->beta ? 2 : 1);
    const int16_t stored = v < f->alpha ? f->alpha : (v > f->beta ? f->beta : v);
    if (table)
      table->PushHash(f->bestMoveSlot, type, ValueToTable(stored, f->ply), f->depth, 1,
                      static_cast<int64_t>(hashKey), castling, epFile, f->side);
    InsertKiller(f->ply, &f->hashMove);
    InsertHistory(f->depth, &f->hashMove);
  }
  Finish(f, v);
}

// Expansion: sends the table probe and generates the moves; a capturable king ends the
// node (the last move was illegal). Next: STEP_PROBE, answered by Table answer.
void QUORchess::StepExpansion(LocalVariables* f, Hashtable* table) {
  f->queryId = 0;
  if (table)
    f->queryId = table->SendQuery(static_cast<int64_t>(hashKey), castling, epFile, f->side, 1,
                                  f->nodeId, &f->hashValue, &f->hashDepth,
                                  reinterpret_cast<char*>(&f->hashType), &f->hashMove,
                                  reinterpret_cast<char*>(&f->hashExtFlag), &f->extMove,
                                  &f->hashExtAmount, f->depth);
  GenerateMoves(f->moves, f->tactical, f->side, &f->moveCount, &f->tacticalCount);
  if (f->tacticalCount > 0 && (board[f->tactical[0].to] & KINGS) != 0) {
    // The per-move counts are not cleared yet: the finish must not add them up.
    f->moveCount = 0;
    f->tacticalCount = 0;
    Finish(f, VALUE_KING_CAPTURE);
    return;
  }
  const int n = f->moveCount + f->tacticalCount;
  for (int i = 0; i < n; ++i) {
    f->moveNodes[i] = 0;
    f->remoteJob[i] = 0;
  }
  f->state = STEP_PROBE;
}

// Table answer: a deep enough entry that decides the node finishes it (never at the root);
// an entry showing the node fails low forbids the null move. Next: Null move or Start the
// moves.
void QUORchess::StepTableAnswer(LocalVariables* f, Hashtable* table) {
  const int type = f->hashType;
  // The table holds mate scores relative to the stored node.
  if (type != 0) f->hashValue = ValueFromTable(f->hashValue, f->ply);
  if (type != 0 && f->hashDepth >= f->depth && f->ply > 0 &&
      (type == 1 || (type == 2 && f->hashValue >= f->beta) ||
       (type == 3 && f->hashValue <= f->alpha))) {
    InsertKiller(f->ply, &f->hashMove);
    Finish(f, f->hashValue);
    return;
  }
  if ((type == 1 || type == 3) && f->hashDepth >= f->depth - 3 && f->hashValue <= f->alpha)
    f->nullAllowed = 0;
  if (!plainSearch && f->ply > 0 && (f->nodeFlags & NODE_IN_CHECK) == 0 &&
      f->lastMove->from != NULL_MOVE) {
    f->evalRaw = static_cast<int16_t>(Eval(f->alpha, f->beta, f->side));
    // The pruning below reads the evaluation with what the searches found it to miss.
    const int eval = CorrectedEval(*ctx, *this, f->side, f->evalRaw);
    f->staticEval = static_cast<int16_t>(eval);
    f->improving = Improving(f) ? 1 : 0;
    // Reverse futility: a zero-window node this far above beta at small depth is cut.
    if (f->beta == f->alpha + 1 && f->depth <= FRAME_FUTILITY_DEPTH &&
        f->beta < MATE_BOUND && f->beta > -MATE_BOUND &&
        eval - FRAME_FUTILITY_MARGIN * f->depth + (f->improving ? FRAME_FUTILITY_IMPROVING : 0) >=
            f->beta) {
      Finish(f, static_cast<int16_t>(eval));
      return;
    }
    // The null move only where the static value already holds beta, and never with king
    // and pawns alone, where passing is often the best move there is not (zugzwang).
    if (eval < f->beta || !HasPieces(f->side)) f->nullAllowed = 0;
  }
  // A deep node without a move from the table is searched a ply shallower: the next
  // iteration finds it with a move to start from.
  if (!plainSearch && f->ply > 0 && f->hashMove.from == NO_MOVE && f->depth >= FRAME_IIR_DEPTH)
    f->depth = static_cast<int16_t>(f->depth - 1);
  if (f->nullAllowed)
    StepNullMove(f);
  else
    StepStartMoves(f, table);
}

// Null move: passes the move (en-passant right dropped) and searches the reduced child
// with the window just above beta. Next: STEP_NULL, answered by Null move returned.
void QUORchess::StepNullMove(LocalVariables* f) {
  f->bestValue = VALUE_START;
  f->nullDepth = static_cast<int16_t>(f->depth - 3 - (f->depth > 6 ? 1 : 0));
  f->savedCastling = castling;
  f->savedEpFile = epFile;
  f->currentMove = f->nullMove;
  epFile = 0;
  MakeMove(&f->nullMove, &f->moveCaptured, &castling, &epFile, f->side, 1);
  f->state = STEP_NULL;
  PushChild(f, static_cast<int16_t>(-f->beta), static_cast<int16_t>(1 - f->beta), 5);
}

// Null move returned: takes the null move back; a value still >= beta finishes the node
// (nothing stored). Next: Finish or Start the moves.
void QUORchess::StepNullReturned(LocalVariables* f, Hashtable* table) {
  epFile = f->savedEpFile;
  UnmakeMove(&f->nullMove, f->moveCaptured, &epFile, f->savedEpFile, &castling,
           f->savedCastling, f->side, 1);
  if (f->childValue >= f->beta) {
    // A mate found behind a passed move proves nothing about mate here.
    const int16_t v = !plainSearch && f->childValue >= MATE_BOUND ? f->beta : f->childValue;
    Finish(f, v);
    return;
  }
  StepStartMoves(f, table);
}

// Start the moves: legal moves only at the root, tactical moves merged in front, the
// table's move first. Next: Move loop, or Collect when there is no move.
void QUORchess::StepStartMoves(LocalVariables* f, Hashtable* table) {
  if (f->ply == 0)
    ExtractLegalMoves(f->moves, f->tactical, f->side, &f->moveCount, &f->tacticalCount);
  MergeMoves(f->moves, &f->moveCount, f->tactical, &f->tacticalCount);
  if (plainSearch)
    SortMoves(f->moves, &f->moveCount, &f->hashMove, f->ply, f->depth, f->alpha, f->beta);
  else
    OrderMoves(f->moves, f->moveCount, f->hashMove, f->ply, f->side, *f->lastMove,
               ContPath{f->contIn, f->contPrev});
  if (f->ply == 0) RestrictRootMoves(f->moves, &f->moveCount);
  if (!plainSearch && f->ply > 0 && SingularTest(f, table)) return;
  f->bestValue = VALUE_START;
  f->legalCount = 0;
  f->moveIndex = 0;
  f->moveList = f->moves;
  f->curAlpha = f->alpha;
  f->nullBound = f->beta;
  if (f->moveCount > 0)
    StepMoveLoop(f, table);
  else
    StepCollect(f, table);
}

// Singular test (full search, below the root, before any move is made or handed out): the
// moves but the table's first, searched by the leaf search at half the depth with the zero
// window just below the table value less a margin per ply. None reaching it marks the table
// move for a ply more (extMove, extAmount; every frame below counts it in its extensions,
// and the line's count is bounded); the bound at or above beta finishes the node with it.
// Next: Finish, or on to the Move loop.
bool QUORchess::SingularTest(LocalVariables* f, Hashtable* table) {
  const int type = f->hashType;
  if (f->depth < SINGULAR_DEPTH || (type != 1 && type != 2) ||
      f->hashDepth < f->depth - SINGULAR_TABLE_MARGIN || f->hashValue >= MATE_BOUND ||
      f->hashValue <= -MATE_BOUND || f->moveCount < 2 || !SameMove(f->moves[0], f->hashMove))
    return false;
  const int16_t bound = static_cast<int16_t>(f->hashValue - SINGULAR_MARGIN * f->depth);
  const int16_t depth = static_cast<int16_t>((f->depth - 1) / 2);
  Move_t best = {NO_MOVE, 0, 0};
  const int16_t v = FullLeafSearch(*this, static_cast<int16_t>(bound - 1), bound, depth, f->ply,
                                   f->side, f->nodeType == NODE_EXPECTED_CUT, *f->lastMove,
                                   &best, table, f->contPrev, &f->hashMove);
  if (v < bound) {
    if (f->sideExtensions + f->otherExtensions < SINGULAR_LINE_EXTENSIONS) {
      f->extValid = 1;
      f->extMove = f->hashMove;
      f->extAmount = 1;
    }
    return false;
  }
  if (bound >= f->beta) {
    Finish(f, bound);
    return true;
  }
  return false;
}

// Move loop: makes the next move searched here (moves given to other processes are
// skipped) and pushes its child with the zero window (the full window for the first).
// Next: STEP_CHILD, answered by Child returned; Collect after the last move.
void QUORchess::StepMoveLoop(LocalVariables* f, Hashtable* table) {
  for (;;) {
    if ((f->moveCount > 0 && f->remoteJob[0] != 0) ||
        (f->moveCount > 1 && f->remoteJob[1] != 0)) {
      fputs(texts::console::kIllegalRemoteWork, stdout);
      fflush(stdout);
    }
    if (f->remoteJob[f->moveIndex] == 0 &&
        (plainSearch || !PrunedMove(f, f->moveList[f->moveIndex]))) {
      Move_t* m = &f->moveList[f->moveIndex];
      if (f->ply <= MAX_PV_PLY) AddVar(f->ply, m);
      f->savedCastling = castling;
      f->savedEpFile = epFile;
      f->currentMove = *m;
      MakeMove(m, &f->moveCaptured, &castling, &epFile, f->side, 1);
      f->reduction = plainSearch ? 0 : LateMoveReduction(f, *m);
      f->state = STEP_CHILD;
      PushChild(f, static_cast<int16_t>(-f->nullBound), static_cast<int16_t>(-f->curAlpha),
                NodeType(f->nodeType, f->moveIndex));
      return;
    }
    if (++f->moveIndex >= f->moveCount) {
      StepCollect(f, table);
      return;
    }
  }
}

// Child returned: a zero-window result strictly inside (curAlpha, beta) is searched again
// with the window (v, beta). Next: STEP_RESEARCH, or Move result at once.
void QUORchess::StepChildReturned(LocalVariables* f, Hashtable* table) {
  const int16_t v = f->childValue;
  if (f->reduction > 0) {
    // A reduced late move that beats alpha is searched again at full depth.
    f->reduction = 0;
    if (v > f->curAlpha) {
      PushChild(f, static_cast<int16_t>(-f->nullBound), static_cast<int16_t>(-f->curAlpha),
                NodeType(f->nodeType, f->moveIndex));
      return;
    }
  }
  if (f->curAlpha < v && v < f->beta && f->moveIndex > 0) {
    f->state = STEP_RESEARCH;
    PushChild(f, static_cast<int16_t>(-f->beta), static_cast<int16_t>(-v),
              NodeType(f->nodeType, f->moveIndex));
    return;
  }
  StepMoveResult(f, table);
}

// Move result: takes the move back and merges its value; a fail high stores a lower
// bound, records killer and history and finishes. Next: Finish, or the Move loop.
void QUORchess::StepMoveResult(LocalVariables* f, Hashtable* table) {
  Move_t* m = &f->moveList[f->moveIndex];
  UnmakeMove(m, f->moveCaptured, &epFile, f->savedEpFile, &castling, f->savedCastling,
           f->side, 1);
  const int16_t v = f->childValue;
  if (v > VALUE_START) ++f->legalCount;
  if (v > f->bestValue) {
    if (!KeepsRootMove(f, v)) {
      if (f->ply <= MAX_PV_PLY) VarImproved(f->ply);
      *f->bestMoveSlot = *m;
      f->bestMoveNodes = f->moveNodes[f->moveIndex];
    }
    f->bestValue = v;
    if (v >= f->beta) {
      if (table) {
        table->PushHash(f->bestMoveSlot, 2, ValueToTable(f->beta, f->ply), f->depth, 1,
                        static_cast<int64_t>(hashKey), castling, epFile, f->side);
        if (f->extAmount > 0)
          table->PushExt(f->depth, 1, static_cast<int64_t>(hashKey), castling, epFile,
                         f->side, f->bestMoveSlot, static_cast<char>(f->nodeFlags));
      }
      if (plainSearch) {
        InsertKiller(f->ply, f->bestMoveSlot);
        InsertHistory(f->bestMoveNodes, f->bestMoveSlot);
      } else {
        RecordCut(*this, f->ply, f->depth, f->side, *m, *f->lastMove, f->moves, f->moveIndex,
                  ContPath{f->contIn, f->contPrev});
        if (f->evalRaw != VALUE_START && !IsTactical(*m))
          UpdateCorrection(*ctx, *this, f->side, f->evalRaw, f->staticEval, f->bestValue,
                           f->depth, 2);
      }
      Finish(f, f->bestValue);
      return;
    }
  }
  if (f->bestValue > f->curAlpha) {
    f->curAlpha = f->bestValue;
    // The moves out at other processes are searched against the old bound.
    FrameBoundRaised(f);
  }
  f->nullBound = static_cast<int16_t>(f->curAlpha + 1);
  if (++f->moveIndex < f->moveCount)
    StepMoveLoop(f, table);
  else
    StepCollect(f, table);
}

// Collect: waits while moves are out at other processes; then scores no legal move as
// mate or stalemate, or stores the node's bound and finishes with its best value.
// Next: STEP_COLLECT again, or Finish.
void QUORchess::StepCollect(LocalVariables* f, Hashtable* table) {
  f->state = STEP_COLLECT;
  if (ProblemOnTour(f)) return;
  if (f->legalCount == 0) {
    // A job's root frame may have been entered through the null-move marker, which hides
    // its check bit; a root without legal moves is checked directly.
    bool inCheck = (f->nodeFlags & NODE_IN_CHECK) != 0;
    if (!inCheck && f->ply == 0)
      inCheck = KingAttacked(f->side);
    Finish(f, static_cast<int16_t>(inCheck ? f->ply - MATE_VALUE : 0));
    return;
  }
  if (table)
    table->PushHash(f->bestMoveSlot, f->bestValue <= f->alpha ? 3 : 1,
                    ValueToTable(f->bestValue, f->ply), f->depth, 1,
                    static_cast<int64_t>(hashKey), castling, epFile, f->side);
  if (!plainSearch && f->evalRaw != VALUE_START && !IsTactical(*f->bestMoveSlot))
    UpdateCorrection(*ctx, *this, f->side, f->evalRaw, f->staticEval, f->bestValue, f->depth,
                     f->bestValue <= f->alpha ? 3 : 1);
  if (plainSearch && f->bestValue > f->alpha) {
    if (table && f->extAmount > 0)
      table->PushExt(f->depth, 1, static_cast<int64_t>(hashKey), castling, epFile, f->side,
                     f->bestMoveSlot, static_cast<char>(f->nodeFlags));
    InsertKiller(f->ply, f->bestMoveSlot);
    InsertHistory(f->bestMoveNodes, f->bestMoveSlot);
  }
  Finish(f, f->bestValue);
}

// Finish: hands the negated value to the parent, pops the frame, adds its sub-tree counts
// upward (per root move for a job's root), tells of its end (a job cancels its remote work
// then) and recycles it.
void QUORchess::Finish(LocalVariables* f, int16_t value) {
  *f->result = static_cast<int16_t>(-value);
  stack->Pop();
  int64_t sum = f->nullNodes;
  for (int i = 0; i < f->moveCount; ++i) sum += f->moveNodes[i];
  *f->nodeCounter += sum;
  if (f->ply == 0)
    for (int i = 0; i < f->moveCount; ++i) f->nodeCounter[i] = f->moveNodes[i];
  FrameFinished(f);
  ctx->frames.Give(f);
}

void QUORchess::FrameFinished(LocalVariables*) {}
void QUORchess::FrameBoundRaised(LocalVariables*) {}

// Pushes a child of `f` for the move being searched (for the null move when `f` is in
// STEP_NULL) with the given window and class; sets every field a creator must set.
void QUORchess::PushChild(LocalVariables* f, int16_t alpha, int16_t beta, int nodeType) {
  FrameSetup s;
  s.alpha = alpha;
  s.beta = beta;
  s.nodeType = static_cast<int8_t>(nodeType);
  s.ply = static_cast<int16_t>(f->ply + 1);
  s.side = static_cast<int8_t>(1 - f->side);
  s.result = &f->childValue;
  s.bestMoveSlot = &f->childBest;
  s.sideExtensions = f->otherExtensions;
  if (f->state == STEP_NULL) {
    s.depth = f->nullDepth;
    s.nodeCounter = &f->nullNodes;
    s.lastMove = &f->nullMove;
    s.lastCaptured = 0;
    s.otherExtensions = f->sideExtensions;
  } else {
    const bool extended = f->extValid != 0 && f->extMove.from == f->currentMove.from &&
                          f->extMove.to == f->currentMove.to;
    s.depth = static_cast<int16_t>(f->depth - 1 - f->reduction + (extended ? f->extAmount : 0));
    s.nodeCounter = &f->moveNodes[f->moveIndex];
    s.lastMove = &f->moveList[f->moveIndex];
    s.lastCaptured = f->moveCaptured;
    s.otherExtensions = f->sideExtensions + (extended ? f->extAmount : 0);
  }
  s.parentFlags = f->nodeFlags;
  s.grandparentFlags = f->parentFlags;
  s.contPrev = f->contIn;
  LocalVariables* c = ctx->frames.Take();
  InitFrame(c, s);
  stack->Push(c);
}

// 1 when a move of the frame is still searched by another process (remoteJob neither 0
// nor -1 among its moves), else 0.
int QUORchess::ProblemOnTour(LocalVariables* f) {
  int n = f->moveCount + f->tacticalCount;
  if (n > MAX_MOVES) n = MAX_MOVES;
  for (int k = 0; k < n; ++k)
    if (MoveIsOut(f, k)) return 1;
  return 0;
}

int16_t QUORchess::PlannedReduction(const LocalVariables* f, int index, const Move_t& m) const {
  if (f->ply == 0 || index < FRAME_LMR_INDEX || f->depth < FRAME_LMR_DEPTH) return 0;
  if ((f->nodeFlags & NODE_IN_CHECK) != 0 || IsTactical(m) || SameMove(m, f->hashMove) ||
      IsKiller(*ctx, m, f->ply))
    return 0;
  const Move_t& prev = *f->lastMove;
  if (RealMove(prev)) {
    const Move_t& c = ctx->CounterMove[SquarePair(prev)];
    if (c.from == m.from && c.to == m.to) return 0;
  }
  // A ply less for a move that often cut, a ply more for one that rarely did (its quiet
  // history with half its continuation histories), a ply more where the static value falls.
  const ContPath path{f->contIn, f->contPrev};
  const int h = LmrHistory(*ctx, f->side, m, KeyOfMove(*this, m), path);
  const int adjust = (h > FRAME_LMR_HISTORY ? -1 : (h < -FRAME_LMR_HISTORY ? 1 : 0)) +
                     (f->improving ? 0 : 1);
  return static_cast<int16_t>(lateMoves.Plies(f->depth, index, f->beta == f->alpha + 1, adjust));
}

int16_t QUORchess::LateMoveReduction(LocalVariables* f, const Move_t& m) {
  const int16_t r = PlannedReduction(f, f->moveIndex, m);
  return r > 0 && KingAttacked(1 - f->side) ? 0 : r;
}

bool QUORchess::Improving(const LocalVariables* f) const {
  int twoBefore = VALUE_START, fourBefore = VALUE_START;
  // The frames above f, nearest first, as far as they are its line on this stack.
  const ParItem<LocalVariables>* item = stack->last->prev;
  for (int back = 1; item != nullptr && back <= 4; ++back, item = item->prev) {
    const LocalVariables* a = item->data;
    if (a->ply != f->ply - back) break;
    if (back == 2) twoBefore = a->staticEval;
    if (back == 4) fourBefore = a->staticEval;
  }
  return IsImproving(f->staticEval, twoBefore, fourBefore);
}

bool QUORchess::PrunedMove(LocalVariables* f, const Move_t& m) {
  if (f->ply == 0 || f->depth > FRAME_PRUNE_DEPTH || (f->nodeFlags & NODE_IN_CHECK) != 0 ||
      f->legalCount == 0 || f->bestValue <= -MATE_BOUND || SameMove(m, f->hashMove))
    return false;
  const int d = f->depth;
  if (IsTactical(m)) {
    return Position::SeeValue(board[m.from]) > CaptureVictim(*this, m) &&
           SEE(m, f->side) < -FRAME_SEE_CAPTURE * d;
  }
  if (IsKiller(*ctx, m, f->ply)) return false;
  const Move_t& prev = *f->lastMove;
  if (RealMove(prev)) {
    const Move_t& c = ctx->CounterMove[SquarePair(prev)];
    if (c.from == m.from && c.to == m.to) return false;
  }
  const int lateCount = (3 + d * d) / (f->improving ? 1 : 2);
  const int r = d - 1 - PlannedReduction(f, f->moveIndex, m);
  const int h = ctx->QuietHistory[f->side ? 1 : 0][SquarePair(m)];
  const bool prune =
      f->moveIndex >= lateCount ||
      (f->staticEval != VALUE_START && r <= FRAME_QUIET_FUTILITY_DEPTH &&
       f->staticEval + FRAME_QUIET_FUTILITY_BASE + FRAME_QUIET_FUTILITY_MARGIN * r <=
           f->curAlpha) ||
      (r <= FRAME_HISTORY_PRUNE_DEPTH && h < -FRAME_HISTORY_PRUNE * d);
  if (prune && !GivesCheck(m, f->side)) return true;
  return SEE(m, f->side) < -FRAME_SEE_QUIET * (r > 0 ? r : 0);
}

const LateMoveTable lateMoves;

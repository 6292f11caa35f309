// The engine's setup with its links: each form sets the communicator, worker, master and
// frame stack the search reports through and walks, then sets the position up as the
// position's own form does.
#include "chess/quorchess.h"

namespace {

void SetLinks(QUORchess* e, Communicator* c, ChessWorker* w, ChessMaster* m,
              ParStack<LocalVariables>* s) {
  e->comm = c;
  e->worker = w;
  e->master = m;
  e->stack = s;
}

}  // namespace

void QUORchess::SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                           ParStack<LocalVariables>* s, const int16_t* boardImage, char ep,
                           char sd, char cs, const uint8_t (*lists)[12], const int8_t* counts,
                           GameHistory* hist, int histCount, int64_t hash, int64_t pawn,
                           int32_t material, int16_t setup, const CastlingRules& rules) {
  SetLinks(this, c, w, m, s);
  Position::SetupBoard(boardImage, ep, sd, cs, lists, counts, hist, histCount, hash, pawn,
                       material, setup, rules);
}

void QUORchess::SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                           ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                           GameHistory* hist) {
  SetLinks(this, c, w, m, s);
  Position::SetupBoard(fen, moveText, hist);
}

void QUORchess::SetupBoard(Communicator* c, ChessWorker* w, ChessMaster* m,
                           ParStack<LocalVariables>* s, const char* moveText,
                           GameHistory* hist) {
  SetLinks(this, c, w, m, s);
  Position::SetupBoard(moveText, hist);
}

int QUORchess::SetupChecked(Communicator* c, ChessWorker* w, ChessMaster* m,
                            ParStack<LocalVariables>* s, const char* fen, const char* moveText,
                            GameHistory* hist, char* error, size_t errorSize) {
  if (!Position::SetupChecked(fen, moveText, hist, error, errorSize)) return 0;
  SetLinks(this, c, w, m, s);
  return 1;
}

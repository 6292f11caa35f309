// A move made and written to a history record: the one way the game history (text setups),
// the checked setup's replay and a worker's path (SHV) take in a move, so every record holds
// the position it was played in and the piece it took, whoever wrote it.
#include <cstring>

#include "chess/quorchess.h"

void QUORchess::MakeRecordedMove(const Move_t& move, GameHistory* record, char guest) {
  memset(record, 0, sizeof *record);
  record->move = move;
  record->key = hashKey;
  record->side = side;
  record->castling = castling;
  record->epFile = epFile;
  if (move.from == NULL_MOVE) epFile = 0;  // a null move leaves no en-passant right
  int16_t captured = 0;
  DoMove(&record->move, &captured, &castling, &epFile, side, guest);
  record->captured = captured;
  side = side ? 0 : 1;
}

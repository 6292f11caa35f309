// The process-wide search mode flag (see search_mode.h).
#include "chess/search_mode.h"

bool plainSearch = false;

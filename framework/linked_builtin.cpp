// Links the built-in single-process transport as the process's transport.
#include "framework/transport.h"

Transport* LinkedTransport() { return BuiltinTransport(); }

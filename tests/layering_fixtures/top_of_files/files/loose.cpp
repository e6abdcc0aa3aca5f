// A source at the top of files/, in no room, whose only include would pass
// from any room.
#include "files/report/sink.h"

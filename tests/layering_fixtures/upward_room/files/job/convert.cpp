// A room that includes only rooms below it.
#include "files/list/walk.h"
#include "files/report/sink.h"

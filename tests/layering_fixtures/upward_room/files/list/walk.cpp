// A room that includes a room below it, which is allowed, and one above it.
#include "files/job/convert.h"
#include "files/report/sink.h"

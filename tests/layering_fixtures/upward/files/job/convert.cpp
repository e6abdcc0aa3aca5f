// A lower layer that includes a header of a layer above it.
#include "cli/driver.h"

// Includes a unit that includes it back from its source.
#pragma once

#include "files/report/lower.h"

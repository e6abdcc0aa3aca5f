#include "files/report/lower.h"

#include "files/report/upper.h"

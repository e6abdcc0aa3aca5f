#include "files/lower.h"

#include "files/upper.h"

// A seam that includes only what lies below it.
#pragma once

#include "util/upward.h"

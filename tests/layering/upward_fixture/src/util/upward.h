// A file of the lowest part that includes a seam: the layering check must name it.
#pragma once

#include "platform/seam.h"
#include "util/upward_neighbour.h"

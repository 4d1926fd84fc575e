#pragma once

// A fixture for the layers test: chip/ may not include image/.

#include "common/memory_map.h"
#include "image/memory_image.h"

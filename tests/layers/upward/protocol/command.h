#pragma once

// A fixture for the layers test: protocol/ may not include ops/, above it.

#include "port/port.h"
#include "ops/link_start.h"

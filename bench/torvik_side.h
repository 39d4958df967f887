// The Torvik side: the engine's cursor and index operations, called the way
// the table layer calls them.
#pragma once

#include <memory>

#include "bench/engine_side.h"

namespace tools {

std::unique_ptr<EngineSide> MakeTorvikSide();

}  // namespace tools

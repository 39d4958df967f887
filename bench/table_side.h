// The table layer's side: the search window's keystrokes through
// TTorvikTable, on the table the Torvik side loads.
#pragma once

#include <memory>

#include "bench/engine_side.h"

namespace tools {

std::unique_ptr<EngineSide> MakeTableSide();

}  // namespace tools

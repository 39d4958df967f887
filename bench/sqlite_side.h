// The SQLite side: one table with the same three indexes, prepared
// statements, no journal and no syncing, since the Torvik side syncs neither.
#pragma once

#include <memory>

#include "bench/engine_side.h"

namespace tools {

std::unique_ptr<EngineSide> MakeSqliteSide();

}  // namespace tools

// The LMDB side: a database of records by record ID and one database per
// index that maps the index key to the record ID, as an application on a
// key-value store keeps its secondary indexes. Commits are not synced, since
// the Torvik side syncs neither.
#pragma once

#include <memory>

#include "bench/engine_side.h"

namespace tools {

std::unique_ptr<EngineSide> MakeLmdbSide();

}  // namespace tools

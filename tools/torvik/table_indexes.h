// The indexes of an open table, by the names the engine's index operations
// take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"

namespace tools {

// The name every index in use answers to, in index-number order: the primary
// index's own name or "Primary", the secondary indexes, "Sys Deleted".
std::vector<std::string> IndexNames(const torvik::TIndexFile& file);

// Makes the index with the name (in the table's text, any letter case)
// active. "Primary" is the primary index, whatever its stored name (often
// empty), as IndexNames, the index commands and the engine's messages call
// it. The engine raises 10022 for a name no index has.
void SelectIndexNamed(torvik::TDataFile& table, std::string_view name);

// Builds the tree of every index in use again from the table's records (the
// table open exclusively); returns their names.
std::vector<std::string> RebuildEveryIndex(torvik::TDataFile& table);

}  // namespace tools

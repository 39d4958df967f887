// The indexes of an open table, by the names the engine's index operations
// take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"
#include "tools/torvik/text_encoding.h"

namespace tools {

// The name every index in use answers to, in index-number order: the primary
// index's own name or "Primary", the secondary indexes, "Sys Deleted".
std::vector<std::string> IndexNames(const torvik::TIndexFile& file);

// An index in use, found by a name a user gave.
struct NamedIndex {
  uint8_t number = 0;
  // The name IndexNames gives it, in the table's text: what the engine's
  // index operations take.
  std::string name;
};

// The index a name from the command line (UTF-8) names, in any letter case,
// compared as the engine compares names. "Primary" is the primary index,
// whatever its stored name (often empty), as IndexNames, the index commands
// and the engine's messages call it. Every command finds its index here, so
// that a name one command takes, every command takes. Raises ToolError
// naming the table's indexes for a name no index has.
NamedIndex FindIndexNamed(const torvik::TIndexFile& file, const TextEncoding& table_text,
                          const std::string& name);

// Builds the tree of every index in use again from the table's records (the
// table open exclusively); returns their names.
std::vector<std::string> RebuildEveryIndex(torvik::TDataFile& table);

}  // namespace tools

// Which database names are directories rather than aliases.
#pragma once

#include <string_view>

namespace tables {

// A database name is path-like when it is empty or holds a path separator
// ('/' or '\') or a drive colon: a temporary database with such a name takes
// the name as its directory, and no other database may be called so.
bool IsPathLikeName(std::string_view name);

}  // namespace tables

// The names of a table's three files.
#pragma once

#include <string>
#include <string_view>

namespace torvik {

inline constexpr std::string_view kDataFileExtension = ".DAT";
inline constexpr std::string_view kIndexFileExtension = ".IDX";
inline constexpr std::string_view kBlobFileExtension = ".BLB";

// The table name without leading and trailing blanks, its extension (if any)
// replaced by the given one. When no file of that name exists but exactly
// one file of its directory has that name without regard to ASCII letter
// case ("t.dat", "T.Dat" for "T.DAT", as tables copied from a file system
// that ignores case are), that file's name.
std::string BuildTableFileName(std::string_view table_name, std::string_view extension);

}  // namespace torvik

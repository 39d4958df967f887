// The names of a table's three files.
#pragma once

#include <string>
#include <string_view>

namespace torvik {

inline constexpr std::string_view kDataFileExtension = ".DAT";
inline constexpr std::string_view kIndexFileExtension = ".IDX";
inline constexpr std::string_view kBlobFileExtension = ".BLB";

// The table name without leading and trailing blanks, its extension (if any)
// replaced by the given one.
std::string BuildTableFileName(std::string_view table_name, std::string_view extension);

}  // namespace torvik

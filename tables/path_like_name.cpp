#include "tables/path_like_name.h"

namespace tables {

bool IsPathLikeName(std::string_view name) {
  // Stored texts are single-byte, so no byte is the trail byte of another.
  return name.empty() || name.find_first_of("/\\:") != std::string_view::npos;
}

}  // namespace tables

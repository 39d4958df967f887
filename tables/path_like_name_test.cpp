/*
 * Runs IsPathLikeName over a table of names: empty, with either separator, with a drive colon, and
 * plain ones that must be refused.
 */
#include "tables/path_like_name.h"

#include <gtest/gtest.h>

namespace tables {
namespace {

TEST(PathLikeName, EmptyOrHoldingASeparatorOrColon) {
  const struct {
    const char* name;
    bool path_like;
  } cases[] = {
      {"", true},          {"/var/lib/nabor", true}, {"data/", true},   {"c:", true},
      {"c:\\nabor", true}, {"..\\base", true},       {"PHONES", false}, {"my db.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPathLikeName(c.name), c.path_like) << c.name;
}

}  // namespace
}  // namespace tables

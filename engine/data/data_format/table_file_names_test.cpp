#include "engine/data/data_format/table_file_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace torvik {
namespace {

namespace fs = std::filesystem;

// A table copied from a file system that ignores letter case keeps the
// spelling it had there.
TEST(TableFileNamesTest, AMissingNameFindsTheOneFileThatDiffersOnlyInCase) {
  std::string pattern = (fs::temp_directory_path() / "table-names-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  for (const char* name : {"t.dat", "t.Idx", "Two.dat", "two.DAT", "Exact.DAT", "exact.dat"}) {
    std::ofstream(dir / name) << "x";
  }
  const std::string d = dir.string() + "/";
  const struct {
    std::string table;
    std::string_view extension;
    std::string expected;
  } cases[] = {
      {d + "T", kDataFileExtension, d + "t.dat"},
      {d + "T.DAT", kIndexFileExtension, d + "t.Idx"},
      // No such file in any case: the name as built, for a new table.
      {d + "T", kBlobFileExtension, d + "T.BLB"},
      // Two files match: neither is taken.
      {d + "TWO", kDataFileExtension, d + "TWO.DAT"},
      // The exact name wins.
      {d + "Exact", kDataFileExtension, d + "Exact.DAT"},
      {d + "missing-dir/T", kDataFileExtension, d + "missing-dir/T.DAT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildTableFileName(c.table, c.extension), c.expected) << c.table;
  }
  // Relative to the current directory as well.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(BuildTableFileName(" T ", kDataFileExtension), "t.dat");
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace torvik

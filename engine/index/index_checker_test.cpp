/*
 * Runs a check while a cursor stands in the middle of a non-unique secondary index, and expects no
 * problems and an undisturbed cursor. The model supplies the expected key order.
 */
#include "engine/index/index_checker.h"

#include <gtest/gtest.h>

#include "engine/index/navigation_test_support.h"

namespace torvik {
namespace {

class IndexCheckerTest : public IndexFileFixture {
 protected:
  bool InMemory() const override { return true; }
};

TEST_F(IndexCheckerTest, CheckingInTheMiddleOfAWalkLeavesTheCursorWhereItStood) {
  const TTestIndex index{.secondary = true, .unique = false};
  TIndexFile& file = CreateFile(index);
  TModelIndex model(file, index);
  model.FillAtRandom(600, 50, 1000, 7);
  // The checker reads the file as it stands on disk.
  Flush(file);
  TIndexNavigation& nav = file.Navigation();
  nav.ComputeRangeBounds();
  nav.GoFirst();
  nav.Skip(+123);
  const uint32_t position = nav.Position();
  // GoFirst stands at position 1, so skipping 123 entries leads to 124.
  ASSERT_EQ(position, 124u);
  const std::vector<uint8_t> key = nav.CurrentKey();

  const std::vector<std::string> problems = TIndexChecker(file).Check();
  EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
  EXPECT_EQ(file.CurrentIndex(), index.IndexNumber());
  EXPECT_EQ(nav.Position(), position);
  EXPECT_EQ(nav.CurrentKey(), key);
  nav.Skip(+1);
  // Positions count from 1 but Ordered() from 0, so element 124 is the 125th key, the one right
  // after the remembered position.
  EXPECT_EQ(nav.CurrentKey(), model.Ordered()[position]);
}

}  // namespace
}  // namespace torvik

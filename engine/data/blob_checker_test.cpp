/*
 * Tests CheckBlobFile against files with a known block layout. Values are written through a
 * TBlobFile; the checker then sees them through a second reader of a file cut to a chosen size, or
 * through the writing file while the blocks are still only cached. Faults are compared by their
 * text, so new wording there needs new wording here.
 */
#include "engine/data/blob_checker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/data/blob_testing.h"

namespace torvik {
namespace {

using blob_testing::BlobTest;
using blob_testing::FakeCursor;
using blob_testing::Pattern;

class BlobCheckerTest : public BlobTest {
 protected:
  // A new value of the record, saved; its first block.
  static int32_t Save(TBlobFile& file, uint32_t record_number, size_t length) {
    // First block 0 opens a new, empty value. CloseValue gives a usable block only because
    // SaveOpenValues has set it before; closing first would give 0.
    const int32_t handle = file.OpenValue(0, 1, record_number);
    const std::vector<uint8_t> bytes = Pattern(length, 1);
    file.WriteValue(handle, 0, static_cast<uint32_t>(bytes.size()), bytes.data());
    file.SaveOpenValues();
    return static_cast<int32_t>(file.CloseValue(handle));
  }

  FakeCursor cursor_;
};

TEST_F(BlobCheckerTest, EveryBlockOfEveryChainMustBeInTheFile) {
  // Record 1's value in blocks 512 to 1536, record 2's in 2048, and a free
  // chain through 2560 and 3072: the file ends at 3584.
  std::vector<TBlobReference> live;
  {
    TBlobFile& file = CreateFile(cursor_);
    live.push_back({1, 1, Save(file, 1, 1000)});
    live.push_back({2, 1, Save(file, 2, 10)});
    // The blocks are freed front to back and each is put at the head, so the free chain runs from
    // 3072 to 2560 and the checker meets the block at the end of the file first.
    file.FreeChain(static_cast<uint32_t>(Save(file, 3, 600)), 3);
    FlushAll(file);
    ASSERT_EQ(file.Header().end_offset, 3584u);
    file.Close();
  }
  const std::string path = files_.front()->FileName();
  const std::string whole = path + ".whole";
  std::filesystem::copy_file(path, whole);
  const struct {
    uintmax_t size;
    const char* fault;
  } cases[] = {
      {3584, nullptr},
      {3584 - 300, "block 3072 of the free chain ends at 3584, beyond the end of the file at 3284"},
      {2048 + 200, "block 2048 of the value of record 2 field 1 ends at 2560, beyond the end"},
      {1536 + 511, "block 1536 of the value of record 1 field 1 ends at 2048, beyond the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(path, c.size);
    TBlobFile& reader = MakeFile(cursor_, false);
    reader.Open();
    const std::vector<std::string> faults = CheckBlobFile(reader, live);
    reader.Close();
    if (c.fault == nullptr) {
      EXPECT_EQ(faults, std::vector<std::string>{});
      continue;
    }
    // Values are checked before the free chain, and one cut may cause further faults, so only the
    // first is compared. The cut at 2047 leaves block 1536 a single byte short.
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults.front().find(c.fault), std::string::npos) << faults.front();
  }
}

TEST_F(BlobCheckerTest, BlocksTheCursorHasNotWrittenYetCount) {
  TBlobFile& file = CreateFile(cursor_);
  const std::vector<TBlobReference> live = {{1, 1, Save(file, 1, 1000)}};
  // Held back in exclusive use: the file holds only its header.
  ASSERT_EQ(std::filesystem::file_size(file.FileName()), 512u);
  EXPECT_EQ(CheckBlobFile(file, live), std::vector<std::string>{});
}

}  // namespace
}  // namespace torvik

/*
 * Checks BLOB files by saving values, then looking at the resulting chains through peeked block
 * headers, at the file header, or at the raw bytes on disk. Most expectations rest on 512-byte
 * blocks with an 18-byte header, which leaves 494 data bytes, and on a new file whose first block
 * lands at 512. Tests that look at the disk or open a second reader flush first, because closing a
 * file drops its modified blocks. The last group overwrites single header fields on disk and
 * checks which error code each operation gives and that other records' blocks stay intact.
 */
#include "engine/data/blob_file.h"

#include <gtest/gtest.h>

#include "engine/base/file_handler.h"
#include "engine/base/scramble.h"
#include "engine/data/blob_checker.h"
#include "engine/data/blob_testing.h"

namespace torvik {
namespace {

using blob_testing::BlobTest;
using blob_testing::FakeCursor;
using blob_testing::Pattern;

// The offsets of the chain from the block on, as the file holds it.
std::vector<uint32_t> ChainOf(TBlobFile& file, uint32_t first_block) {
  std::vector<uint32_t> chain;
  // The size limit ends the walk on a cyclic chain, which then comes back one entry longer than
  // the file has blocks. A next offset that is not a block makes value() throw instead.
  for (uint32_t offset = first_block; offset != 0 && chain.size() <= file.BlockCount();) {
    chain.push_back(offset);
    offset = file.PeekBlockHeader(offset).value().next;
  }
  return chain;
}

// Opens an empty value for the record, writes the bytes and saves it;
// returns the chain's first block.
uint32_t SaveNewValue(TBlobFile& file, uint32_t record_number, const std::vector<uint8_t>& bytes) {
  const int32_t handle = file.OpenValue(0, 1, record_number);
  file.WriteValue(handle, 0, static_cast<uint32_t>(bytes.size()), bytes.data());
  // Saves every modified open value, not just this one, so a caller with other values open has
  // those written too. The first block is known only after this step, and closing the value hands
  // it back; it is 0 for empty bytes.
  file.SaveOpenValues();
  return file.CloseValue(handle);
}

std::vector<uint8_t> LoadValue(TBlobFile& file, uint32_t first_block, uint32_t record_number) {
  // If loading raises an error, the value is not left open, so no handle needs closing on that
  // path.
  const int32_t handle = file.OpenValue(first_block, 1, record_number);
  std::vector<uint8_t> bytes(file.GetValueLength(handle));
  uint32_t delivered = 0;
  EXPECT_EQ(file.ReadValue(handle, 0, static_cast<uint32_t>(bytes.size()), bytes.data(), delivered),
            0);
  file.CloseValue(handle);
  return bytes;
}

class BlobFileTest : public BlobTest {
 protected:
  // The host of the files made by these tests. Its encrypted and table_write_lock flags can be
  // switched in the middle of a test to change how the file behaves.
  FakeCursor cursor_;
};

TEST_F(BlobFileTest, ValueTakesFullBlocksAndTheRestInItsLast) {
  TBlobFile& file = CreateFile(cursor_);
  ASSERT_EQ(file.DataAreaSize(), 494);
  struct Case {
    uint32_t length;
    size_t blocks;
    uint16_t last_used;
  };
  // The lengths sit on both sides of each block boundary: 494 still fits in one block, while 495 =
  // 494 + 1 needs a second block with one byte in use. Likewise 989 = 2 * 494 + 1 needs a third.
  for (const Case& c :
       {Case{1, 1, 1}, Case{494, 1, 494}, Case{495, 2, 1}, Case{988, 2, 494}, Case{989, 3, 1}}) {
    SCOPED_TRACE(c.length);
    const std::vector<uint8_t> bytes = Pattern(c.length, 3);
    const uint32_t first = SaveNewValue(file, 7, bytes);
    const std::vector<uint32_t> chain = ChainOf(file, first);
    ASSERT_EQ(chain.size(), c.blocks);
    const TBlockHeader head = file.PeekBlockHeader(first).value();
    EXPECT_EQ(head.value_length, c.length);
    EXPECT_EQ(head.owner, 7u);
    for (size_t i = 0; i < chain.size(); ++i) {
      const TBlockHeader header = file.PeekBlockHeader(chain[i]).value();
      EXPECT_EQ(header.used_bytes, i + 1 < chain.size() ? 494 : c.last_used);
      EXPECT_EQ(header.previous, i == 0 ? 0 : chain[i - 1]);
      if (i > 0) {
        // The total length is stored in the first block only, so later blocks must carry 0.
        EXPECT_EQ(header.value_length, 0u);
      }
    }
    EXPECT_EQ(LoadValue(file, first, 7), bytes);
  }
}

TEST_F(BlobFileTest, ShrinkingFreesTheTailSoTheThirdBlockIsAllocatedNext) {
  TBlobFile& file = CreateFile(cursor_);
  const uint32_t first = SaveNewValue(file, 2, Pattern(3 * 494, 1));
  const std::vector<uint32_t> chain = ChainOf(file, first);
  ASSERT_EQ(chain.size(), 3u);

  const int32_t handle = file.OpenValue(first, 1, 2);
  // 100 bytes need one block, so saving keeps the first block and frees the other two.
  file.SetValueLength(handle, 100);
  file.SaveOpenValues();
  EXPECT_EQ(file.CloseValue(handle), first);

  EXPECT_EQ(ChainOf(file, first), std::vector<uint32_t>{first});
  // Each freed block becomes the new head of the free chain. Freeing 1024 and then 1536 therefore
  // leaves 1536 at the head, pointing to 1024, and the next allocation takes 1536.
  EXPECT_EQ(file.Header().first_free_block, chain[2]);
  EXPECT_EQ(file.PeekBlockHeader(chain[2])->next, chain[1]);
  EXPECT_EQ(file.PeekBlockHeader(chain[1])->next, 0u);
  EXPECT_EQ(file.AllocateBlock()->Offset(), chain[2]);
  EXPECT_EQ(file.Header().first_free_block, chain[1]);
}

TEST_F(BlobFileTest, GrowingReusesTheChainAndTakesFreeBlocksFirst) {
  TBlobFile& file = CreateFile(cursor_);
  const uint32_t first = SaveNewValue(file, 4, Pattern(2 * 494, 1));
  const uint32_t other = SaveNewValue(file, 5, Pattern(494, 2));
  // Leaves the block at 1536 as the only free one, right behind the two blocks of the value that
  // grows next.
  file.FreeChain(other, 5);
  const uint32_t end_before = file.Header().end_offset;

  const int32_t handle = file.OpenValue(first, 1, 4);
  const std::vector<uint8_t> grown = Pattern(4 * 494, 9);
  file.WriteValue(handle, 0, static_cast<uint32_t>(grown.size()), grown.data());
  file.SaveOpenValues();
  file.CloseValue(handle);

  const std::vector<uint32_t> chain = ChainOf(file, first);
  ASSERT_EQ(chain.size(), 4u);
  // The four blocks come from three sources: 512 and 1024 are reused from the old chain, 1536 is
  // taken from the free chain, and only 2048 is appended. The end offset thus moves by one block,
  // from 2048 to 2560.
  EXPECT_EQ(chain[2], other);
  EXPECT_EQ(file.Header().end_offset, end_before + 512);
  EXPECT_EQ(LoadValue(file, first, 4), grown);
  // The checker is given the references the table would hold. With the freed value left out of the
  // list, an empty result means that the live chain and the free chain together raise no finding.
  const std::vector<TBlobReference> live = {{4, 1, static_cast<int32_t>(first)}};
  EXPECT_TRUE(CheckBlobFile(file, live).empty());
}

TEST_F(BlobFileTest, EmptyValueHasNoChainAndFreesTheOldOne) {
  TBlobFile& file = CreateFile(cursor_);
  const uint32_t first = SaveNewValue(file, 3, Pattern(600, 1));
  const int32_t handle = file.OpenValue(first, 1, 3);
  file.SetValueLength(handle, 0);
  file.SaveOpenValues();
  EXPECT_EQ(file.CloseValue(handle), 0u);
  // 600 bytes took two blocks, 494 + 106. The second was freed last and so heads the free chain.
  EXPECT_EQ(file.Header().first_free_block, first + 512);
  EXPECT_EQ(ChainOf(file, file.Header().first_free_block).size(), 2u);
  EXPECT_EQ(SaveNewValue(file, 3, {}), 0u);
}

TEST_F(BlobFileTest, ReadsPastTheEndDeliverWhatIsLeftWith8711) {
  TBlobFile& file = CreateFile(cursor_);
  const uint32_t first = SaveNewValue(file, 1, Pattern(700, 5));
  const int32_t handle = file.OpenValue(first, 1, 1);
  struct Case {
    uint32_t position;
    uint32_t count;
    uint16_t result;
    uint32_t delivered;
  };
  // A read ending exactly at byte 700 is complete; from 699 only one byte is left, and from 700
  // none. In the last case position + count is 5,000,000,000, which does not fit in 32 bits, and
  // the read must still report the end of the value.
  for (const Case& c : {Case{0, 700, 0, 700}, Case{690, 10, 0, 10}, Case{699, 10, 8711, 1},
                        Case{700, 10, 8711, 0}, Case{4000000000u, 1000000000u, 8711, 0}}) {
    SCOPED_TRACE(c.position);
    // The huge count gets no buffer, since nothing may be copied for it.
    std::vector<uint8_t> destination(c.count == 1000000000u ? 0 : c.count);
    // Starts at a value no case expects, so a call that failed to set the count would show.
    uint32_t delivered = 99;
    EXPECT_EQ(file.ReadValue(handle, c.position, c.count, destination.data(), delivered), c.result);
    EXPECT_EQ(delivered, c.delivered);
    if (c.delivered == 1) {
      EXPECT_EQ(destination[0], Pattern(700, 5)[699]);
    }
  }
}

TEST_F(BlobFileTest, ValueOperationsNeedAnOpenHandle) {
  TBlobFile& file = CreateFile(cursor_);
  const int32_t handle = file.OpenValue(0, 1, 1);
  file.CloseValue(handle);
  uint32_t delivered = 0;
  uint8_t byte = 0;
  EXPECT_EQ(CodeOf([&] { file.ReadValue(handle, 0, 1, &byte, delivered); }), 10030);
  EXPECT_EQ(CodeOf([&] { file.WriteValue(handle, 0, 1, &byte); }), 10030);
  EXPECT_EQ(CodeOf([&] { file.SetValueLength(handle, 1); }), 10030);
  EXPECT_EQ(CodeOf([&] { file.GetValueLength(handle); }), 10030);
  EXPECT_EQ(CodeOf([&] { file.CloseValue(handle); }), 10030);
  // A record names an open value by its negated handle. Unlike the calls above, this lookup
  // answers an unknown reference with nothing and raises no error.
  EXPECT_FALSE(file.OpenValueLength(-handle).has_value());
}

TEST_F(BlobFileTest, WritesBeyondWhatTheFileHoldsGive10029) {
  TBlobFile& file = CreateFile(cursor_);
  const int32_t handle = file.OpenValue(0, 1, 1);
  const uint8_t byte = 1;
  // Both sizes fit in 32 bits but exceed the 2,000,000,000-byte limit of a BLOB file. The refused
  // calls must leave the length at 0.
  EXPECT_EQ(CodeOf([&] { file.WriteValue(handle, 4000000000u, 1, &byte); }), 10029);
  EXPECT_EQ(CodeOf([&] { file.SetValueLength(handle, 3000000000u); }), 10029);
  EXPECT_EQ(file.GetValueLength(handle), 0u);
  // Writing one byte at position 10 of an empty value extends it to 10 + 1 = 11 bytes.
  file.WriteValue(handle, 10, 1, &byte);
  EXPECT_EQ(file.GetValueLength(handle), 11u);
}

TEST_F(BlobFileTest, The65thOpenValueGives9494) {
  TBlobFile& file = CreateFile(cursor_);
  std::vector<int32_t> handles;
  for (int i = 0; i < 64; ++i) handles.push_back(file.OpenValue(0, 1, 1));
  EXPECT_EQ(CodeOf([&] { file.OpenValue(0, 1, 1); }), 9494);
  // Sorting brings equal handles next to each other for adjacent_find and is also what
  // binary_search below requires.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
  EXPECT_GT(handles.front(), 0);
  file.CloseValue(handles[5]);
  const int32_t again = file.OpenValue(0, 1, 1);
  // The list still contains the closed handle, so the new value must get a number that none of the
  // 64 earlier values had.
  EXPECT_FALSE(std::binary_search(handles.begin(), handles.end(), again));
}

TEST_F(BlobFileTest, ModifiedValuesOfDifferentRecordsGive8963) {
  TBlobFile& file = CreateFile(cursor_);
  const uint8_t byte = 1;
  file.WriteValue(file.OpenValue(0, 1, 1), 0, 1, &byte);
  file.WriteValue(file.OpenValue(0, 3, 2), 0, 1, &byte);
  EXPECT_EQ(CodeOf([&] { file.SaveOpenValues(); }), 8963);
  // The owners are compared before any block is allocated: the end offset is still that of a new
  // file. Both values also stay modified, so the save succeeds once they share an owner, with one
  // block each.
  EXPECT_EQ(file.Header().end_offset, 512u);
  file.SetValueOwner(2);
  file.SaveOpenValues();
  EXPECT_EQ(file.BlockCount(), 2u);
}

TEST_F(BlobFileTest, HeaderSurvivesReopenAndVersionIsChecked) {
  {
    TBlobFile& file = CreateFile(cursor_);
    SaveNewValue(file, 1, Pattern(1000, 1));
    FlushAll(file);
    file.Close();
  }
  TBlobFile& reader = MakeFile(cursor_, false);
  reader.Open();
  // 1000 bytes take three blocks, 494 + 494 + 12.
  EXPECT_EQ(reader.Header().end_offset, 512u + 3 * 512);
  EXPECT_EQ(reader.Header().version, 3);
  EXPECT_FALSE(reader.Header().modified);
  // The counter starts at 0 and grows by one with each header write, so 2 stands for two writes.
  EXPECT_EQ(reader.Header().change_counter, 2);
  reader.Close();

  TFileHandler raw;
  raw.SetFileName(reader.FileName());
  raw.Open();
  // Byte 8 of the header holds the format version.
  raw.Seek(8, 0);
  const uint8_t version = 4;
  raw.Write(&version, 1);
  raw.Close();
  EXPECT_EQ(CodeOf([&] { reader.Open(); }), 12035);
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(BlobFileTest, FileNameTakesTheBlobExtension) {
  TBlobFile file;
  file.SetFileName(" dir/Table.dat ");
  EXPECT_EQ(file.FileName(), "dir/Table.BLB");
  // A block of 18 bytes would be all header; 19 is the smallest size that leaves room for data.
  EXPECT_EQ(CodeOf([&] { file.SetBlockSize(18); }), 9498);
  file.SetBlockSize(19);
  EXPECT_EQ(file.DataAreaSize(), 1);
}

TEST_F(BlobFileTest, AnotherCursorsHeaderWriteIsNoticed) {
  TBlobFile& writer = CreateFile(cursor_);
  writer.Close();
  // The file is reopened without exclusive access so that two cursors can have it open at once.
  writer.SetExclusive(false);
  writer.Open();
  FakeCursor other_cursor;
  TBlobFile& reader = MakeFile(other_cursor, false);
  reader.Open();
  EXPECT_FALSE(reader.BlobHeaderChanged());

  ASSERT_TRUE(writer.BeginBlobWrite());
  SaveNewValue(writer, 1, Pattern(10, 1));
  // Flushing inside the write bracket puts the blocks and the raised change counter on disk before
  // the reader looks.
  FlushAll(writer);
  ASSERT_TRUE(writer.EndBlobWrite());

  ASSERT_TRUE(reader.BeginBlobRead());
  EXPECT_TRUE(reader.BlobHeaderChanged());
  EXPECT_EQ(reader.Header().end_offset, 1024u);
  // The first call read the header again, so the counters now agree and the same change is not
  // reported twice.
  EXPECT_FALSE(reader.BlobHeaderChanged());
  EXPECT_TRUE(reader.EndBlobRead());
}

TEST_F(BlobFileTest, EncryptedHeaderAndBlockPartsAreScrambledEachOnItsOwn) {
  cursor_.encrypted = true;
  TBlobFile& file = CreateFile(cursor_);
  const std::vector<uint8_t> bytes = Pattern(600, 11);
  const uint32_t first = SaveNewValue(file, 9, bytes);
  FlushAll(file);
  const std::string name = file.FileName();
  file.Close();

  TFileHandler raw;
  raw.SetFileName(name);
  raw.Open();
  std::vector<uint8_t> disk(static_cast<size_t>(raw.GetSize()));
  raw.Seek(0, 0);
  raw.Read(disk.data(), static_cast<uint32_t>(disk.size()), false);
  raw.Close();
  ASSERT_EQ(disk.size(), 512u + 2 * 512);

  const ScrambleSeeds seeds = DataSeeds();
  std::vector<uint8_t> header(disk.begin(), disk.begin() + 512);
  // Scrambling is its own inverse: running it over the stored bytes with the same seeds gives back
  // the plain ones.
  ScrambleBytes(header.data(), 512, seeds.first, seeds.second);
  EXPECT_EQ(header[8], 3);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(header.data() + 13), 1536u);
  std::vector<uint8_t> block(disk.begin() + first, disk.begin() + first + 512);
  EXPECT_NE(std::vector<uint8_t>(block.begin() + 18, block.end()),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 494));
  // Block header and data are restored by separate calls that each begin with the same seeds, so
  // the split at byte 18 belongs to the file format. Offsets 14 and 10 within the block hold the
  // value length and the owner.
  ScrambleBytes(block.data(), 18, seeds.first, seeds.second);
  ScrambleBytes(block.data() + 18, 494, seeds.first, seeds.second);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(block.data() + 14), 600u);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(block.data() + 10), 9u);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 18, block.end()),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 494));

  TBlobFile& reader = MakeFile(cursor_, false);
  reader.Open();
  EXPECT_EQ(LoadValue(reader, first, 9), bytes);
}

TEST_F(BlobFileTest, ColdLoadReadsTheChainAheadInOneRead) {
  const std::vector<uint8_t> bytes = Pattern(20 * 494, 4);
  uint32_t first = 0;
  {
    TBlobFile& file = CreateFile(cursor_);
    first = SaveNewValue(file, 1, bytes);
    FlushAll(file);
    file.Close();
  }
  FakeCursor reader_cursor;
  TBlobFile& reader = MakeFile(reader_cursor, false);
  reader.Open();
  EXPECT_EQ(LoadValue(reader, first, 1), bytes);
  // The first block alone, then the other nineteen in one run.
  EXPECT_EQ(reader_cursor.begin_read_calls, 2);
  // The twenty blocks were appended to a new file and so are consecutive. One disk read may bring
  // in 65535 / 512 = 127 blocks, which leaves ample room for the nineteen.
  EXPECT_EQ(reader.BlockCache().Size(), 20u);
}

TEST_F(BlobFileTest, LoadStartsOverWhenAChangeIsFound) {
  const std::vector<uint8_t> bytes = Pattern(3 * 494, 4);
  uint32_t first = 0;
  {
    TBlobFile& file = CreateFile(cursor_);
    first = SaveNewValue(file, 1, bytes);
    FlushAll(file);
    file.Close();
  }
  FakeCursor reader_cursor;
  TBlobFile& reader = MakeFile(reader_cursor, false);
  reader_cursor.watched = &reader;
  reader_cursor.changes_to_report = 1;
  reader.Open();
  EXPECT_EQ(LoadValue(reader, first, 1), bytes);
  // An undisturbed load of three blocks takes two reads, the first block and then the other two.
  // The attempt given up because of the reported change adds one.
  EXPECT_EQ(reader_cursor.begin_read_calls, 3);
}

TEST_F(BlobFileTest, CacheGrowsOnlyUnderTheTableWriteLock) {
  TBlobFile& file = CreateFile(cursor_);
  const uint32_t capacity = file.BlockCache().Capacity();
  ASSERT_EQ(capacity, 511u);
  const std::vector<uint8_t> bytes = Pattern(600 * 494, 2);

  cursor_.table_write_lock = true;
  const uint32_t kept = SaveNewValue(file, 1, bytes);
  // 600 blocks exceed the 511 entries, and one step of 256 gives 767, enough to keep them all
  // cached.
  EXPECT_EQ(file.BlockCache().Capacity(), capacity + 256);
  EXPECT_EQ(file.BlockCache().Size(), 600u);
  cursor_.table_write_lock = false;
  FlushAll(file);
  file.TrimBlocks();
  EXPECT_EQ(file.BlockCache().Capacity(), capacity);
  EXPECT_EQ(file.BlockCache().Size(), capacity);

  const uint32_t written = SaveNewValue(file, 2, bytes);
  // Without the lock the cache may not grow, so 600 blocks pass through 511 entries by writing
  // modified blocks out to free their entries.
  EXPECT_EQ(file.BlockCache().Capacity(), capacity);
  FlushAll(file);
  // Emptying the cache makes both loads below come from disk. It has to follow the flush, since
  // modified blocks dropped here would be lost.
  file.DropBlocks();
  EXPECT_EQ(LoadValue(file, kept, 1), bytes);
  EXPECT_EQ(LoadValue(file, written, 2), bytes);
}

TEST_F(BlobFileTest, A65thPinGives8963) {
  TBlobFile& file = CreateFile(cursor_);
  const uint32_t first = SaveNewValue(file, 1, Pattern(10, 1));
  bool changed = false;
  // Every fetch adds a pin to the same block and nothing releases it, so the limit counts pins,
  // not different blocks.
  for (int i = 0; i < 64; ++i) ASSERT_NE(file.FetchBlock(first, false, 1, changed), nullptr);
  EXPECT_EQ(CodeOf([&] { file.FetchBlock(first, false, 1, changed); }), 8963);
  file.UnpinBlocks();
  EXPECT_EQ(file.FetchBlock(first, false, 1, changed)->PinCount(), 1);
  EXPECT_EQ(file.FetchBlock(0, false, 1, changed), nullptr);
  EXPECT_EQ(CodeOf([&] { file.FetchBlock(first + 1, false, 1, changed); }), 9998);
  // The end offset lies on a block boundary, yet no block starts there until one is appended.
  EXPECT_EQ(CodeOf([&] { file.FetchBlock(file.Header().end_offset, false, 1, changed); }), 9998);
}

// Damaged files: a chain of three blocks for record 1 (blocks A, B, C at
// 512, 1024, 1536) and one block D at 2048 for record 2, then one field of
// one block header overwritten on disk.
class DamagedChainTest : public BlobFileTest {
 protected:
  static constexpr uint32_t kA = 512, kB = 1024, kC = 1536, kD = 2048;

  void SetUp() override {
    BlobFileTest::SetUp();
    TBlobFile& file = CreateFile(cursor_);
    ASSERT_EQ(SaveNewValue(file, 1, Pattern(3 * 494, 1)), kA);
    ASSERT_EQ(SaveNewValue(file, 2, Pattern(10, 1)), kD);
    FlushAll(file);
    name_ = file.FileName();
    file.Close();
  }

  // Overwrites four bytes in the closed file, bypassing the cache. For example, the next field of
  // block B is at 1024 + 4 = 1028.
  void Damage(uint32_t block, size_t field_at, uint32_t value) {
    TFileHandler raw;
    raw.SetFileName(name_);
    raw.Open();
    uint8_t bytes[4];
    StoreLittleEndian(bytes, value);
    raw.Seek(block + field_at, 0);
    raw.Write(bytes, 4);
    raw.Close();
  }

  TBlobFile& Reopen() {
    TBlobFile& file = MakeFile(cursor_, true);
    file.Open();
    return file;
  }

  std::string name_;
};

TEST_F(DamagedChainTest, LoadingAndFreeingGiveTheirErrorsWithoutHanging) {
  constexpr size_t kNextAt = 4, kOwnerAt = 10, kLengthAt = 14;
  struct Case {
    const char* what;
    uint32_t block;
    size_t field_at;
    uint32_t value;
    uint16_t load_code;
    uint16_t free_code;
  };
  // Loading accepts a later block that names another record, whereas freeing refuses it. When B
  // leads to D, the blocks hold 494 + 494 + 10 = 998 bytes, short of the stored 1482. A wrong
  // length does not stop freeing, which follows the links and uses the length only as a read-ahead
  // hint.
  const Case cases[] = {
      {"cycle back to the first block", kB, kNextAt, kA, 8963, 9998},
      {"self loop", kB, kNextAt, kB, 8963, 9998},
      {"first block of another record", kA, kOwnerAt, 2, 8963, 9998},
      {"later block of another record", kB, kOwnerAt, 2, 0, 9998},
      {"chain runs into another record", kB, kNextAt, kD, 8711, 9998},
      {"length beyond the chain", kA, kLengthAt, 4 * 494, 8711, 0},
      {"length beyond the file", kA, kLengthAt, 0x7FFFFFFF, 8711, 0},
      {"next outside the file", kB, kNextAt, 999999, 9998, 9998},
      {"next between blocks", kB, kNextAt, kC + 3, 9998, 9998},
      {"next at the end offset", kB, kNextAt, 2560, 9998, 9998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the file for each case, so that no damage carries over to the next.
    TearDown();
    SetUp();
    Damage(c.block, c.field_at, c.value);
    TBlobFile& file = Reopen();
    const uint32_t end_offset = file.Header().end_offset;
    EXPECT_EQ(CodeOf([&] { file.OpenValue(kA, 1, 1); }), c.load_code);
    if (c.load_code != 0) {
      EXPECT_EQ(file.OpenValueCount(), 0u);
    }
    // Where loading succeeded, the value is still open and is closed before its chain is freed.
    file.CloseAllValues();
    EXPECT_EQ(CodeOf([&] { file.FreeChain(kA, 1); }), c.free_code);
    EXPECT_EQ(file.Header().end_offset, end_offset);
    if (c.free_code != 0) {
      // The blocks freed so far stay free, and the free chain has no cycle.
      EXPECT_LE(ChainOf(file, file.Header().first_free_block).size(), 3u);
    }
    // Findings are expected even where freeing succeeded, because the list still names A as the
    // live value of record 1.
    EXPECT_FALSE(CheckBlobFile(file, std::vector<TBlobReference>{{1, 1, kA}, {2, 1, kD}}).empty());
  }
}

TEST_F(DamagedChainTest, SavingOverADamagedChainOverwritesNoOtherRecordsBlock) {
  Damage(kB, 10, 2);  // the second block of record 1's chain names record 2
  TBlobFile& file = Reopen();
  const int32_t handle = file.OpenValue(kA, 1, 1);
  const std::vector<uint8_t> bytes = Pattern(3 * 494, 77);
  file.WriteValue(handle, 0, static_cast<uint32_t>(bytes.size()), bytes.data());
  file.SaveOpenValues();
  file.CloseValue(handle);

  const std::vector<uint32_t> chain = ChainOf(file, kA);
  ASSERT_EQ(chain.size(), 3u);
  // A is reused, but B names record 2 and is passed over. The free chain is empty, so the second
  // block is appended at 2560 instead.
  EXPECT_NE(chain[1], kB);
  EXPECT_NE(chain[2], kB);
  EXPECT_EQ(file.PeekBlockHeader(kB)->owner, 2u);
  // B still points to C, which shows that its header was not rewritten.
  EXPECT_EQ(file.PeekBlockHeader(kB)->next, kC);
  EXPECT_EQ(LoadValue(file, kA, 1), bytes);
  EXPECT_EQ(LoadValue(file, kD, 2), Pattern(10, 1));
}

}  // namespace
}  // namespace torvik

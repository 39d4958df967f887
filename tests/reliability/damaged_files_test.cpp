// Valid tables damaged systematically: every header field set out of range,
// every file cut at every page boundary, cycles in the chains, an index root
// naming another index's tree, keys out of order. Each damaged table must
// give an engine error or a checker finding, never a crash or a hang; the
// engine's reads and the repair are run over it too, and a repair that
// succeeds must leave a table that verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/blob_block.h"
#include "engine/data/blob_file_header.h"
#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_repair.h"
#include "engine/index/index_file_header.h"
#include "engine/index/page.h"
#include "tests/reliability/row_table.h"

namespace torvik::reliability {
namespace {

using TBytes = std::vector<uint8_t>;

// Reads the raw bytes through stream buffer iterators, which skip no whitespace. A file that can't
// be opened gives an empty vector and no error.
TBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates on opening, so a shorter file leaves no tail of the previous case behind when the same
// path is written again.
void WriteBytes(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The three files of a table, changed in memory and written as a new table.
struct TTableFiles {
  // Whole files held as bytes. The header accessors below view the front of these vectors through
  // spans of fixed size, so a file must still hold its full header when they are called; a damage
  // that cuts a file can't use them afterwards.
  TBytes data, index, blob;

  // Returns a decoded copy. Changing it leaves the bytes alone until SetDataHeader encodes it
  // back. The result of Decode is dereferenced without a test, so this has to run while the header
  // still decodes.
  TDataFileHeader DataHeader() const {
    return *TDataFileHeader::Decode(
        std::span<const uint8_t, kDataFileHeaderSize>(data.data(), kDataFileHeaderSize));
  }
  void SetDataHeader(const TDataFileHeader& header) {
    header.Encode(std::span<uint8_t, kDataFileHeaderSize>(data.data(), kDataFileHeaderSize));
  }
  TIndexFileHeader IndexHeader() const {
    TIndexFileHeader header;
    // EXPECT records a failure but goes on, so a header that doesn't decode is still returned to
    // the caller.
    EXPECT_EQ(header.Decode(std::span<const uint8_t, kPageSize>(index.data(), kPageSize)), 0);
    return header;
  }
  void SetIndexHeader(const TIndexFileHeader& header) {
    header.Encode(std::span<uint8_t, kPageSize>(index.data(), kPageSize));
  }
  TBlobFileHeader BlobHeader() const {
    return TBlobFileHeader::Decode(
        std::span<const uint8_t, kBlobFileHeaderSize>(blob.data(), kBlobFileHeaderSize));
  }
  void SetBlobHeader(const TBlobFileHeader& header) {
    header.Encode(std::span<uint8_t, kBlobFileHeaderSize>(blob.data(), kBlobFileHeaderSize));
  }
  // Slot n of the data file.
  uint8_t* Slot(uint32_t record_number) {
    // The offset comes from the header as it now stands in these bytes, so a damage that changes
    // the header and a slot must touch the slot first. The pointer is good until data is resized.
    const TDataFileHeader header = DataHeader();
    return data.data() + header.RecordSlotOffset(record_number);
  }
};

// One way to damage a table. The name labels the failures of the case, and apply alters the
// in-memory files it is given.
struct TDamage {
  std::string name;
  std::function<void(TTableFiles&)> apply;
};

// Moves the BLOB end offset by whole blocks in the header cases, so it has to match the block size
// of the table that CreateRowTable makes.
constexpr uint32_t kBlobBlockSize = 128;
constexpr int32_t kRecordCount = 250;

// The suite builds one valid table and keeps its bytes in valid_. A test describes damages, and
// Expect applies each to a fresh copy, writes it out as the table "case" and runs checker, reader
// and repair over it. Tests must leave valid_ and the files of "valid" unchanged, because later
// cases start from them.
class DamagedFilesTest : public ::testing::Test {
 protected:
  // Has its own InitEngine and ShutdownEngine pair because SetUp and TearDown start and stop the
  // engine again around each test. The directory and the bytes outlive both.
  static void SetUpTestSuite() {
    InitEngine();
    directory_ = MakePrivateDirectory("torvik-damage");
    const std::string table = directory_ + "/valid";
    CreateRowTable(table);
    {
      TRowWriter writer(table, true);
      for (int32_t key = 1; key <= kRecordCount; ++key) writer.Append(key, 0);
      // Deletes keys 5, 16, 27 and so on to 247, which is 23 of the 250, so that the table has a
      // free chain to damage and 227 live records.
      for (int32_t key = 5; key <= kRecordCount; key += 11) writer.Delete(key);
      for (int32_t key = 3; key <= kRecordCount; key += 7) {
        // Keys 38, 115 and 192 belong to both series and are already deleted, so they are skipped.
        // The other 33 keys from 3 to 248 get version 3.
        if (key % 11 != 5) writer.Modify(key, 3);
      }
    }
    // The block above ends the writer's life before the files are read, since writes in exclusive
    // mode reach the files when the cursor closes.
    valid_.data = ReadBytes(table + ".DAT");
    valid_.index = ReadBytes(table + ".IDX");
    valid_.blob = ReadBytes(table + ".BLB");
    ShutdownEngine();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(directory_); }

  void SetUp() override { InitEngine(); }
  void TearDown() override {
    // GoogleTest makes a new fixture object for each test, so both counts start at zero and the
    // line printed covers one test.
    std::cout << repaired_ + refused_ << " damaged tables: " << repaired_ << " repaired, "
              << refused_ << " refused by the repair\n";
    ShutdownEngine();
  }

  // Damages a copy of the valid table and requires it to be found out.
  void Expect(const TDamage& damage) {
    // Adds the damage's name to failures reported from here on, including those raised inside
    // apply.
    SCOPED_TRACE(damage.name);
    TTableFiles files = valid_;
    // An ASSERT that fails inside apply returns from that function alone, so the checks below
    // still run on whatever it left in files.
    damage.apply(files);
    const std::string table = directory_ + "/case";
    WriteBytes(table + ".DAT", files.data);
    WriteBytes(table + ".IDX", files.index);
    WriteBytes(table + ".BLB", files.blob);
    // The checker has to return findings here. The call stands outside the try blocks, so an
    // exception from it would end the test as a failure.
    EXPECT_FALSE(CheckTable(table).empty());
    // The engine's own reads meet the damage as errors.
    try {
      // The rows are dropped, because some damage doesn't disturb a plain read. Returning normally
      // and throwing ETorvikEngineError are both accepted; another exception type isn't caught and
      // fails the test.
      ReadRows(table);
    } catch (const ETorvikEngineError&) {
    }
    try {
      RepairTable(table, directory_ + "/case-backup");
      ++repaired_;
      // Comparing with an empty vector, rather than calling empty(), prints the findings that
      // remain when the repair fell short.
      EXPECT_EQ(CheckTable(table), std::vector<std::string>{});
    } catch (const ETorvikEngineError&) {
      // A refusal is a permitted outcome and is counted for the summary line, not reported as a
      // failure.
      ++refused_;
    }
  }
  void ExpectAll(const std::vector<TDamage>& damages) {
    for (const TDamage& damage : damages) Expect(damage);
  }

  // Byte offset of the root page in the index file. It is read from valid_, not from the damaged
  // copy, so it stays right after a damage has rewritten the copy's header.
  static uint32_t Root(uint8_t index_number) {
    return valid_.IndexHeader().Descriptor(index_number).root_page;
  }

  // Decodes the first leaf of the index with a cursor on the valid table,
  // lets the change alter it and puts it back into the files.
  static void ChangeFirstLeaf(TTableFiles& files, uint8_t index_number,
                              const std::function<void(TPage&, uint32_t offset)>& change) {
    TDataFile cursor;
    cursor.SetFileName(directory_ + "/valid");
    // The valid table on disk is shared by the suite, so it is opened for reading only; the
    // changed page goes into the in-memory copy.
    cursor.SetReadOnly(true);
    cursor.Open();
    cursor.IndexFile().SelectIndex(index_number);
    TPage page;
    // Goes down from the root through the first child pointer until it meets a leaf. Entries count
    // from 1, and pointers are byte offsets in the index file.
    uint32_t offset = Root(index_number);
    for (;;) {
      ASSERT_TRUE(cursor.IndexFile().ReadPageBlock(offset, page, false));
      if (page.IsLeaf()) break;
      offset = page.Pointer(1);
    }
    change(page, offset);
    // The copy began as the same bytes as the valid table, so the offset found through the cursor
    // names the same page in it.
    ASSERT_TRUE(page.Encode(std::span<uint8_t, kPageSize>(files.index.data() + offset, kPageSize)));
    cursor.Close();
  }
  static void SwapLeafKeys(TTableFiles& files, uint8_t index_number) {
    ChangeFirstLeaf(files, index_number, [](TPage& page, uint32_t) {
      ASSERT_GE(page.EntryCount(), 2);
      const uint16_t key_size = page.Format().key_size;
      // Key 1 is copied out first, because the next call overwrites the bytes that Key(1) points
      // to.
      const std::vector<uint8_t> first(page.Key(1), page.Key(1) + key_size);
      page.SetKey(1, page.Key(2));
      page.SetKey(2, first.data());
    });
  }
  static void LinkLeafToItself(TTableFiles& files, uint8_t index_number) {
    // Offset is the leaf's own position, so a scan that follows right siblings without a bound
    // would never leave this page.
    ChangeFirstLeaf(files, index_number,
                    [](TPage& page, uint32_t offset) { page.SetRightSibling(offset); });
  }

  static std::string directory_;
  static TTableFiles valid_;
  int repaired_ = 0;
  int refused_ = 0;
};

// Static members that aren't inline need a definition outside the class. SetUpTestSuite fills both
// before the first test runs.
std::string DamagedFilesTest::directory_;
TTableFiles DamagedFilesTest::valid_;

TEST_F(DamagedFilesTest, DataFileHeaderFieldsOutOfRange) {
  // Turns a change of one header field into a damage that decodes the header, changes it and
  // encodes it back. The change is captured by value because the damage is run after this lambda
  // has returned.
  const auto field = [](std::string name, std::function<void(TDataFileHeader&)> change) {
    return TDamage{"data header: " + name, [change](TTableFiles& files) {
                     TDataFileHeader header = files.DataHeader();
                     change(header);
                     files.SetDataHeader(header);
                   }};
  };
  // Several cases work from the valid value, such as one more or one short, so they stay just
  // outside the right value if the table built above changes size. The others set a fixed extreme.
  ExpectAll({
      field("version 2", [](TDataFileHeader& h) { h.version = 2; }),
      field("version 255", [](TDataFileHeader& h) { h.version = 255; }),
      field("free chain head beyond the slots",
            [](TDataFileHeader& h) { h.first_free_record = h.next_record_number + 5; }),
      field("free chain head on a live record",
            [](TDataFileHeader& h) { h.first_free_record = 1; }),
      field("next record number 0", [](TDataFileHeader& h) { h.next_record_number = 0; }),
      field("next record number one short", [](TDataFileHeader& h) { --h.next_record_number; }),
      field("next record number one beyond", [](TDataFileHeader& h) { ++h.next_record_number; }),
      field("next record number huge",
            [](TDataFileHeader& h) { h.next_record_number = 0xFFFFFFFF; }),
      field("record size 0", [](TDataFileHeader& h) { h.record_size = 0; }),
      field("record size one more", [](TDataFileHeader& h) { ++h.record_size; }),
      field("record size 65535", [](TDataFileHeader& h) { h.record_size = 65535; }),
      field("field count 0", [](TDataFileHeader& h) { h.field_count = 0; }),
      field("field count one more", [](TDataFileHeader& h) { ++h.field_count; }),
      field("field count 65535", [](TDataFileHeader& h) { h.field_count = 65535; }),
      field("BLOB field count 0", [](TDataFileHeader& h) { h.blob_field_count = 0; }),
      field("BLOB field count 9", [](TDataFileHeader& h) { h.blob_field_count = 9; }),
      field("BLOB block size 5", [](TDataFileHeader& h) { h.blob_block_size = 5; }),
      field("BLOB block size 4096", [](TDataFileHeader& h) { h.blob_block_size = 4096; }),
      field("encrypted without a password", [](TDataFileHeader& h) { h.encrypted = 1; }),
      field("locale that does not exist", [](TDataFileHeader& h) { h.language_id = 0x7777; }),
      field("calculated area 65535", [](TDataFileHeader& h) { h.calculated_area_size = 65535; }),
      field("last record ID below the records", [](TDataFileHeader& h) { h.last_record_id = 3; }),
      field("last record ID negative", [](TDataFileHeader& h) { h.last_record_id = -1; }),
  });
  // The password slot's length byte (offset 87 of the header).
  Expect({"data header: password length 200", [](TTableFiles& files) { files.data[87] = 200; }});
}

TEST_F(DamagedFilesTest, IndexFileHeaderFieldsOutOfRange) {
  const auto field = [](std::string name, std::function<void(TIndexFileHeader&)> change) {
    return TDamage{"index header: " + name, [change](TTableFiles& files) {
                     TIndexFileHeader header = files.IndexHeader();
                     change(header);
                     files.SetIndexHeader(header);
                   }};
  };
  // Captured by value in the cases below as the boundary they work from. A root at Root(0) + 7 is
  // within the file but not at a page start, while a root at end is just past the last page, so
  // position and range are tried apart.
  const uint32_t end = valid_.IndexHeader().EndOffset();
  ExpectAll({
      field("end offset 0", [](TIndexFileHeader& h) { h.SetEndOffset(0); }),
      field("end offset inside a page", [end](TIndexFileHeader& h) { h.SetEndOffset(end - 100); }),
      field("end offset a page short",
            [end](TIndexFileHeader& h) { h.SetEndOffset(end - kPageSize); }),
      field("end offset far beyond", [](TIndexFileHeader& h) { h.SetEndOffset(1'999'998'976); }),
      field("record count one more", [](TIndexFileHeader& h) { h.IncRecordCount(); }),
      field("record count one less", [](TIndexFileHeader& h) { h.DecRecordCount(); }),
      field("primary root inside a page",
            [](TIndexFileHeader& h) { h.SetRootPage(0, Root(0) + 7); }),
      field("primary root beyond the end", [end](TIndexFileHeader& h) { h.SetRootPage(0, end); }),
      field("primary root on the header", [](TIndexFileHeader& h) { h.SetRootPage(0, 0); }),
      field("secondary root beyond", [](TIndexFileHeader& h) { h.SetRootPage(1, 0x7FFFF000); }),
      field("Sys Deleted root lost",
            [](TIndexFileHeader& h) { h.SetRootPage(kSysDeletedIndex, 0); }),
      field("free list head inside a page",
            [](TIndexFileHeader& h) { h.SetFreeListHead(0, 4100); }),
      field("free list head on a root", [](TIndexFileHeader& h) { h.SetFreeListHead(2, Root(0)); }),
  });
  // Bytes of the header block the setters do not reach: the version (8),
  // the secondary index count (13) and the no-primary flag (3978).
  ExpectAll({
      {"index header: version 4", [](TTableFiles& files) { files.index[8] = 4; }},
      {"index header: 31 secondary indexes", [](TTableFiles& files) { files.index[13] = 31; }},
      {"index header: 1 secondary index", [](TTableFiles& files) { files.index[13] = 1; }},
      {"index header: no-primary flag 7", [](TTableFiles& files) { files.index[3978] = 7; }},
  });
}

TEST_F(DamagedFilesTest, BlobFileHeaderFieldsOutOfRange) {
  const auto field = [](std::string name, std::function<void(TBlobFileHeader&)> change) {
    return TDamage{"BLOB header: " + name, [change](TTableFiles& files) {
                     TBlobFileHeader header = files.BlobHeader();
                     change(header);
                     files.SetBlobHeader(header);
                   }};
  };
  // End minus 3 falls inside a block, and 64 blocks of 128 bytes put the end 8192 bytes too far.
  // For the free chain, 600 is 88 bytes past the block start 512 that the last case uses, hence
  // inside that block.
  const uint32_t end = valid_.BlobHeader().end_offset;
  ExpectAll({
      field("version 2", [](TBlobFileHeader& h) { h.version = 2; }),
      field("end offset 0", [](TBlobFileHeader& h) { h.SetEndOffset(0); }),
      field("end offset inside a block", [end](TBlobFileHeader& h) { h.SetEndOffset(end - 3); }),
      field("end offset a block short",
            [end](TBlobFileHeader& h) { h.SetEndOffset(end - kBlobBlockSize); }),
      field("end offset beyond the file",
            [end](TBlobFileHeader& h) { h.SetEndOffset(end + 64 * kBlobBlockSize); }),
      field("free chain head inside a block", [](TBlobFileHeader& h) { h.SetFirstFreeBlock(600); }),
      field("free chain head beyond", [end](TBlobFileHeader& h) { h.SetFirstFreeBlock(end); }),
      field("free chain head on a value", [](TBlobFileHeader& h) { h.SetFirstFreeBlock(512); }),
  });
}

TEST_F(DamagedFilesTest, EveryFileCutAtEveryPageBoundary) {
  std::vector<TDamage> cuts;
  // The member pointer picks which of the three files is cut. It and the length are copied into
  // the damage, while cuts is reached by reference. Every length passed must be below the file's
  // size, since resize would otherwise pad the file with zeros.
  const auto cut_at = [&](const char* file, TBytes TTableFiles::*bytes, size_t length) {
    cuts.push_back({std::string(file) + " cut at " + std::to_string(length),
                    [bytes, length](TTableFiles& files) { (files.*bytes).resize(length); }});
  };
  // Starts at 0, so an entirely empty file is among the cases, and stops before the full size,
  // which would be no damage.
  for (size_t at = 0; at < valid_.index.size(); at += kPageSize) {
    cut_at("index", &TTableFiles::index, at);
  }
  for (size_t at = 0; at < valid_.data.size(); at += kPageSize) {
    cut_at("data", &TTableFiles::data, at);
  }
  for (size_t at = 0; at < valid_.blob.size(); at += kPageSize) {
    cut_at("BLOB", &TTableFiles::blob, at);
  }
  // Within the data file: the header, the descriptors, the middle of a slot.
  const TDataFileHeader header = valid_.DataHeader();
  cut_at("data", &TTableFiles::data, 100);
  // One byte short of the record area, so the slots are all gone and what precedes them is
  // incomplete.
  cut_at("data", &TTableFiles::data, header.RecordAreaOffset() - 1);
  // Keeps three bytes of slot 125 and nothing after them, so the file ends in the middle of a
  // record.
  cut_at("data", &TTableFiles::data, header.RecordSlotOffset(kRecordCount / 2) + 3);
  ExpectAll(cuts);
  // Guards against a table too small to try much. With the three extra cuts above, at least 18
  // must come from page boundaries.
  EXPECT_GT(cuts.size(), 20u);
}

TEST_F(DamagedFilesTest, CyclesInChains) {
  const TDataFileHeader header = valid_.DataHeader();
  const uint32_t head = header.first_free_record;
  // Zero means an empty free chain. The cases below would then have no deleted slot to start from.
  ASSERT_NE(head, 0u);
  ExpectAll({
      {"the free chain returns to its head",
       [head](TTableFiles& files) {
         // Follows the links to the last slot, whose link is 0, and points it at the head. The
         // walk ends because the copy still holds the valid chain at this point.
         uint32_t n = head;
         while (LoadLittleEndian<uint32_t>(files.Slot(n) + kRecordLinkOffset) != 0) {
           n = LoadLittleEndian<uint32_t>(files.Slot(n) + kRecordLinkOffset);
         }
         StoreLittleEndian<uint32_t>(files.Slot(n) + kRecordLinkOffset, head);
       }},
      {"a deleted slot links to itself",
       [head](TTableFiles& files) {
         // The shortest possible cycle: the chain never gets past its head, and the deleted slots
         // behind it can no longer be reached.
         StoreLittleEndian<uint32_t>(files.Slot(head) + kRecordLinkOffset, head);
       }},
      {"a BLOB chain returns to its first block",
       [](TTableFiles& files) {
         // The first block of the file starts a value of several blocks.
         uint8_t* first = files.blob.data() + kFirstBlockOffset;
         TBlockHeader block = TBlockHeader::Decode(
             std::span<const uint8_t, kBlockHeaderSize>(first, kBlockHeaderSize));
         // A next of 0 would mean a value of one block, with no second block to point back.
         ASSERT_NE(block.next, 0u);
         uint8_t* second = files.blob.data() + block.next;
         TBlockHeader next = TBlockHeader::Decode(
             std::span<const uint8_t, kBlockHeaderSize>(second, kBlockHeaderSize));
         // The chain now runs first, second, first and so on. The header alone is encoded back, so
         // the value's bytes in both blocks stay as they were.
         next.next = kFirstBlockOffset;
         next.Encode(std::span<uint8_t, kBlockHeaderSize>(second, kBlockHeaderSize));
       }},
      {"a BLOB block links to itself",
       [](TTableFiles& files) {
         uint8_t* first = files.blob.data() + kFirstBlockOffset;
         TBlockHeader block = TBlockHeader::Decode(
             std::span<const uint8_t, kBlockHeaderSize>(first, kBlockHeaderSize));
         // Unlike the case above, this loop needs no second block and is met on the very first
         // step.
         block.next = kFirstBlockOffset;
         block.Encode(std::span<uint8_t, kBlockHeaderSize>(first, kBlockHeaderSize));
       }},
      {"a leaf's right sibling is itself",
       [](TTableFiles& files) { LinkLeafToItself(files, kTokenIndex); }},
      {"an internal page points to the root",
       [](TTableFiles& files) {
         // Internal entries: the key, the child pointer, the subtree count.
         const uint32_t root = Root(kTokenIndex);
         const uint16_t key_size = valid_.IndexHeader().Descriptor(kTokenIndex).key_size;
         // Overwrites the child pointer of the root's first entry, so going down by first children
         // returns to the root and never meets a leaf. This needs a root that is an internal page,
         // so the table must hold enough records to split the index.
         StoreLittleEndian<uint32_t>(files.index.data() + root + kPageHeaderSize + key_size, root);
       }},
  });
}

TEST_F(DamagedFilesTest, PagesOfAnotherIndexAndKeysOutOfOrder) {
  ExpectAll({
      {"the unique index's root is the primary tree",
       [](TTableFiles& files) {
         TIndexFileHeader header = files.IndexHeader();
         // The tree put in place is sound in itself, so the damage shows in what its pages and
         // keys are, not in broken links. The index's own tree is left with no root naming it.
         header.SetRootPage(kTokenIndex, Root(kPrimaryIndex));
         files.SetIndexHeader(header);
       }},
      {"the primary root is the group index's tree",
       [](TTableFiles& files) {
         TIndexFileHeader header = files.IndexHeader();
         // The reverse kind of mix-up: the primary index now leads into a secondary index's pages.
         header.SetRootPage(kPrimaryIndex, Root(kGroupIndex));
         files.SetIndexHeader(header);
       }},
      {"a child of the unique index is a page of Sys Deleted",
       [](TTableFiles& files) {
         const uint32_t root = Root(kTokenIndex);
         const uint16_t key_size = valid_.IndexHeader().Descriptor(kTokenIndex).key_size;
         // The root stays the index's own and its first child pointer names a real page, but one
         // belonging to another index. A check of the root alone, or of offsets alone, would pass
         // it.
         StoreLittleEndian<uint32_t>(files.index.data() + root + kPageHeaderSize + key_size,
                                     Root(kSysDeletedIndex));
       }},
      {"two keys of a leaf swapped", [](TTableFiles& files) { SwapLeafKeys(files, kTokenIndex); }},
      {"two primary keys swapped", [](TTableFiles& files) { SwapLeafKeys(files, kPrimaryIndex); }},
      {"a live record's status byte 7",
       [](TTableFiles& files) { files.Slot(2)[kRecordStatusOffset] = 7; }},
      {"a live record names another",
       [](TTableFiles& files) {
         // The link field is what the free chain follows through deleted slots. Key 2 is in
         // neither the deleted nor the modified series, so a live slot here carries a link to
         // record 9.
         StoreLittleEndian<uint32_t>(files.Slot(2) + kRecordLinkOffset, 9);
       }},
  });
}

}  // namespace
}  // namespace torvik::reliability

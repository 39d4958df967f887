/*
 * Damages a small sample table at chosen bytes and checks what RepairTable makes of it. The
 * fixture writes twelve records through a cursor, deletes two and closes the table; the tests then
 * edit the raw bytes of the data, index or BLOB file, run the repair and compare the result with
 * CheckTable and with the contents read back. Two tests expect the repair to raise instead and
 * compare the files byte for byte. The offsets used follow the layout of the sample's three
 * fields, so a change to its definition must be carried through to them.
 */
#include "engine/data/table_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/base/engine_error.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/table_journal.h"

namespace torvik {
namespace {

using namespace data_testing;

constexpr uint16_t kKey = 1;
constexpr uint16_t kCode = 2;
constexpr uint16_t kMemo = 3;
// Comes to 2431, the offset of the first slot. The factor 3 goes with the three fields
// CreateSample defines.
constexpr size_t kRecordArea = 127 + 3 * 768;

// Where the slot lies in the data file's bytes (header bytes 21..22: the
// record size).
size_t SlotAt(const std::vector<uint8_t>& data, uint32_t record_number) {
  // Record numbers count from 1: record 1 lies at byte 2431, record 3 two record sizes further.
  // The size comes from the bytes passed in, so they must still hold an intact header.
  return kRecordArea + (record_number - 1) * LoadLittleEndian<uint16_t>(data.data() + 21);
}

class TableRepairTest : public DataFileTest {
 protected:
  // Records 1 to 12 with keys 10, 20, ..., codes and BLOB values; records 4
  // and 9 are deleted.
  void CreateSample() {
    // ByCode is made unique; the refusal test depends on that to provoke a collision between two
    // records.
    CreateTable(Definition(
        {Field("Key", eftInteger), Field("Code", eftString, 6), Field("Memo", eftBlob, 0, estMemo)},
        {PrimaryIndex({kKey}), Index("ByCode", {kCode}, true)}));
    TDataFile& cursor = OpenCursor();
    for (int i = 1; i <= 12; ++i) {
      std::vector<uint8_t> record = BlankRecord(cursor);
      PutInteger(cursor, record, kKey, 10 * i);
      PutText(cursor, record, kCode, "c" + std::to_string(i));
      const std::string memo = Memo(10 * i);
      // The value is opened and written before the append and freed only after it, so that the
      // record is stored with its BLOB value.
      ASSERT_EQ(cursor.OpenBlob(TFieldList::FieldList, kMemo, 2, record), 0);
      ASSERT_EQ(cursor.WriteBlob(TFieldList::FieldList, kMemo, static_cast<uint32_t>(memo.size()),
                                 reinterpret_cast<const uint8_t*>(memo.data()), 0, record),
                0);
      cursor.AppendRecord(record);
      cursor.FreeBlob(TFieldList::FieldList, kMemo, record);
    }
    // Two deletions leave a free chain of two slots and ten live records, the number the tests
    // count from.
    for (const uint32_t n : {4u, 9u}) {
      GoTo(cursor, n);
      cursor.DeleteRecord(true);
    }
    cursor.Close();
    // The sample must be sound to begin with, or a later finding could not be put down to the
    // damage a test does.
    ASSERT_EQ(CheckTable(TableName()), std::vector<std::string>{});
  }
  // Length and fill byte both depend on the key, so a value that ends up at the wrong record
  // shows: key 10 gives 310 bytes of value 10, key 120 gives 420 bytes of 'x'.
  static std::string Memo(int32_t key) { return std::string(300 + key, static_cast<char>(key)); }

  // Key -> BLOB value of every live record, read through the primary index.
  std::map<int32_t, std::string> Contents() {
    TDataFile& cursor = OpenCursor();
    std::map<int32_t, std::string> contents;
    cursor.First();
    std::vector<uint8_t> record = BlankRecord(cursor);
    while (cursor.ReadNext(record) == 0) {
      std::string memo;
      // GetField is asked only whether the field is null. A null Memo leaves an empty string in
      // the map, so the record's key is still listed.
      if (!cursor.GetField(TFieldList::FieldList, kMemo, nullptr, record)) {
        EXPECT_EQ(cursor.OpenBlob(TFieldList::FieldList, kMemo, 1, record), 0);
        uint32_t length = 0;
        cursor.GetBlobSize(TFieldList::FieldList, kMemo, length, record);
        memo.resize(length);
        uint32_t read = 0;
        cursor.ReadBlob(TFieldList::FieldList, kMemo, read, length,
                        reinterpret_cast<uint8_t*>(memo.data()), 0, record);
        cursor.FreeBlob(TFieldList::FieldList, kMemo, record);
      }
      contents[*IntegerOf(cursor, record, kKey)] = memo;
    }
    // Closed before returning, because a test may repair the table again afterwards and
    // RepairTable needs it open nowhere else.
    cursor.Close();
    return contents;
  }
  static std::map<int32_t, std::string> SampleContents() {
    std::map<int32_t, std::string> contents;
    for (int i = 1; i <= 12; ++i) {
      if (i != 4 && i != 9) contents[10 * i] = Memo(10 * i);
    }
    return contents;
  }
  std::string BlobPath() const { return TableName() + ".BLB"; }
};

TEST_F(TableRepairTest, RebuildsEverythingTheDataFileImplies) {
  CreateSample();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>& data, std::vector<uint8_t>& index)> damage;
  };
  // Each case breaks only what can be derived again. The index cases spare the first 4096 bytes,
  // which hold the definitions the trees are rebuilt from, and the bad status byte sits on slot 4,
  // already deleted, so the expected contents are the same for all cases.
  const std::vector<Case> cases = {
      {"index pages overwritten",
       [](auto&, auto& index) { std::fill(index.begin() + 4096, index.end(), 0x5A); }},
      {"index file cut to its header", [](auto&, auto& index) { index.resize(4096); }},
      {"free chain through a live record", [](auto& data, auto&) { data[9] = 2; }},
      {"status byte 7 on a deleted slot", [](auto& data, auto&) { data[SlotAt(data, 4)] = 7; }},
      {"last record ID before a live one", [](auto& data, auto&) { data[17] = 2; }},
  };
  const std::vector<uint8_t> data = ReadFile(DataPath());
  const std::vector<uint8_t> index = ReadFile(IndexPath());
  const std::vector<uint8_t> blob = ReadFile(BlobPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged_data = data;
    std::vector<uint8_t> damaged_index = index;
    c.damage(damaged_data, damaged_index);
    WriteFile(DataPath(), damaged_data);
    WriteFile(IndexPath(), damaged_index);
    // The BLOB file is put back too, although no case damages it: the repair of the round before
    // has written a fresh one.
    WriteFile(BlobPath(), blob);
    // Shows that the damage is noticed at all; without this a case that changed nothing would
    // pass.
    ASSERT_FALSE(CheckTable(TableName()).empty());
    const TRepairOutcome outcome = RepairTable(TableName(), TableName("backup"));
    EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
    EXPECT_EQ(outcome.live_records, 10u);
    EXPECT_EQ(Contents(), SampleContents());
    // The backup is the table as it was found.
    EXPECT_EQ(ReadFile(TableName("backup") + ".DAT"), damaged_data);
    EXPECT_EQ(ReadFile(TableName("backup") + ".IDX"), damaged_index);
  }
}

TEST_F(TableRepairTest, KeepsTheSlotsAWriterLeftBeyondTheHeader) {
  CreateSample();
  std::vector<uint8_t> data = ReadFile(DataPath());
  // The header names one slot less: the last append's header write was lost.
  data[13] = 12;
  // And a torn slot follows.
  data.insert(data.end(), 5, 0x33);
  // Two things are now wrong at the file's end: whole slots beyond the header's count, to be kept,
  // and five stray bytes, to be cut off. Record 12 turning up in Contents proves the first.
  WriteFile(DataPath(), data);
  EXPECT_FALSE(CheckTable(TableName()).empty());
  const TRepairOutcome outcome = RepairTable(TableName(), TableName("backup"));
  EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
  EXPECT_EQ(Contents(), SampleContents());
  // At least one text for each of the two changes; the wording is left open.
  EXPECT_GE(outcome.actions.size(), 2u);
}

TEST_F(TableRepairTest, LosesOnlyTheBlobValueThatDoesNotLoad) {
  CreateSample();
  // The first block of the file starts record 1's value: its record number
  // (block header bytes 10..13) no longer matches.
  std::vector<uint8_t> blob = ReadFile(BlobPath());
  // Byte 522 of the file: the header of the block at 512, ten bytes in.
  blob[512 + 10] = 7;
  WriteFile(BlobPath(), blob);
  EXPECT_FALSE(CheckTable(TableName()).empty());
  const TRepairOutcome outcome = RepairTable(TableName(), TableName("backup"));
  EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
  EXPECT_EQ(outcome.blob_values_lost, 1u);
  // The other nine of the ten live records keep their values.
  EXPECT_EQ(outcome.blob_values_kept, 9u);
  std::map<int32_t, std::string> expected = SampleContents();
  // Record 1 itself survives with a null Memo, which Contents reports as an empty string under key
  // 10.
  expected[10].clear();
  EXPECT_EQ(Contents(), expected);
}

TEST_F(TableRepairTest, RefusesWhatItCannotDeriveAndChangesNothing) {
  CreateSample();
  std::vector<uint8_t> index = ReadFile(IndexPath());
  // The index definitions live only in the index header: version byte 8.
  index[8] = 9;
  WriteFile(IndexPath(), index);
  const std::vector<uint8_t> data = ReadFile(DataPath());
  // The error of opening the table comes through unchanged, and the comparisons below show that
  // neither file was touched.
  EXPECT_EQ(CodeOf([&] { RepairTable(TableName(), TableName("backup")); }), kErrWrongVersion);
  EXPECT_EQ(ReadFile(DataPath()), data);
  EXPECT_EQ(ReadFile(IndexPath()), index);
}

TEST_F(TableRepairTest, DropsDamagedSlotsAndGoesOn) {
  CreateSample();
  std::vector<uint8_t> data = ReadFile(DataPath());
  // A stretch of zeros over records 5 to 7 (a page that never reached the
  // disk) and a live record naming another: none of them is a record.
  std::fill(data.begin() + static_cast<ptrdiff_t>(SlotAt(data, 5)),
            data.begin() + static_cast<ptrdiff_t>(SlotAt(data, 8)), 0);
  // The byte after the status byte belongs to the slot's own record number, so slot 11 now claims
  // to be record 3.
  data[SlotAt(data, 11) + 1] = 3;
  WriteFile(DataPath(), data);
  const std::vector<std::string> found = CheckTable(TableName());
  for (const uint32_t n : {5u, 6u, 7u, 11u}) {
    // The words after the number keep record 5 from matching a text about, say, record 50.
    const std::string named = "record " + std::to_string(n) + " is damaged";
    EXPECT_NE(std::find_if(found.begin(), found.end(),
                           [&](const std::string& p) { return p.starts_with(named); }),
              found.end())
        << named;
  }
  const TRepairOutcome outcome = RepairTable(TableName(), TableName("backup"));
  // Slots 5, 6, 7 and 11 are dropped, which leaves 10 - 4 = 6 live records: keys 10, 20, 30, 80,
  // 100 and 120.
  EXPECT_EQ(outcome.damaged_slots, 4u);
  EXPECT_EQ(outcome.live_records, 6u);
  EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
  std::map<int32_t, std::string> expected = SampleContents();
  for (const int32_t key : {50, 60, 70, 110}) expected.erase(key);
  EXPECT_EQ(Contents(), expected);
  EXPECT_EQ(ReadFile(TableName("backup") + ".DAT"), data);
}

TEST_F(TableRepairTest, ARefusedRepairLeavesEveryFileAsItWas) {
  CreateSample();
  std::vector<uint8_t> data = ReadFile(DataPath());
  // Record 6 takes the unique code of record 5, and the index file is cut:
  // the repair renews it and writes the data file before it meets the
  // collision.
  std::copy_n(data.begin() + static_cast<ptrdiff_t>(SlotAt(data, 5) + 14), 7,
              data.begin() + static_cast<ptrdiff_t>(SlotAt(data, 6) + 14));
  // Gives the repair something to correct in the data file, so that the later comparison tests a
  // real undo and not merely a file never written.
  data[SlotAt(data, 4)] = 7;
  WriteFile(DataPath(), data);
  std::vector<uint8_t> index = ReadFile(IndexPath());
  index.resize(4096);
  WriteFile(IndexPath(), index);
  const std::vector<uint8_t> blob = ReadFile(BlobPath());
  EXPECT_EQ(CodeOf([&] { RepairTable(TableName(), TableName("backup")); }), kErrDuplicateKey);
  EXPECT_EQ(ReadFile(DataPath()), data);
  EXPECT_EQ(ReadFile(IndexPath()), index);
  EXPECT_EQ(ReadFile(BlobPath()), blob);
  // A journal left behind would mean the change was still open; its absence shows that the
  // rollback ran to its end.
  EXPECT_FALSE(std::filesystem::exists(TableJournalName(TableName())));
}

}  // namespace
}  // namespace torvik

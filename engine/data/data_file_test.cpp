/*
 * Exercises a table cursor against real files in a temporary directory: opening sound and damaged
 * tables, header counters, slot limits, the record cache, locks and changes between cursors, two
 * writing processes, and read-only files. The usual path is to create a table, fill it through one
 * cursor, and then compare what another cursor or the raw bytes show. Tests that patch header
 * bytes do so while no cursor has the table open, because the header is taken in at Open. Records
 * from FetchRecord come pinned and go back through UnpinRecord, while FetchRecordForScan hands out
 * a bare image with nothing to give back.
 */
#include "engine/data/data_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "engine/base/file_session.h"
#include "engine/data/data_file_testing.h"

namespace torvik {
namespace {

using namespace data_testing;

// Field numbers count from 1 in the order of the definition, so a table used with these constants
// or with Append must declare the key first and the name second.
constexpr uint16_t kKeyField = 1;
constexpr uint16_t kNameField = 2;

// Adds a two-field table and a one-line insert to the shared fixture. Append fits any table whose
// first field is an integer and whose second is a string, whatever its indexes.
class CursorTest : public DataFileTest {
 protected:
  // Key (integer, primary index) and Name (string of 20).
  void CreateKeyedTable() {
    CreateTable(Definition({Field("Key", eftInteger), Field("Name", eftString, 20)},
                           {PrimaryIndex({kKeyField})}));
  }

  // Starts from a blank image on each call, so nothing is carried over from an earlier record. The
  // appended record becomes the cursor's current one and is pinned as such, which the pin count
  // test relies on.
  static void Append(TDataFile& cursor, int32_t key, std::string_view name) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, kKeyField, key);
    PutText(cursor, record, kNameField, name);
    cursor.AppendRecord(record);
  }
};

// Opening.

TEST_F(CursorTest, AutoIncOnlyTableHasRecordSizeNine) {
  CreateTable(Definition({Field("Id", eftInteger, 0, estAutoInc)}));
  TDataFile& cursor = OpenCursor();
  EXPECT_EQ(cursor.RecordSize(), 9u);
  EXPECT_EQ(cursor.Header().next_record_number, 1u);
  // An empty table is the 127-byte header plus 768 bytes for each field descriptor, here 895 bytes
  // for one field. The offsets patched in later tests follow from the same layout.
  EXPECT_EQ(std::filesystem::file_size(DataPath()), 127u + 768u);
}

TEST_F(CursorTest, FileLengthMustMatchTheHeader) {
  CreateKeyedTable();
  {
    // The cursor is closed before the bytes are copied, so the copy holds the finished file with
    // its one record.
    TDataFile& cursor = OpenCursor();
    Append(cursor, 1, "one");
    cursor.Close();
  }
  const std::vector<uint8_t> sound = ReadFile(DataPath());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t code;
  };
  std::vector<uint8_t> longer = sound;
  longer.push_back(0);
  std::vector<uint8_t> shorter(sound.begin(), sound.end() - 1);
  // With two fields the descriptors run from byte 127 to byte 1663, so a cut at 827 falls inside
  // the first one. The read itself then comes up short, which is why this case expects a read
  // error and not a corrupt header.
  std::vector<uint8_t> cut_in_descriptors(sound.begin(), sound.begin() + 127 + 700);
  const std::vector<Case> cases = {
      {"one byte too long", longer, kErrHeaderCorrupt},
      {"one byte too short", shorter, kErrHeaderCorrupt},
      {"cut inside the descriptors", cut_in_descriptors, kErrRead},
  };
  for (const Case& c : cases) {
    WriteFile(DataPath(), c.bytes);
    TDataFile cursor;
    cursor.SetFileName(TableName());
    EXPECT_EQ(CodeOf([&] { cursor.Open(); }), c.code) << c.what;
    // A refused Open has to leave the cursor closed, not half open with a file attached.
    EXPECT_FALSE(cursor.IsOpen()) << c.what;
  }
  // With the sound bytes back the whole table must check out, which shows that the refused opens
  // did not change the index file either.
  WriteFile(DataPath(), sound);
  EXPECT_TRUE(CheckTable(TableName()).empty());
}

TEST_F(CursorTest, DamagedHeadersAreRefused) {
  CreateKeyedTable();
  const std::vector<uint8_t> sound = ReadFile(DataPath());
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    uint16_t code;
  };
  // Each case overwrites a few bytes at one offset and leaves the file length alone. Numbers are
  // little-endian: 0x01, 0x04 at offset 23 reads as 1025 fields, one above the limit. Offset 127 +
  // 768 + 90 lies in the second descriptor, behind the header and the first descriptor.
  const std::vector<Case> cases = {
      {"version 4", 8, {4}, kErrWrongVersion},
      {"unknown locale", 103, {0x99, 0x7F}, kErrLanguageDriverMissing},
      {"record size off by one", 21, {static_cast<uint8_t>(sound[21] + 1)}, kErrHeaderCorrupt},
      {"more than 1024 fields", 23, {0x01, 0x04}, kErrHeaderCorrupt},
      {"descriptor offset moved", 127 + 768 + 90, {10}, kErrHeaderCorrupt},
      {"password length beyond its slot", 87, {16}, kErrHeaderCorrupt},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = sound;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(c.offset));
    WriteFile(DataPath(), bytes);
    TDataFile cursor;
    cursor.SetFileName(TableName());
    EXPECT_EQ(CodeOf([&] { cursor.Open(); }), c.code) << c.what;
    EXPECT_FALSE(cursor.IsOpen()) << c.what;
  }
}

TEST_F(CursorTest, EncryptedTableOpensOnlyWithItsPassword) {
  TTableDefinition definition =
      Definition({Field("Key", eftInteger), Field("Name", eftString, 20)}, {PrimaryIndex({1})});
  definition.password = "secret";
  CreateTable(definition);
  // The session must know the password before the cursor opens the table. It is removed again
  // further down so that the later opens start without it.
  GetCurrentSession()->AddPassword("secret");
  {
    TDataFile& cursor = OpenCursor();
    Append(cursor, 7, "Zebrafinch");
    cursor.Close();
  }
  GetCurrentSession()->RemoveAllPasswords();

  TDataFile cursor;
  cursor.SetFileName(TableName());
  EXPECT_EQ(CodeOf([&] { cursor.Open(); }), kErrPasswordRequired);
  int asked = 0;
  // A handler that returns false gives up: Open asks once and then fails with the same code as
  // without a handler.
  cursor.SetPasswordHandler([&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(CodeOf([&] { cursor.Open(); }), kErrPasswordRequired);
  EXPECT_EQ(asked, 1);
  // The hook supplies the password on its second call.
  cursor.SetPasswordHandler([&] {
    // The count stands at 1 from the handler before, so the first call here makes it 2 and returns
    // true without adding a password. Open finds the table still locked and asks again; the second
    // call makes it 3 and adds the password. A handler that returns true is thus asked again until
    // the password fits.
    if (++asked == 3) GetCurrentSession()->AddPassword("secret");
    return true;
  });
  cursor.Open();
  EXPECT_EQ(asked, 3);
  bool changed = false;
  TRecord* record = cursor.FetchRecord(1, TReadAhead::None, TReadDirection::Forward, changed);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(TextOf(cursor, record->Buffer(), kNameField), "Zebrafinch");
  cursor.UnpinRecord(record);
  cursor.Close();

  // Neither the field names nor the values nor the password are in clear.
  const std::vector<uint8_t> raw = ReadFile(DataPath());
  EXPECT_FALSE(Contains(raw, "Name"));
  EXPECT_FALSE(Contains(raw, "Zebrafinch"));
  EXPECT_FALSE(Contains(raw, "secret"));
  EXPECT_TRUE(CheckTable(TableName()).empty());
}

// Header and record IDs.

TEST_F(CursorTest, EveryHeaderWriteMovesTheChangeCounter) {
  CreateKeyedTable();
  TDataFile& cursor = OpenCursor();
  const int32_t before = cursor.Header().change_counter;
  Append(cursor, 1, "a");
  Append(cursor, 2, "b");
  EXPECT_EQ(cursor.Header().change_counter, before + 2);
  const std::vector<uint8_t> raw = ReadFile(DataPath());
  // The counter is the first four bytes of the file, so this compares the header on disk with the
  // one in memory. Two inserts move it by exactly two.
  EXPECT_EQ(LoadLittleEndian<int32_t>(raw.data()), before + 2);
  EXPECT_EQ(raw[113], 1) << "the marker is written as it stood";
  EXPECT_FALSE(cursor.Header().modified);
}

TEST_F(CursorTest, RecordIdAfterTheLargestIsOne) {
  CreateKeyedTable();
  std::vector<uint8_t> raw = ReadFile(DataPath());
  // Offset 17 holds the last record ID given out. Starting at INT32_MAX - 1, the first insert gets
  // INT32_MAX, the second wraps to 1 and the third gets 2, so neither zero nor a negative ID
  // appears.
  StoreLittleEndian<int32_t>(raw.data() + 17, INT32_MAX - 1);
  WriteFile(DataPath(), raw);
  TDataFile& cursor = OpenCursor();
  Append(cursor, 1, "a");
  Append(cursor, 2, "b");
  Append(cursor, 3, "c");
  bool changed = false;
  std::vector<int32_t> ids;
  for (uint32_t n = 1; n <= 3; ++n) {
    TRecord* record = cursor.FetchRecord(n, TReadAhead::None, TReadDirection::Forward, changed);
    ids.push_back(RecordId(record->Buffer()));
    cursor.UnpinRecord(record);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{INT32_MAX, 1, 2}));
  EXPECT_EQ(cursor.Header().last_record_id, 2);
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
}

// A table whose header claims the given next record number, the record area
// made sparse so that no gigabytes are written.
class FullTableTest : public CursorTest {
 protected:
  // Needs a table without records, since the whole file size is taken as header and descriptors,
  // and a next number of at least 1, since next - 1 is unsigned. The length has to agree with the
  // patched header or Open refuses the file. For next = 20,000,000 and 100-byte records the file
  // grows by 1,999,999,900 bytes.
  void CraftNextRecordNumber(uint32_t next) {
    std::vector<uint8_t> raw = ReadFile(DataPath());
    StoreLittleEndian<uint32_t>(raw.data() + 13, next);
    const uint16_t record_size = LoadLittleEndian<uint16_t>(raw.data() + 21);
    WriteFile(DataPath(), raw);
    std::filesystem::resize_file(DataPath(), raw.size() + uint64_t{next - 1} * record_size);
  }
};

TEST_F(FullTableTest, NoSlotBeyondRecordNinetyNineMillionNineHundredNinetyNineThousand) {
  // Nine-byte records keep the file well below two billion bytes even at the last slot, so the
  // limit on the record number is the one reached here.
  CreateTable(Definition({Field("Id", eftInteger, 0, estAutoInc)}));
  CraftNextRecordNumber(kMaxRecordNumber);
  TDataFile& cursor = OpenCursor();
  std::vector<uint8_t> record = BlankRecord(cursor);
  cursor.AppendRecord(record);
  ASSERT_NE(cursor.CurrentRecord(), nullptr);
  EXPECT_EQ(cursor.CurrentRecord()->RecordNumber(), kMaxRecordNumber);
  EXPECT_EQ(CodeOf([&] { cursor.AppendRecord(record); }), kErrFileFull);
  // The refused insert must leave the next record number where the successful one put it, one past
  // the last slot.
  EXPECT_EQ(cursor.Header().next_record_number, kMaxRecordNumber + 1);
}

TEST_F(FullTableTest, NoSlotEndsBeyondTwoBillionBytes) {
  // Record size 100: slot 20,000,000 ends at exactly 2,000,000,000 bytes.
  CreateTable(Definition({Field("Id", eftInteger, 0, estAutoInc), Field("Text", eftString, 89)}));
  CraftNextRecordNumber(20'000'000);
  TDataFile& cursor = OpenCursor();
  ASSERT_EQ(cursor.StoredRecordSize(), 100);
  std::vector<uint8_t> record = BlankRecord(cursor);
  // This insert takes slot 20,000,000 and is still allowed. The next slot would end at
  // 2,000,000,100 bytes and is refused. Header and descriptors do not count towards the limit, or
  // this first insert would fail already.
  cursor.AppendRecord(record);
  EXPECT_EQ(CodeOf([&] { cursor.AppendRecord(record); }), kErrFileFull);
}

// Record cache.

TEST_F(CursorTest, RecordSizeHundredReadsAheadAndCachesItsShare) {
  CreateTable(Definition({Field("Id", eftInteger, 0, estAutoInc), Field("Text", eftString, 89)}));
  {
    TDataFile& writer = OpenCursor(true);
    std::vector<uint8_t> record = BlankRecord(writer);
    for (int i = 0; i < 400; ++i) writer.AppendRecord(record);
    // An exclusive cursor may hold changed records in its cache until it closes, so it closes
    // before the next cursor counts what comes from the file.
    writer.Close();
  }
  TDataFile& cursor = OpenCursor();
  EXPECT_EQ(cursor.RecordSize(), 100u);
  EXPECT_EQ(cursor.ReadAheadLimit(), 327u);
  EXPECT_EQ(cursor.RecordCache().Capacity(), 1310u);

  const auto fetch = [&](uint32_t record_number) {
    bool changed = false;
    TRecord* record =
        cursor.FetchRecord(record_number, TReadAhead::Plain, TReadDirection::Forward, changed);
    ASSERT_NE(record, nullptr);
    cursor.UnpinRecord(record);
  };
  // One fetch fills slots 1 to 327, the read-ahead limit. Fetching 328 then brings the remaining
  // 73, and as 400 is below the capacity of 1310, no entry is dropped.
  fetch(1);
  EXPECT_EQ(cursor.RecordCache().Size(), 327u);
  EXPECT_TRUE(cursor.RecordCache().Contains(327));
  EXPECT_FALSE(cursor.RecordCache().Contains(328));
  // The rest of the file comes in one more read.
  fetch(328);
  EXPECT_EQ(cursor.RecordCache().Size(), 400u);
}

TEST_F(CursorTest, ScanReadsPastTheCacheAndKeepsWhatItHolds) {
  CreateKeyedTable();
  {
    TDataFile& writer = OpenCursor(true);
    for (int i = 1; i <= 1000; ++i) Append(writer, i, i % 10 == 0 ? "ten" : "other");
    writer.Close();
  }
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TDataFile& cursor = OpenCursor(exclusive);
    // Reading ahead in key order caches records 7 on, not 1 to 6.
    GoTo(cursor, 7);
    ASSERT_FALSE(cursor.RecordCache().Contains(1));
    // Record 7 changed in the cache only: an exclusive cursor writes it
    // back when the entry is reused or the cursor closes, a shared one at
    // once.
    std::vector<uint8_t> record(cursor.CurrentRecord()->Buffer().begin(),
                                cursor.CurrentRecord()->Buffer().end());
    PutText(cursor, record, kNameField, "ten");
    cursor.ModifyRecord(record, true, true);
    // Counted after the modify, so that entries made by positioning or writing are not put down to
    // the scan.
    const size_t cached_after_write = cursor.RecordCache().Size();

    for (uint32_t n = 1; n <= 1000; ++n) {
      const uint8_t* image = cursor.FetchRecordForScan(n);
      ASSERT_NE(image, nullptr);
      const std::span<const uint8_t> scanned(image, cursor.RecordSize());
      // The link of each of these records is its own number, so a scan that handed out the image
      // of a neighbouring slot would show here.
      EXPECT_EQ(RecordLink(scanned), n);
      EXPECT_EQ(IntegerOf(cursor, scanned, kKeyField), static_cast<int32_t>(n));
      EXPECT_EQ(TextOf(cursor, scanned, kNameField), n % 10 == 0 || n == 7 ? "ten" : "other");
    }
    // The scan made no entries and dropped none.
    EXPECT_EQ(cursor.RecordCache().Size(), cached_after_write);
    EXPECT_TRUE(cursor.RecordCache().Contains(7));
    EXPECT_FALSE(cursor.RecordCache().Contains(1));
    cursor.EndRead();
    cursor.Close();
  }
  // A read-only cursor, which modifies nothing, takes every record from the
  // file, also those its cache holds.
  TDataFile reader;
  reader.SetFileName(TableName());
  reader.SetReadOnly(true);
  reader.Open();
  // Leaves some records in the cache, so that the scan below meets both cached and uncached slots.
  GoTo(reader, 3);
  const size_t cached = reader.RecordCache().Size();
  for (uint32_t n = 1; n <= 1000; ++n) {
    const uint8_t* image = reader.FetchRecordForScan(n);
    ASSERT_NE(image, nullptr);
    const std::span<const uint8_t> scanned(image, reader.RecordSize());
    EXPECT_EQ(RecordLink(scanned), n);
    EXPECT_EQ(TextOf(reader, scanned, kNameField), n % 10 == 0 || n == 7 ? "ten" : "other");
  }
  EXPECT_EQ(reader.RecordCache().Size(), cached);
  reader.EndRead();
}

TEST_F(CursorTest, ReadAheadInIndexOrderFollowsTheIndexCursor) {
  CreateKeyedTable();
  TDataFile& writer = OpenCursor(true);
  // Keys 1 to 10 in slots 1 to 10, then keys 30 down to 21 in slots 11 to
  // 20: index order runs through consecutive slots only up to slot 10.
  for (int i = 1; i <= 10; ++i) Append(writer, i, "x");
  for (int i = 30; i > 20; --i) Append(writer, i, "x");
  writer.Close();
  TDataFile& cursor = OpenCursor();
  std::vector<uint8_t> key_four = BlankRecord(cursor);
  PutInteger(cursor, key_four, kKeyField, 4);
  ASSERT_TRUE(cursor.FindKey(false, key_four, {}, 0, false, 0));
  // Slots 4 to 10 make seven entries. The key after 10 is 21, which lies in slot 20 and not in
  // slot 11, so the run of consecutive slots stops there.
  EXPECT_EQ(cursor.RecordCache().Size(), 7u);
  EXPECT_TRUE(cursor.RecordCache().Contains(10));
  EXPECT_FALSE(cursor.RecordCache().Contains(11));
  EXPECT_FALSE(cursor.RecordCache().Contains(3));
  // Backwards from the last key (slot 11) the keys before lie in higher
  // slots: each record comes alone.
  cursor.Last();
  EXPECT_EQ(cursor.RecordCache().Size(), 8u);
  EXPECT_TRUE(cursor.RecordCache().Contains(11));
  // Last leaves the cursor behind the last record, so the first ReadPrior lands on slot 11 itself,
  // already cached. The second moves to key 29 in slot 12 and adds the ninth entry.
  ASSERT_EQ(cursor.ReadPrior({}), 0);
  EXPECT_EQ(cursor.CurrentRecord()->RecordNumber(), 11u);
  ASSERT_EQ(cursor.ReadPrior({}), 0);
  EXPECT_EQ(cursor.CurrentRecord()->RecordNumber(), 12u);
  EXPECT_EQ(cursor.RecordCache().Size(), 9u);
  EXPECT_FALSE(cursor.RecordCache().Contains(13));
}

TEST_F(CursorTest, PinsAreLimitedToSixtyFour) {
  CreateKeyedTable();
  TDataFile& cursor = OpenCursor();
  Append(cursor, 1, "a");
  bool changed = false;
  // The current record holds one pin already.
  for (int i = 1; i < kMaxRecordPins; ++i) {
    // The pins are deliberately kept: 63 fetches on top of the current record's pin make 64, and
    // the fetch after the loop would be the 65th.
    ASSERT_NE(cursor.FetchRecord(1, TReadAhead::None, TReadDirection::Forward, changed), nullptr);
  }
  EXPECT_EQ(
      CodeOf([&] { cursor.FetchRecord(1, TReadAhead::None, TReadDirection::Forward, changed); }),
      kErrRecordBuffersCorrupt);
}

// Locks between two cursors of one process.

TEST_F(CursorTest, RecordLockedInOneCursorCannotBeLockedInAnother) {
  CreateKeyedTable();
  TDataFile& first = OpenCursor();
  Append(first, 1, "a");
  TDataFile& second = OpenCursor();

  first.LockRecord(1);
  // Ends the read only. The record lock stays until UnlockRecord, which is what the second cursor
  // runs into.
  first.EndRead();
  second.SetLockRetryCount(2);
  second.SetLockWaitTime(150);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf([&] { second.LockRecord(1); }), kErrRecordLocked);
  const auto waited = std::chrono::steady_clock::now() - start;
  second.EndRead();
  // One try and two retries: two waits of 150 ms, not a third.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(450 + 300));

  first.UnlockRecord(1);
  second.LockRecord(1);
  EXPECT_TRUE(second.RecordLocked(1));
  second.UnlockRecord(1);
  second.EndRead();
  EXPECT_FALSE(second.RecordLocked(1));
}

TEST_F(CursorTest, ChangeIsSeenAtTheNextDiskRead) {
  CreateKeyedTable();
  TDataFile& writer = OpenCursor();
  Append(writer, 1, "old");
  Append(writer, 2, "two");
  TDataFile& reader = OpenCursor();
  // Returns no value both when the fetch gives no record because a change was noticed and when the
  // field is null; the changed flag tells the two apart. Fetching without read-ahead matters:
  // otherwise the first fetch could cache record 2 as well, and the later one would not go to the
  // disk.
  const auto name_of = [&](uint32_t record_number, bool& changed) -> std::optional<std::string> {
    TRecord* record =
        reader.FetchRecord(record_number, TReadAhead::None, TReadDirection::Forward, changed);
    if (record == nullptr) return std::nullopt;
    std::optional<std::string> name = TextOf(reader, record->Buffer(), kNameField);
    reader.UnpinRecord(record);
    return name;
  };
  bool changed = false;
  EXPECT_EQ(name_of(1, changed), "old");
  reader.EndRead();

  GoTo(writer, 1);
  writer.LockRecord(0);
  std::vector<uint8_t> record(writer.CurrentRecord()->Buffer().begin(),
                              writer.CurrentRecord()->Buffer().end());
  PutText(writer, record, kNameField, "new");
  writer.ModifyRecord(record, true, true);
  writer.EndRead();

  // A cached record costs no disk read and so shows no change.
  EXPECT_EQ(name_of(1, changed), "old");
  EXPECT_FALSE(changed);
  // The next disk read notices the change and drops the cache.
  EXPECT_EQ(name_of(2, changed), std::nullopt);
  EXPECT_TRUE(changed);
  EXPECT_EQ(name_of(1, changed), "new");
  reader.EndRead();
}

TEST_F(CursorTest, StrictChangeDetectionSeesEveryChangeAtRefresh) {
  CreateKeyedTable();
  TDataFile& writer = OpenCursor();
  Append(writer, 1, "one");
  TDataFile reader;
  reader.SetFileName(TableName());
  // Set before Open, which is why this cursor is made by hand and not with OpenCursor.
  reader.SetStrictChangeDetection(true);
  reader.Open();
  reader.Refresh();
  EXPECT_EQ(reader.Header().next_record_number, 2u);
  Append(writer, 2, "two");
  reader.Refresh();
  EXPECT_EQ(reader.Header().next_record_number, 3u);
}

// Two processes writing at once.

TEST_F(CursorTest, ForkedWritersLoseNoRecord) {
  CreateTable(Definition({Field("Key", eftInteger), Field("Name", eftString, 20)},
                         {PrimaryIndex({kKeyField}), Index("ByName", {kNameField})}));
  constexpr int kPerWriter = 60;
  // Runs in both processes. Each opens its own cursor after the fork, so they share no file handle
  // or cache and meet only through the files and their locks. With parity 0 or 1 the keys are 0,
  // 2, ... 118 and 1, 3, ... 119, so no two inserts clash in the primary index.
  const auto write_records = [&](int parity) {
    TDataFile cursor;
    cursor.SetFileName(TableName());
    cursor.Open();
    for (int i = 0; i < kPerWriter; ++i) {
      Append(cursor, 2 * i + parity, parity == 0 ? "parent" : "child");
    }
    cursor.Close();
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      write_records(1);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child writer failed: %s\n", error.what());
      status = 1;
    }
    // Leaves without unwinding into the test framework. A normal return would run the fixture's
    // TearDown in the child and stop the scratch directory while the parent still uses it.
    _exit(status);
  }
  write_records(0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  TDataFile& cursor = OpenCursor();
  EXPECT_EQ(cursor.IndexFile().RecordCount(), 2u * kPerWriter);
  // 120 records must fill slots 1 to 120, so the next number is 121. A slot given out twice or
  // skipped would give another number or an index count that does not match.
  EXPECT_EQ(cursor.Header().next_record_number, 2u * kPerWriter + 1);
  EXPECT_EQ(TTableChecker(cursor).Check(), std::vector<std::string>{});
}

// Read-only files.

TEST_F(CursorTest, FileWithReadOnlyAttributeRefusesWrites) {
  CreateKeyedTable();
  std::filesystem::permissions(DataPath(), std::filesystem::perms::owner_read);
  std::filesystem::permissions(IndexPath(), std::filesystem::perms::owner_read);
  TDataFile& cursor = OpenCursor();
  EXPECT_TRUE(cursor.AttrReadOnly());
  // The cursor turned read-only from the file attribute alone; SetReadOnly was not called.
  EXPECT_TRUE(cursor.ReadOnly());
  std::vector<uint8_t> record = BlankRecord(cursor);
  EXPECT_EQ(CodeOf([&] { cursor.AppendRecord(record); }), kErrAccessDenied);
  // No locks and no change check: the read bracket is never taken.
  EXPECT_FALSE(cursor.BeginRead());
  EXPECT_FALSE(cursor.ReadBracketHeld());
}

}  // namespace
}  // namespace torvik

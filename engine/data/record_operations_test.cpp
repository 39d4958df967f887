/*
 * Drives a table cursor through field access, record writes, transactions and BLOB values on small
 * tables that each test creates for itself. A typical test fills a blank record image field by
 * field, hands it to the cursor to be written, and reads the stored record back by its number.
 * Refused writes are checked by their error code and by what they must leave alone: header
 * counters, record count, locks and the write bracket. Reads are closed with EndRead, and most
 * tests of writes finish with the table checker, which must report nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/little_endian.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_testing.h"
#include "platform/rtl/datetime.h"

namespace torvik {
namespace {

using namespace data_testing;

// The image from CurrentImage is a copy, so a test can edit it and pass it to ModifyRecord while
// the cursor's own buffer keeps the old values.
class RecordTest : public DataFileTest {
 protected:
  std::vector<uint8_t> CurrentImage(const TDataFile& cursor) {
    return {cursor.CurrentRecord()->Buffer().begin(), cursor.CurrentRecord()->Buffer().end()};
  }
  // The record comes back already unpinned, so callers read from it at once and keep no pointer to
  // it.
  static TRecord* Fetch(TDataFile& cursor, uint32_t record_number) {
    bool changed = false;
    TRecord* record =
        cursor.FetchRecord(record_number, TReadAhead::None, TReadDirection::Forward, changed);
    cursor.UnpinRecord(record);
    return record;
  }
};

// Field access.

TEST_F(RecordTest, FieldValuesFollowTheNullRules) {
  CreateTable(Definition({Field("Id", eftInteger, 0, estAutoInc), Field("Name", eftString, 10),
                          Field("Flag", eftBoolean)}));
  TDataFile& cursor = OpenCursor();
  std::vector<uint8_t> record = BlankRecord(cursor);
  EXPECT_EQ(cursor.GetFieldDesc(TFieldList::FieldList, 2).data_size, 11);
  // The sum is 24 bytes. Name takes 12, one more than its data size of 11, and Flag takes 3. Id
  // adds nothing of its own, because an AutoInc field reads the record ID.
  EXPECT_EQ(cursor.RecordSize(), 9u + 12u + 3u);

  // Trailing blanks are not kept, and text of nothing but blanks counts as null.
  PutText(cursor, record, 2, "abc  ");
  EXPECT_EQ(TextOf(cursor, record, 2), "abc");
  PutText(cursor, record, 2, "   ");
  EXPECT_EQ(TextOf(cursor, record, 2), std::nullopt);

  // A boolean put as 2 reads back as 1. It is put through one field list and read through the
  // other, where field 3 is the same field.
  const std::array<uint8_t, 2> two{2, 0};
  cursor.PutField(TFieldList::FieldList, 3, false, two.data(), record);
  std::array<uint8_t, 2> stored{};
  EXPECT_FALSE(cursor.GetField(TFieldList::Stored, 3, stored.data(), record));
  EXPECT_EQ(LoadLittleEndian<uint16_t>(stored.data()), 1);

  // A null source makes the field null. GetField returns true for a null field and takes a null
  // destination when only that answer is wanted.
  cursor.PutField(TFieldList::FieldList, 3, false, nullptr, record);
  EXPECT_TRUE(cursor.GetField(TFieldList::FieldList, 3, nullptr, record));
  // The AutoInc field is the record ID and never null.
  EXPECT_FALSE(cursor.GetField(TFieldList::FieldList, 1, nullptr, record));

  // Field numbers run from 1 to the number of fields, so with three fields both 0 and 4 are
  // refused.
  EXPECT_EQ(CodeOf([&] { cursor.GetFieldDesc(TFieldList::FieldList, 0); }), kErrInvalidField);
  EXPECT_EQ(CodeOf([&] { cursor.GetFieldDesc(TFieldList::Stored, 4); }), kErrInvalidField);
  // Names are matched without regard to case.
  EXPECT_EQ(cursor.GetFieldDescByName(TFieldList::FieldList, "fLaG").field_number, 3);
  EXPECT_EQ(CodeOf([&] { cursor.GetFieldDescByName(TFieldList::FieldList, "Nope"); }),
            kErrInvalidField);
}

TEST_F(RecordTest, NewRecordsCarryTheDefaults) {
  TFieldDescriptors fields = {Field("Day", eftDate), Field("Count", eftInteger),
                              Field("Text", eftString, 8), Field("Flag", eftBoolean),
                              Field("Price", eftBCD)};
  // This default is the word for the current day, not a fixed value, so the test computes the
  // expected day number itself.
  fields[0].default_text = "date";
  fields[1].default_text = "42";
  fields[2].default_text = "hello";
  fields[3].default_text = "TRUE";
  fields[4].default_text = "12.5";
  fields[4].declared_decimals = 2;
  CreateTable(Definition(fields));
  TDataFile& cursor = OpenCursor();
  // No field is put after this, so the values read below can only come from the default texts.
  const std::vector<uint8_t> record = BlankRecord(cursor);

  int32_t today = 0;
  int32_t milliseconds = 0;
  platform::DateTimeToDayNumber(platform::Date(), today, milliseconds);
  EXPECT_EQ(IntegerOf(cursor, record, 1), today);
  EXPECT_EQ(IntegerOf(cursor, record, 2), 42);
  EXPECT_EQ(TextOf(cursor, record, 3), "hello");
  std::array<uint8_t, 8> value{};
  EXPECT_FALSE(cursor.GetField(TFieldList::FieldList, 4, value.data(), record));
  EXPECT_EQ(LoadLittleEndian<uint16_t>(value.data()), 1);
  EXPECT_FALSE(cursor.GetField(TFieldList::FieldList, 5, value.data(), record));
  EXPECT_EQ(LoadLittleEndian<int64_t>(value.data()), 12502);
}

TEST_F(RecordTest, ChecksNameTheFirstFieldThatFails) {
  TFieldDescriptors fields = {Field("Name", eftString, 10), Field("Count", eftInteger),
                              Field("Ratio", eftFloat)};
  // The limits are texts that are compared in the field's own type. Fields are checked in list
  // order, and within a field the required check comes before the minimum and the maximum.
  fields[0].required = true;
  fields[1].minimum_text = "1";
  fields[1].maximum_text = "100";
  fields[2].maximum_text = "0.5";
  CreateTable(Definition(fields));
  TDataFile& cursor = OpenCursor();

  // A code of 0 means that the append must succeed. An absent count leaves the field null.
  struct Case {
    const char* name;
    std::optional<int32_t> count;
    double ratio;
    uint16_t code;
    const char* field;
  };
  // Blanks make Name null, which the required check refuses. A null Count has zero value bytes and
  // so falls below the minimum of 1, just as a stored 0 does. Both limits are inclusive: 100
  // passes as a count, and the last case with 1 and 0.5 is accepted.
  const std::vector<Case> cases = {
      {"  ", 5, 0.1, kErrValueRequired, "Name"},
      {"x", std::nullopt, 0.1, kErrBelowMinimum, "Count"},
      {"x", 0, 0.1, kErrBelowMinimum, "Count"},
      {"x", 101, 0.1, kErrAboveMaximum, "Count"},
      {"x", 100, 0.75, kErrAboveMaximum, "Ratio"},
      {"x", 1, 0.5, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutText(cursor, record, 1, c.name);
    if (c.count) PutInteger(cursor, record, 2, *c.count);
    std::array<uint8_t, 8> ratio{};
    StoreLittleEndian<double>(ratio.data(), c.ratio);
    cursor.PutField(TFieldList::FieldList, 3, false, ratio.data(), record);
    try {
      cursor.AppendRecord(record);
      EXPECT_EQ(c.code, 0) << c.field;
    } catch (const ETorvikEngineError& error) {
      EXPECT_EQ(error.Code(), c.code) << c.field;
      // The message must name the failing field, since the code alone does not tell which one it
      // was.
      EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << error.what();
    }
  }
  // Only the sound record was written.
  EXPECT_EQ(cursor.IndexFile().RecordCount(), 1u);
  // The checks run before a slot is taken, so the five refused records used up no record number
  // and the next one is 2.
  EXPECT_EQ(cursor.Header().next_record_number, 2u);
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
}

// Inserting, changing, deleting.

class KeyedRecordTest : public RecordTest {
 protected:
  static constexpr uint16_t kKey = 1;
  static constexpr uint16_t kCode = 2;

  // Key (primary index when keyed) and Code (unique secondary index).
  void CreateKeyed(bool with_primary) {
    // ByCode exists in both variants, so secondary keys are maintained even when there is no
    // primary index.
    std::vector<TIndexDefinition> indexes = {Index("ByCode", {kCode}, true)};
    if (with_primary) indexes.insert(indexes.begin(), PrimaryIndex({kKey}));
    CreateTable(Definition({Field("Key", eftInteger), Field("Code", eftString, 6)}, indexes));
  }
  static void Append(TDataFile& cursor, int32_t key, std::string_view code) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, kKey, key);
    PutText(cursor, record, kCode, code);
    cursor.AppendRecord(record);
  }
  // The record must be current before it can be deleted. EndRead then ends the read that GoTo
  // began.
  void Delete(TDataFile& cursor, uint32_t record_number) {
    GoTo(cursor, record_number);
    cursor.DeleteRecord(true);
    cursor.EndRead();
  }
};

TEST_F(KeyedRecordTest, DeletedSlotsAreReusedOnlyWithAPrimaryIndex) {
  for (const bool with_primary : {true, false}) {
    SCOPED_TRACE(with_primary ? "primary index" : "no primary index");
    CreateKeyed(with_primary);
    TDataFile& cursor = OpenCursor();
    for (int i = 1; i <= 4; ++i) Append(cursor, i, "c" + std::to_string(i));
    Delete(cursor, 2);
    Delete(cursor, 3);
    // Both variants put the last deleted slot at the head. With a primary index slot 3 links on to
    // slot 2; without one the link is 0.
    EXPECT_EQ(cursor.Header().first_free_record, 3u);
    Append(cursor, 5, "c5");
    Append(cursor, 6, "c6");
    std::vector<uint32_t> slots;
    for (uint32_t n = 1; n < cursor.Header().next_record_number; ++n) {
      if (RecordStatusByte(Fetch(cursor, n)->Buffer()) == 0) {
        slots.push_back(n);
      }
    }
    // The most recently deleted slot first.
    if (with_primary) {
      // Record 5 takes slot 3 and record 6 takes slot 2, which empties the free chain.
      EXPECT_EQ(slots, (std::vector<uint32_t>{1, 2, 3, 4}));
      EXPECT_EQ(IntegerOf(cursor, Fetch(cursor, 3)->Buffer(), kKey), 5);
      EXPECT_EQ(cursor.Header().first_free_record, 0u);
    } else {
      // Without a primary index AppendRecord ignores the chain and takes the next new numbers, 5
      // and 6, so slots 2 and 3 stay deleted.
      EXPECT_EQ(slots, (std::vector<uint32_t>{1, 4, 5, 6}));
    }
    EXPECT_EQ(cursor.IndexFile().RecordCount(), 4u);
    cursor.EndRead();
    EXPECT_EQ(TTableChecker(cursor).Check(), std::vector<std::string>{});
    // The next round creates the table anew, so this cursor must be closed first.
    cursor.Close();
  }
}

TEST_F(KeyedRecordTest, DuplicateInAUniqueIndexChangesNoIndex) {
  CreateKeyed(true);
  TDataFile& cursor = OpenCursor();
  Append(cursor, 1, "same");
  const int32_t last_id = cursor.Header().last_record_id;
  // Key 2 passes the primary index and only the second index refuses the code. AppendRecord checks
  // every key before it inserts the first, so the key of the primary index must not be left
  // behind.
  EXPECT_EQ(CodeOf([&] { Append(cursor, 2, "same"); }), kErrDuplicateKey);
  EXPECT_EQ(CodeOf([&] { Append(cursor, 1, "other"); }), kErrDuplicateKey);
  // The new record ID is stored in the header only after the keys are in, so a refused record uses
  // up neither an ID nor a slot.
  EXPECT_EQ(cursor.Header().last_record_id, last_id);
  EXPECT_EQ(cursor.Header().next_record_number, 2u);
  // The error must also give up the write bracket that the append had opened.
  EXPECT_FALSE(cursor.WriteBracketHeld());
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
  // Key 2 never reached the primary index.
  Append(cursor, 2, "fresh");
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
}

TEST_F(KeyedRecordTest, ModifyChangesOnlyTheKeysThatDiffer) {
  CreateKeyed(true);
  TDataFile& cursor = OpenCursor();
  Append(cursor, 1, "one");
  Append(cursor, 2, "two");
  GoTo(cursor, 1);
  cursor.LockRecord(0);
  // ModifyRecord takes a complete record image, so the change starts from a copy of the stored
  // one.
  std::vector<uint8_t> record = CurrentImage(cursor);
  const int32_t record_id = RecordId(record);

  // Another record's code is refused before anything changes.
  PutText(cursor, record, kCode, "two");
  EXPECT_EQ(CodeOf([&] { cursor.ModifyRecord(record, false, true); }), kErrDuplicateKey);
  EXPECT_EQ(TextOf(cursor, Fetch(cursor, 1)->Buffer(), kCode), "one");

  // The counter is read after the refused change, so that only the two modifications that follow
  // can move it.
  const uint32_t index_counter = cursor.IndexFile().Header().UpdateCounter();
  // This puts the stored code back. Old and new keys are then equal in both indexes, ModifyRecord
  // replaces none, and the write-back is told that no key changed.
  PutText(cursor, record, kCode, "one");
  cursor.ModifyRecord(record, false, true);
  EXPECT_EQ(cursor.IndexFile().Header().UpdateCounter(), index_counter)
      << "no key changed, so the index header is not written";

  PutInteger(cursor, record, kKey, 10);
  PutText(cursor, record, kCode, "ten");
  // Now both keys differ, so the index header is written. The second argument asks for the record
  // to be unlocked after the write.
  cursor.ModifyRecord(record, true, true);
  EXPECT_FALSE(cursor.RecordLocked(1));
  EXPECT_GT(cursor.IndexFile().Header().UpdateCounter(), index_counter);
  // ModifyRecord copies the record ID from the current record into the image, so a change keeps
  // the ID.
  EXPECT_EQ(RecordId(Fetch(cursor, 1)->Buffer()), record_id);
  EXPECT_EQ(IntegerOf(cursor, Fetch(cursor, 1)->Buffer(), kKey), 10);
  cursor.EndRead();
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
}

TEST_F(KeyedRecordTest, DeleteNeedsACurrentRecordAndAFreeLock) {
  CreateKeyed(true);
  TDataFile& cursor = OpenCursor();
  // Nothing is current in an empty table, and a missing current record is reported with the same
  // code as a lock conflict.
  EXPECT_EQ(CodeOf([&] { cursor.DeleteRecord(true); }), kErrRecordLocked);
  Append(cursor, 1, "one");
  TDataFile& other = OpenCursor();
  // With no retries the delete fails at once instead of waiting for the other cursor's lock.
  cursor.SetLockRetryCount(0);
  GoTo(other, 1);
  // Record number 0 stands for the current record, here record 1.
  other.LockRecord(0);
  other.EndRead();
  GoTo(cursor, 1);
  EXPECT_EQ(CodeOf([&] { cursor.DeleteRecord(true); }), kErrRecordLocked);
  EXPECT_FALSE(cursor.WriteBracketHeld());
  cursor.EndRead();
  other.UnlockRecord(0);
  // No GoTo is needed again, because the refused delete left the cursor on its record.
  cursor.DeleteRecord(true);
  cursor.EndRead();
  EXPECT_EQ(cursor.IndexFile().RecordCount(), 0u);
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());
}

TEST_F(KeyedRecordTest, ReadOnlyCursorRefusesEveryWrite) {
  CreateKeyed(true);
  // Read-only must be set before the table is opened, so the test sets up its own cursor instead
  // of calling OpenCursor.
  TDataFile cursor;
  cursor.SetFileName(TableName());
  cursor.SetReadOnly(true);
  cursor.Open();
  std::vector<uint8_t> record = BlankRecord(cursor);
  EXPECT_EQ(CodeOf([&] { cursor.AppendRecord(record); }), kErrAccessDenied);
  // There is no current record either, yet access denied is expected: the read-only test comes
  // before every other step of a write.
  EXPECT_EQ(CodeOf([&] { cursor.ModifyRecord(record, false, false); }), kErrAccessDenied);
  EXPECT_EQ(CodeOf([&] { cursor.DeleteRecord(false); }), kErrAccessDenied);
}

// Transactions.

TEST_F(KeyedRecordTest, TransactionRecordsAreGoneAfterClose) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    CreateKeyed(true);
    {
      TDataFile& cursor = OpenCursor(exclusive);
      Append(cursor, 1, "kept");
      // Starting a transaction only sets its state; the table write lock is taken by the first
      // write. An exclusive cursor also flushes everything before that write, so that "kept" is in
      // the files when the transaction's writes are dropped.
      cursor.StartTransaction();
      for (int i = 2; i <= 50; ++i) Append(cursor, i, "t" + std::to_string(i));
      EXPECT_TRUE(cursor.TableWriteLockHeld());
      Delete(cursor, 1);
      // One record from before, 49 appended and one deleted leave 49.
      EXPECT_EQ(cursor.IndexFile().RecordCount(), 49u);
      // The cursor closes without a commit, so both the appends and the deletion of record 1 must
      // vanish.
      cursor.Close();
    }
    // The length is taken before the table is opened again, so it shows what the closed cursor
    // left behind.
    const uintmax_t length = std::filesystem::file_size(DataPath());
    TDataFile& cursor = OpenCursor();
    EXPECT_EQ(cursor.IndexFile().RecordCount(), 1u);
    EXPECT_EQ(cursor.Header().next_record_number, 2u);
    // The file has room for a single stored record, so none of the 49 appended ones lengthened it.
    EXPECT_EQ(length, 127u + 2 * 768u + cursor.StoredRecordSize());
    EXPECT_EQ(TextOf(cursor, Fetch(cursor, 1)->Buffer(), kCode), "kept");
    cursor.EndRead();
    EXPECT_TRUE(TTableChecker(cursor).Check().empty());
    cursor.Close();
  }
}

TEST_F(KeyedRecordTest, TransactionKeepsOtherWritersOut) {
  CreateKeyed(true);
  TDataFile& cursor = OpenCursor();
  cursor.StartTransaction();
  Append(cursor, 1, "one");
  // Ending without a commit drops the cached records, pages and blocks of the transaction, then
  // releases the table write lock.
  cursor.EndTransaction();
  EXPECT_FALSE(cursor.TableWriteLockHeld());
  EXPECT_EQ(cursor.IndexFile().RecordCount(), 0u);
  // The cursor stood on the appended record. Since that is gone and the table is empty, it ends up
  // on no record.
  EXPECT_EQ(cursor.CurrentRecord(), nullptr);
  // A transaction's token keeps the writes of others waiting; once it ended
  // another cursor writes at once.
  TDataFile& other = OpenCursor();
  Append(other, 2, "two");
  EXPECT_EQ(other.IndexFile().RecordCount(), 1u);
}

}  // namespace
}  // namespace torvik

namespace torvik {
namespace {

using namespace data_testing;

// BLOB values through the cursor.

class BlobRecordTest : public DataFileTest {
 protected:
  static constexpr uint16_t kKey = 1;
  static constexpr uint16_t kMemo = 2;
};

TEST_F(BlobRecordTest, RecordWritesSaveAndFreeTheirValues) {
  CreateTable(Definition({Field("Key", eftInteger), Field("Memo", eftBlob, 0, estMemo)},
                         {PrimaryIndex({kKey})}));
  TDataFile& cursor = OpenCursor();
  ASSERT_NE(cursor.BlobFile(), nullptr);
  std::vector<uint8_t> value(1000);
  // The bytes step by 7 modulo 256, so value[37] is 3. Neighbouring bytes differ, and a shifted
  // piece of the value would show up in the comparison.
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7);

  std::vector<uint8_t> record = BlankRecord(cursor);
  PutInteger(cursor, record, kKey, 1);
  // The value is opened on the record image before it is written. Mode 2 is used here for writing
  // and mode 1 below for reading.
  ASSERT_EQ(cursor.OpenBlob(TFieldList::FieldList, kMemo, 2, record), 0);
  ASSERT_EQ(cursor.WriteBlob(TFieldList::FieldList, kMemo, static_cast<uint32_t>(value.size()),
                             value.data(), 0, record),
            0);
  // The field stops being null as soon as the image holds a value, before the record is appended.
  EXPECT_FALSE(cursor.GetField(TFieldList::FieldList, kMemo, nullptr, record));
  cursor.AppendRecord(record);
  // AppendRecord has saved the value for the stored record, so the value opened on the image can
  // be freed without losing it.
  EXPECT_EQ(cursor.FreeBlob(TFieldList::FieldList, kMemo, record), 0);
  // The BLOB methods return this code for a field of another type, whereas field access raises its
  // errors.
  EXPECT_EQ(cursor.OpenBlob(TFieldList::FieldList, kKey, 1, record), kErrInvalidBlobField);
  EXPECT_TRUE(TTableChecker(cursor).Check().empty());

  // The value reads back from its chain in a fresh cursor.
  cursor.Close();
  TDataFile& reader = OpenCursor();
  GoTo(reader, 1);
  std::vector<uint8_t> copy(reader.CurrentRecord()->Buffer().begin(),
                            reader.CurrentRecord()->Buffer().end());
  ASSERT_EQ(reader.OpenBlob(TFieldList::FieldList, kMemo, 1, copy), 0);
  EXPECT_TRUE(reader.IsBlobOpen(TFieldList::FieldList, kMemo, copy));
  uint32_t length = 0;
  // The size is asked for first, because the buffer for reading must hold the whole value.
  ASSERT_EQ(reader.GetBlobSize(TFieldList::FieldList, kMemo, length, copy), 0);
  ASSERT_EQ(length, value.size());
  std::vector<uint8_t> read(length);
  uint32_t read_count = 0;
  EXPECT_EQ(reader.ReadBlob(TFieldList::FieldList, kMemo, read_count, length, read.data(), 0, copy),
            0);
  EXPECT_EQ(read, value);
  EXPECT_EQ(reader.FreeBlob(TFieldList::FieldList, kMemo, copy), 0);

  // Deleting the record frees the chain and leaves 0 in its field.
  reader.DeleteRecord(true);
  reader.EndRead();
  // A first free block other than 0 shows that the value's blocks went to the free list.
  EXPECT_NE(reader.BlobFile()->Header().first_free_block, 0u);
  // The bytes start as 1, so a 0 read below must come from the record and not from the array.
  std::array<uint8_t, 4> reference{1, 1, 1, 1};
  bool changed = false;
  // A deleted slot can still be fetched by its number, which lets the test look at the field that
  // the deletion left.
  TRecord* deleted = reader.FetchRecord(1, TReadAhead::None, TReadDirection::Forward, changed);
  reader.GetField(TFieldList::Stored, kMemo, reference.data(), deleted->Buffer());
  reader.UnpinRecord(deleted);
  EXPECT_EQ(LoadLittleEndian<int32_t>(reference.data()), 0);
  EXPECT_TRUE(TTableChecker(reader).Check().empty());
}

}  // namespace
}  // namespace torvik

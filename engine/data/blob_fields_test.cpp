/*
 * Tests the BLOB operations on record images against a BLOB file, and the checker against
 * references made wrong on purpose. Engine codes are expected as plain numbers. WriteWhole and
 * ReadWhole set up and read back whole values, while OpenBlob and FreeBlob on a copy of the record
 * show the states between opening and saving. Blocks lie 512 bytes apart, so the expected block
 * counts follow from the value lengths.
 */
#include "engine/data/blob_fields.h"

#include <gtest/gtest.h>

#include "engine/base/file_session.h"
#include "engine/data/blob_checker.h"
#include "engine/data/blob_testing.h"

namespace torvik {
namespace {

using namespace blob_testing;

// Gives each test a new file and a TBlobFields working on it. file_ only points to the file that
// CreateFile returned, and blobs_ refers to the same one.
class BlobFieldsTest : public BlobTest {
 protected:
  void SetUp() override {
    BlobTest::SetUp();
    file_ = &CreateFile(cursor_);
    blobs_ = std::make_unique<TBlobFields>(*file_);
  }

  const TFieldDescriptor& Field(uint16_t number) const { return fields_[number - 1]; }
  bool IsNull(uint16_t number, const std::vector<uint8_t>& record) const {
    return GetFieldValue(Field(number), record, nullptr, file_);
  }

  FakeCursor cursor_;
  TBlobFile* file_ = nullptr;
  std::unique_ptr<TBlobFields> blobs_;
  const std::vector<TFieldDescriptor> fields_ = TableFields();
};

TEST_F(BlobFieldsTest, FieldsAreResolvedAndCheckedForTheirType) {
  // Compares addresses: the descriptor must come from the caller's list, not from a copy.
  EXPECT_EQ(&blobs_->BlobField(fields_, kNotesField), &fields_[2]);
  EXPECT_EQ(CodeOf([&] { blobs_->BlobField(fields_, 0); }), 9985);
  // The table has three fields, so 4 is the first number past the end, and the error names it as
  // text.
  EXPECT_EQ(CodeOf([&] { blobs_->BlobField(fields_, 4); }), 9985);
  EXPECT_EQ(GetCurrentSession()->ErrorContext().ContextFieldName, "4");
  EXPECT_EQ(CodeOf([&] { blobs_->BlobField(fields_, kCountField); }), 10753);

  std::vector<uint8_t> record = NewRecord(1);
  uint32_t length = 0;
  EXPECT_EQ(blobs_->OpenBlob(Field(kCountField), 1, record), 10753);
  EXPECT_EQ(GetCurrentSession()->ErrorContext().ContextFieldName, "Count");
  EXPECT_EQ(blobs_->GetBlobSize(Field(kCountField), length, record), 10753);
  EXPECT_FALSE(blobs_->IsBlobOpen(Field(kCountField), record));
}

TEST_F(BlobFieldsTest, OperationsNeedTheHandleOfAnOpenValue) {
  std::vector<uint8_t> record = NewRecord(1);
  uint32_t length = 0;
  uint8_t byte = 0;
  // A new record holds reference 0, which is no handle, so all five operations refuse it.
  EXPECT_EQ(blobs_->FreeBlob(Field(kPictureField), record), 10030);
  EXPECT_EQ(blobs_->ReadBlob(Field(kPictureField), length, 1, &byte, 0, record), 10030);
  EXPECT_EQ(blobs_->WriteBlob(Field(kPictureField), 1, &byte, 0, record), 10030);
  EXPECT_EQ(blobs_->TruncateBlob(Field(kPictureField), 0, record), 10030);
  EXPECT_EQ(blobs_->GetBlobSize(Field(kPictureField), length, record), 10030);

  ASSERT_EQ(blobs_->OpenBlob(Field(kPictureField), 1, record), 0);
  const int32_t handle_reference = ReferenceIn(record, kPictureField);
  EXPECT_LT(handle_reference, 0);
  EXPECT_TRUE(blobs_->IsBlobOpen(Field(kPictureField), record));
  // A second opening must not load the value again: the handle stays the same and one value
  // remains open.
  EXPECT_EQ(blobs_->OpenBlob(Field(kPictureField), 2, record), 0);  // open already
  EXPECT_EQ(ReferenceIn(record, kPictureField), handle_reference);
  EXPECT_EQ(file_->OpenValueCount(), 1u);

  // The copy keeps the handle after the value is closed. OpenBlob finds a negative reference
  // without an open value and gives 9998; GetBlobSize takes it for a handle and gets 10030 from
  // the lookup.
  std::vector<uint8_t> stale = record;
  ASSERT_EQ(blobs_->FreeBlob(Field(kPictureField), record), 0);
  EXPECT_EQ(ReferenceIn(record, kPictureField), 0);
  EXPECT_FALSE(blobs_->IsBlobOpen(Field(kPictureField), stale));
  EXPECT_EQ(blobs_->OpenBlob(Field(kPictureField), 1, stale), 9998);
  EXPECT_EQ(blobs_->GetBlobSize(Field(kPictureField), length, stale), 10030);
}

TEST_F(BlobFieldsTest, OpenValueIsNullExactlyWhileEmpty) {
  std::vector<uint8_t> record = NewRecord(1);
  ASSERT_EQ(blobs_->OpenBlob(Field(kNotesField), 2, record), 0);
  EXPECT_TRUE(IsNull(kNotesField, record));
  const std::vector<uint8_t> text = Pattern(5, 1);
  ASSERT_EQ(blobs_->WriteBlob(Field(kNotesField), 5, text.data(), 0, record), 0);
  EXPECT_FALSE(IsNull(kNotesField, record));
  ASSERT_EQ(blobs_->TruncateBlob(Field(kNotesField), 0, record), 0);
  EXPECT_TRUE(IsNull(kNotesField, record));
  // A handle put into a field by the cursor follows the open value's length.
  std::vector<uint8_t> copy = NewRecord(1);
  // The same reference bytes are put into the copy twice. The null flag differs because the open
  // value grows from 0 to 5 bytes in between.
  std::array<uint8_t, 4> reference;
  StoreLittleEndian(reference.data(), ReferenceIn(record, kNotesField));
  PutFieldValue(Field(kNotesField), copy, reference.data(), file_);
  EXPECT_TRUE(IsNull(kNotesField, copy));
  ASSERT_EQ(blobs_->WriteBlob(Field(kNotesField), 5, text.data(), 0, record), 0);
  PutFieldValue(Field(kNotesField), copy, reference.data(), file_);
  EXPECT_FALSE(IsNull(kNotesField, copy));
}

TEST_F(BlobFieldsTest, ReadsReportTheEndOfTheValue) {
  std::vector<uint8_t> record = NewRecord(1);
  const std::vector<uint8_t> bytes = Pattern(50, 9);
  WriteWhole(*blobs_, record, kPictureField, bytes);
  ASSERT_EQ(blobs_->OpenBlob(Field(kPictureField), 1, record), 0);
  std::array<uint8_t, 10> destination{};
  uint32_t read = 0;
  // Byte 49 is the last of 50, so one of the ten requested bytes arrives along with the end code.
  EXPECT_EQ(blobs_->ReadBlob(Field(kPictureField), read, 10, destination.data(), 49, record), 8711);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(destination[0], bytes[49]);
  EXPECT_EQ(blobs_->ReadBlob(Field(kPictureField), read, 10, destination.data(), 50, record), 8711);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(GetCurrentSession()->ErrorContext().LastCode, 8711);
}

TEST_F(BlobFieldsTest, OverwritingInsideAValueIsSavedWithTheRecord) {
  std::vector<uint8_t> record = NewRecord(3);
  WriteWhole(*blobs_, record, kPictureField, Pattern(1000, 1));
  const int32_t reference = ReferenceIn(record, kPictureField);

  // The buffer holds the handle throughout the save, while the record receives the block offset.
  // The value is therefore closed through the buffer.
  std::vector<uint8_t> buffer = record;
  ASSERT_EQ(blobs_->OpenBlob(Field(kPictureField), 2, buffer), 0);
  const std::vector<uint8_t> patch = Pattern(20, 200);
  ASSERT_EQ(blobs_->WriteBlob(Field(kPictureField), 20, patch.data(), 600, buffer), 0);
  blobs_->SaveRecordValues(fields_, 3, record);
  // The length is 1000 before and after, so the chain is overwritten in place and keeps its first
  // block.
  EXPECT_EQ(ReferenceIn(record, kPictureField), reference);
  EXPECT_EQ(blobs_->FreeBlob(Field(kPictureField), buffer), 0);

  // Written out before the blocks are dropped, so that ReadWhole has to take the bytes from the
  // file.
  FlushAll(*file_);
  file_->DropBlocks();
  std::vector<uint8_t> expected = Pattern(1000, 1);
  std::copy(patch.begin(), patch.end(), expected.begin() + 600);
  EXPECT_EQ(ReadWhole(*blobs_, record, kPictureField), expected);
}

TEST_F(BlobFieldsTest, FreeBlobDropsUnsavedChanges) {
  std::vector<uint8_t> record = NewRecord(2);
  WriteWhole(*blobs_, record, kNotesField, Pattern(30, 1));
  std::vector<uint8_t> buffer = record;
  ASSERT_EQ(blobs_->OpenBlob(Field(kNotesField), 2, buffer), 0);
  // The truncation changes only the open value; without a save the 30 bytes in the chain stay as
  // they were.
  ASSERT_EQ(blobs_->TruncateBlob(Field(kNotesField), 3, buffer), 0);
  ASSERT_EQ(blobs_->FreeBlob(Field(kNotesField), buffer), 0);
  EXPECT_EQ(ReadWhole(*blobs_, record, kNotesField), Pattern(30, 1));
}

TEST_F(BlobFieldsTest, DeletingARecordFreesAllItsBlocksAndLeavesZero) {
  std::vector<uint8_t> record = NewRecord(5);
  WriteWhole(*blobs_, record, kPictureField, Pattern(1200, 1));
  WriteWhole(*blobs_, record, kNotesField, Pattern(10, 2));
  std::vector<uint8_t> other = NewRecord(6);
  WriteWhole(*blobs_, other, kPictureField, Pattern(100, 3));
  // 1200 bytes take three blocks, 10 and 100 bytes one each.
  ASSERT_EQ(file_->BlockCount(), 5u);

  blobs_->FreeRecordValues(fields_, 5, record);
  EXPECT_EQ(ReferenceIn(record, kPictureField), 0);
  EXPECT_EQ(ReferenceIn(record, kNotesField), 0);
  EXPECT_EQ(record[Field(kPictureField).offset], 0);
  EXPECT_EQ(file_->OpenValueCount(), 0u);
  const std::vector<TBlobReference> live = {{6, kPictureField, ReferenceIn(other, kPictureField)}};
  EXPECT_EQ(CheckBlobFile(*file_, live), std::vector<std::string>{});
  uint32_t free_blocks = 0;
  // The limit of 10 ends the walk if the free chain runs in a circle.
  for (uint32_t at = file_->Header().first_free_block; at != 0 && free_blocks < 10;
       at = file_->PeekBlockHeader(at)->next) {
    ++free_blocks;
  }
  // Three blocks of the picture and one of the notes; the block of record 6 stays in use.
  EXPECT_EQ(free_blocks, 4u);
}

TEST_F(BlobFieldsTest, AFailedDeleteLeavesNoValueOpen) {
  std::vector<uint8_t> record = NewRecord(5);
  WriteWhole(*blobs_, record, kPictureField, Pattern(100, 1));
  std::vector<uint8_t> other = NewRecord(6);
  WriteWhole(*blobs_, other, kPictureField, Pattern(100, 2));
  // The record's second BLOB field points at the other record's chain.
  std::array<uint8_t, 4> foreign;
  StoreLittleEndian(foreign.data(), ReferenceIn(other, kPictureField));
  PutFieldValue(Field(kNotesField), record, foreign.data());

  // The first field is already open and cut to length 0 when loading the second fails, because
  // that chain names record 6 as its owner and the record is 5.
  EXPECT_EQ(CodeOf([&] { blobs_->FreeRecordValues(fields_, 5, record); }), 8963);
  EXPECT_EQ(file_->OpenValueCount(), 0u);
  // A later record write must not free the first field's chain.
  std::vector<uint8_t> third = NewRecord(7);
  WriteWhole(*blobs_, third, kPictureField, Pattern(10, 3));
  EXPECT_EQ(ReadWhole(*blobs_, record, kPictureField), Pattern(100, 1));
}

TEST_F(BlobFieldsTest, TheCheckerReportsEachKindOfFault) {
  std::vector<uint8_t> first = NewRecord(1);
  WriteWhole(*blobs_, first, kPictureField, Pattern(1000, 1));  // three blocks
  std::vector<uint8_t> second = NewRecord(2);
  WriteWhole(*blobs_, second, kPictureField, Pattern(10, 1));
  const int32_t a = ReferenceIn(first, kPictureField);
  const int32_t d = ReferenceIn(second, kPictureField);
  struct Case {
    const char* what;
    std::vector<TBlobReference> references;
    const char* expected;
  };
  // In the last two cases a + 7 falls between two blocks, and a + 512 is the second block of the
  // first chain. That block stores value length 0, which needs 0 blocks, yet two are counted from
  // there.
  const std::vector<Case> cases = {
      {"sound", {{1, 1, a}, {2, 1, d}}, nullptr},
      {"a value lost its reference", {{1, 1, a}}, "1 blocks are neither in a value nor free"},
      {"two records share a chain", {{1, 1, a}, {2, 1, d}, {3, 1, a}}, "belongs also to"},
      {"another owner", {{1, 1, a}, {4, 1, d}}, "names record 2 as its owner"},
      {"an open handle stored", {{1, 1, a}, {2, 1, d}, {3, 3, -5}}, "holds the open handle 5"},
      {"a reference between blocks", {{1, 1, a + 7}, {2, 1, d}}, "not a block of the file"},
      {"a chain starting in the middle", {{1, 1, a + 512}, {2, 1, d}}, "needs 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> faults = CheckBlobFile(*file_, c.references);
    if (c.expected == nullptr) {
      EXPECT_EQ(faults, std::vector<std::string>{});
      continue;
    }
    ASSERT_FALSE(faults.empty());
    // One wrong reference can give several faults: starting at the second block also leaves the
    // first one unclaimed. The expected text may be in any of them.
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const std::string& fault) {
      return fault.find(c.expected) != std::string::npos;
    })) << faults.front();
  }
}

}  // namespace
}  // namespace torvik

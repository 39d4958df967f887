// Helpers of the BLOB file tests: a stand-in for the cursor, a table layout
// with two BLOB fields, record images, and a fresh engine and temporary
// directory per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_testing.h"
#include "engine/base/little_endian.h"
#include "engine/data/blob_fields.h"
#include "engine/data/blob_file.h"
#include "engine/data/data_format/record_image.h"
#include "engine/index/index_host.h"

namespace torvik::blob_testing {

// What the BLOB file needs of its cursor. BeginRead behaves as the cursor's
// read bracket: unless a bracket is held it takes one and reports whether the
// watched BLOB file's header changed (dropping its blocks then).
class FakeCursor : public TIndexHost {
 public:
  bool BeginRead() override {
    ++begin_read_calls;
    if (bracket_held) return false;
    bracket_held = true;
    bool changed = changes_to_report > 0;
    if (changed) --changes_to_report;
    if (watched != nullptr && watched->BlobHeaderChanged()) changed = true;
    if (changed && watched != nullptr) watched->DropBlocks();
    return changed;
  }
  const uint8_t* FetchRecordForScan(uint32_t) override { return nullptr; }
  bool IsEncrypted() const override { return encrypted; }
  platform::os::LocaleId LocaleId() const override { return 0; }
  std::span<const TFieldDescriptor> TableFields() const override { return {}; }
  bool TableWriteLockHeld() const override { return table_write_lock; }
  bool StrictChangeDetection() const override { return strict; }

  // The operation ends: the read bracket is released.
  void EndRead() { bracket_held = false; }

  bool encrypted = false;
  bool table_write_lock = false;
  bool strict = false;
  bool bracket_held = false;
  // Changes BeginRead reports before any real one.
  int changes_to_report = 0;
  int begin_read_calls = 0;
  TBlobFile* watched = nullptr;
};

// Fields: 1 BLOB, 2 integer, 3 BLOB.
inline std::vector<TFieldDescriptor> TableFields() {
  const auto make = [](int16_t number, const char* name, uint8_t type, uint16_t offset) {
    TFieldDescriptor field;
    field.field_number = number;
    field.name = name;
    field.type_code = type;
    field.subtype_code = type == eftBlob ? estMemo : estNone;
    field.offset = offset;
    field.RecomputeDataSize();
    return field;
  };
  return {make(1, "Picture", eftBlob, 9), make(2, "Count", eftInteger, 14),
          make(3, "Notes", eftBlob, 19)};
}
constexpr size_t kRecordSize = 24;
constexpr uint16_t kPictureField = 1;
constexpr uint16_t kCountField = 2;
constexpr uint16_t kNotesField = 3;

inline std::vector<uint8_t> NewRecord(uint32_t record_number) {
  std::vector<uint8_t> record(kRecordSize);
  SetRecordLink(record, record_number);
  return record;
}

inline int32_t ReferenceIn(const std::vector<uint8_t>& record, uint16_t field_number) {
  return LoadLittleEndian<int32_t>(record.data() + TableFields()[field_number - 1].offset + 1);
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.Start("blob"); }
  void TearDown() override {
    files_.clear();
    scratch_.Stop();
  }

  std::string TablePath() const { return scratch_.Directory() + "/table.DAT"; }

  // A BLOB file handler of the table for the cursor.
  TBlobFile& MakeFile(FakeCursor& cursor, bool exclusive, uint16_t block_size = 512) {
    files_.push_back(std::make_unique<TBlobFile>(&cursor));
    TBlobFile& file = *files_.back();
    file.SetExclusive(exclusive);
    file.SetBlockSize(block_size);
    file.SetFileName(TablePath());
    return file;
  }

  // Creates the file (header written) and leaves it open, exclusively.
  TBlobFile& CreateFile(FakeCursor& cursor, uint16_t block_size = 512) {
    TBlobFile& file = MakeFile(cursor, true, block_size);
    file.CreateNew();
    file.WriteBlobHeader(true);
    return file;
  }

  // Writes everything the way the cursor does after a record write.
  static void FlushAll(TBlobFile& file) {
    file.UnpinBlocks();
    file.FlushBlocks();
    file.WriteBlobHeader(true);
  }

  TEngineScratch scratch_;
  std::vector<std::unique_ptr<TBlobFile>> files_;
};

// The value of a record's field through the cursor operations: opened on a
// copy of the record, read whole and freed again.
inline std::vector<uint8_t> ReadWhole(TBlobFields& blobs, const std::vector<uint8_t>& record,
                                      uint16_t field_number) {
  const TFieldDescriptor field = TableFields()[field_number - 1];
  std::vector<uint8_t> buffer = record;
  EXPECT_EQ(blobs.OpenBlob(field, 1, buffer), 0);
  uint32_t length = 0;
  EXPECT_EQ(blobs.GetBlobSize(field, length, buffer), 0);
  std::vector<uint8_t> value(length);
  uint32_t read = 0;
  EXPECT_EQ(blobs.ReadBlob(field, read, length, value.data(), 0, buffer), 0);
  EXPECT_EQ(read, length);
  EXPECT_EQ(blobs.FreeBlob(field, buffer), 0);
  return value;
}

// Replaces the value of a record's field and writes the record: opened in an
// edit buffer, written, saved with the record write step, freed.
inline void WriteWhole(TBlobFields& blobs, std::vector<uint8_t>& record, uint16_t field_number,
                       const std::vector<uint8_t>& value) {
  const std::vector<TFieldDescriptor> fields = TableFields();
  const TFieldDescriptor& field = fields[field_number - 1];
  std::vector<uint8_t> buffer = record;
  ASSERT_EQ(blobs.OpenBlob(field, 2, buffer), 0);
  ASSERT_EQ(blobs.TruncateBlob(field, 0, buffer), 0);
  ASSERT_EQ(blobs.WriteBlob(field, static_cast<uint32_t>(value.size()), value.data(), 0, buffer),
            0);
  blobs.SaveRecordValues(fields, RecordLink(record), record);
  ASSERT_EQ(blobs.FreeBlob(field, buffer), 0);
}

}  // namespace torvik::blob_testing

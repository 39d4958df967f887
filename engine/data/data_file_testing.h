// Helpers of the cursor tests: a fresh engine and temporary directory per
// test, table definitions made in a line, record images filled by field, a
// record made current by number, and raw access to the table files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_testing.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_file.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_creation.h"

namespace torvik::data_testing {

// The size is the declared length and matters for strings; the integer and BLOB fields of these
// tests leave it at 0.
inline TFieldDescriptor Field(std::string name, uint8_t type_code, uint8_t declared_size = 0,
                              uint8_t subtype_code = estNone) {
  TFieldDescriptor field;
  field.name = std::move(name);
  field.type_code = type_code;
  field.declared_size = declared_size;
  field.subtype_code = subtype_code;
  return field;
}

// Field numbers count from 1 and are listed in key order. Duplicate keys are allowed unless unique
// is set.
inline TIndexDefinition Index(std::string name, std::vector<uint16_t> fields, bool unique = false) {
  TIndexDefinition index;
  index.name = std::move(name);
  index.field_numbers = std::move(fields);
  index.unique = unique;
  return index;
}

// Marks the index by its primary flag and gives it an empty name. The unique flag stays false.
inline TIndexDefinition PrimaryIndex(std::vector<uint16_t> fields) {
  TIndexDefinition index = Index("", std::move(fields));
  index.primary = true;
  return index;
}

// Owns the scratch directory and the cursors made by OpenCursor. A cursor declared locally in a
// test is gone when the test body ends, before TearDown runs.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.Start("data"); }
  void TearDown() override {
    // The cursors go first, so that they close their files while the engine and the directory are
    // still there.
    cursors_.clear();
    scratch_.Stop();
  }

  // The full path without an extension, as SetFileName and the table definition take it. The
  // table's files share it and differ only in the extension added.
  std::string TableName(const std::string& name = "table") const {
    return scratch_.Directory() + "/" + name;
  }
  std::string DataPath(const std::string& name = "table") const { return TableName(name) + ".DAT"; }
  std::string IndexPath(const std::string& name = "table") const {
    return TableName(name) + ".IDX";
  }

  // Only describes the table; no file exists until the definition is passed to CreateTable.
  TTableDefinition Definition(TFieldDescriptors fields, std::vector<TIndexDefinition> indexes = {},
                              const std::string& name = "table") const {
    TTableDefinition definition;
    definition.table_name = TableName(name);
    definition.fields = std::move(fields);
    definition.indexes = std::move(indexes);
    return definition;
  }

  // An open cursor on the table.
  TDataFile& OpenCursor(bool exclusive = false, const std::string& name = "table") {
    // The fixture holds the cursor through a pointer, so references handed out earlier stay valid
    // when the vector grows. It is stored before Open, so a cursor whose Open throws is still
    // cleaned up in TearDown.
    cursors_.push_back(std::make_unique<TDataFile>());
    TDataFile& cursor = *cursors_.back();
    cursor.SetFileName(TableName(name));
    cursor.SetExclusive(exclusive);
    cursor.Open();
    return cursor;
  }

  // Makes the record in the slot current: in the active index the entry of
  // its key (its bookmark), in natural order its record number.
  static void GoTo(TDataFile& cursor, uint32_t record_number) {
    if (cursor.IndexFile().InNaturalOrder()) {
      cursor.GotoRecordNumber(record_number);
      return;
    }
    bool changed = false;
    TRecord* record =
        cursor.FetchRecord(record_number, TReadAhead::None, TReadDirection::Forward, changed);
    // Also fails when the fetch noticed a change by another cursor and returned no record. A
    // failed assertion leaves only this function: the calling test records the failure but runs
    // on.
    ASSERT_NE(record, nullptr);
    // Copied before the pin is given back, because the cache may reuse the buffer afterwards.
    const std::vector<uint8_t> image(record->Buffer().begin(), record->Buffer().end());
    cursor.UnpinRecord(record);
    std::vector<uint8_t> key(cursor.IndexFile().CurrentKeys().KeySize());
    // The key is built from the stored image, so the caller needs to know just the slot. The check
    // of the record number at the end makes sure that the key led back to that slot and not to
    // another.
    cursor.IndexFile().CurrentKeys().BuildKey(image, key);
    cursor.GotoBookmark(key, false);
    ASSERT_NE(cursor.CurrentRecord(), nullptr);
    ASSERT_EQ(cursor.CurrentRecord()->RecordNumber(), record_number);
  }

  // A file that cannot be opened gives an empty vector and no error.
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces the whole file, so bytes beyond the new length do not survive.
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static bool Contains(const std::vector<uint8_t>& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }

  TEngineScratch scratch_;
  std::vector<std::unique_ptr<TDataFile>> cursors_;
};

// Record images by field.
inline void PutInteger(TDataFile& cursor, std::vector<uint8_t>& record, uint16_t field,
                       int32_t value) {
  std::array<uint8_t, 4> bytes{};
  // Field values are handed to PutField in little-endian order, whatever the byte order of the
  // host.
  StoreLittleEndian<int32_t>(bytes.data(), value);
  cursor.PutField(TFieldList::FieldList, field, false, bytes.data(), record);
}

// The buffer has the full size of the field and is filled with zeros, so short text ends in zeros.
// Longer text is cut at the field size without an error, and then no ending zero is left.
inline void PutText(TDataFile& cursor, std::vector<uint8_t>& record, uint16_t field,
                    std::string_view text) {
  std::vector<uint8_t> bytes(cursor.GetFieldDesc(TFieldList::FieldList, field).data_size, 0);
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
  cursor.PutField(TFieldList::FieldList, field, false, bytes.data(), record);
}

// Gives no value for a null field, which GetField reports by returning true. Only the first four
// bytes of the buffer are decoded, so the field must be a 32-bit integer.
inline std::optional<int32_t> IntegerOf(const TDataFile& cursor, std::span<const uint8_t> record,
                                        uint16_t field) {
  std::array<uint8_t, 8> bytes{};
  if (cursor.GetField(TFieldList::FieldList, field, bytes.data(), record)) return std::nullopt;
  return LoadLittleEndian<int32_t>(bytes.data());
}

inline std::optional<std::string> TextOf(const TDataFile& cursor, std::span<const uint8_t> record,
                                         uint16_t field) {
  std::vector<uint8_t> bytes(cursor.GetFieldDesc(TFieldList::FieldList, field).data_size, 0);
  if (cursor.GetField(TFieldList::FieldList, field, bytes.data(), record)) return std::nullopt;
  // Takes the text up to the first zero byte, so the value must hold one within the field size.
  return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// The image has the size this cursor reports, so it belongs to that table. The size is taken from
// the cursor, which therefore has to be open.
inline std::vector<uint8_t> BlankRecord(const TDataFile& cursor) {
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.InitRecord(record);
  return record;
}

}  // namespace torvik::data_testing

// Test support for the index layer: a fake cursor (the index host), tables
// of raw byte fields whose keys are plain byte strings, and a fixture that
// creates index files on disk or in memory in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/handler_test_fixture.h"
#include "engine/index/index_checker.h"
#include "engine/index/index_file.h"

namespace torvik {

using TKey = std::vector<uint8_t>;

// The cursor as the index file sees it. The read bracket is taken by the
// first BeginRead and kept until EndRead, as the data file keeps it until the
// end of an operation; while it is taken the change check runs once.
class TFakeIndexHost : public TIndexHost {
 public:
  bool BeginRead() override {
    if (bracket_held_ || file == nullptr) return false;
    bracket_held_ = true;
    ++brackets_taken;
    if (!file->CheckForChanges()) return false;
    file->DiscardPages();
    ++changes_seen;
    return true;
  }
  void EndRead() { bracket_held_ = false; }
  const uint8_t* FetchRecordForScan(uint32_t) override { return nullptr; }
  bool IsEncrypted() const override { return encrypted; }
  platform::os::LocaleId LocaleId() const override { return 0; }
  std::span<const TFieldDescriptor> TableFields() const override { return fields; }
  bool TableWriteLockHeld() const override { return write_lock_held; }
  bool StrictChangeDetection() const override { return false; }

  TIndexFile* file = nullptr;
  std::vector<TFieldDescriptor> fields;
  bool encrypted = false;
  bool write_lock_held = false;
  int brackets_taken = 0;
  int changes_seen = 0;

 private:
  bool bracket_held_ = false;
};

// One index of the test table: index 0 (primary) or 1 (secondary), on a raw
// byte field sized so that its keys are key_size bytes long.
struct TTestIndex {
  uint16_t key_size = 20;
  TPageCompression compression = TPageCompression::None;
  // Index 1 is a secondary index next to a small primary index.
  bool secondary = false;
  bool unique = true;
  bool descending = false;

  bool HasSuffix() const { return secondary && !unique; }
  uint8_t IndexNumber() const { return secondary ? 1 : 0; }
};

inline TFieldDescriptor BytesField(int16_t number, uint8_t size, uint16_t offset) {
  TFieldDescriptor field;
  field.field_number = number;
  field.name = "F" + std::to_string(number);
  field.type_code = eftBytes;
  field.declared_size = size;
  field.data_size = size;
  field.offset = offset;
  return field;
}

inline TIndexDescriptor IndexOnField(uint16_t field_number, uint16_t key_size,
                                     TPageCompression compression, bool unique, bool descending) {
  TIndexDescriptor descriptor;
  descriptor.name = "I" + std::to_string(field_number);
  descriptor.key_size = key_size;
  descriptor.unique = unique;
  descriptor.descending = descending;
  descriptor.compression = static_cast<uint8_t>(compression);
  descriptor.field_count = 1;
  descriptor.field_numbers[0] = field_number;
  return descriptor;
}

// A key of the test index: value flag 1, the value bytes, then (non-unique
// secondary index) the 4-byte record ID.
inline TKey MakeKey(const TTestIndex& index, const std::vector<uint8_t>& value,
                    uint32_t record_id = 0) {
  TKey key(index.key_size, 0);
  key[0] = 1;
  const size_t value_size = index.key_size - 1 - (index.HasSuffix() ? 4 : 0);
  std::memcpy(key.data() + 1, value.data(), std::min(value.size(), value_size));
  if (index.HasSuffix()) {
    for (int i = 0; i < 4; ++i) key[index.key_size - 4 + i] = uint8_t(record_id >> (24 - 8 * i));
  }
  return key;
}

// A key whose value is n, big-endian in the first four value bytes.
inline TKey NumberKey(const TTestIndex& index, uint32_t n, uint32_t record_id = 0) {
  return MakeKey(index, {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)},
                 record_id);
}

// The entries of the current index in tree order, read through the cache
// along the leaf level.
inline std::vector<std::pair<TKey, uint32_t>> LeafEntries(TIndexFile& file) {
  std::vector<std::pair<TKey, uint32_t>> entries;
  bool changed = false;
  TPage* page = file.FetchPage(file.CurrentRoot(), false, changed);
  while (page != nullptr && !page->IsLeaf()) {
    const uint32_t child = page->Pointer(1);
    file.UnpinPage(page);
    page = file.FetchPage(child, false, changed);
  }
  while (page != nullptr) {
    for (uint16_t i = 1; i <= page->EntryCount(); ++i) {
      entries.emplace_back(TKey(page->Key(i), page->Key(i) + page->Format().key_size),
                           page->Pointer(i));
    }
    const uint32_t next = page->RightSibling();
    file.UnpinPage(page);
    page = file.FetchPage(next, false, changed);
  }
  return entries;
}

// Index files of the test table in a fresh temporary directory, on disk or
// in memory as the test says.
class IndexFileFixture : public ::testing::Test {
 protected:
  virtual bool InMemory() const = 0;

  void SetUp() override { scratch_.Start("index"); }
  void TearDown() override {
    files_.clear();
    scratch_.Stop();
  }

  std::string TablePath() const { return scratch_.Directory() + "/table.DAT"; }

  // A host whose fields fit the index: field 1 carries the primary key
  // (key_size bytes, or 4 bytes when the index under test is secondary),
  // field 2 the secondary key.
  static std::unique_ptr<TFakeIndexHost> MakeHost(const TTestIndex& index) {
    auto host = std::make_unique<TFakeIndexHost>();
    const uint8_t primary_size = index.secondary ? 4 : uint8_t(index.key_size - 1);
    host->fields.push_back(BytesField(1, primary_size, 9));
    if (index.secondary) {
      const uint8_t size = uint8_t(index.key_size - 1 - (index.HasSuffix() ? 4 : 0));
      host->fields.push_back(BytesField(2, size, uint16_t(9 + 1 + primary_size)));
    }
    return host;
  }

  static std::vector<TIndexDescriptor> Descriptors(const TTestIndex& index) {
    if (!index.secondary) {
      return {IndexOnField(1, index.key_size, index.compression, true, index.descending)};
    }
    return {IndexOnField(1, 5, TPageCompression::None, true, false),
            IndexOnField(2, index.key_size, index.compression, index.unique, index.descending)};
  }

  // Creates the index file with the test index, writes its header, and
  // leaves it open exclusively with the index current.
  TIndexFile& CreateFile(const TTestIndex& index) {
    hosts_.push_back(MakeHost(index));
    TIndexFile& file = AddFile(*hosts_.back(), true);
    file.CreateNew();
    file.DefineIndexes(false, Descriptors(index));
    file.WriteHeader(false);
    file.SelectIndex(index.IndexNumber());
    return file;
  }

  // Another index file object on the same table, not yet open.
  TIndexFile& AddFile(TFakeIndexHost& host, bool exclusive) {
    files_.push_back(std::make_unique<TIndexFile>(&host));
    TIndexFile& file = *files_.back();
    host.file = &file;
    file.SetInMemory(InMemory());
    file.SetExclusive(exclusive);
    file.SetFileName(TablePath());
    return file;
  }

  static void Flush(TIndexFile& file) {
    file.UnpinAll();
    file.FlushPages();
    file.WriteHeader(false);
  }

  static std::vector<std::string> Problems(TIndexFile& file) {
    Flush(file);
    return TIndexChecker(file).Check();
  }

  TEngineScratch scratch_;
  std::vector<std::unique_ptr<TFakeIndexHost>> hosts_;
  std::vector<std::unique_ptr<TIndexFile>> files_;
};

// Every test once on disk and once in memory.
class IndexFileTest : public IndexFileFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool InMemory() const override { return GetParam(); }
};

inline std::string StorageName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "InMemory" : "OnDisk";
}

}  // namespace torvik

// Test support for the engine filters: a table of real record images whose
// index file is kept up to date by every append, change and delete, a cursor
// that hands the records to filter scans and counts them, and a walk of the
// filtered view.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/bitmap.h"
#include "engine/data/data_format/record_image.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_test_support.h"
#include "engine/index/filter_list.h"
#include "engine/index/index_test_fixture.h"

namespace torvik {

// The cursor of a filter test: the records of the table by number, each
// scan fetch counted.
class TRecordHost : public TFakeIndexHost {
 public:
  const uint8_t* FetchRecordForScan(uint32_t record_number) override {
    if (record_number == 0 || record_number > records.size()) {
      ADD_FAILURE() << "scan fetch of record " << record_number << " beyond the table";
      return nullptr;
    }
    ++fetches;
    fetched.insert(record_number);
    // Another user's change, noticed on this fetch.
    if (changes_to_report > 0) {
      --changes_to_report;
      return nullptr;
    }
    return records[record_number - 1].data();
  }

  std::vector<std::vector<uint8_t>> records;
  uint64_t fetches = 0;
  std::set<uint32_t> fetched;
  int changes_to_report = 0;
};

// An index of the filter test table on one field.
struct TFilterTestIndex {
  std::string field;
  bool unique = false;
  bool case_insensitive = false;
  bool descending = false;
  // Only the field descending, the index ascending.
  bool field_descending = false;
};

// A table whose records are real images of an expression test table's
// fields; index 0 is the primary index on the first field (unless the table
// has none) and the secondary indexes follow in the order given.
class TFilterTable {
 public:
  // The index file is kept in memory under the table path.
  TFilterTable(const std::string& table_path, const std::vector<testing::TTestFieldDef>& fields,
               bool primary_index, const std::vector<TFilterTestIndex>& secondary)
      : table_(fields) {
    for (const testing::TTestFieldDef& field : fields) {
      host_.fields.push_back(table_.Descriptor(field.name));
    }
    file_ = std::make_unique<TIndexFile>(&host_);
    host_.file = file_.get();
    file_->SetInMemory(true);
    file_->SetExclusive(true);
    file_->SetFileName(table_path);
    std::vector<TIndexDescriptor> descriptors;
    descriptors.push_back(Descriptor(kPrimaryIndex, {fields.front().name, true}));
    for (size_t i = 0; i < secondary.size(); ++i) {
      descriptors.push_back(Descriptor(static_cast<uint8_t>(i + 1), secondary[i]));
    }
    file_->CreateNew();
    file_->DefineIndexes(!primary_index, descriptors);
    file_->WriteHeader(false);
    file_->SelectIndex(primary_index ? kPrimaryIndex : kNaturalOrder);
  }

  const testing::TTestTable& Fields() const { return table_; }
  TIndexFile& File() { return *file_; }
  TRecordHost& Host() { return host_; }
  TFilterList& Filters() { return file_->Filters(); }
  uint32_t SlotCount() const { return static_cast<uint32_t>(host_.records.size()); }
  const std::vector<uint8_t>& Record(uint32_t r) const { return host_.records.at(r - 1); }
  bool IsLive(uint32_t r) const { return RecordStatusByte(Record(r)) == 0; }

  // The lookup of the cursor: the table's descriptor of a field name.
  TFieldDescriptorLookup Lookup() const {
    return [this](std::string_view name) { return table_.Descriptor(name); };
  }

  std::vector<uint8_t> NewRecord() const { return table_.NewRecord(); }

  // Appends the record into the next slot (record ID = record number).
  uint32_t Append(std::vector<uint8_t> record) {
    const uint32_t r = SlotCount() + 1;
    SetRecordId(record, static_cast<int32_t>(r));
    SetRecordStatus(record, TRecordStatus::Live);
    host_.records.push_back(record);
    ForEachIndex([&](const TKeyLayout& keys) { file_->InsertKey(KeyOf(keys, record).data(), r); });
    file_->IncRecordCount();
    return r;
  }

  // Writes a new image over a live record.
  void Change(uint32_t r, std::vector<uint8_t> record) {
    SetRecordId(record, static_cast<int32_t>(r));
    SetRecordStatus(record, TRecordStatus::Live);
    const std::vector<uint8_t> old = Record(r);
    ForEachIndex([&](const TKeyLayout& keys) {
      file_->ReplaceKey(KeyOf(keys, old).data(), KeyOf(keys, record).data(), r);
    });
    host_.records[r - 1] = record;
  }

  void Delete(uint32_t r) {
    std::vector<uint8_t>& record = host_.records.at(r - 1);
    std::vector<uint8_t> deleted = record;
    SetRecordStatus(deleted, TRecordStatus::Deleted);
    ForEachIndex([&](const TKeyLayout& keys) {
      if (keys.IndexNumber() == kSysDeletedIndex) {
        file_->ReplaceKey(KeyOf(keys, record).data(), KeyOf(keys, deleted).data(), r);
      } else {
        file_->DeleteKey(KeyOf(keys, record).data());
      }
    });
    record = deleted;
    file_->DecRecordCount();
  }

  // Parses the filter text against the table's fields.
  std::vector<uint8_t> Blob(std::string_view text, uint8_t options = 0) const {
    const TExprParser parser(table_, options, text);
    return std::vector<uint8_t>(parser.ExprBlob().begin(), parser.ExprBlob().end());
  }

  // Attaches an expression filter of the text and enables it: its bitmap
  // built and the view combined, as the cursor does.
  TFilter& Enable(std::string_view text, uint8_t options = 0) {
    const TAttachedFilter attached = Filters().AttachFilter(Blob(text, options), Lookup());
    EXPECT_EQ(attached.code, 0);
    EnableAndBuild(*attached.filter);
    return *attached.filter;
  }
  void EnableAndBuild(TFilter& filter) {
    EXPECT_EQ(Filters().EnableFilter(&filter), 0);
    file_->Bitmaps().BuildFilterBitmap(filter, SlotCount());
    file_->Bitmaps().CombineBitmaps();
  }

  // The live records the text selects by the evaluator alone.
  std::set<uint32_t> Expected(std::string_view text, uint8_t options = 0) const {
    std::set<uint32_t> expected;
    for (uint32_t r = 1; r <= SlotCount(); ++r) {
      if (IsLive(r) && table_.Matches(text, Record(r), options)) expected.insert(r);
    }
    return expected;
  }

  // The records in view, by walking the current order forward.
  std::set<uint32_t> Walk() {
    std::set<uint32_t> seen;
    TIndexNavigation& nav = file_->Navigation();
    nav.GoFirst();
    if (nav.CurrentRecordNumber() == 0) return seen;
    while (true) {
      seen.insert(nav.CurrentRecordNumber());
      nav.Skip(+1);
      if (nav.Eof()) break;
    }
    return seen;
  }

  // The records set in a bitmap among the slots.
  std::set<uint32_t> SetIn(std::span<const uint8_t> bitmap) const {
    std::set<uint32_t> set;
    for (uint32_t r = 1; r <= SlotCount(); ++r) {
      if ((r - 1) / 8 < bitmap.size() && TestBit(bitmap, r)) set.insert(r);
    }
    return set;
  }

 private:
  TIndexDescriptor Descriptor(uint8_t index_number, const TFilterTestIndex& index) const {
    const TFieldDescriptor& field = table_.Descriptor(index.field);
    TIndexDescriptor descriptor;
    descriptor.name = "By" + index.field;
    descriptor.unique = index.unique;
    descriptor.case_insensitive = index.case_insensitive;
    descriptor.descending = index.descending;
    descriptor.field_count = 1;
    descriptor.field_numbers[0] = static_cast<uint16_t>(field.field_number);
    descriptor.field_descending[0] = index.field_descending ? 1 : 0;
    const TFieldDescriptors fields(host_.fields.begin(), host_.fields.end());
    descriptor.key_size = *ComputeKeySize(index_number, descriptor, fields);
    return descriptor;
  }

  template <typename Step>
  void ForEachIndex(Step&& step) {
    for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
      const TKeyLayout* keys = file_->KeysOf(i);
      if (keys == nullptr) continue;
      const TIndexFile::TTemporaryIndex current(*file_, i);
      step(*keys);
    }
  }

  static TKey KeyOf(const TKeyLayout& keys, const std::vector<uint8_t>& record) {
    TKey key(keys.KeySize(), 0);
    keys.BuildKey(record, key);
    return key;
  }

  testing::TTestTable table_;
  TRecordHost host_;
  std::unique_ptr<TIndexFile> file_;
};

}  // namespace torvik

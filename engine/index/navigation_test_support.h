// Test support for navigation and record bitmaps: an index of the test table
// filled at random next to an ordered model of its keys, and tables with
// fields of other kinds built from record images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/data/data_format/record_image.h"
#include "engine/index/index_test_fixture.h"

namespace torvik {

// Keys in the order of an index: unsigned byte order, reversed when the
// index is descending. The model knows nothing of the code under test.
struct TModelOrder {
  bool descending = false;
  bool operator()(const TKey& a, const TKey& b) const { return descending ? b < a : a < b; }
};

using TKeyModel = std::set<TKey, TModelOrder>;

// One index of the test table and the model of what it holds.
class TModelIndex {
 public:
  TModelIndex(TIndexFile& file, const TTestIndex& index)
      : file_(file), index_(index), model_(TModelOrder{index.descending}) {}

  const TTestIndex& Index() const { return index_; }
  const TKeyModel& Model() const { return model_; }
  uint32_t RecordOf(const TKey& key) const { return records_.at(key); }

  void Insert(const TKey& key, uint32_t record_number) {
    file_.InsertKey(key.data(), record_number);
    file_.IncRecordCount();
    model_.insert(key);
    records_[key] = record_number;
  }
  void Delete(TKey key) {
    file_.DeleteKey(key.data());
    file_.DecRecordCount();
    model_.erase(key);
    records_.erase(key);
  }

  // Inserts keys of random values (record number = record ID = a running
  // number), then deletes some of them again, all from a fixed seed.
  void FillAtRandom(uint32_t inserts, uint32_t deletes, uint32_t value_range, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> value(1, value_range);
    uint32_t record_number = 0;
    while (model_.size() < inserts) {
      const uint32_t next = record_number + 1;
      const TKey key = NumberKey(index_, value(random), next);
      if (model_.count(key) != 0) continue;
      record_number = next;
      Insert(key, record_number);
    }
    for (uint32_t i = 0; i < deletes; ++i) {
      auto it = model_.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, model_.size() - 1)(random));
      Delete(*it);
    }
  }

  std::vector<TKey> Ordered() const { return std::vector<TKey>(model_.begin(), model_.end()); }
  // The 1-based ordinal of the first model key at or after the key in index
  // order; 0 when there is none.
  uint32_t OrdinalAtOrAfter(const TKey& key) const {
    auto it = model_.lower_bound(key);
    return it == model_.end() ? 0 : uint32_t(std::distance(model_.begin(), it)) + 1;
  }
  // Model keys from low to high, both included.
  uint32_t CountBetween(const TKey& low, const TKey& high) const {
    if (model_.key_comp()(high, low)) return 0;
    return uint32_t(std::distance(model_.lower_bound(low), model_.upper_bound(high)));
  }

 private:
  TIndexFile& file_;
  TTestIndex index_;
  TKeyModel model_;
  std::map<TKey, uint32_t> records_;
};

// The record image of a table whose fields the host describes, with each
// field set (not null) to the given bytes.
inline std::vector<uint8_t> MakeRecord(const std::vector<TFieldDescriptor>& fields,
                                       uint32_t record_id,
                                       const std::vector<std::vector<uint8_t>>& values) {
  size_t size = kRecordPrefixSize;
  for (const TFieldDescriptor& field : fields) {
    size = std::max<size_t>(size, field.offset + 1u + field.data_size);
  }
  std::vector<uint8_t> record(size, 0);
  SetRecordId(record, int32_t(record_id));
  for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    record[fields[i].offset] = 1;
    std::copy_n(values[i].begin(), std::min<size_t>(values[i].size(), fields[i].data_size),
                record.begin() + fields[i].offset + 1);
  }
  return record;
}

inline std::vector<uint8_t> Text(const char* text) {
  return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

inline TFieldDescriptor StringField(int16_t number, uint8_t size, uint16_t offset) {
  TFieldDescriptor field = BytesField(number, size, offset);
  field.type_code = eftString;
  return field;
}

}  // namespace torvik

// TStreetCache: every street of the street table in memory, for turning a
// typed street name into its code without reading the table.
//
// Names and codes are the table's code-page bytes, cut to the widths of the
// cache's entries. The cache holds at most kCapacity streets; a table with
// more fills the first kCapacity and the rest cannot be picked.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db {
class TDataSet;
}

namespace nabor {

struct TStreetEntry {
  static constexpr size_t kNameLength = 50;
  static constexpr size_t kCodeLength = 5;

  std::string name;
  std::string code;
};

class TStreetCache {
 public:
  static constexpr int kCapacity = 2000;

  // StreetCount: the entries filled, from the first on.
  int Count() const { return count_; }
  const TStreetEntry& Entry(int index) const { return entries_.at(static_cast<size_t>(index)); }
  void Clear() { count_ = 0; }

  // Empties the cache and reads the "KODUL" and "NAME" fields of every
  // record of `streets` from its first one on, up to kCapacity records.
  void Fill(platform::db::TDataSet& streets);

  // The streets whose name holds `text` (compared byte for byte; an empty
  // text matches nothing), in cache order.
  std::vector<const TStreetEntry*> Matching(std::string_view text) const;
  // The first street whose name is `text`; none when there is none.
  const TStreetEntry* FindExact(std::string_view text) const;

 private:
  std::array<TStreetEntry, kCapacity> entries_;
  int count_ = 0;
};

}  // namespace nabor

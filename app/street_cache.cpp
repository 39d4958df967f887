/*
 * Copies the street table into a fixed array, in table order, so that searching by part or whole
 * of a name is a linear scan of memory and leaves the table's cursor alone.
 */
#include "app/street_cache.h"

#include "platform/db/data_set.h"
#include "platform/db/field.h"

namespace nabor {

void TStreetCache::Fill(platform::db::TDataSet& streets) {
  count_ = 0;
  streets.First();
  const platform::db::TField* code = streets.FieldByName("KODUL");
  const platform::db::TField* name = streets.FieldByName("NAME");
  while (!streets.Eof() && count_ < kCapacity) {
    TStreetEntry& entry = entries_[static_cast<size_t>(count_)];
    // Cut in bytes: the code "1234567" is kept as "12345". The field pointers stay the same while
    // Next() changes the record they read.
    entry.code = code->AsString().substr(0, TStreetEntry::kCodeLength);
    entry.name = name->AsString().substr(0, TStreetEntry::kNameLength);
    ++count_;
    streets.Next();
  }
}

std::vector<const TStreetEntry*> TStreetCache::Matching(std::string_view text) const {
  std::vector<const TStreetEntry*> found;
  if (text.empty()) return found;
  for (int i = 0; i < count_; ++i) {
    const TStreetEntry& entry = entries_[static_cast<size_t>(i)];
    // Points into entries_, so a later Fill rewrites what the caller holds.
    if (entry.name.find(text) != std::string::npos) found.push_back(&entry);
  }
  return found;
}

const TStreetEntry* TStreetCache::FindExact(std::string_view text) const {
  for (int i = 0; i < count_; ++i) {
    if (entries_[static_cast<size_t>(i)].name == text) return &entries_[static_cast<size_t>(i)];
  }
  return nullptr;
}

}  // namespace nabor

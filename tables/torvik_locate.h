// TTorvikLocate: the search behind a data set's Locate and Lookup.
//
// It finds the first record whose key fields hold the key values, in the
// fastest way the data set offers, chosen in this order:
//
//   own cursor    the active index fits: the same case rule, at least as
//                 many fields, and the key fields are its leading fields in
//                 order. One index search.
//   side cursor   the data set keeps a second cursor on an index that fits
//                 (TTorvikTable, see TSideCursor). One index search, after
//                 the clone noticed what others changed.
//   filtered scan a filter "field = value AND ..." on the own cursor,
//                 activated for one read from the first record.
//
// The key values are assigned to the key fields of the search record (the
// data set's spare buffer) with each field's conversion, so that every way
// searches the same key: a text longer than its field is cut to the field's
// size, a number given for a string field becomes its decimal text. With the
// partial-key option the last key field, when it is a string field, matches
// every value that begins with its text; an empty text there matches every
// value, also when it is the only key field.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"
#include "platform/db/data_set.h"
#include "platform/rtl/variant.h"

namespace tables {

class TTorvikDataSet;

enum class TLocateWay : uint8_t { OwnCursor, SideCursor, FilteredScan };

class TTorvikLocate {
 public:
  // `key_fields` are names separated by ';'; `key_values` is one value for
  // one key field, else an array of one value per key field. Both are kept
  // by reference: a search lives within the call that asks for it.
  TTorvikLocate(TTorvikDataSet& data_set, std::string_view key_fields,
                const platform::Variant& key_values, platform::db::TLocateOptions options);
  TTorvikLocate(const TTorvikLocate&) = delete;
  TTorvikLocate& operator=(const TTorvikLocate&) = delete;

  // Leaves edit or insert mode and searches. The record found is in the
  // search record; with `move` the own cursor stands on it. The own cursor
  // may have moved in any case: the data set finds its place again before
  // its next movement. An empty key field list finds nothing. Raises "Field
  // '%s' not found" for an unknown key field, "List index out of bounds" for
  // fewer values than key fields, the field's conversion error for a value
  // it does not take, and the engine's errors.
  bool Run(bool move);

  // The way the search went.
  TLocateWay Way() const { return way_; }
  // The data set's buffer holding the record found.
  platform::db::TRecordBuffer SearchRecord() const { return search_record_; }

 private:
  // The own cursor's active index fits the key fields.
  bool ActiveIndexFits() const;
  // Writes the key into the search record and gives the fields' values as
  // assigned, for the scan's conditions.
  std::vector<platform::Variant> AssignKey();
  bool FindWith(torvik::TDataFile& cursor);
  // The cursor's first record, into the search record: the search when no
  // field asks for anything.
  bool ReadFirst(torvik::TDataFile& cursor);
  bool Scan(const std::vector<platform::Variant>& values);

  TTorvikDataSet& data_set_;
  std::string_view key_fields_;
  const platform::Variant& key_values_;
  bool case_insensitive_;
  bool partial_key_;
  std::vector<platform::db::TField*> fields_;
  platform::db::TRecordBuffer search_record_ = nullptr;
  // Key fields the search compares whole, and the characters of the next one
  // it compares as a prefix.
  uint8_t field_count_ = 0;
  uint16_t partial_length_ = 0;
  // Key fields that ask for something: all but an empty text of a partial
  // key's last field.
  size_t compared_fields_ = 0;
  TLocateWay way_ = TLocateWay::FilteredScan;
};

}  // namespace tables

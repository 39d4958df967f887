// Checks a whole table as its files stand: the data file's layout and length,
// the records and the free chain of deleted slots, every index against the
// records, the record count, and the BLOB file against the records' BLOB
// references.
//
// The cursor must be open with everything written: a shared cursor after a
// record write outside a transaction, or a cursor opened just for the check
// (CheckTable). Problems come back as texts, one per problem; an empty list
// means the table is sound. Nothing in the files is changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"

namespace torvik {

class TTableChecker {
 public:
  explicit TTableChecker(TDataFile& table) : table_(table) {}

  std::vector<std::string> Check();

 private:
  // Keys in the order of their bytes, a shorter key before the longer keys
  // it begins. (The vectors' own comparison, inlined by an optimising
  // build, draws a false out-of-bounds warning from the compiler.)
  struct TKeyBytesOrder {
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const;
  };
  // Index entries by key.
  using TEntries = std::map<std::vector<uint8_t>, uint32_t, TKeyBytesOrder>;

  void Problem(std::string text) { problems_.push_back(std::move(text)); }
  void CheckFileLength();
  // Reads every slot from the file; false when they cannot be read.
  bool ReadSlots();
  void CheckSlots();
  // The header's BLOB field count against the descriptors.
  void CheckBlobFieldCount();
  // The header's last record ID against the live records' IDs.
  void CheckRecordIds(const std::map<int32_t, uint32_t>& live_ids);
  void CheckFreeChain();
  void CheckIndexes();
  void CompareEntries(const std::string& index_name, const TEntries& expected,
                      const TEntries& found);
  // The entries of the current index's leaves, read from the file.
  TEntries ReadEntries(const std::string& index_name);
  void CollectEntries(uint32_t offset, size_t depth, std::vector<bool>& seen, TEntries& entries,
                      const std::string& index_name);
  void CheckBlobs();

  bool IsLive(uint32_t record_number) const;
  // A live slot that names itself; a live slot that does not is damaged,
  // not a record, and has no index entries or BLOB values to check.
  bool IsRecord(uint32_t record_number) const;
  std::span<const uint8_t> Slot(uint32_t record_number) const;

  TDataFile& table_;
  std::vector<std::string> problems_;
  // Every slot's stored bytes, in clear; slot n at (n - 1) * R.
  std::vector<uint8_t> slots_;
  uint32_t slot_count_ = 0;
};

// Whether a record with the ID was written after the header's last record ID
// was: its ID lies beyond the last one by less than half the range of IDs.
// IDs start again at 1 after the largest, so an ID further beyond is from
// before the counter started again. Inserts will meet such an ID and fail.
bool IsRecordIdAfterLast(int32_t record_id, int32_t last_record_id);

// Opens the table by its name with a read-only cursor of its own (shared),
// checks it and closes it again. A table that does not open gives the
// opening error as its one problem.
std::vector<std::string> CheckTable(std::string_view table_name, bool in_memory = false);

}  // namespace torvik

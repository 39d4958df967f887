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
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"

namespace torvik {

class TTableChecker {
 public:
  explicit TTableChecker(TDataFile& table) : table_(table) {}

  // The memory it takes stays near the largest index's keys: the slots are
  // read in pieces, once per pass, and only one index's expected keys are
  // held at a time, with a bit or two per slot.
  std::vector<std::string> Check();

 private:
  class TExpectedKeys;
  // What a pass over the slots does with each: its number and stored bytes
  // in clear, valid during the call.
  using TSlotVisitor = std::function<void(uint32_t, std::span<const uint8_t>)>;

  void Problem(std::string text) { problems_.push_back(std::move(text)); }
  void CheckFileLength();
  // Hands every slot to the visitor in record-number order, read from the
  // file in pieces; false (reported) when they cannot be read whole.
  bool ForEachSlot(const TSlotVisitor& visit);
  // One slot's stored bytes in clear; false when it cannot be read.
  bool ReadSlot(uint32_t record_number, std::vector<uint8_t>& slot);
  // The first pass: status bytes, live records, record IDs and the record
  // count; false when the slots cannot be read.
  bool CheckSlots();
  // The header's BLOB field count against the descriptors.
  void CheckBlobFieldCount();
  void CheckFreeChain();
  void CheckIndexes();
  // The current index's leaves against the keys the records give.
  void CompareLeaves(const std::string& index_name, TExpectedKeys& expected);
  void WalkLeaves(uint32_t offset, size_t depth, std::vector<bool>& seen,
                  const std::string& index_name, TExpectedKeys& expected);
  void CheckBlobs();

  bool IsLive(uint32_t record_number) const { return live_[record_number]; }
  // A live slot that names itself; a live slot that does not is damaged,
  // not a record, and has no index entries or BLOB values to check.
  bool IsRecord(uint32_t record_number) const { return record_[record_number]; }

  TDataFile& table_;
  std::vector<std::string> problems_;
  uint32_t slot_count_ = 0;
  // Per slot number (from 1): live, and a record.
  std::vector<bool> live_;
  std::vector<bool> record_;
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

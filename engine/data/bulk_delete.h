// Deleting many records of a table at once.
//
// Deleting records one by one takes every record's keys out of every index
// as it comes. An index whose order is not the records' own (a name index,
// say) then meets a different leaf for every record, and with a few dozen
// pages cached per index each of them is read, changed and written back for
// one key. A bulk delete instead makes each record's own changes at once
// (its BLOB values freed, its slot put on the chain of deleted slots, the
// record count lowered) and keeps its keys; every so many records, and at
// Finish, it takes the kept keys out of each index in that index's order,
// so that each leaf is read and written once for all of its keys. In "Sys
// Deleted" the records' entries are replaced by those of deleted slots.
//
// The records' slots, the chain of deleted slots and the BLOB file end as
// deleting the same records one by one in the same order leaves them; the
// trees hold the same keys, in pages merged and shared out in the order of
// the keys.
//
// A bulk delete is not all or nothing by itself: a failure, or destroying
// the deleter before Finish, leaves deleted records whose keys are still in
// the indexes (the table checker names them and the repair mends them). Run
// it as one journaled change (table_journal.h) to keep the table as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/data_file.h"

namespace torvik {

class TBulkDeleter {
 public:
  // The record images kept before their keys are taken out: about 8 MB,
  // with the keys built from them a few times that at most.
  static constexpr size_t kKeptImageBytes = size_t{8} << 20;

  // The table must be writable (11013) and open exclusively (10253), or run
  // a transaction that holds the table write lock (10031 without it): its
  // commit then writes the delete back. The keys of the records deleted are
  // taken out whenever their images reach the bytes given.
  explicit TBulkDeleter(TDataFile& table, size_t kept_image_bytes = kKeptImageBytes);
  TBulkDeleter(const TBulkDeleter&) = delete;
  TBulkDeleter& operator=(const TBulkDeleter&) = delete;

  // Deletes the record in the slot; 8710 when the slot holds no record (it
  // is deleted, damaged or beyond the last one).
  void Delete(uint32_t record_number);
  // Takes the remaining keys out of the indexes and writes back what changed.
  // The cursor then stands before the first record of its active index.
  // 8708 when an index lacks a key of a deleted record.
  void Finish();

  uint32_t DeletedCount() const { return deleted_count_; }

 private:
  // 10031 once the delete has finished.
  void RequireDeleting() const;
  // Takes the keys of the records deleted since the last time out of every
  // index, each index in its own order.
  void RemoveKeys();

  TDataFile& table_;
  uint8_t active_index_;
  size_t kept_image_bytes_;
  // The records whose keys are still in the indexes, with their images as
  // they were before the delete (stored record size each).
  std::vector<uint32_t> numbers_;
  std::vector<uint8_t> images_;
  uint32_t deleted_count_ = 0;
  bool finished_ = false;
};

}  // namespace torvik

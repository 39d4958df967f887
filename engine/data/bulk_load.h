// Loading many records into an empty table at once.
//
// Appending records one by one puts every record's keys into every index as
// it comes, so that each leaf is written over and over. A bulk load instead
// writes the records alone, in long runs of consecutive slots through the
// record cache, and keeps no index while they come. Finish then builds each
// index in use bottom-up from the loaded records: the primary index, each
// secondary index and, when the table has a primary index, "Sys Deleted".
// Every tree page is written once, in runs of consecutive offsets.
//
// Each record is given what AppendRecord gives it: the next slot, the next
// record ID (which is also the AutoInc value), the checks of CheckRecord and
// its BLOB values saved as chains.
//
// The load is all or nothing: should Finish fail, above all with 9729 for
// records with equal keys in a unique index (which the load meets only
// there), or should the loader be destroyed before Finish, the three files
// get back exactly what they held before the load: the table is empty again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "engine/base/file_handler.h"
#include "engine/data/data_file.h"
#include "engine/index/index_builder.h"

namespace torvik {

class TBulkLoader {
 public:
  // The table must be open exclusively (10253) and writable (11013), hold no
  // record slot, live or deleted, and no index tree, and run no transaction
  // (10031 for any of these).
  explicit TBulkLoader(TDataFile& table);
  // Before Finish: the table is made empty again; a failure to do so cannot
  // be reported here.
  ~TBulkLoader();
  TBulkLoader(const TBulkLoader&) = delete;
  TBulkLoader& operator=(const TBulkLoader&) = delete;

  // Writes the record, a record buffer (8962 when shorter) set up as for
  // AppendRecord (InitRecord, PutField, the BLOB field operations); its
  // record ID is stored in the image. 9732, 9730 and 9731 from CheckRecord
  // leave the load as it was, so that the caller may go on with the next
  // record; any other failure makes the table empty again and ends the load.
  void Append(std::span<uint8_t> record);
  // Builds every index, sets the record count and writes everything back.
  // The cursor then stands before the first record of its active index.
  // 9729, naming the index, when two records have equal keys in a unique
  // index; this and any other failure make the table empty again.
  void Finish();

  // The records loaded so far.
  uint32_t RecordCount() const { return record_count_; }

 private:
  // A file's whole content before the load; the files of an empty table are
  // small.
  struct TSnapshot {
    TFileHandler* file = nullptr;
    EngineBlock bytes;
  };
  enum class TState : uint8_t { Loading, Finished, Abandoned };

  // 10031 once the load has finished or was abandoned.
  void RequireLoading() const;
  void TakeSnapshots();
  // Runs the steps; when they fail, the table is made empty again and the
  // load ends.
  template <typename Steps>
  void AbandoningOnFailure(Steps&& steps);
  // Every record slot with its image, as the index builder reads them.
  void VisitSlots(const TRecordVisitor& visit);
  // Writes the appended records that are still in the cache, with their
  // BLOB blocks.
  void WriteRecords();
  void BuildIndexes();
  // Writes the snapshots back, drops every cache and reads the headers
  // again.
  void RollBack();
  // Leaves the cursor before the first record of the index that was active
  // when the load began.
  void StandBeforeFirst();

  TDataFile& table_;
  uint8_t active_index_;
  std::vector<TSnapshot> snapshots_;
  uint32_t record_count_ = 0;
  TState state_ = TState::Loading;
};

}  // namespace torvik

// Walks that read a whole table for a program: every record slot in
// record-number order past the cursor's view, every record of the cursor's
// view in its active order, and the slots as the index builder takes them.
//
// Each walk reads in read batches of a few hundred records (read_batch.h), so
// that other programs write between them, and hands the visitor the record's
// number and image. The image stays valid during the call only, and
// the visitor must not move the cursor or write through it; it may read the
// record's BLOB values.
#pragma once

#include <cstdint>

#include "engine/data/data_file.h"
#include "engine/index/index_builder.h"

namespace torvik {

// Which slots a slot walk hands over. A damaged slot (live by its status
// byte, but naming another slot as its own, as a page of zeros does) is
// neither a record nor a deleted slot: no walk hands it over.
enum class TSlotChoice : bool {
  // Read in runs straight from the file, past the record cache, so that the
  // walk leaves what the cache holds for the other operations; a record the
  // cursor changed and has not written yet comes from the cache.
  LiveRecords,
  // Deleted slots too, as the index builder takes them; read through the
  // record cache.
  EverySlot,
};

// Hands the chosen slots of the table to the visitor in record-number order,
// from slot 1 to the last slot the table had when the walk began.
void ForEachSlot(TDataFile& table, TSlotChoice choice, const TRecordVisitor& visit);

// Every slot of the open table, live or deleted, as the index builder takes
// the records (TIndexDefinitions, TIndexKeys).
TRecordSource SlotsOf(TDataFile& table);

// Hands every record the cursor reaches (within its range and filters) to the
// visitor, in the order of its active index from the first record to the
// last, reading ahead in that order. The cursor stands at the end afterwards.
// The order is chosen before the filters are activated: a change of order
// builds a filter's view again, which reads every record once more when no
// index answers the filter.
void ForEachRecord(TDataFile& table, const TRecordVisitor& visit);

}  // namespace torvik

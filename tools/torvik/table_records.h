// Reading a table's records in record-number order, for the commands that
// scan a table and for the index builder.
#pragma once

#include <string_view>

#include "engine/data/data_file.h"
#include "engine/index/index_builder.h"

namespace tools {

enum class SlotChoice : bool {
  LiveRecords,
  // Deleted slots too, as the index builder takes them.
  EverySlot,
};

// Hands the chosen slots to the visitor in record-number order, reading ahead
// through the record cache, in read batches of a few hundred records (other
// programs write between them). The image stays valid during the call only.
void ForEachSlot(torvik::TDataFile& table, SlotChoice choice, const torvik::TRecordVisitor& visit);

// Hands every record the cursor reaches to the visitor in the order of the
// index with the number, reading ahead in index order, in read batches.
void ForEachInIndexOrder(torvik::TDataFile& table, uint8_t index_number,
                         const torvik::TRecordVisitor& visit);
// The same in natural order, the order of the record numbers.
void ForEachInNaturalOrder(torvik::TDataFile& table, const torvik::TRecordVisitor& visit);

// Every slot of the open table, as the index builder takes the records.
torvik::TRecordSource SlotsOf(torvik::TDataFile& table);

}  // namespace tools

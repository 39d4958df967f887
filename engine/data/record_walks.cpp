#include "engine/data/record_walks.h"

#include <span>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/read_batch.h"

namespace torvik {

namespace {

// Hands the slot to the visitor when it holds a live record. The slot is
// read in a run straight from the file, past the record cache; a slot that
// holds no record, deleted or damaged, is not live there.
void VisitIfLive(TDataFile& table, uint32_t number, const TRecordVisitor& visit) {
  // Null only when the fetch had to take the read bracket and found changes
  // by others; inside a batch the cursor holds it already (or takes no
  // locks).
  const uint8_t* image = table.FetchRecordForScan(number);
  if (image == nullptr) RaiseEngineError(kErrRecordBuffersCorrupt, table.FileName(), "", "", "");
  const std::span<const uint8_t> record(image, table.RecordSize());
  if (RecordStatusByte(record) == static_cast<uint8_t>(TRecordStatus::Live)) visit(number, record);
}

// Hands the slot to the visitor, live or deleted, unless it is damaged. Only
// a cache entry tells a damaged slot from a deleted one, so the slot is read
// through the cache.
void VisitUnlessDamaged(TDataFile& table, uint32_t number, const TRecordVisitor& visit) {
  bool changed = false;
  TRecordPin record;
  // A read that found changes by another user starts over; otherwise the
  // record comes back or the engine raises.
  do {
    record =
        TRecordPin(table.FetchRecord(number, TReadAhead::Plain, TReadDirection::Forward, changed));
  } while (changed);
  if (!record->Damaged()) visit(number, std::span<const uint8_t>(record->Buffer()));
}

}  // namespace

void ForEachSlot(TDataFile& table, TSlotChoice choice, const TRecordVisitor& visit) {
  TReadBatches batches(table);
  // The first batch's change check brings the header up to date before the
  // slots are counted.
  batches.Step();
  const uint32_t slots = table.Header().next_record_number - 1;
  for (uint32_t number = 1; number <= slots; ++number) {
    if (number > 1) batches.Step();
    if (choice == TSlotChoice::LiveRecords) {
      VisitIfLive(table, number, visit);
    } else {
      VisitUnlessDamaged(table, number, visit);
    }
  }
  batches.End();
}

TRecordSource SlotsOf(TDataFile& table) {
  return
      [&table](const TRecordVisitor& visit) { ForEachSlot(table, TSlotChoice::EverySlot, visit); };
}

void ForEachRecord(TDataFile& table, const TRecordVisitor& visit) {
  TReadBatches batches(table);
  batches.Step();
  table.First();
  std::vector<uint8_t> record(table.RecordSize());
  // Every result but a record and the end raises.
  for (;;) {
    batches.Step();
    if (table.ReadNext(record) != 0) break;
    visit(RecordLink(record), record);
  }
  batches.End();
}

}  // namespace torvik

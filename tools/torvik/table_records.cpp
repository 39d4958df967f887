#include "tools/torvik/table_records.h"

#include <vector>

#include "engine/data/data_format/record_image.h"
#include "engine/data/read_batch.h"

namespace tools {

void ForEachSlot(torvik::TDataFile& table, SlotChoice choice, const torvik::TRecordVisitor& visit) {
  const uint32_t slots = table.Header().next_record_number - 1;
  torvik::TReadBatches batches(table);
  for (uint32_t number = 1; number <= slots; ++number) {
    batches.Step();
    bool changed = false;
    torvik::TRecord* record = nullptr;
    // A read that found changes by another user starts over; otherwise the
    // record comes back or the engine raises.
    do {
      record = table.FetchRecord(number, torvik::TReadAhead::Plain, torvik::TReadDirection::Forward,
                                 changed);
    } while (changed);
    struct Unpin {
      torvik::TDataFile& table;
      torvik::TRecord* record;
      ~Unpin() { table.UnpinRecord(record); }
    } unpin{table, record};
    // A damaged slot is neither a record nor a deleted slot.
    if (record->Damaged()) continue;
    if (choice == SlotChoice::LiveRecords &&
        torvik::RecordStatusByte(record->Buffer()) !=
            static_cast<uint8_t>(torvik::TRecordStatus::Live)) {
      continue;
    }
    visit(number, std::span<const uint8_t>(record->Buffer()));
  }
  batches.End();
}

namespace {

// From the first record of the active order to its last.
void ForEachInActiveOrder(torvik::TDataFile& table, const torvik::TRecordVisitor& visit) {
  torvik::TReadBatches batches(table);
  batches.Step();
  table.First();
  std::vector<uint8_t> record(table.RecordSize());
  // Every result but a record and the end raises.
  for (;;) {
    batches.Step();
    if (table.ReadNext(record) != 0) break;
    visit(torvik::RecordLink(record), record);
  }
  batches.End();
}

}  // namespace

void ForEachInIndexOrder(torvik::TDataFile& table, uint8_t index_number,
                         const torvik::TRecordVisitor& visit) {
  table.SelectIndex(index_number);
  ForEachInActiveOrder(table, visit);
}

void ForEachInNaturalOrder(torvik::TDataFile& table, const torvik::TRecordVisitor& visit) {
  table.SelectIndex(torvik::kNaturalOrder);
  ForEachInActiveOrder(table, visit);
}

torvik::TRecordSource SlotsOf(torvik::TDataFile& table) {
  return [&table](const torvik::TRecordVisitor& visit) {
    ForEachSlot(table, SlotChoice::EverySlot, visit);
  };
}

}  // namespace tools

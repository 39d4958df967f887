#include "engine/data/bulk_load.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/record_pin.h"
#include "engine/data/undo_guard.h"
#include "engine/index/index_builder.h"

namespace torvik {

namespace {

// Whether any index in use has a tree: the builder makes trees only for
// indexes that have none.
bool HasIndexTree(const TIndexFileHeader& header) {
  for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
    if (header.IndexInUse(i) && header.Descriptor(i).root_page != 0) return true;
  }
  return false;
}

}  // namespace

TBulkLoader::TBulkLoader(TDataFile& table)
    : table_(table), active_index_(table.IndexFile().CurrentIndex()) {
  if (!table.Exclusive()) table.Raise(kErrExclusiveRequired);
  if (table.ReadOnly()) table.Raise(kErrAccessDenied);
  if (table.TransactionActive() || table.Header().next_record_number != 1 ||
      HasIndexTree(table.IndexFile().Header())) {
    table.Raise(kErrFileInUse);
  }
  TakeSnapshots();
}

TBulkLoader::~TBulkLoader() {
  if (state_ != TState::Loading) return;
  try {
    RollBack();
  } catch (...) {
    // A destructor cannot report the failure; the files stay as they are.
  }
}

void TBulkLoader::RequireLoading() const {
  if (state_ != TState::Loading) table_.Raise(kErrFileInUse);
}

void TBulkLoader::TakeSnapshots() {
  std::vector<TFileHandler*> files = {&table_.files_.Data(), &table_.IndexFile()};
  if (table_.BlobFile() != nullptr) files.push_back(table_.BlobFile());
  for (TFileHandler* file : files) {
    TSnapshot snapshot{file, EngineAlloc(static_cast<size_t>(file->GetSize()))};
    file->Seek(0, 0);
    file->Read(snapshot.bytes.data(), static_cast<uint32_t>(snapshot.bytes.size()), false);
    snapshots_.push_back(std::move(snapshot));
  }
}

template <typename Steps>
void TBulkLoader::AbandoningOnFailure(Steps&& steps) {
  TUndoGuard abandon([this] { RollBack(); });
  steps();
  abandon.Dismiss();
}

void TBulkLoader::Append(std::span<uint8_t> record) {
  RequireLoading();
  table_.CheckImage(record);
  table_.CheckRecord(record);
  AbandoningOnFailure([&] {
    // The steps of AppendRecord for a slot at the end of the file, without
    // the index steps.
    const int32_t record_id = table_.NextRecordId();
    SetRecordId(record, record_id);
    TDataFileHeader& header = table_.files_.Header();
    const uint32_t record_number = header.next_record_number;
    bool changed = false;
    // A new slot; when the cache is full, its modified records are written
    // first, in one run of consecutive slots.
    const TRecordPin slot(
        table_.FetchRecord(record_number, TReadAhead::None, TReadDirection::Forward, changed));
    const std::span<uint8_t> buffer = slot->Buffer();
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    header.last_record_id = record_id;
    header.modified = true;
    SetRecordId(buffer, record_id);
    SetRecordLink(buffer, record_number);
    std::copy(record.begin() + kRecordPrefixSize, record.begin() + buffer.size(),
              buffer.begin() + kRecordPrefixSize);
    slot->SetModified(true);
    table_.IndexFile().IncRecordCount();
    if (TBlobFields* blob_fields = table_.BlobFields()) {
      blob_fields->SaveRecordValues(table_.FieldList(), record_number, buffer);
    }
  });
  ++record_count_;
}

void TBulkLoader::Finish() {
  RequireLoading();
  AbandoningOnFailure([&] {
    BuildIndexes();
    table_.FlushAll(true, true, true);
  });
  state_ = TState::Finished;
  StandBeforeFirst();
}

void TBulkLoader::VisitSlots(const TRecordVisitor& visit) {
  const uint32_t end = table_.Header().next_record_number;
  for (uint32_t record_number = 1; record_number < end; ++record_number) {
    // Null only when another user changed the table, which an exclusive
    // cursor never sees.
    const uint8_t* image = table_.FetchRecordForScan(record_number);
    if (image == nullptr) table_.Raise(kErrRecordBuffersCorrupt);
    visit(record_number, std::span<const uint8_t>(image, table_.RecordSize()));
  }
}

void TBulkLoader::WriteRecords() {
  // In the order FlushAll keeps: the BLOB blocks before the records that
  // reference them.
  if (table_.files_.BlobFileOpen()) table_.BlobFile()->FlushBlocks();
  table_.FlushRecords();
}

void TBulkLoader::BuildIndexes() {
  // The keys are read from every slot; a cache still full of modified
  // records would be searched past all of them for every slot read.
  WriteRecords();
  TIndexFile& file = table_.IndexFile();
  std::vector<uint8_t> indexes = table_.IndexesToMaintain();
  if (table_.HasPrimaryIndex()) indexes.push_back(kSysDeletedIndex);
  const TRecordSource records = [this](const TRecordVisitor& visit) { VisitSlots(visit); };
  // The keys of every index from one pass over the slots; a clash in any
  // index is undone with the rest of the load.
  std::vector<const TKeyLayout*> layouts;
  for (const uint8_t index : indexes) layouts.push_back(file.KeysOf(index));
  std::vector<TIndexKeys> keys = TIndexKeys::CollectAll(layouts, records, file.FileName(),
                                                        table_.Header().next_record_number - 1);
  TIndexBuilder builder(file, table_);
  for (TIndexKeys& index_keys : keys) {
    // Each index's keys are let go once its tree is written.
    const TIndexKeys built = std::move(index_keys);
    builder.Build(built);
  }
}

void TBulkLoader::RollBack() {
  state_ = TState::Abandoned;
  table_.UnpinEverything();
  for (const TSnapshot& snapshot : snapshots_) {
    snapshot.file->Seek(0, 0);
    snapshot.file->Write(snapshot.bytes.data(), static_cast<uint32_t>(snapshot.bytes.size()));
    // A write of no bytes ends the file there.
    snapshot.file->Write(nullptr, 0);
  }
  table_.DiscardCaches(true);
  StandBeforeFirst();
}

void TBulkLoader::StandBeforeFirst() {
  table_.IndexFile().SelectIndex(active_index_);
  table_.RecomputeRangeBounds();
  table_.First();
}

}  // namespace torvik

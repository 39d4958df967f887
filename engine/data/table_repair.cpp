#include "engine/data/table_repair.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/blob_file.h"
#include "engine/data/data_file.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/data_format/table_layout.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_journal.h"
#include "engine/index/index_definition.h"

namespace torvik {

namespace {

std::string RecordName(uint32_t record_number) { return "record " + std::to_string(record_number); }

// A BLOB value to be written again: its record, its field and its bytes.
struct TSavedValue {
  uint32_t record_number = 0;
  const TFieldDescriptor* field = nullptr;
  std::vector<uint8_t> bytes;
};

// The table's record slots, in clear, with what the repair needs of its
// layout. Slot n lies at (n - 1) * record_size.
struct TSlots {
  TDataFileHeader header;
  TFieldDescriptors fields;
  bool has_primary = false;
  uint32_t record_size = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;

  std::span<uint8_t> Slot(uint32_t record_number) {
    return std::span(bytes.data() + size_t{record_number - 1} * record_size, record_size);
  }
  bool IsLive(uint32_t record_number) {
    return RecordStatusByte(Slot(record_number)) == static_cast<uint8_t>(TRecordStatus::Live);
  }
  // A live slot that names itself, as every record does.
  bool IsRecord(uint32_t record_number) {
    return IsLive(record_number) && RecordLink(Slot(record_number)) == record_number;
  }
};

// What the index and BLOB files opened outside a cursor ask of it: the
// table's fields, locale and encryption. The repair holds the files alone,
// so there are no brackets and no changes by others.
class TRepairHost : public TIndexHost {
 public:
  void SetLayout(const TTableLayout& layout) { layout_ = &layout; }
  bool BeginRead() override { return false; }
  const uint8_t* FetchRecordForScan(uint32_t) override { return nullptr; }
  bool IsEncrypted() const override { return layout_->Header().IsEncrypted(); }
  platform::os::LocaleId LocaleId() const override { return layout_->Header().Locale(); }
  std::span<const TFieldDescriptor> TableFields() const override {
    return layout_->StoredDescriptors();
  }
  bool TableWriteLockHeld() const override { return false; }
  bool StrictChangeDetection() const override { return false; }

 private:
  const TTableLayout* layout_ = nullptr;
};

class TTableRepair {
 public:
  explicit TTableRepair(std::string_view table_name) : table_name_(table_name) {}

  TRepairOutcome Run() {
    FitSlotCountToFile();
    ReadLayout();
    RenewIndexFile();
    // The BLOB header decides which offsets are blocks; without it no value
    // can be trusted.
    if (layout_->Header().blob_field_count > 0 && !BlobFileOpens()) {
      Action("the BLOB file's header is damaged; its values are lost");
      TBlobFile blob(&host_);
      CreateBlobFile(blob);
      blob.Close();
      blob_reset_ = true;
    }
    ReadTable();
    MendSlots();
    LayFreeChain();
    WriteBlobValues();
    WriteDataFile();
    RebuildIndexes();
    return std::move(outcome_);
  }

 private:
  void Action(std::string text) { outcome_.actions.push_back(std::move(text)); }
  std::string FileName(std::string_view extension) const {
    return BuildTableFileName(table_name_, extension);
  }

  TDataFileHeader ReadDataHeader(TFileHandler& file) const {
    std::array<uint8_t, kDataFileHeaderSize> bytes{};
    file.Seek(0, 0);
    file.Read(bytes.data(), kDataFileHeaderSize, false);
    return DecodeDataFileHeader(bytes, file.FileName());
  }
  static void WriteDataHeader(TFileHandler& file, const TDataFileHeader& header) {
    std::array<uint8_t, kDataFileHeaderSize> bytes{};
    header.Encode(bytes);
    file.Seek(0, 0);
    file.Write(bytes.data(), kDataFileHeaderSize);
  }

  // A writer extends the file with its slots before it rewrites the header:
  // slots beyond the header's count are records that were written whole, a
  // part of a slot at the end is a write cut short.
  void FitSlotCountToFile() {
    TFileHandler file;
    file.SetFileName(FileName(kDataFileExtension));
    file.SetExclusive(true);
    file.Open();
    TDataFileHeader header = ReadDataHeader(file);
    const auto length = static_cast<uint64_t>(file.GetSize());
    const uint64_t area = header.RecordAreaOffset();
    if (length < area || header.record_size == 0) {
      RaiseEngineError(kErrRead, file.FileName(), "", "", "");
    }
    const uint64_t whole =
        std::min<uint64_t>((length - area) / header.record_size, kMaxRecordNumber);
    const uint64_t fitted_length = area + whole * header.record_size;
    if (whole + 1 != header.next_record_number) {
      Action("the data file holds " + std::to_string(whole) + " record slots, its header named " +
             std::to_string(header.next_record_number - 1));
      header.next_record_number = static_cast<uint32_t>(whole + 1);
      WriteDataHeader(file, header);
    }
    if (fitted_length != length) {
      Action("the data file ends " + std::to_string(length - fitted_length) +
             " bytes into a record slot; they are cut off");
      file.Seek(static_cast<int64_t>(fitted_length), 0);
      file.Write(nullptr, 0);
    }
  }

  void SetUpBlobFile(TBlobFile& blob) const {
    blob.SetBlockSize(layout_->Header().BlobBlockSize());
    blob.SetFileName(table_name_);
    blob.SetExclusive(true);
  }
  // The header and the field descriptors; 8961 and 9217 when they are
  // damaged, which no repair can mend.
  void ReadLayout() {
    TFileHandler file;
    file.SetFileName(FileName(kDataFileExtension));
    file.SetExclusive(true);
    file.Open();
    const TDataFileHeader header = ReadDataHeader(file);
    std::vector<uint8_t> descriptors(header.DescriptorBlockSize());
    file.Read(descriptors.data(), static_cast<uint32_t>(descriptors.size()), false);
    layout_.emplace(TTableLayout::FromFile(header, descriptors,
                                           static_cast<uint64_t>(file.GetSize()), file.FileName()));
    // The descriptors say which fields keep their values in the BLOB file.
    const TFieldDescriptors& fields = layout_->StoredDescriptors();
    const auto blob_fields = static_cast<uint16_t>(
        std::count_if(fields.begin(), fields.end(),
                      [](const TFieldDescriptor& f) { return f.type_code == eftBlob; }));
    if (blob_fields != header.blob_field_count) {
      Action("the header counted " + std::to_string(header.blob_field_count) +
             " BLOB fields, the descriptors have " + std::to_string(blob_fields));
      layout_->Header().blob_field_count = blob_fields;
      WriteDataHeader(file, layout_->Header());
    }
    host_.SetLayout(*layout_);
  }

  // The index file made anew from the index definitions its header holds:
  // no page of the old file is trusted, every tree is built again later.
  void RenewIndexFile() {
    TIndexFile index_file(&host_);
    index_file.SetFileName(table_name_);
    index_file.SetExclusive(true);
    index_file.Open();
    const TIndexFileHeader& header = index_file.Header();
    const bool no_primary = header.NoPrimaryIndex();
    counted_records_ = header.RecordCount();
    std::vector<TIndexDescriptor> descriptors(1 + header.SecondaryIndexCount());
    for (uint8_t i = no_primary ? 1 : 0; i < descriptors.size(); ++i) {
      descriptors[i] = header.Descriptor(i);
      descriptors[i].root_page = 0;
      descriptors[i].free_list_head = 0;
    }
    index_file.Close();
    index_file.CreateNew();
    index_file.DefineIndexes(no_primary, descriptors);
    index_file.WriteHeader(true);
    index_file.Close();
  }

  bool BlobFileOpens() {
    TBlobFile blob(&host_);
    SetUpBlobFile(blob);
    try {
      blob.Open();
    } catch (const ETorvikEngineError&) {
      return false;
    }
    return true;
  }
  // An empty BLOB file, its header written.
  void CreateBlobFile(TBlobFile& blob) const {
    SetUpBlobFile(blob);
    blob.CreateNew();
    blob.WriteBlobHeader(true);
  }

  // The slots, the layout and every BLOB value that loads whole.
  void ReadTable() {
    TDataFile table;
    table.SetFileName(table_name_);
    table.SetExclusive(true);
    table.Open();
    slots_.header = table.Header();
    slots_.fields = table.StoredDescriptors();
    slots_.has_primary = !table.IndexFile().HasNoPrimaryIndex();
    slots_.record_size = table.StoredRecordSize();
    slots_.count = slots_.header.next_record_number - 1;
    slots_.bytes.assign(size_t{slots_.count} * slots_.record_size, 0);
    const size_t piece = size_t{slots_.record_size} * 4096;
    for (size_t at = 0; at < slots_.bytes.size(); at += piece) {
      const size_t count = std::min(piece, slots_.bytes.size() - at);
      table.ReadStoredBytes(slots_.header.RecordAreaOffset() + at,
                            std::span(slots_.bytes).subspan(at, count), false);
    }
    if (layout_->Header().IsEncrypted()) {
      for (uint32_t n = 1; n <= slots_.count; ++n) ScrambleRecordImage(slots_.Slot(n));
    }
    if (!blob_reset_ && table.BlobFile() != nullptr) SaveBlobValues(*table.BlobFile());
    table.Close();
  }

  void SaveBlobValues(TBlobFile& blob) {
    for (uint32_t n = 1; n <= slots_.count; ++n) {
      if (!slots_.IsRecord(n)) continue;
      for (const TFieldDescriptor& field : slots_.fields) {
        if (field.type_code != eftBlob) continue;
        std::array<uint8_t, 4> reference{};
        if (GetFieldValue(field, slots_.Slot(n), reference.data())) continue;
        const auto first_block = static_cast<uint32_t>(LoadLittleEndian<int32_t>(reference.data()));
        if (first_block == 0) continue;
        std::optional<std::vector<uint8_t>> bytes = LoadValue(blob, first_block, field, n);
        if (bytes) {
          saved_values_.push_back({n, &field, std::move(*bytes)});
        } else {
          Action("the BLOB value of field " + field.name + " of " + RecordName(n) +
                 " does not load whole; the field becomes empty");
          ++outcome_.blob_values_lost;
        }
      }
    }
  }

  static std::optional<std::vector<uint8_t>> LoadValue(TBlobFile& blob, uint32_t first_block,
                                                       const TFieldDescriptor& field,
                                                       uint32_t record_number) {
    try {
      const int32_t handle =
          blob.OpenValue(first_block, static_cast<uint16_t>(field.field_number), record_number);
      std::vector<uint8_t> bytes(blob.GetValueLength(handle));
      uint32_t delivered = 0;
      const uint16_t code =
          blob.ReadValue(handle, 0, static_cast<uint32_t>(bytes.size()), bytes.data(), delivered);
      blob.CloseValue(handle);
      if (code != 0 || delivered != bytes.size()) return std::nullopt;
      return bytes;
    } catch (const ETorvikEngineError&) {
      return std::nullopt;
    }
  }

  void MendSlots() {
    std::set<int32_t> live_ids;
    std::vector<uint32_t> dropped;
    for (uint32_t n = 1; n <= slots_.count; ++n) {
      const std::span<uint8_t> slot = slots_.Slot(n);
      const uint8_t status = RecordStatusByte(slot);
      if (status != static_cast<uint8_t>(TRecordStatus::Live) &&
          status != static_cast<uint8_t>(TRecordStatus::Deleted)) {
        Action(RecordName(n) + " had the status byte " + std::to_string(status) +
               "; it becomes a deleted slot");
        SetRecordStatus(slot, TRecordStatus::Deleted);
      }
      if (!slots_.IsLive(n)) continue;
      if (RecordLink(slot) != n) {
        // Not a record: a live slot always names itself (a page of zeros
        // reads as live slots naming 0). Its bytes stay in the backup.
        Action(RecordName(n) + " is damaged: a live slot naming itself " +
               std::to_string(RecordLink(slot)) + "; it is dropped");
        SetRecordStatus(slot, TRecordStatus::Deleted);
        dropped.push_back(n);
        continue;
      }
      ++outcome_.live_records;
      live_ids.insert(RecordId(slot));
      // The values saved are written again into a fresh BLOB file.
      for (const TFieldDescriptor& field : slots_.fields) {
        if (field.type_code == eftBlob) PutFieldValue(field, slot, nullptr);
      }
    }
    MendLastRecordId(live_ids);
    // "Sys Deleted" keys deleted slots by their record ID too: a dropped
    // slot's ID is no one's (zeros give many slots the same), so each
    // takes a fresh one.
    for (const uint32_t n : dropped) {
      const int32_t last = slots_.header.last_record_id;
      slots_.header.last_record_id = last == INT32_MAX ? 1 : last + 1;
      SetRecordId(slots_.Slot(n), slots_.header.last_record_id);
    }
    outcome_.damaged_slots = static_cast<uint32_t>(dropped.size());
  }

  // A negative last record ID, or live records written after it, leave the
  // header naming the largest ID those records have.
  void MendLastRecordId(const std::set<int32_t>& live_ids) {
    const int32_t last = slots_.header.last_record_id;
    int32_t mended = std::max(last, 0);
    for (auto it = live_ids.upper_bound(mended);
         it != live_ids.end() && IsRecordIdAfterLast(*it, last); ++it) {
      mended = *it;
    }
    if (mended == last) return;
    slots_.header.last_record_id = mended;
    Action("the header's last record ID " + std::to_string(last) + " becomes " +
           std::to_string(mended));
  }

  // With a primary index every deleted slot is on the chain for reuse;
  // without one the head names one deleted slot and the chain ends there.
  void LayFreeChain() {
    std::vector<uint32_t> deleted;
    for (uint32_t n = 1; n <= slots_.count; ++n) {
      if (!slots_.IsLive(n)) deleted.push_back(n);
    }
    if (!slots_.has_primary && !deleted.empty()) deleted.erase(deleted.begin(), deleted.end() - 1);
    uint32_t next = 0;
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
      SetRecordLink(slots_.Slot(*it), next);
      next = *it;
    }
    slots_.header.first_free_record = next;
  }

  void WriteBlobValues() {
    if (slots_.header.blob_field_count == 0) return;
    TBlobFile blob(&host_);
    CreateBlobFile(blob);
    for (TSavedValue& value : saved_values_) {
      const int32_t handle =
          blob.OpenValue(0, static_cast<uint16_t>(value.field->field_number), value.record_number);
      blob.WriteValue(handle, 0, static_cast<uint32_t>(value.bytes.size()), value.bytes.data());
      blob.SetValueOwner(value.record_number);
      blob.SaveOpenValues();
      blob.StoreValueReferences(slots_.fields, slots_.Slot(value.record_number));
      blob.CloseValue(handle);
      blob.FlushBlocks();
      ++outcome_.blob_values_kept;
    }
    blob.WriteBlobHeader(true);
    blob.Close();
  }

  void WriteDataFile() {
    TFileHandler file;
    file.SetFileName(FileName(kDataFileExtension));
    file.SetExclusive(true);
    file.Open();
    std::vector<uint8_t> stored = slots_.bytes;
    if (layout_->Header().IsEncrypted()) {
      for (uint32_t n = 1; n <= slots_.count; ++n) {
        ScrambleRecordImage(
            std::span(stored.data() + size_t{n - 1} * slots_.record_size, slots_.record_size));
      }
    }
    file.Seek(static_cast<int64_t>(slots_.header.RecordAreaOffset()), 0);
    const size_t piece = size_t{slots_.record_size} * 4096;
    for (size_t at = 0; at < stored.size(); at += piece) {
      file.Write(stored.data() + at, static_cast<uint32_t>(std::min(piece, stored.size() - at)));
    }
    slots_.header.change_counter =
        static_cast<int32_t>(static_cast<uint32_t>(slots_.header.change_counter) + 1);
    WriteDataHeader(file, slots_.header);
  }

  void RebuildIndexes() {
    TDataFile table;
    table.SetFileName(table_name_);
    table.SetExclusive(true);
    table.Open();
    TIndexFile& index_file = table.IndexFile();
    const TRecordSource records = [this](const TRecordVisitor& visit) {
      std::vector<uint8_t> image(record_buffer_size_);
      for (uint32_t n = 1; n <= slots_.count; ++n) {
        std::copy_n(slots_.Slot(n).begin(), slots_.record_size, image.begin());
        visit(n, image);
      }
    };
    record_buffer_size_ = table.RecordSize();
    TIndexDefinitions definitions(index_file, table);
    std::vector<std::string> names;
    if (slots_.has_primary) names.emplace_back(kPrimaryIndexMessageName);
    for (uint8_t i = kFirstSecondaryIndex; i <= index_file.SecondaryIndexCount(); ++i) {
      names.push_back(index_file.Header().Descriptor(i).name);
    }
    if (slots_.has_primary) names.emplace_back(kSysDeletedIndexName);
    for (const std::string& name : names) definitions.RebuildIndex(name, records);
    if (counted_records_ != outcome_.live_records) {
      Action("the index header counted " + std::to_string(counted_records_) +
             " records, the data file has " + std::to_string(outcome_.live_records));
    }
    // The renewed file counts none yet.
    while (index_file.RecordCount() < outcome_.live_records) index_file.IncRecordCount();
    index_file.WriteHeader(true);
    table.Close();
  }

  std::string table_name_;
  std::optional<TTableLayout> layout_;
  TRepairHost host_;
  uint32_t counted_records_ = 0;
  bool blob_reset_ = false;
  TSlots slots_;
  uint32_t record_buffer_size_ = 0;
  std::vector<TSavedValue> saved_values_;
  TRepairOutcome outcome_;
};

void BackUp(std::string_view table_name, std::string_view backup_name) {
  for (const std::string_view extension :
       {kDataFileExtension, kIndexFileExtension, kBlobFileExtension}) {
    TFileHandler file;
    file.SetFileName(BuildTableFileName(table_name, extension));
    if (!file.Exists()) continue;
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.Open();
    file.CopyTo(BuildTableFileName(backup_name, extension));
  }
}

}  // namespace

TRepairOutcome RepairTable(std::string_view table_name, std::string_view backup_name,
                           TTableJournal* change) {
  std::optional<TTableJournal> own_change;
  if (change == nullptr) change = &own_change.emplace(table_name);
  BackUp(table_name, backup_name);
  TRepairOutcome outcome = TTableRepair(table_name).Run();
  if (own_change) own_change->Commit();
  return outcome;
}

}  // namespace torvik

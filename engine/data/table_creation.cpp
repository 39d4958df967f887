/*
 * Creates the files of an empty table from a definition, in two stages. The first checks the
 * definition and turns it into a header, field descriptors and index descriptors without touching
 * a file, so a refused definition leaves nothing behind. The second writes the files through a
 * TDataFile, protected by a guard that closes the table on failure and, when no journal is in use,
 * removes its files. If files of that name exist, a journal puts them back instead; the order in
 * which the locals are declared makes the closing come before that.
 */
#include "engine/data/table_creation.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"
#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/descriptor_validation.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/data_format/table_layout.h"
#include "engine/data/table_journal.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_descriptor.h"
#include "platform/os/locale.h"

namespace torvik {

namespace {

// The smallest BLOB block: the block header and at least one data byte.
constexpr uint16_t kMinBlobBlockSize = 19;

[[noreturn]] void RaiseFor(const std::string& file_name, uint16_t code) {
  RaiseEngineError(code, file_name, "", "", "");
}

// Fills in what the definition decides; other members keep the values a new header starts with.
// CreateTable calls it after the field descriptors have passed validation.
TDataFileHeader NewHeader(const TTableDefinition& definition, const TFieldDescriptors& fields,
                          const std::string& file_name) {
  TDataFileHeader header;
  header.language_id = definition.language_id;
  header.sort_id = definition.sort_id;
  if (header.HasLocale() && !platform::os::IsValidLocale(header.Locale())) {
    RaiseFor(file_name, kErrLanguageDriverMissing);
  }
  header.field_count = static_cast<uint16_t>(fields.size());
  header.record_size = static_cast<uint16_t>(StoredRecordSize(fields));
  header.blob_field_count = static_cast<uint16_t>(
      std::count_if(fields.begin(), fields.end(),
                    [](const TFieldDescriptor& f) { return f.type_code == eftBlob; }));
  // The limit applies only when there is a BLOB field, and 0 passes because it stands for the
  // default size: 0 and 19 are accepted, 18 is refused.
  if (header.blob_field_count > 0 && definition.blob_block_size != 0 &&
      definition.blob_block_size < kMinBlobBlockSize) {
    RaiseFor(file_name, kErrBlobFieldLimits);
  }
  header.blob_block_size = definition.blob_block_size;
  if (!definition.password.empty()) {
    if (!header.SetPassword(definition.password)) RaiseFor(file_name, kErrInvalidPassword);
    header.encrypted = 1;
  }
  return header;
}

// Index 0 first (empty for a table without a primary index), then the
// secondary indexes in their order.
std::vector<TIndexDescriptor> IndexDescriptors(const TTableDefinition& definition,
                                               const TFieldDescriptors& fields,
                                               const std::string& file_name, bool& has_primary) {
  // Collects the indexes accepted so far, so that each new one is checked against those before it.
  // With ByName accepted, a following BYNAME is refused as existing.
  TDefinedIndexes defined;
  TIndexDescriptor primary;
  std::vector<TIndexDescriptor> secondary;
  for (const TIndexDefinition& index : definition.indexes) {
    TIndexDescriptor descriptor = CheckNewIndexDefinition(
        fields, defined, index.primary, RequestedDescriptor(index, file_name), file_name);
    if (index.primary) {
      // The name is copied into the collection before the descriptor is moved from; the other way
      // round, later indexes would be compared with a moved-from name.
      defined.has_primary = true;
      defined.primary_name = descriptor.name;
      primary = std::move(descriptor);
    } else {
      defined.secondary_names.push_back(descriptor.name);
      secondary.push_back(std::move(descriptor));
    }
  }
  has_primary = defined.has_primary;
  // The primary index takes position 0 wherever it stood in the definition, and an empty
  // descriptor holds the place if there is none. ByCode, primary, ByName becomes primary, ByCode,
  // ByName, so ByCode is index 1 and ByName index 2.
  std::vector<TIndexDescriptor> descriptors{std::move(primary)};
  descriptors.insert(descriptors.end(), secondary.begin(), secondary.end());
  return descriptors;
}

constexpr std::string_view kTableFileExtensions[] = {kDataFileExtension, kIndexFileExtension,
                                                     kBlobFileExtension};

// One leftover file is enough, for example a BLOB file whose data file is gone, since creation may
// write over it.
bool AnyTableFileExists(const TTableDefinition& definition) {
  for (const std::string_view extension : kTableFileExtensions) {
    TFileHandler file;
    file.SetInMemory(definition.in_memory);
    file.SetFileName(BuildTableFileName(definition.table_name, extension));
    if (file.Exists()) return true;
  }
  return false;
}

// Runs in a destructor, so engine errors are caught here. The try stands inside the loop so that a
// file that cannot be deleted does not keep the others from being tried.
void RemoveTableFiles(const TTableDefinition& definition) {
  for (const std::string_view extension : kTableFileExtensions) {
    TFileHandler file;
    file.SetInMemory(definition.in_memory);
    file.SetFileName(BuildTableFileName(definition.table_name, extension));
    try {
      if (file.Exists()) file.Delete();
    } catch (const ETorvikEngineError&) {
      // What cannot be removed stays; the creation's failure is reported.
    }
  }
}

// What a creation that fails leaves, unless it is dismissed: the new table
// closed, and its files removed when no change puts back what was there.
class TFailedCreation {
 public:
  TFailedCreation(TDataFile& table, const TTableDefinition& definition, bool remove_files)
      : table_(table), definition_(definition), remove_files_(remove_files) {}
  // The table is closed before its files are removed. An engine error from closing is dropped, so
  // that the removal still happens and the error that started the unwinding is the one reported.
  ~TFailedCreation() {
    if (dismissed_) return;
    try {
      table_.Close();
    } catch (const ETorvikEngineError&) {
      // The files are removed or put back whatever their state.
    }
    if (remove_files_) RemoveTableFiles(definition_);
  }
  TFailedCreation(const TFailedCreation&) = delete;
  TFailedCreation& operator=(const TFailedCreation&) = delete;

  void Dismiss() { dismissed_ = true; }

 private:
  // Both are references: the table and the definition must outlive the guard, which is why
  // CreateTable declares it after the table.
  TDataFile& table_;
  const TTableDefinition& definition_;
  const bool remove_files_;
  bool dismissed_ = false;
};

}  // namespace

void CreateTable(const TTableDefinition& definition, TTableJournal* change) {
  const std::string file_name = BuildTableFileName(definition.table_name, kDataFileExtension);
  // The definition is const, so the field numbers are given to a copy. They start at 1, and the
  // key fields of the indexes refer to them.
  TFieldDescriptors fields = definition.fields;
  for (size_t i = 0; i < fields.size(); ++i) fields[i].field_number = static_cast<int16_t>(i + 1);
  ValidateFieldDescriptors(fields, true, {definition.language_id, definition.sort_id, file_name});
  const TDataFileHeader header = NewHeader(definition, fields, file_name);
  bool has_primary = false;
  const std::vector<TIndexDescriptor> indexes =
      IndexDescriptors(definition, fields, file_name, has_primary);

  // Declared before the guard, so that a failure closes the new files
  // before the journal puts the old ones back.
  std::optional<TTableJournal> own_change;
  // A journal of its own is opened only if the caller gave none, the table is on disk and there is
  // something to replace. Setting change to it also tells the guard below not to remove files that
  // the journal will put back.
  if (change == nullptr && !definition.in_memory && AnyTableFileExists(definition)) {
    change = &own_change.emplace(definition.table_name);
  }
  TDataFile table;
  table.SetFileName(definition.table_name);
  table.SetExclusive(true);
  table.SetInMemory(definition.in_memory);
  // The layout must be set before CreateNew, which raises an error without one.
  table.SetNewTableLayout(header, fields);
  TFailedCreation failed(table, definition, change == nullptr);
  table.CreateNew();
  table.IndexFile().DefineIndexes(!has_primary, indexes);
  table.WriteFieldDescriptors();
  table.FlushAll(false, true, true);
  table.Close();
  // Dismissed only after Close has succeeded, so that an error while flushing or closing still
  // counts as a failed creation.
  failed.Dismiss();
  // A journal passed in by the caller is left uncommitted; ending that change is the caller's
  // task.
  if (own_change) own_change->Commit();
}

}  // namespace torvik

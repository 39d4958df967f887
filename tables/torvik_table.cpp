/*
 * Opens one table of the engine as a data set and keeps its cursor, index choice and range in
 * step. On opening, CreateCursor resolves the index choice, opens the files with the stored
 * settings and selects the index, and AfterCursorOpen then applies the master's range. Index
 * definitions are read on demand and carry an Updated flag, which a property change or a new
 * opening clears; reading them needs the field definitions first. Changes to an open table go to
 * the cursor first, and First or Resync then brings the row buffers in line.
 */
#include "tables/torvik_table.h"

#include <exception>
#include <optional>

#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/field.h"
#include "platform/rtl/sysutils.h"
#include "tables/engine_version.h"
#include "tables/password_handler.h"
#include "tables/torvik_data_set_messages.h"
#include "tables/torvik_database.h"
#include "tables/torvik_field_defs.h"
#include "tables/torvik_fill_batch.h"

namespace tables {

using namespace platform::db;

TTorvikTable::TTorvikTable(TComponent* owner) : TTorvikDBDataSet(owner) {
  // The handlers capture `this`, which is sound because the link is a member and cannot outlive
  // the table.
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

// Closing has to happen here: once this destructor has finished, a virtual call such as
// DestroyCursor would no longer reach this class, and the side cursor is already gone.
TTorvikTable::~TTorvikTable() { CloseBeforeDestroy(); }

// --- Properties --------------------------------------------------------------------

void TTorvikTable::SetTableName(std::string_view name) {
  // Checked ahead of the comparison, so an open table raises even when the name given is the one
  // it has.
  CheckInactive();
  if (name == table_name_) return;
  table_name_ = std::string(name);
  // Arrives in DataEvent below, which marks the index definitions out of date, since they describe
  // the table named before.
  DataEvent(dePropertyChange);
}

void TTorvikTable::SetReadOnly(bool read_only) {
  CheckInactive();
  read_only_ = read_only;
}

void TTorvikTable::SetExclusive(bool exclusive) {
  // OpenTableCursor reads this setting only when it opens the files, so a change on an open table
  // could not take effect.
  CheckInactive();
  exclusive_ = exclusive;
}

void TTorvikTable::SetInMemory(bool in_memory) {
  CheckInactive();
  in_memory_ = in_memory;
}

void TTorvikTable::SetStrictChangeDetection(bool strict) {
  CheckInactive();
  strict_change_detection_ = strict;
}

void TTorvikTable::SetForceBufferFlush(bool force) {
  CheckInactive();
  force_buffer_flush_ = force;
}

void TTorvikTable::SetLockRetryCount(uint8_t count) {
  // Stored as well as passed on, so that cursors opened later start with the same count.
  lock_retry_count_ = count;
  if (Cursor() != nullptr) Cursor()->SetLockRetryCount(count);
}

void TTorvikTable::SetLockWaitTime(uint16_t milliseconds) {
  lock_wait_time_ = milliseconds;
  if (Cursor() != nullptr) Cursor()->SetLockWaitTime(milliseconds);
}

const char* TTorvikTable::EngineVersion() const { return kEngineVersion; }

// --- Opening ---------------------------------------------------------------------------

std::string TTorvikTable::TableFileName() const {
  // A directory "/data" and a table "phones" give "/data/phones"; with no directory the table name
  // stands alone, without a leading slash.
  std::string directory = platform::Trim(DatabaseDirectory());
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + table_name_;
}

std::unique_ptr<torvik::TDataFile> TTorvikTable::OpenTableCursor(bool temporary) {
  auto cursor = std::make_unique<torvik::TDataFile>();
  cursor->SetFileName(TableFileName());
  // A temporary cursor only reads definitions, and asking for exclusive use would make that fail
  // whenever somebody else has the table open.
  cursor->SetExclusive(exclusive_ && !temporary);
  cursor->SetReadOnly(read_only_);
  cursor->SetInMemory(in_memory_);
  cursor->SetStrictChangeDetection(strict_change_detection_);
  cursor->SetForceBufferFlush(force_buffer_flush_);
  cursor->SetLockRetryCount(lock_retry_count_);
  cursor->SetLockWaitTime(lock_wait_time_);
  {
    // An encrypted table whose password the engine session lacks asks the
    // database's session, only while it opens.
    std::optional<TPasswordHandlerScope> passwords;
    if (Database() != nullptr && Database()->Session() != nullptr) {
      passwords.emplace(*cursor, *Database()->Session());
    }
    cursor->Open();
  }
  return cursor;
}

std::unique_ptr<torvik::TDataFile> TTorvikTable::CreateCursor() {
  if (table_name_.empty()) DatabaseError(SNoTableName, this);
  // The files may have changed since the definitions were last read, so an opening does not rely
  // on the old list.
  index_defs_.SetUpdated(false);
  // Resolved before the table's own cursor opens: a field list may need the definitions, which are
  // read through a temporary cursor, and that one could not open beside an exclusive cursor.
  const std::string index_name = ResolveIndexName(index_text_, index_is_field_list_);
  std::unique_ptr<torvik::TDataFile> cursor = OpenTableCursor(false);
  // A file that could only be opened for reading makes the table read-only.
  read_only_ = cursor->ReadOnly();
  cursor->SelectIndex(index_name);
  return cursor;
}

void TTorvikTable::DestroyCursor() {
  // The clone goes before the cursor it was made from.
  ReleaseSideCursor();
  TTorvikDBDataSet::DestroyCursor();
}

void TTorvikTable::AfterCursorOpen() {
  // At open the range is applied where the cursor stands.
  if (!MasterLinked()) return;
  SetLinkRanges(master_link_.Fields());
  SetCursorRange();
}

torvik::TDataFile* TTorvikTable::AcquireSideCursor(std::string_view fields, bool case_insensitive) {
  // Acquire picks its index out of these definitions, so they must be up to date before it looks.
  UpdateIndexDefs();
  return side_cursor_.Acquire(RequireCursor(), index_defs_, fields, case_insensitive,
                              !master_link_.Active());
}

bool TTorvikTable::GetCanModify() { return TTorvikDBDataSet::GetCanModify() && !read_only_; }

// --- Definitions -------------------------------------------------------------------------

template <typename Read>
void TTorvikTable::ReadDefinitions(TDatabaseHold reason, Read&& read) {
  // Taken before anything can raise and given back by the guard on each way out, including a
  // failed opening.
  const TDatabaseHoldGuard hold(*this, reason);
  if (table_name_.empty()) DatabaseError(SNoTableName, this);
  // An open table reads through its own cursor, which also works when it is exclusive and a second
  // opening would be refused.
  if (Cursor() != nullptr) {
    read(*Cursor());
    return;
  }
  const std::unique_ptr<torvik::TDataFile> cursor = OpenTableCursor(true);
  read(*cursor);
  cursor->Close();
}

void TTorvikTable::InternalInitFieldDefs() {
  ReadDefinitions(dhFieldDefs,
                  [this](const torvik::TDataFile& cursor) { ReadFieldDefs(cursor, FieldDefs()); });
}

void TTorvikTable::UpdateIndexDefs() {
  if (index_defs_.Updated()) return;
  // The index descriptors hold field numbers, and the names for them come from the field
  // definitions.
  if (!FieldDefs().Updated()) FieldDefs().Update();
  ReadDefinitions(dhIndexDefs, [this](torvik::TDataFile& cursor) {
    // Falls back to the engine's own descriptor when no field definition carries the number.
    const auto field_name = [&](uint16_t field_no) {
      for (int i = 0; i < FieldDefs().Count(); ++i) {
        if (FieldDefs()[i].FieldNo() == field_no) return FieldDefs()[i].Name();
      }
      return cursor.GetFieldDesc(torvik::TFieldList::FieldList, field_no).name;
    };
    // Cleared only now that a cursor is open, so a failed opening leaves the former list in place.
    index_defs_.Clear();
    const torvik::TIndexFileHeader& header = cursor.IndexFile().Header();
    // The upper bound is included: with an IndexCount of 2, the numbers 0, 1 and 2 are visited,
    // and those not in use are skipped.
    for (int number = 0; number <= cursor.IndexCount(); ++number) {
      if (!header.IndexInUse(static_cast<uint8_t>(number))) continue;
      const torvik::TIndexDescriptor& index = cursor.GetIndexDesc(static_cast<uint8_t>(number));
      std::string fields;
      // Builds the list in key order, such as "City;Name" for an index on City and then Name, and
      // stops at kMaxIndexFields whatever count the descriptor gives.
      for (int i = 0; i < index.field_count && i < torvik::kMaxIndexFields; ++i) {
        if (i > 0) fields += ';';
        fields += field_name(index.field_numbers[static_cast<size_t>(i)]);
      }
      TIndexOptions options = 0;
      if (number == torvik::kPrimaryIndex) options |= ixPrimary;
      if (index.descending) options |= ixDescending;
      if (index.case_insensitive) options |= ixCaseInsensitive;
      if (index.unique) options |= ixUnique;
      index_defs_.Add(index.name, fields, options);
    }
    // Set last, so that a read that raises halfway leaves the flag off and the next call reads
    // again.
    index_defs_.SetUpdated(true);
  });
}

void TTorvikTable::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == dePropertyChange) index_defs_.SetUpdated(false);
  TTorvikDBDataSet::DataEvent(event, field, distance);
}

// --- The active index ------------------------------------------------------------------------

std::string TTorvikTable::IndexName() const {
  return index_is_field_list_ ? std::string() : index_text_;
}

std::string TTorvikTable::IndexFieldNames() const {
  return index_is_field_list_ ? index_text_ : std::string();
}

void TTorvikTable::SetIndexName(std::string_view name) { SetIndex(name, false); }

void TTorvikTable::SetIndexFieldNames(std::string_view names) { SetIndex(names, true); }

std::string TTorvikTable::ResolveIndexName(const std::string& text, bool field_list) {
  // A name is passed on as it is, and the cursor's SelectIndex has to deal with it; only a field
  // list is looked up here.
  if (!field_list) return text;
  UpdateIndexDefs();
  return index_defs_.FindIndexForFields(text).Name();
}

void TTorvikTable::SetIndex(std::string_view text, bool field_list) {
  if (Active()) CheckBrowseMode();
  // An empty field list counts as an empty index name, so clearing either property leads to the
  // same state.
  field_list = field_list && !text.empty();
  if (text == index_text_ && field_list == index_is_field_list_) return;
  const std::string new_text(text);
  if (Active()) {
    SwitchToIndex(ResolveIndexName(new_text, field_list));
    // The switch dropped the range, and the master's values now belong to the leading fields of
    // another index, so the range is built anew.
    if (MasterLinked()) {
      SetLinkRanges(master_link_.Fields());
      SetCursorRange();
    }
  }
  // Stored only after the switch has succeeded; if it raises, the properties still give the former
  // choice.
  index_text_ = new_text;
  index_is_field_list_ = field_list;
  if (Active()) Resync(rmCenter);
}

void TTorvikTable::SwitchToIndex(const std::string& index_name) {
  torvik::TDataFile& cursor = RequireCursor();
  // The range is made of keys of the old index and must go while that index is still active.
  ResetCursorRange();
  // Brings the cursor to the data set's current record, because the record under the cursor is the
  // one the index switch keeps.
  UpdateCursorPos();
  // The cursor keeps its record, found again by its key in the new index.
  cursor.SelectIndex(index_name);
  ClearIndexInfo();
  // The bookmark size changes with the index, and with it every record
  // buffer. A table that cannot lay its buffers out again closes.
  class TCloseOnFailure {
   public:
    // Remembers how many exceptions are already in flight, so that a switch made during the
    // unwinding of another failure is not mistaken for a failed one.
    explicit TCloseOnFailure(TTorvikTable& table)
        : table_(table), failures_(std::uncaught_exceptions()) {}
    TCloseOnFailure(const TCloseOnFailure&) = delete;
    TCloseOnFailure& operator=(const TCloseOnFailure&) = delete;
    ~TCloseOnFailure() {
      if (std::uncaught_exceptions() <= failures_) return;
      // The failure under way is the one to report.
      try {
        // An exception that left this destructor during unwinding would end the program, so one
        // raised by closing is swallowed.
        table_.Close();
      } catch (const std::exception&) {
      }
    }

   private:
    TTorvikTable& table_;
    const int failures_;
  } close_on_failure(*this);
  // Read before the list is emptied. The buffers are freed under the old layout and made again
  // under the new one, one more than this count: 11 for a count of 10.
  const int buffer_count = BufferCount();
  SetBufListSize(0);
  SetBookmarkSize(cursor.BookmarkSize());
  ComputeBufferLayout();
  SetBufListSize(buffer_count + 1);
  GetIndexInfo();
}

// --- Searching
// ------------------------------------------------------------------------------------

void TTorvikTable::SeekNearest(std::span<const platform::Variant> values) {
  CheckBrowseMode();
  SetKeyFields(kiSearch, values);
  SeekSearchKey();
}

void TTorvikTable::SeekSearchKey() {
  CheckBrowseMode();
  // Tells the base class that the cursor is about to leave the record the buffers show as current.
  CursorPosChanged();
  const TKeyBuffer& key = KeyBuffer(kiSearch);
  torvik::TDataFile& cursor = RequireCursor();
  // The search and the rows read around the record found, with their
  // lookups: one read bracket per table.
  TFillBatch batch(*this, cursor);
  // The count is clamped before it is narrowed to eight bits: 300 becomes 255, where a bare cast
  // would give 44, and a negative count becomes 0.
  cursor.FindKey(false, key.Record(), {}, 0, true,
                 static_cast<uint8_t>(std::clamp<int32_t>(key.FieldCount(), 0, 255)));
  Resync(rmCenter);
  batch.End();
}

void TTorvikTable::ApplyKeyRange() {
  CheckBrowseMode();
  // Moves to the first record only when SetCursorRange reports true; otherwise the position stays.
  if (SetCursorRange()) First();
}

void TTorvikTable::DropKeyRange() {
  CheckBrowseMode();
  if (ResetCursorRange()) First();
}

// --- Master and detail ---------------------------------------------------------------------------

void TTorvikTable::SetMasterSource(TDataSource* source) {
  // A null source skips the test, so the link can be cleared at any time.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(SCircularDataLink, this);
  master_link_.SetDataSource(source);
}

void TTorvikTable::SetMasterFields(std::string_view names) { master_link_.SetFieldNames(names); }

bool TTorvikTable::MasterLinked() const {
  // An active link without fields has nothing to build a range from and counts as not linked.
  return master_link_.Active() && !master_link_.Fields().empty();
}

void TTorvikTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(master_link_.Fields());
  if (SetCursorRange()) First();
}

void TTorvikTable::MasterDisabled() {
  CheckBrowseMode();
  // Unlike a change of master, losing it refreshes the rows around the current position and does
  // not jump to the first record.
  if (ResetCursorRange()) Resync(0);
}

void TTorvikTable::DoOnNewRecord() {
  if (MasterLinked()) {
    const std::vector<TField*>& master_fields = master_link_.Fields();
    // The shorter list decides: three master fields over an index of two fields fill two.
    const size_t count = std::min(master_fields.size(), static_cast<size_t>(IndexFieldCount()));
    for (size_t i = 0; i < count; ++i) {
      // An index field that the data set has no field for is passed over, and the remaining pairs
      // still match by position.
      TField* field = FieldByNumber(IndexFieldNo(static_cast<int>(i)));
      if (field != nullptr) field->SetValue(master_fields[i]->Value());
    }
  }
  TTorvikDBDataSet::DoOnNewRecord();
}

}  // namespace tables

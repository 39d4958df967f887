// TTorvikDataSet: opening and closing, the record buffers, reading records,
// bookmarks and positions, and the record writes.
#include "tables/torvik_data_set.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/record_image.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/field.h"
#include "tables/torvik_data_set_messages.h"
#include "tables/torvik_field_defs.h"
#include "tables/torvik_fill_batch.h"

namespace tables {

using namespace platform::db;

namespace {

// Room for the 4-byte record number, the flag byte behind it and 3 unused bytes.
constexpr int kRecInfoSize = 8;
constexpr int kBookmarkFlagOffset = 4;

// A cursor read's result as the framework's: the two ends, else success or
// the code raised (with the error check) or an error result.
TGetResult ReadResult(int code, bool do_check) {
  switch (code) {
    case 0:
      return grOK;
    case torvik::kErrBeginningOfFile:
      return grBOF;
    case torvik::kErrEndOfFile:
      return grEOF;
    default:
      // Without the check the engine's code is dropped here, and the caller learns only that the
      // read failed.
      if (do_check) torvik::RaiseEngineCode(code);
      return grError;
  }
}

}  // namespace

TTorvikDataSet::TTorvikDataSet(TComponent* owner) : TDataSet(owner) {}

// Closing has to start here: once the base destructor runs, virtual calls no longer reach this
// class's overrides. Those of a derived class are already out of reach, so a class that overrides
// DestroyCursor has to close in its own destructor.
TTorvikDataSet::~TTorvikDataSet() { CloseBeforeDestroy(); }

// --- Operations of derived classes ---------------------------------------------

std::unique_ptr<torvik::TDataFile> TTorvikDataSet::CreateCursor() { return nullptr; }

void TTorvikDataSet::DestroyCursor() {
  // The cursor goes also when closing it fails.
  const std::unique_ptr<torvik::TDataFile> cursor = std::move(cursor_);
  // The member is already null at this point, so the data set counts as closed even while Close
  // runs or throws.
  if (cursor) cursor->Close();
}

torvik::TDataFile* TTorvikDataSet::AcquireSideCursor(std::string_view, bool) { return nullptr; }

// --- Opening and closing -----------------------------------------------------------

void TTorvikDataSet::OpenCursor() {
  // The cursor must be in place before the base opens, as InternalOpen and InternalInitFieldDefs
  // raise without one.
  cursor_ = CreateCursor();
  if (!cursor_) DatabaseError(SHandleError, this);
  TDataSet::OpenCursor();
}

// The reverse of OpenCursor: the base closes while the cursor still exists, and only then is the
// cursor freed.
void TTorvikDataSet::CloseCursor() {
  TDataSet::CloseCursor();
  DestroyCursor();
}

void TTorvikDataSet::InternalInitFieldDefs() { ReadFieldDefs(RequireCursor(), FieldDefs()); }

// The order matters. The record and bookmark sizes come first, the buffer layout follows once the
// fields are bound, and the side buffers need the record size. Filters are made last and become
// active only while Filtered is on.
void TTorvikDataSet::InternalOpen() {
  torvik::TDataFile& cursor = RequireCursor();
  record_size_ = static_cast<int>(cursor.RecordSize());
  SetBookmarkSize(cursor.BookmarkSize());
  can_modify_ = !cursor.ReadOnly();
  InitFieldDefs();
  data_sizes_.clear();
  for (const torvik::TFieldDescriptor& field : cursor.FieldList()) {
    data_sizes_.push_back(field.data_size);
  }
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ComputeBufferLayout();
  AllocateSideBuffers();
  cursor.First();
  AfterCursorOpen();
  if (!Filter().empty()) expression_filter_ = MakeExpressionFilter(Filter(), FilterOptions());
  if (OnFilterRecord()) callback_filter_ = MakeCallbackFilter();
  if (Filtered()) ActivateFilters();
}

void TTorvikDataSet::InternalClose() {
  // The filters belong to the cursor, which frees them with itself.
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
  FreeSideBuffers();
  // Fields are unbound before the ones made by default are destroyed.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  ClearIndexInfo();
  can_modify_ = false;
}

torvik::TDataFile& TTorvikDataSet::RequireCursor() const {
  if (!cursor_) DatabaseError(SDataSetClosed, this);
  return *cursor_;
}

void TTorvikDataSet::AllocateSideBuffers() {
  // A failed allocation leaves none of them behind.
  try {
    // Everything here is sized by the record, so record_size_ must already be set from the cursor.
    old_value_buffer_ = torvik::EngineAlloc(static_cast<size_t>(record_size_));
    filter_record_ = torvik::EngineAlloc(static_cast<size_t>(record_size_));
    for (int i = 0; i < kKeyBufferCount; ++i) {
      key_buffers_[static_cast<size_t>(i)] = TKeyBuffer(static_cast<size_t>(record_size_));
      ClearKeyBuffer(static_cast<TKeyIndex>(i));
    }
  } catch (...) {
    // Also reached when the first allocation failed, so FreeSideBuffers has to cope with blocks
    // that were never allocated.
    FreeSideBuffers();
    throw;
  }
}

void TTorvikDataSet::FreeSideBuffers() {
  torvik::EngineFree(old_value_buffer_);
  torvik::EngineFree(filter_record_);
  key_buffers_ = TKeyBuffers{};
}

// --- Index information and layout ----------------------------------------------------

void TTorvikDataSet::GetIndexInfo() {
  ClearIndexInfo();
  torvik::TDataFile& cursor = RequireCursor();
  // Set after the clearing, which zeroes it. In natural order this value stands and the index has
  // no fields; otherwise the index's own key size replaces it below.
  key_size_ = cursor.BookmarkSize();
  if (cursor.IndexFile().InNaturalOrder()) return;
  const torvik::TIndexDescriptor& index = cursor.GetIndexDesc(cursor.ActiveIndexNo());
  index_case_insensitive_ = index.case_insensitive;
  // Capped at the size of index_field_numbers_, so the copy below cannot run past the array.
  index_field_count_ = std::min<int>(index.field_count, torvik::kMaxIndexFields);
  std::copy_n(index.field_numbers.begin(), index_field_count_, index_field_numbers_.begin());
  key_size_ = index.key_size;
}

void TTorvikDataSet::ClearIndexInfo() {
  index_case_insensitive_ = false;
  index_field_count_ = 0;
  index_field_numbers_.fill(0);
  key_size_ = 0;
}

// The position is not checked: it must lie within the array, and one past the index's last field
// gives 0.
int TTorvikDataSet::IndexFieldNo(int position) const {
  return index_field_numbers_[static_cast<size_t>(position)];
}

void TTorvikDataSet::ComputeBufferLayout() {
  // With a record of 100 bytes, 10 bytes of calculated fields and a 4-byte bookmark, the record
  // information starts at 110, the bookmark at 118, and the buffer takes 122 bytes. A change to
  // any of these sizes calls for a new layout before buffers are allocated.
  rec_info_offset_ = record_size_ + CalcFieldsSize();
  bookmark_offset_ = rec_info_offset_ + kRecInfoSize;
  rec_buf_size_ = bookmark_offset_ + BookmarkSize();
}

// --- Record buffers ----------------------------------------------------------------------

TRecordBuffer TTorvikDataSet::AllocRecordBuffer() {
  // The trailing parentheses zero-fill the buffer. The non-throwing form returns null on failure,
  // which is then raised as the engine's own error.
  TRecordBuffer buffer = new (std::nothrow) uint8_t[static_cast<size_t>(rec_buf_size_)]();
  if (buffer == nullptr) torvik::RaiseOutOfMemory();
  return buffer;
}

void TTorvikDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TTorvikDataSet::InternalInitRecord(TRecordBuffer buffer) {
  RequireCursor().InitRecord(RecordOf(buffer));
}

void TTorvikDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  SetRecordNumberOf(buffer, -1);
}

void TTorvikDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Zero in a field's has-value byte means no value, so clearing the area makes every calculated
  // and lookup field empty.
  std::memset(buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

int32_t TTorvikDataSet::RecordNumberOf(TRecordBuffer buffer) const {
  int32_t record_number = 0;
  // Copied bytewise because the offset follows the record size and need not be aligned for a
  // 32-bit integer.
  std::memcpy(&record_number, buffer + rec_info_offset_, sizeof record_number);
  return record_number;
}

void TTorvikDataSet::SetRecordNumberOf(TRecordBuffer buffer, int32_t record_number) const {
  std::memcpy(buffer + rec_info_offset_, &record_number, sizeof record_number);
}

TBookmarkFlag TTorvikDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[rec_info_offset_ + kBookmarkFlagOffset]);
}

void TTorvikDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[rec_info_offset_ + kBookmarkFlagOffset] = static_cast<uint8_t>(flag);
}

void TTorvikDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + bookmark_offset_, static_cast<size_t>(BookmarkSize()));
}

void TTorvikDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + bookmark_offset_, data, static_cast<size_t>(BookmarkSize()));
}

// --- Reading records ------------------------------------------------------------------------

TGetResult TTorvikDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  torvik::TDataFile& cursor = RequireCursor();
  const std::span<uint8_t> record = RecordOf(buffer);
  int code = 0;
  switch (mode) {
    case gmCurrent:
      code = cursor.ReadCurrent(record, false);
      break;
    case gmNext:
      code = cursor.ReadNext(record);
      break;
    case gmPrior:
      code = cursor.ReadPrior(record);
      break;
  }
  const TGetResult result = ReadResult(code, do_check);
  // At either end or on an error, the flag, record number and bookmark in the buffer are left as
  // they were.
  if (result != grOK) return result;
  SetBookmarkFlag(buffer, bfCurrent);
  // Stored before the calculated fields are computed, since GetRecNo reads the number from the
  // buffer in that state.
  SetRecordNumberOf(buffer, static_cast<int32_t>(cursor.CurrentRecordNumber()));
  GetCalcFields(buffer);
  const std::vector<uint8_t> bookmark = cursor.GetBookmark();
  // The shorter of the two lengths is copied, so neither the vector nor the buffer's bookmark area
  // is overrun.
  std::memcpy(buffer + bookmark_offset_, bookmark.data(),
              std::min(bookmark.size(), static_cast<size_t>(BookmarkSize())));
  return grOK;
}

bool TTorvikDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // Only a row read from the table can be fetched again; an inserted one has no record under the
  // cursor yet.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return RequireCursor().ReadCurrent(RecordOf(buffer), false) == 0;
}

void TTorvikDataSet::InternalFirst() { RequireCursor().First(); }

void TTorvikDataSet::InternalLast() { RequireCursor().Last(); }

int TTorvikDataSet::GetRecordCount() {
  CheckActive();
  return static_cast<int>(RequireCursor().RecordCount());
}

int TTorvikDataSet::GetRecNo() {
  // While fields are being calculated, the row in question is the one in the calculation buffer,
  // which need not be the active one.
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // A browsed empty data set's buffer holds no record.
  if (buffer == nullptr || (State() == dsBrowse && IsEmpty())) return -1;
  return RecordNumberOf(buffer);
}

void TTorvikDataSet::SetRecNo(int record_number) {
  CheckBrowseMode();
  // Asking for the current number ends here, without scroll events or a refill.
  if (record_number == RecNo()) return;
  DoBeforeScroll();
  torvik::TDataFile& cursor = RequireCursor();
  TFillBatch batch(*this, cursor);
  // Numbers below 1 go to the first record. Without the limit, -5 would turn into 4294967291 in
  // the unsigned conversion.
  cursor.GotoRecordNumber(static_cast<uint32_t>(std::max(record_number, 1)));
  Resync(rmExact | rmCenter);
  // The batch covers only the move and the refill, and is ended before the scroll event runs.
  batch.End();
  DoAfterScroll();
}

// --- Bookmarks ---------------------------------------------------------------------------------

void TTorvikDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  RequireCursor().GotoBookmark({bookmark, static_cast<size_t>(BookmarkSize())}, false);
}

void TTorvikDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  // Failed steps may leave the cursor on some other record, which does no harm because the
  // bookmark search does not depend on where it starts.
  if (!StepToRow(buffer)) InternalGotoBookmark(buffer + bookmark_offset_);
}

bool TTorvikDataSet::StepToRow(TRecordBuffer buffer) {
  // Beyond this many rows a search is as quick as the steps.
  constexpr int kMaxSteps = 16;
  const int from = CurrentRecord();
  // The steps are counted from the row the cursor stands on, so without such a row there is
  // nothing to count from.
  if (from < 0 || from >= BufferedRecordCount()) return false;
  int to = -1;
  for (int row = 0; row < BufferedRecordCount(); ++row) {
    if (Buffers(row) == buffer) to = row;
  }
  // From row 3, row 5 takes two reads forward, while row 20 would take 17 and is left to the
  // search. A buffer that is not one of the rows keeps -1 and is refused too.
  if (to < 0 || std::abs(to - from) > kMaxSteps || GetBookmarkFlag(buffer) != bfCurrent ||
      GetBookmarkFlag(Buffers(from)) != bfCurrent) {
    return false;
  }
  torvik::TDataFile& cursor = RequireCursor();
  for (int row = from; row != to; row += to > from ? 1 : -1) {
    // No buffer is passed, so the cursor moves without handing over record contents.
    if ((to > from ? cursor.ReadNext({}) : cursor.ReadPrior({})) != 0) return false;
  }
  // Others may have written meanwhile: only the row's own record will do.
  const torvik::TRecord* record = cursor.CurrentRecord();
  return record != nullptr && record->RecordNumber() == torvik::RecordLink(RecordOf(buffer));
}

int TTorvikDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  // Empty bookmarks are settled without the cursor: two are equal, and a single one sorts after
  // the other bookmark.
  if (bookmark1.empty() && bookmark2.empty()) return 0;
  if (bookmark1.empty()) return 1;
  if (bookmark2.empty()) return -1;
  if (!cursor_) return 0;
  return cursor_->CompareBookmarks(bookmark1, bookmark2);
}

bool TTorvikDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The length depends on the active order, so a bookmark taken under an order with another length
  // is refused before the cursor moves.
  if (!cursor_ || bookmark.size() != static_cast<size_t>(BookmarkSize())) return false;
  // The search below moves the cursor and does not bring it back, so the framework is told that it
  // no longer stands on the active row.
  CursorPosChanged();
  cursor_->GotoBookmark(bookmark, false);
  // The cursor goes to the nearest record when the bookmarked one is gone:
  // only the record itself makes the bookmark valid.
  return cursor_->ReadCurrent({}, false) == 0 && cursor_->GetBookmark() == bookmark;
}

// --- Record writes -------------------------------------------------------------------------------

void TTorvikDataSet::InternalEdit() {
  // The record is read again into the active buffer, so the edit starts from what is stored now
  // and not from what was read when the row was filled.
  const int code = RequireCursor().ReadCurrent(RecordOf(ActiveBuffer()), true);
  if (code != 0) torvik::RaiseEngineCode(code);
}

void TTorvikDataSet::InternalPost() {
  torvik::TDataFile& cursor = RequireCursor();
  // Any state other than editing is taken as an insert and adds a new record.
  if (State() == dsEdit) {
    cursor.ModifyRecord(RecordOf(ActiveBuffer()), true, true);
  } else {
    cursor.AppendRecord(RecordOf(ActiveBuffer()));
  }
}

// The active buffer is not passed: the record deleted is the one the cursor stands on, so the
// cursor must be on the active row beforehand.
void TTorvikDataSet::InternalDelete() { RequireCursor().DeleteRecord(true); }

void TTorvikDataSet::InternalCancel() {
  // Only an edit has a stored record to unlock; a cancelled insert never reached the table.
  if (State() == dsEdit) RequireCursor().UnlockRecord(0);
}

void TTorvikDataSet::InternalRefresh() { RequireCursor().Refresh(); }

}  // namespace tables

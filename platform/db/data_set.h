// TDataSet: the record-buffered data set.
//
// A data set keeps a ring of record buffers around its active record: the
// rows its data links show. A descendant supplies the records (GetRecord
// reads the cursor's current, next or prior record into a buffer), the
// field values within a buffer (GetFieldData, SetFieldData), bookmarks and
// the record writes; this class moves through the records, keeps the ring
// and the state, raises the events, computes calculated and lookup fields
// and tells the data sources what changed.
//
// The ring: Buffers(0) .. Buffers(BufferedRecordCount() - 1) hold
// consecutive records in the data set's order; ActiveRecord() is the index
// of the current one; CurrentRecord() is the index of the record the
// descendant's cursor stands on, or -1 when that is unknown (after
// CursorPosChanged). Before the ring is used the cursor is brought back to
// the row it needs through InternalSetToRecord. One buffer beyond the rows
// is kept spare: records are read into it and it is the TempBuffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/field_defs.h"
#include "platform/db/field_types.h"
#include "platform/db/fields.h"
#include "platform/db/listener_list.h"
#include "platform/db/stream.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/variant.h"

namespace platform::db {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,        // a key is being set
  dsCalcFields,    // calculated fields are being computed into CalcBuffer
  dsFilter,        // a record is offered to a filter
  dsNewValue,      // field reads and writes reach the new value
  dsOldValue,      // field reads reach the stored version of the record
  dsCurValue,      // field reads reach the value as last read
  dsInternalCalc,  // internal calculated fields are being computed
  dsOpening,       // between the start and the end of opening
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum TResyncMode : unsigned {
  rmExact = 1u << 0,   // the cursor's current record must exist
  rmCenter = 1u << 1,  // put it in the middle of the ring
};
using TResyncModes = unsigned;

enum TDataEvent {
  deFieldChange,      // a field of the active record changed
  deRecordChange,     // the active record changed as a whole
  deDataSetChange,    // the ring was rebuilt
  deDataSetScroll,    // the ring moved by `distance` rows
  deLayoutChange,     // fields came or went
  deUpdateRecord,     // links are asked to write pending input into fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // the data set is about to leave edit or insert mode
  dePropertyChange,   // a property that shapes the cursor changed
  deFieldListChange,  // the field list changed
};

enum TFilterOption : unsigned {
  foCaseInsensitive = 1u << 0,
  foNoPartialCompare = 1u << 1,
};
using TFilterOptions = unsigned;

enum TLocateOption : unsigned {
  loCaseInsensitive = 1u << 0,
  loPartialKey = 1u << 1,
};
using TLocateOptions = unsigned;

using TRecordBuffer = uint8_t*;
// The bytes of a bookmark; empty when there is none.
using TBookmark = std::vector<uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet& data_set)>;
using TFilterRecordEvent = std::function<void(TDataSet& data_set, bool& accept)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // --- Opening and state ---------------------------------------------------
  // True from the start of opening: what a descendant does while it opens
  // (setting a master range after its cursor opened) works as on an open
  // data set. The data links see the data set only once it is open.
  bool Active() const { return state_ != dsInactive; }
  // While loading from stored form data the value is remembered and applied
  // when loading ends.
  virtual void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  // Raise "Cannot perform this operation on a closed dataset" / "... on an
  // open dataset".
  void CheckActive() const;
  void CheckInactive() const;

  // --- Fields ----------------------------------------------------------------
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  // Raises "Field '%s' not found".
  TField* FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  // None when no data field has the number.
  TField* FieldByNumber(int field_no) const { return fields_.FindFieldByNumber(field_no); }
  // The fields named in `names` (separated by ';', blanks around a name and
  // empty names ignored), in that order; raises "Field '%s' not found" for
  // an unknown name. The second form fills `list`, keeping its storage, so
  // that a search run again and again allocates nothing.
  std::vector<TField*> GetFieldList(std::string_view names) const;
  void GetFieldList(std::string_view names, std::vector<TField*>& list) const;
  // The value of one named field, or an array of the values of several.
  Variant GetFieldValues(std::string_view names) const;
  TFieldDefs& FieldDefs() { return field_defs_; }
  // The field objects were made from the field definitions at open.
  bool DefaultFields() const { return default_fields_; }

  // --- Navigation ------------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records (negative: backwards) and gives the
  // number moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return record_count_ == 0; }
  // Rebuilds the ring around the cursor's current record: with rmExact that
  // record must exist ("Record not found"), else the nearest one is taken;
  // with rmCenter it is put in the middle, else where the active record was.
  void Resync(TResyncModes mode);
  // Makes other users' changes visible and rebuilds the ring.
  void Refresh();

  // --- Editing ---------------------------------------------------------------
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Leaves edit or insert mode: posts when the record was modified, else
  // cancels. Raises when the data set is closed.
  void CheckBrowseMode();
  // Asks the links to write pending input into the fields; raises "Dataset
  // not in edit or insert mode" outside edit, insert and key states.
  void UpdateRecord();

  // --- Bookmarks -------------------------------------------------------------
  // The active record's bookmark; empty when there is no current record.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Negative, zero or positive by the data set's order. A missing bookmark
  // (empty) comes after every present one and equals another missing one;
  // the base orders no two present ones (0), a descendant with an order
  // overrides it and calls the base for missing ones.
  virtual int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);

  // --- Counting and searching ------------------------------------------------
  int RecordCount() { return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int record_number);
  int RecordSize() { return GetRecordSize(); }
  // The first record whose `key_fields` hold `key_values` becomes current.
  virtual bool Locate(std::string_view key_fields, const Variant& key_values,
                      TLocateOptions options);
  // The values of `result_fields` in the first record whose `key_fields`
  // hold `key_values`, without moving; null when there is none.
  virtual Variant Lookup(std::string_view key_fields, const Variant& key_values,
                         std::string_view result_fields);
  // The next or prior record that passes Filter and OnFilterRecord, even
  // while Filtered is off; from the first or last one with `restart`.
  virtual bool FindRecord(bool restart, bool go_forward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }

  // --- Filters ---------------------------------------------------------------
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilterText(std::string_view text);
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool filtered);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options);
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);

  // --- Controls --------------------------------------------------------------
  // While disabled the data sources hear nothing; enabling tells them once
  // what they missed.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }

  // --- Operations of fields and blob streams ---------------------------------
  // Reads the native value of `field` in the record buffer of the current
  // state into `buffer` (none: only tests for a value); false without one.
  virtual bool GetFieldData(TField& field, void* buffer) = 0;
  // Writes the native value (none: no value) of `field`.
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  // A stream on the blob of `field` in the active record; none when the data
  // set has no blobs.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // Releases the blob of `field` kept open for the record being edited.
  virtual void CloseBlob(TField& field);
  // Reads the whole blob of the field with number `field_no` into `buffer`
  // (grown when shorter) through a read stream and gives its size; 0 when
  // the data set gives no stream. Raises "Field '%s' not found" and "Field
  // '%s' is not a blob field".
  virtual int GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer);
  // Native BCD values. The base keeps a Currency's count of ten-thousandths
  // in the 8 bytes; a descendant with another stored form overrides both.
  virtual bool BCDToCurr(const void* bcd, Currency& value);
  virtual bool CurrToBCD(Currency value, void* bcd, int precision, int decimals);
  // Converts a zero-terminated text between the data set's character set and
  // the program's (to_oem: towards the data set); gives the length. Source
  // and destination may be the same buffer (string fields translate in
  // place). The base copies it unchanged.
  virtual int Translate(const char* source, char* destination, bool to_oem);
  virtual bool GetIsIndexField(TField& field);
  // Field values in one of the value states (old, current, new).
  virtual Variant GetStateFieldValue(TDataSetState state, const TField& field);
  virtual void SetStateFieldValue(TDataSetState state, TField& field, const Variant& value);
  // Reads the active record into `buffer`; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);

  // Fills FieldDefs: the base runs InternalInitFieldDefs and marks them up
  // to date.
  virtual void InitFieldDefs();
  // Fills the index definitions of a descendant that has them.
  virtual void UpdateIndexDefs() {}
  virtual bool IsSequenced() { return true; }
  // The data source of this data set's master, if it follows one.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // `source`'s data set is this one or follows it through master links.
  bool IsLinkedTo(const TDataSource* source) const;

  // --- Events ----------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  // Recompute calculated fields whenever a field of the edited record
  // changes.
  bool AutoCalcFields = true;

 protected:
  // --- What a descendant supplies ------------------------------------------
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer) {}
  // The platform's record initialisation: InternalInitRecord, clear the
  // calculated fields, mark the buffer as inserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual void InternalEdit() {}
  virtual void InternalPost() {}
  virtual void InternalDelete() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalInitFieldDefs() {}
  virtual void InternalGotoBookmark(const uint8_t*) {}
  virtual void InternalSetToRecord(TRecordBuffer) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}
  virtual void GetBookmarkData(TRecordBuffer, uint8_t*) {}
  virtual void SetBookmarkData(TRecordBuffer, const uint8_t*) {}
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual int GetRecordSize() { return 0; }
  virtual bool GetCanModify() { return true; }
  // Reports an exception being handled where it must not pass on: through
  // the application's standard exception report.
  virtual void InternalHandleException();
  // The new-record hook: runs OnNewRecord.
  virtual void DoOnNewRecord();
  // Offers the record a descendant put in place for the filter state to
  // OnFilterRecord, in the filter state, with the accept flag preset to
  // true. An exception from the handler is reported through
  // InternalHandleException; the verdict is then the flag as the handler
  // left it. Gives the flag (true without a handler).
  bool DoFilterRecord();
  // The scroll hooks: run BeforeScroll and AfterScroll. Every move of the
  // active record goes through them, a descendant's own moves (locate, find
  // record, setting the record number) included.
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();

  // The platform's open and close of the cursor: InternalOpen and the
  // buffers, and the reverse.
  virtual void OpenCursor();
  virtual void CloseCursor();
  virtual void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);
  // Computes the calculated and lookup fields of `buffer` (CalcBuffer).
  virtual void CalculateFields(TRecordBuffer buffer);

  void Loaded() override;
  // Called first by a descendant's destructor: closes while its own
  // operations can still run.
  void CloseBeforeDestroy();

  void SetState(TDataSetState state);
  // A passing state for one operation (reading a record for a filter, a
  // calculation, a key): data links hear nothing meanwhile. The modified
  // flag starts clear, so that afterwards it tells whether the operation
  // assigned a data field (a key buffer keeps it); RestoreState puts back
  // the state and the modified flag SetTempState found. Calls nest.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // Holds a passing state for its lifetime.
  class TTempState {
   public:
    TTempState(TDataSet& data_set, TDataSetState state)
        : data_set_(data_set), saved_(data_set.SetTempState(state)) {}
    ~TTempState() { data_set_.RestoreState(saved_); }
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

   private:
    TDataSet& data_set_;
    TDataSetState saved_;
  };
  // Leaves the key-editing state (dsSetKey) for browse: Post commits the
  // key that was set, Cancel (commit false) asks for the key buffer as it
  // was before. A descendant with key buffers overrides it to keep the
  // modified flag with the key or to put the old key back, then calls the
  // base, which tells the links and returns to browse.
  virtual void PostKeyBuffer(bool commit);
  void SetModified(bool modified) { modified_ = modified; }
  void SetFound(bool found) { found_ = found; }
  void CheckCanModify();
  // Raises "Field '%s' must have a value" for a required data field without
  // a value; for descendants that check before writing.
  void CheckRequiredFields();

  // --- Field objects -----------------------------------------------------------
  void CreateFields();
  // Binding gives data fields their field numbers from FieldDefs (raising
  // "Field '%s' not found" and the type and size mismatches) and calculated
  // and lookup fields their place in the calculated-fields area.
  void BindFields(bool binding);
  void DestroyFields();
  int CalcFieldsSize() const { return calc_fields_size_; }
  // A calculated or lookup field's slot in the calculated-fields area that
  // starts at `calc_area`: at the field's Offset(), a byte that is 1 when it
  // has a value, then its DataSize() bytes. A read sees a value only while
  // browsing, editing, inserting or computing calculated fields; a null
  // `buffer` only asks whether there is one. A write of a null `buffer`
  // clears the slot.
  bool GetCalcFieldData(const uint8_t* calc_area, const TField& field, void* buffer) const;
  static void SetCalcFieldData(uint8_t* calc_area, const TField& field, const void* buffer);
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  // Computes the calculated fields of `buffer` in the calculated-fields
  // state, when the data set has any.
  void GetCalcFields(TRecordBuffer buffer);
  // Lets every field release what it holds for the edited record.
  void FreeFieldBuffers();

  // --- The record-buffer ring ----------------------------------------------------
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer TempBuffer() const;
  TRecordBuffer Buffers(int index) const;
  int BufferCount() const { return buffer_count_; }
  int BufferedRecordCount() const { return record_count_; }
  int ActiveRecord() const { return active_record_; }
  int CurrentRecord() const { return current_record_; }
  int BookmarkSize() const { return bookmark_size_; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  // Allocates or frees buffers until there are `size` of them (the rows and
  // the spare one). Rows beyond the new count are dropped.
  void SetBufListSize(int size);
  // The cursor stands somewhere else than the ring knows.
  void CursorPosChanged() { current_record_ = -1; }
  // Brings the cursor back to the active record.
  void UpdateCursorPos();
  // The ring size: the largest buffer count of the data links, at least 1.
  void UpdateBufferCount();
  void ClearBuffers();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;

  // Raises "Cannot perform this operation on a closed dataset" while there
  // are no record buffers: closed, or still opening.
  void CheckRing() const;
  void SetBufferCount(int count);
  void SetCurrentRecord(int index);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CalcLookupValue(TField& field);
  void UpdateCalcFields();
  // The calculated and lookup fields of every row are computed again and
  // the links told (a lookup data set opened after this one).
  void RecalculateRows();
  // Tells the data sets whose lookup fields read from this one that it
  // opened.
  void NotifyLookupUsers();
  void Fire(const TDataSetNotifyEvent& event);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  TDataSetState state_ = dsInactive;
  bool streamed_active_ = false;
  bool modified_ = false;
  bool found_ = false;
  bool default_fields_ = false;
  bool bof_ = true;
  bool eof_ = true;
  // The inserted row stands after the last record (Append, or an insert
  // into an empty data set) instead of before the record it was made at.
  bool inserted_after_last_ = false;

  TFields fields_;
  TFieldDefs field_defs_;
  TListenerList<TDataSource> data_sources_;
  // Lookup fields of other data sets whose LookupDataSet is this one.
  std::vector<TField*> lookup_users_;

  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  bool has_calc_fields_ = false;
  TRecordBuffer calc_buffer_ = nullptr;

  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_ = 0;
  TFilterRecordEvent on_filter_record_;

  int disable_count_ = 0;
  int temp_state_depth_ = 0;
  // The modified flags SetTempState replaced, innermost last.
  std::vector<bool> temp_saved_modified_;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
};

}  // namespace platform::db

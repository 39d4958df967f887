// TTorvikDataSet: the record-buffered data set over one engine cursor.
//
// The data set fills the framework's record buffers from its cursor (a
// TDataFile), moves the cursor, reads and writes field values within the
// buffers, keeps bookmarks, posts, cancels and deletes records, and hooks
// Filter and OnFilterRecord into the cursor's filters. It never opens a file
// itself: a derived class makes the opened cursor in CreateCursor.
//
// Record buffer, RecBufSize bytes, zero-filled:
//
//   0               RecordSize       the cursor's record image, as it reads
//                                    and writes it
//   RecordSize      CalcFieldsSize   calculated and lookup fields: per field a
//                                    has-value byte, then the value
//   RecInfoOffset   4                record number: the 1-based position in
//                                    the current order (32-bit, signed);
//                                    -1 in a new record
//   RecInfoOffset+4 1                bookmark flag: 0 current, 1 before the
//                                    first, 2 after the last, 3 inserted
//   RecInfoOffset+5 3                not used
//   BookmarkOffset  BookmarkSize     the cursor's bookmark of the record
//
// RecInfoOffset = RecordSize + CalcFieldsSize, BookmarkOffset =
// RecInfoOffset + 8. The bookmark is the record number (4 bytes) in natural
// order, else the record's full key in the active index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/index/filter.h"
#include "engine/index/index_descriptor.h"
#include "platform/db/data_set.h"
#include "tables/torvik_key_buffers.h"

namespace tables {

class TTorvikLocate;

class TTorvikDataSet : public platform::db::TDataSet {
 public:
  explicit TTorvikDataSet(platform::db::TComponent* owner = nullptr);
  ~TTorvikDataSet() override;

  // The engine cursor while open; none while closed.
  torvik::TDataFile* Cursor() const { return cursor_.get(); }

  // --- Field values ----------------------------------------------------------
  bool GetFieldData(platform::db::TField& field, void* buffer) override;
  void SetFieldData(platform::db::TField& field, const void* buffer) override;
  void CloseBlob(platform::db::TField& field) override;
  bool BCDToCurr(const void* bcd, platform::Currency& value) override;
  bool CurrToBCD(platform::Currency value, void* bcd, int precision, int decimals) override;
  bool GetIsIndexField(platform::db::TField& field) override;
  void SetStateFieldValue(platform::db::TDataSetState state, platform::db::TField& field,
                          const platform::Variant& value) override;
  bool GetCurrentRecord(platform::db::TRecordBuffer buffer) override;
  // A TTorvikBlobStream on the blob of `field` in the active record buffer.
  std::unique_ptr<platform::db::TStream> CreateBlobStream(
      platform::db::TField& field, platform::db::TBlobStreamMode mode) override;

  // --- Bookmarks, positions, searching ---------------------------------------
  bool BookmarkValid(const platform::db::TBookmark& bookmark) override;
  int CompareBookmarks(const platform::db::TBookmark& bookmark1,
                       const platform::db::TBookmark& bookmark2) override;
  void SetRecNo(int record_number) override;
  bool FindRecord(bool restart, bool go_forward) override;
  bool IsSequenced() override { return !Filtered(); }
  // The first record whose key fields hold the values becomes current,
  // centred in the buffers; false leaves the current record.
  bool Locate(std::string_view key_fields, const platform::Variant& key_values,
              platform::db::TLocateOptions options) override;
  // The result fields of the first record whose key fields hold the values,
  // with its calculated and lookup fields computed; null when there is none.
  // The data set stays where it is.
  platform::Variant Lookup(std::string_view key_fields, const platform::Variant& key_values,
                           std::string_view result_fields) override;

  // --- Filters ---------------------------------------------------------------
  void SetFilterText(std::string_view text) override;
  void SetFilterOptions(platform::db::TFilterOptions options) override;
  void SetFiltered(bool filtered) override;
  void SetOnFilterRecord(platform::db::TFilterRecordEvent handler) override;

  // --- Buffer layout -----------------------------------------------------------
  int RecInfoOffset() const { return rec_info_offset_; }
  int BookmarkOffset() const { return bookmark_offset_; }
  int RecBufSize() const { return rec_buf_size_; }

 protected:
  // --- Operations a derived class supplies, in this order --------------------
  // The opened cursor; the base gives none.
  virtual std::unique_ptr<torvik::TDataFile> CreateCursor();
  // Closes and frees the cursor.
  virtual void DestroyCursor();
  // Frees the second cursor a lookup or locate made; the base has none.
  virtual void ReleaseSideCursor() {}
  // A second cursor suited to searching `fields` (names separated by ';');
  // the base gives none.
  virtual torvik::TDataFile* AcquireSideCursor(std::string_view fields, bool case_insensitive);
  // Runs near the end of opening, once the cursor stands before its first
  // record; the base does nothing.
  virtual void AfterCursorOpen() {}

  // --- The framework's operations ------------------------------------------------
  void OpenCursor() override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return cursor_ != nullptr; }
  void InternalInitFieldDefs() override;
  platform::db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::db::TRecordBuffer& buffer) override;
  void InternalInitRecord(platform::db::TRecordBuffer buffer) override;
  void InitRecord(platform::db::TRecordBuffer buffer) override;
  void ClearCalcFields(platform::db::TRecordBuffer buffer) override;
  platform::db::TGetResult GetRecord(platform::db::TRecordBuffer buffer,
                                     platform::db::TGetMode mode, bool do_check) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(platform::db::TRecordBuffer buffer) override;
  platform::db::TBookmarkFlag GetBookmarkFlag(platform::db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(platform::db::TRecordBuffer buffer,
                       platform::db::TBookmarkFlag flag) override;
  void GetBookmarkData(platform::db::TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(platform::db::TRecordBuffer buffer, const uint8_t* data) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  int GetRecordSize() override { return record_size_; }
  bool GetCanModify() override { return can_modify_; }

  // --- Index information and buffer layout ----------------------------------------
  // Reads the active index's case rule, fields and key length from the
  // cursor (none in natural order).
  void GetIndexInfo();
  void ClearIndexInfo();
  // Computes RecInfoOffset, BookmarkOffset and RecBufSize from the record
  // size, the calculated-fields size and the cursor's bookmark size.
  void ComputeBufferLayout();
  int IndexFieldCount() const { return index_field_count_; }
  // Field number of the active index's key field `position` (from 0).
  int IndexFieldNo(int position) const;
  bool IndexCaseInsensitive() const { return index_case_insensitive_; }
  int KeySize() const { return key_size_; }

  // --- Key buffers ----------------------------------------------------------------
  TKeyBuffer& KeyBuffer(TKeyIndex index) { return key_buffers_[index]; }
  // Zero-fills the buffer and lets the cursor initialise its record.
  void ClearKeyBuffer(TKeyIndex index);
  // Writes `values` into the leading fields of the active index in the key
  // buffer, in the key-editing state, and records how many were given and
  // whether anything was assigned. "No index currently active" without
  // index fields, "Field index out of range" for more values than fields,
  // "Cannot access index field '%s'" for a key field without a field object.
  void SetKeyFields(TKeyIndex index, std::span<const platform::Variant> values);
  // Both range buffers take the master fields' values in the leading index
  // fields.
  void SetLinkRanges(const std::vector<platform::db::TField*>& master_fields);
  // Applies the range in the range buffers when it differs from the one
  // applied; true when it changed.
  bool SetCursorRange();
  // Cancels an applied range; true when there was one.
  bool ResetCursorRange();

  // Activates or deactivates the expression filter and the callback
  // filter (FindRecord runs with them active while Filtered is off).
  void ActivateFilters();
  void DeactivateFilters();

  // The record buffer field reads and writes of the current state reach;
  // none when there is none.
  uint8_t* GetActiveRecBuf();
  std::span<uint8_t> RecordOf(platform::db::TRecordBuffer buffer) const {
    return {buffer, static_cast<size_t>(record_size_)};
  }
  // The cursor, raising "Cannot perform this operation on a closed dataset"
  // when there is none.
  torvik::TDataFile& RequireCursor() const;

 private:
  friend class TTorvikLocate;
  class TKeyEditing;
  // Works on the active record buffer and tells of the changes it makes.
  friend class TTorvikBlobStream;

  // The ring's rows are consecutive records in the cursor's order: from the
  // row the cursor stands on, a few steps reach another row sooner than a
  // search of the index for its bookmark. True when the steps ended on the
  // row's own record.
  bool StepToRow(platform::db::TRecordBuffer buffer);

  // The filter state over one record image for the guard's lifetime: field
  // reads and writes reach that record, links hear nothing. The state and
  // record before come back at the end, so that the records offered to
  // OnFilterRecord during a locate's search nest inside its search record.
  class TFilterState {
   public:
    TFilterState(TTorvikDataSet& data_set, uint8_t* record);
    ~TFilterState();
    TFilterState(const TFilterState&) = delete;
    TFilterState& operator=(const TFilterState&) = delete;

   private:
    TTorvikDataSet& data_set_;
    uint8_t* saved_record_;
    platform::db::TDataSetState saved_state_;
  };

  int32_t RecordNumberOf(platform::db::TRecordBuffer buffer) const;
  void SetRecordNumberOf(platform::db::TRecordBuffer buffer, int32_t record_number) const;
  void AllocateSideBuffers();
  void FreeSideBuffers();
  // The expression filter of a text (none for an empty text) and the
  // callback filter of a handler (none without one).
  torvik::TFilter* MakeExpressionFilter(std::string_view text,
                                        platform::db::TFilterOptions options);
  torvik::TFilter* MakeCallbackFilter();
  bool FilterRecord(std::span<const uint8_t> record);
  // Activates the filter; if that fails, drops it and activates one made
  // again, which now raises.
  void ActivateOrRemake(torvik::TFilter*& filter, bool expression);
  // Puts `made` in place of `filter`: while Filtered, the old one is
  // dropped and the new one activated; else the old one is dropped.
  void ReplaceFilter(torvik::TFilter*& filter, torvik::TFilter* made);
  // Copies up to the field's native size from the record into `buffer`.
  bool ReadDataField(const platform::db::TField& field, const uint8_t* record, void* buffer);

  std::unique_ptr<torvik::TDataFile> cursor_;
  int record_size_ = 0;
  int rec_info_offset_ = 0;
  int bookmark_offset_ = 0;
  int rec_buf_size_ = 0;
  bool can_modify_ = false;

  bool index_case_insensitive_ = false;
  int index_field_count_ = 0;
  std::array<uint16_t, torvik::kMaxIndexFields> index_field_numbers_{};
  int key_size_ = 0;

  TKeyBuffers key_buffers_;
  // The buffer key editing writes into.
  TKeyIndex key_index_ = kiSearch;
  torvik::EngineBlock old_value_buffer_;
  // Data size of each stored field, by field number - 1.
  std::vector<uint8_t> data_sizes_;
  // Holds a field's value when its stored size exceeds its native size.
  torvik::EngineBlock field_scratch_;

  torvik::TFilter* expression_filter_ = nullptr;
  torvik::TFilter* callback_filter_ = nullptr;
  // The record image offered to OnFilterRecord: a copy, so that the
  // handler may write into it.
  torvik::EngineBlock filter_record_;
  // The record the filter state reaches: the filter record, or a locate's
  // search record.
  uint8_t* filter_target_ = nullptr;
};

}  // namespace tables

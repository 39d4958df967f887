// TTorvikDataSet: the key buffers, and the ranges applied from them.
#include <algorithm>

#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/field.h"
#include "platform/rtl/sysutils.h"
#include "tables/torvik_data_set.h"

namespace tables {

using namespace platform::db;
using platform::Format;

// The key-editing state for one assignment of key values into a buffer.
// Links hear nothing of it, and the modified flag it leaves is the one the
// data set had before.
class TTorvikDataSet::TKeyEditing {
 public:
  TKeyEditing(TTorvikDataSet& data_set, TKeyIndex index)
      : data_set_(data_set), modified_before_(data_set.Modified()) {
    // Must be set before values are assigned, since GetActiveRecBuf uses it in the key state to
    // choose the buffer.
    data_set_.key_index_ = index;
    saved_state_ = data_set_.SetTempState(dsSetKey);
    // Cleared so that Modified() afterwards tells whether this assignment set a value.
    data_set_.SetModified(false);
  }
  TKeyEditing(const TKeyEditing&) = delete;
  TKeyEditing& operator=(const TKeyEditing&) = delete;
  ~TKeyEditing() {
    data_set_.RestoreState(saved_state_);
    data_set_.SetModified(modified_before_);
  }

 private:
  TTorvikDataSet& data_set_;
  TDataSetState saved_state_ = dsBrowse;
  bool modified_before_;
};

void TTorvikDataSet::ClearKeyBuffer(TKeyIndex index) {
  TKeyBuffer& buffer = KeyBuffer(index);
  buffer.Zero();
  RequireCursor().InitRecord(buffer.Record());
}

// Fills the leading fields of the active index. Fewer values than fields make a partial key: one
// value for an index of two fields gives a field count of 1. More values than fields are refused
// before the buffer is cleared.
void TTorvikDataSet::SetKeyFields(TKeyIndex index, std::span<const platform::Variant> values) {
  if (index_field_count_ == 0) DatabaseError(SNoIndexActive, this);
  if (values.size() > static_cast<size_t>(index_field_count_)) {
    DatabaseError(SFieldIndexError, this);
  }
  const TKeyEditing editing(*this, index);
  ClearKeyBuffer(index);
  TKeyBuffer& buffer = KeyBuffer(index);
  for (size_t i = 0; i < values.size(); ++i) {
    const int field_no = IndexFieldNo(static_cast<int>(i));
    TField* field = FieldByNumber(field_no);
    if (field == nullptr) {
      const std::string name =
          RequireCursor()
              .GetFieldDesc(torvik::TFieldList::FieldList, static_cast<uint16_t>(field_no))
              .name;
      DatabaseError(Format(SIndexFieldMissing, name.c_str()), this);
    }
    // Goes through SetFieldData, which in the key state writes into the chosen key buffer.
    field->SetValue(values[i]);
  }
  buffer.SetFieldCount(static_cast<int32_t>(values.size()));
  // Read while the editing object still lives, as its destructor puts the data set's own flag
  // back. With no values the flag stays false, and SetCursorRange treats that side as open.
  buffer.SetModified(Modified());
}

// Copies the master values into the leading index fields and uses the same key for both ends, so
// the range holds the records whose first count fields match the master. Surplus master fields are
// ignored.
void TTorvikDataSet::SetLinkRanges(const std::vector<TField*>& master_fields) {
  const size_t count = std::min(master_fields.size(), static_cast<size_t>(index_field_count_));
  {
    const TKeyEditing editing(*this, kiRangeStart);
    ClearKeyBuffer(kiRangeStart);
    for (size_t i = 0; i < count; ++i) {
      TField* field = FieldByNumber(IndexFieldNo(static_cast<int>(i)));
      if (field == nullptr) {
        DatabaseError(Format(SIndexFieldMissing, master_fields[i]->FieldName().c_str()), this);
      }
      field->SetValue(master_fields[i]->Value());
    }
  }
  TKeyBuffer& start = KeyBuffer(kiRangeStart);
  start.SetModified(true);
  start.SetFieldCount(static_cast<int32_t>(count));
  KeyBuffer(kiRangeEnd).CopyFrom(start);
}

// Returns true when the cursor's range was set, false when the wanted keys equal those already
// applied.
bool TTorvikDataSet::SetCursorRange() {
  const TKeyBuffer& start = KeyBuffer(kiRangeStart);
  const TKeyBuffer& end = KeyBuffer(kiRangeEnd);
  if (start.SameAs(KeyBuffer(kiCurRangeStart)) && end.SameAs(KeyBuffer(kiCurRangeEnd))) {
    return false;
  }
  // A side without a key is open: the cursor takes no record for it.
  const auto bound = [](const TKeyBuffer& buffer) {
    return buffer.Modified() ? buffer.Record() : std::span<const uint8_t>();
  };
  const auto field_count = [](const TKeyBuffer& buffer) {
    // Clamped because a plain cast would wrap, turning 256 into 0.
    return static_cast<uint8_t>(std::clamp<int32_t>(buffer.FieldCount(), 0, UINT8_MAX));
  };
  RequireCursor().SetRange(false, bound(start), field_count(start), bound(end), field_count(end));
  // Copied after SetRange succeeds, so the current keys do not describe a range that failed to
  // apply.
  KeyBuffer(kiCurRangeStart).CopyFrom(start);
  KeyBuffer(kiCurRangeEnd).CopyFrom(end);
  ReleaseSideCursor();
  return true;
}

// Clears the applied keys and leaves the wanted ones in kiRangeStart and kiRangeEnd, so
// SetCursorRange can apply them again later.
bool TTorvikDataSet::ResetCursorRange() {
  if (!KeyBuffer(kiCurRangeStart).Modified() && !KeyBuffer(kiCurRangeEnd).Modified()) return false;
  RequireCursor().CancelRange();
  ClearKeyBuffer(kiCurRangeStart);
  ClearKeyBuffer(kiCurRangeEnd);
  ReleaseSideCursor();
  return true;
}

}  // namespace tables

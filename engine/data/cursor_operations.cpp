// The cursor's operations of moving through a table: the active index,
// first and last, reading the current, next and prior record, finding keys,
// ranges, positions, bookmarks, following another cursor and cloning.
//
// The index file keeps the place in the active index; each operation moves
// it, then makes the record under it the current record (read ahead in the
// direction of the move) and copies record images out where asked.
#include <algorithm>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/base/little_endian.h"
#include "engine/data/cursor_filters.h"
#include "engine/data/data_file.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

// The bookmark of natural order: a record number.
constexpr uint16_t kRecordNumberBookmarkSize = 4;

// Adds a password to the engine session for its lifetime unless the session
// has it already (an empty password is never added).
class TBorrowedPassword {
 public:
  explicit TBorrowedPassword(std::string password) : password_(std::move(password)) {
    TFileSession* session = GetCurrentSession();
    added_ = !password_.empty() && !session->HasPassword(password_);
    if (added_) session->AddPassword(password_);
  }
  TBorrowedPassword(const TBorrowedPassword&) = delete;
  TBorrowedPassword& operator=(const TBorrowedPassword&) = delete;
  ~TBorrowedPassword() {
    if (added_) GetCurrentSession()->RemovePassword(password_);
  }

 private:
  std::string password_;
  bool added_ = false;
};

}  // namespace

// Record images handed in and out.

void TDataFile::CheckImage(std::span<const uint8_t> record) const {
  if (record.size() < RecordSize()) Raise(kErrRecordBuffersCorrupt);
}

void TDataFile::CopyCurrentInto(std::span<uint8_t> record) const {
  if (record.empty() || current_ == nullptr) return;
  CheckImage(record);
  const std::span<const uint8_t> buffer = current_->Buffer();
  std::copy_n(buffer.begin(), RecordSize(), record.begin());
}

int TDataFile::BlankAtEnd(std::span<uint8_t> record, int result) const {
  if (!record.empty()) {
    CheckImage(record);
    InitRecord(record.first(RecordSize()));
  }
  return result;
}

std::span<uint8_t> TDataFile::ActiveKeyOf(bool key_given, std::span<const uint8_t> source,
                                          TKeyBuffer& buffer) const {
  const TKeyLayout& keys = IndexFile().CurrentKeys();
  const std::span<uint8_t> key(buffer.data(), keys.KeySize());
  std::fill(key.begin(), key.end(), uint8_t{0});
  if (source.empty()) return key;
  if (key_given) {
    if (source.size() < key.size()) Raise(kErrInvalidKeySize);
    std::copy_n(source.begin(), key.size(), key.begin());
  } else {
    CheckImage(source);
    keys.BuildKey(source, key);
  }
  return key;
}

// The active index.

const TIndexDescriptor& TDataFile::GetIndexDesc(uint8_t index_number) const {
  const TIndexFileHeader& header = IndexFile().Header();
  if (index_number >= kIndexDescriptorCount || !header.IndexInUse(index_number)) {
    RaiseEngineError(kErrInvalidIndexName, FileName(), "", "", std::to_string(index_number));
  }
  return header.Descriptor(index_number);
}

uint16_t TDataFile::BookmarkSize() const {
  if (IndexFile().InNaturalOrder()) return kRecordNumberBookmarkSize;
  return IndexFile().CurrentKeys().KeySize();
}

void TDataFile::SelectIndex(std::string_view name) {
  if (platform::AnsiCompareText(name, Navigation().CurrentIndexName()) == 0) return;
  // Taken whatever the change detection: the switch reads the new index.
  BeginRead();
  Bracketed([&] {
    const bool bof = Navigation().Bof();
    const bool eof = Navigation().Eof();
    const bool selected = Navigating([&] {
      Navigation().CancelRange();
      return Navigation().SelectIndexByName(name);
    });
    if (!selected) {
      RaiseEngineError(kErrInvalidIndexName, FileName(), "", "", name);
    }
    RecomputeRangeBounds();
    RefindCurrent(bof, eof);
  });
}

void TDataFile::SelectIndex(uint8_t index_number) {
  if (index_number == IndexFile().CurrentIndex()) return;
  if (index_number != kNaturalOrder && index_number > IndexFile().SecondaryIndexCount()) {
    RaiseEngineError(kErrInvalidIndexName, FileName(), "", "", std::to_string(index_number));
  }
  BeginRead();
  Bracketed([&] {
    const bool bof = Navigation().Bof();
    const bool eof = Navigation().Eof();
    Navigating([&] { Navigation().CancelRange(); });
    IndexFile().SelectIndex(index_number);
    IndexFile().Bitmaps().UpdateBitmapMode();
    RecomputeRangeBounds();
    RefindCurrent(bof, eof);
  });
}

// First, last, current, next and prior.

void TDataFile::First() {
  Bracketed([&] {
    Navigating([&] {
      Navigation().GoFirst();
      Navigation().Skip(-1);
    });
    SyncCurrent(TReadDirection::Forward);
  });
}

void TDataFile::Last() {
  Bracketed([&] {
    Navigating([&] {
      Navigation().GoLast();
      Navigation().Skip(+1);
    });
    SyncCurrent(TReadDirection::Backward);
  });
}

int TDataFile::ReadCurrent(std::span<uint8_t> record, bool lock) {
  return Bracketed([&] {
    if (lock) LockRecord(0);
    const TIndexNavigation& navigation = Navigation();
    // A cursor whose place a change check emptied has no record either.
    if (navigation.Bof() || current_ == nullptr) return BlankAtEnd(record, kErrBeginningOfFile);
    if (navigation.Eof()) return BlankAtEnd(record, kErrEndOfFile);
    CopyCurrentInto(record);
    return 0;
  });
}

int TDataFile::ReadNext(std::span<uint8_t> record) {
  return Bracketed([&] { return Step(TReadDirection::Forward, record); });
}

int TDataFile::ReadPrior(std::span<uint8_t> record) {
  return Bracketed([&] { return Step(TReadDirection::Backward, record); });
}

int TDataFile::Step(TReadDirection direction, std::span<uint8_t> record) {
  const bool forward = direction == TReadDirection::Forward;
  TIndexNavigation& navigation = Navigation();
  // A damaged slot is no record: the step goes on past it.
  do {
    Navigating([&] {
      if (forward && navigation.Bof()) {
        navigation.GoFirst();
      } else if (!forward && navigation.Eof()) {
        navigation.GoLast();
      } else {
        navigation.Skip(forward ? +1 : -1);
      }
    });
    if (forward ? navigation.Eof() : navigation.Bof()) {
      return BlankAtEnd(record, forward ? kErrEndOfFile : kErrBeginningOfFile);
    }
    SyncCurrent(direction);
  } while (!navigation.Bof() && !navigation.Eof() && current_ != nullptr && current_->Damaged());
  return DeliverCurrentAfterStep(record);
}

int TDataFile::DeliverCurrentAfterStep(std::span<uint8_t> record) {
  // A change found while the record was fetched put the index cursor back
  // at the nearest entry in view of where the step went, which may lie
  // beyond an end of the view: the record there is not one of the view.
  const TIndexNavigation& navigation = Navigation();
  if (navigation.Eof()) return BlankAtEnd(record, kErrEndOfFile);
  if (navigation.Bof() || current_ == nullptr) return BlankAtEnd(record, kErrBeginningOfFile);
  CopyCurrentInto(record);
  return 0;
}

// Finding keys.

bool TDataFile::FindKey(bool key_given, std::span<const uint8_t> source,
                        std::span<uint8_t> record_out, uint16_t partial_length, bool nearest,
                        uint8_t field_count) {
  if (source.empty() || IndexFile().InNaturalOrder()) return false;
  return Bracketed([&] {
    TIndexNavigation& navigation = Navigation();
    const TKeyLayout& keys = IndexFile().CurrentKeys();
    TKeyBuffer buffer;
    const std::span<uint8_t> key = ActiveKeyOf(key_given, source, buffer);
    const bool fewer_fields = field_count >= 1 && field_count < keys.FieldCount();
    const bool whole_key =
        !fewer_fields && !keys.HasRecordIdSuffix() && !(field_count == 0 && partial_length > 0);
    const bool found = Navigating([&] {
      if (whole_key) return navigation.FindKey(key, nearest, false);
      const uint16_t match_length = keys.MakeSearchKey(key, field_count, partial_length);
      navigation.FindKey(key, true, false);
      return navigation.HasCurrentEntry() && !navigation.Eof() &&
             keys.KeyMatches(navigation.CurrentKeyView().data(), key.data(), match_length);
    });
    // A search beyond the last key stands on the last record.
    if (navigation.Eof()) Navigating([&] { navigation.GoLast(); });
    SyncCurrent(TReadDirection::Forward);
    CopyCurrentInto(record_out);
    return found;
  });
}

// Ranges.

void TDataFile::SetRange(bool keys_given, std::span<const uint8_t> start, uint8_t start_field_count,
                         std::span<const uint8_t> end, uint8_t end_field_count) {
  Bracketed([&] {
    // Natural order has no keys and so no range.
    if (!IndexFile().InNaturalOrder()) {
      const TKeyLayout& keys = IndexFile().CurrentKeys();
      TKeyBuffer start_buffer;
      TKeyBuffer end_buffer;
      const std::span<uint8_t> start_key = ActiveKeyOf(keys_given, start, start_buffer);
      const std::span<uint8_t> end_key = ActiveKeyOf(keys_given, end, end_buffer);
      keys.MakeRangeStart(start_key, start_field_count);
      keys.MakeRangeEnd(end_key, end_field_count);
      TIndexNavigation& navigation = Navigation();
      navigation.SetRangeStart(start_key);
      navigation.SetRangeEnd(end_key);
      navigation.ActivateRange();
    }
    RecomputeRangeBounds();
    RefindCurrent();
  });
}

void TDataFile::CancelRange() {
  Bracketed([&] {
    Navigation().CancelRange();
    RecomputeRangeBounds();
    RefindCurrent();
  });
}

// Positions and bookmarks.

void TDataFile::GotoRecordNumber(uint32_t position) {
  Bracketed([&] {
    TIndexNavigation& navigation = Navigation();
    Navigating([&] {
      if (IndexFile().InNaturalOrder()) {
        navigation.GoToRecordNumber(position);
      } else {
        navigation.GoToPosition(position);
      }
    });
    SyncCurrent(TReadDirection::Forward);
  });
}

std::vector<uint8_t> TDataFile::GetBookmark() {
  return Bracketed([&] {
    const TIndexNavigation& navigation = Navigation();
    if (IndexFile().InNaturalOrder()) {
      std::vector<uint8_t> bookmark(kRecordNumberBookmarkSize);
      StoreLittleEndian<uint32_t>(bookmark.data(), navigation.CurrentRecordNumber());
      return bookmark;
    }
    std::vector<uint8_t> key = navigation.CurrentKey();
    key.resize(IndexFile().CurrentKeys().KeySize(), 0);
    return key;
  });
}

void TDataFile::GotoBookmark(std::span<const uint8_t> bookmark, bool keep_crack) {
  if (bookmark.size() < BookmarkSize()) Raise(kErrInvalidKeySize);
  Bracketed([&] {
    TIndexNavigation& navigation = Navigation();
    Navigating([&] {
      if (IndexFile().InNaturalOrder()) {
        navigation.GoToRecordNumber(LoadLittleEndian<uint32_t>(bookmark.data()));
      } else {
        navigation.FindKey(bookmark.first(BookmarkSize()), true, keep_crack);
      }
    });
    SyncCurrent(TReadDirection::Forward);
  });
}

int TDataFile::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  const uint16_t size = BookmarkSize();
  if (a.size() < size || b.size() < size) Raise(kErrInvalidKeySize);
  if (IndexFile().InNaturalOrder()) {
    const uint32_t first = LoadLittleEndian<uint32_t>(a.data());
    const uint32_t second = LoadLittleEndian<uint32_t>(b.data());
    return first < second ? -1 : first > second ? 1 : 0;
  }
  return IndexFile().CurrentKeys().CompareKeys(a.data(), b.data());
}

uint32_t TDataFile::CurrentRecordNumber() {
  return Bracketed([&] { return Navigation().CurrentPosition(); });
}

uint32_t TDataFile::RecordCount() {
  return Bracketed([&] { return Navigation().ViewCount(); });
}

// Other cursors.

int TDataFile::SyncCursor(const TDataFile& other) {
  return Bracketed([&] {
    TIndexNavigation& navigation = Navigation();
    const TRecord* record = other.CurrentRecord();
    const bool found = Navigating([&] {
      if (IndexFile().InNaturalOrder()) {
        // Natural order finds no keys; the record number names the record.
        const uint32_t record_number = record != nullptr ? record->RecordNumber() : 0;
        navigation.GoToRecordNumber(record_number);
        return record_number != 0 && navigation.CurrentRecordNumber() == record_number;
      }
      std::vector<uint8_t> key(IndexFile().CurrentKeys().KeySize(), 0);
      if (record != nullptr) IndexFile().CurrentKeys().BuildKey(record->Buffer(), key);
      return navigation.FindKey(key, false, false);
    });
    SyncCurrent(TReadDirection::Forward);
    return found ? 0 : int{kErrRecordNotFound};
  });
}

std::unique_ptr<TDataFile> TDataFile::CloneCursor() {
  if (Exclusive()) Raise(kErrAccessDenied);
  const TBorrowedPassword password(IsEncrypted() ? Header().Password() : std::string());
  std::unique_ptr<TDataFile> clone = EngineNew<TDataFile>();
  clone->SetFileName(FileName());
  clone->SetExclusive(false);
  clone->SetReadOnly(ReadOnly());
  clone->SetInMemory(InMemory());
  clone->Open();
  // The field list is the file's descriptors, which the clone has read
  // itself: a cursor's field list never differs from them.
  clone->SelectIndex(IndexFile().CurrentIndex());
  const TKeyRange& range = Navigation().Range();
  if (range.Active()) {
    const uint16_t key_size = IndexFile().CurrentKeys().KeySize();
    clone->SetRange(true, std::span(range.Start(), key_size), 0, std::span(range.End(), key_size),
                    0);
  }
  TCursorFilters(*this).RecreateOn(*clone);
  clone->SyncCursor(*this);
  return clone;
}

}  // namespace torvik

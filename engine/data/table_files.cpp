/*
 * Manages the data, index and BLOB files of one table together with the decoded header and layout.
 * Opening goes from the data file to the locale and password check, then to the layout, and last
 * to the other two files, whose settings are copied from the data file. Creation starts from a
 * layout set beforehand and writes into files made from it. While the table is open, the change
 * counter at the start of the header tells one user that another has written, and the header in
 * memory is then read again.
 */
#include "engine/data/table_files.h"

#include <array>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/table_encryption.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/table_journal.h"
#include "engine/data/undo_guard.h"
#include "platform/os/locale.h"
#include "platform/rtl/datetime.h"

namespace torvik {

namespace {

// The change counter is a signed 32-bit number on disk that wraps.
int32_t NextChangeCounter(int32_t counter) {
  // Added as unsigned, because signed overflow is undefined: 2147483647 becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

}  // namespace

std::string TDataFileHandler::BuildFileName(std::string_view name) const {
  return BuildTableFileName(name, kDataFileExtension);
}

TTableFiles::TTableFiles(TIndexHost& host) : host_(host), index_file_(&host) {}

TTableFiles::~TTableFiles() = default;

void TTableFiles::Raise(uint16_t code) const {
  RaiseEngineError(code, data_.FileName(), "", "", "");
}

// The BLOB handler does not exist while the table is closed; MakeBlobFile copies the setting from
// the data file later.
void TTableFiles::SetForceFlush(bool force) {
  data_.SetForceFlush(force);
  index_file_.SetForceFlush(force);
}

// Opening and closing.

void TTableFiles::OpenDataFile() {
  layout_.reset();
  // A change that did not end is undone before anything reads the table.
  if (!data_.InMemory()) RollBackInterruptedChange(data_.FileName());
  data_.Open();
}

void TTableFiles::CheckLocaleAndPassword(const std::function<bool()>& password_handler) {
  // Read from the file, since the layout is not there until ReadLayout has run.
  const TDataFileHeader header = ReadStoredHeader();
  if (header.HasLocale() && !platform::os::IsValidLocale(header.Locale())) {
    Raise(kErrLanguageDriverMissing);
  }
  if (!header.IsEncrypted()) return;
  const std::string password = header.Password();
  // The session is asked again after each answer, so a handler that returns true without having
  // supplied the right password is called once more. Returning false ends the loop with an error.
  while (!GetCurrentSession()->HasPassword(password)) {
    if (!password_handler || !password_handler()) Raise(kErrPasswordRequired);
  }
}

void TTableFiles::ReadLayout() {
  const TDataFileHeader header = ReadStoredHeader();
  EngineBlock descriptor_block = EngineAlloc(header.DescriptorBlockSize());
  if (!descriptor_block.empty()) {
    // There is no seek here: reading the header has left the position at byte 127, where the
    // descriptors begin. For two fields this reads 1536 bytes, up to byte 1663. Anything that
    // moves the position in between would break it.
    data_.Read(descriptor_block.data(), static_cast<uint32_t>(descriptor_block.size()), false);
  }
  const auto file_length = static_cast<uint64_t>(data_.GetSize());
  layout_.emplace(TTableLayout::FromFile(header, descriptor_block, file_length, data_.FileName()));
}

TDataFileHeader TTableFiles::ReadStoredHeader() {
  std::array<uint8_t, kDataFileHeaderSize> bytes{};
  data_.Seek(0, 0);
  data_.Read(bytes.data(), kDataFileHeaderSize, false);
  return DecodeDataFileHeader(bytes, data_.FileName());
}

// Read-only is a parameter because creation needs a writable index file, while opening passes on
// the data file's setting.
void TTableFiles::SetUpIndexFile(bool read_only) {
  index_file_.SetFileName(data_.FileName());
  index_file_.SetExclusive(data_.Exclusive());
  index_file_.SetReadOnly(read_only);
  index_file_.SetInMemory(data_.InMemory());
}

void TTableFiles::OpenIndexAndBlobFiles() {
  SetUpIndexFile(data_.ReadOnly());
  index_file_.Open();
  // The header's count alone decides whether a BLOB file is opened; the descriptors are not
  // consulted.
  if (Header().blob_field_count == 0) return;
  MakeBlobFile();
  blob_file_->Open();
}

// Needs the layout for the block size, and neither opens nor creates the file. The field object is
// built on the BLOB file, so the file comes first here and goes last in Close.
void TTableFiles::MakeBlobFile() {
  blob_file_ = EngineNew<TBlobFile>(&host_);
  blob_fields_ = EngineNew<TBlobFields>(*blob_file_);
  blob_file_->SetBlockSize(Header().BlobBlockSize());
  blob_file_->SetFileName(data_.FileName());
  blob_file_->SetExclusive(data_.Exclusive());
  blob_file_->SetReadOnly(data_.ReadOnly());
  blob_file_->SetInMemory(data_.InMemory());
  blob_file_->SetForceFlush(data_.ForceFlush());
}

// Also used to clean up after a step that failed, so it has to work with some of the files not
// open. References obtained from Header or Layout end here.
void TTableFiles::Close() {
  // Closing the BLOB file closes its open values.
  blob_fields_.reset();
  blob_file_.reset();
  index_file_.Close();
  layout_.reset();
  data_.Close();
}

// Creation.

void TTableFiles::SetNewTableLayout(const TDataFileHeader& header,
                                    const TFieldDescriptors& descriptors) {
  if (data_.IsOpen()) Raise(kErrFileInUse);
  // The descriptors are encoded as they would be on disk, scrambled if the table is encrypted, so
  // that a new table passes through the same checks as a file being opened.
  EngineBlock block = EncodeFieldDescriptors(descriptors);
  if (header.IsEncrypted()) ScrambleDescriptorBlock(block);
  const std::optional<uint64_t> length = header.ExpectedFileLength();
  // A new table has no records, so its next record number must be 1, and the expected length
  // covers just the header and the descriptors.
  if (!length || header.next_record_number != 1) Raise(kErrHeaderCorrupt);
  layout_.emplace(TTableLayout::FromFile(header, block, *length, data_.FileName()));
  // Marked modified so that an unforced WriteHeader writes it.
  layout_->Header().modified = true;
}

void TTableFiles::CreateNew() {
  if (!layout_) Raise(kErrHeaderCorrupt);
  data_.CreateNew();
  // Set up once the data file exists: if the index or BLOB file fails, whatever was created is
  // closed. Close also drops the layout, so another attempt has to begin with SetNewTableLayout.
  TUndoGuard close([this] { Close(); });
  SetUpIndexFile(false);
  index_file_.CreateNew();
  if (Header().blob_field_count > 0) {
    MakeBlobFile();
    blob_file_->CreateNew();
  }
  close.Dismiss();
}

void TTableFiles::WriteFieldDescriptors() {
  EngineBlock block = EncodeFieldDescriptors(layout_->StoredDescriptors());
  if (Header().IsEncrypted()) ScrambleDescriptorBlock(block);
  data_.Seek(kDataFileHeaderSize, 0);
  data_.Write(block.data(), static_cast<uint32_t>(block.size()));
}

// The header.

TDataFileHeader TTableFiles::DecodeHeaderAgain(
    std::span<const uint8_t, kDataFileHeaderSize> bytes) const {
  TDataFileHeader header = DecodeDataFileHeader(bytes, data_.FileName());
  const TDataFileHeader& known = Header();
  // Another user can change the counters and the free chain, never the
  // layout; a header that claims otherwise is damaged.
  if (header.record_size != known.record_size || header.field_count != known.field_count ||
      header.blob_field_count != known.blob_field_count || header.encrypted != known.encrypted ||
      header.next_record_number == 0 || header.next_record_number > kMaxRecordNumber + 1 ||
      header.first_free_record >= header.next_record_number) {
    Raise(kErrHeaderCorrupt);
  }
  return header;
}

void TTableFiles::ReadHeader() {
  std::array<uint8_t, kDataFileHeaderSize> bytes{};
  data_.Seek(0, 0);
  data_.Read(bytes.data(), kDataFileHeaderSize, false);
  // If decoding raises an error, the assignment does not happen and the header in memory stays as
  // it was.
  layout_->Header() = DecodeHeaderAgain(bytes);
}

void TTableFiles::WriteHeader(bool force) {
  TDataFileHeader& header = layout_->Header();
  if (!force && !header.modified) return;
  // The new counter value is what makes HeaderChanged return true for other users of the table.
  header.change_counter = NextChangeCounter(header.change_counter);
  header.SetLastWriteTime(platform::Now());
  std::array<uint8_t, kDataFileHeaderSize> bytes{};
  header.Encode(bytes);
  data_.Seek(0, 0);
  data_.Write(bytes.data(), kDataFileHeaderSize);
  // Cleared after the write, so that a failed write leaves the header marked and a later call
  // tries again.
  header.modified = false;
}

bool TTableFiles::HeaderChanged() {
  std::array<uint8_t, 4> counter{};
  data_.Seek(0, 0);
  data_.Read(counter.data(), static_cast<uint32_t>(counter.size()), false);
  // Tested for a difference, not for a larger value, because the counter wraps. Just four bytes
  // are read when nothing has changed.
  if (LoadLittleEndian<int32_t>(counter.data()) == Header().change_counter) return false;
  ReadHeader();
  return true;
}

void TTableFiles::Flush() {
  data_.Flush();
  if (index_file_.IsOpen()) index_file_.Flush();
  if (BlobFileOpen()) blob_file_->Flush();
}

}  // namespace torvik

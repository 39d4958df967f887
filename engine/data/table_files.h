// The files of one open table: the data file (".DAT") with its header and
// layout, the index file and, when the table has BLOB fields, the BLOB file.
//
// Each file has its own handler and operating-system handle. Opening reads
// and checks them in steps, because the cursor holds the data file's write
// token around the steps that read the layout and open the other two files
// (a writer of another cursor extends the files before it rewrites their
// headers); the password is asked for before that, since the question may
// wait for a person. Every failure of a step leaves the files for the cursor
// to close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/file_handler.h"
#include "engine/data/blob_fields.h"
#include "engine/data/blob_file.h"
#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/data_format/table_layout.h"
#include "engine/index/index_file.h"
#include "engine/index/index_host.h"

namespace torvik {

// Highest record number a slot may have, and the most bytes of records.
constexpr uint32_t kMaxRecordNumber = 99'999'999;
constexpr uint64_t kMaxRecordAreaBytes = 2'000'000'000;

// The handler of a table's data file: the table name with ".DAT".
class TDataFileHandler final : public TFileHandler {
 public:
  std::string BuildFileName(std::string_view name) const override;
};

class TTableFiles {
 public:
  // The index and BLOB files ask the host, the cursor, for what they need.
  explicit TTableFiles(TIndexHost& host);
  TTableFiles(const TTableFiles&) = delete;
  TTableFiles& operator=(const TTableFiles&) = delete;
  ~TTableFiles();

  TFileHandler& Data() { return data_; }
  const TFileHandler& Data() const { return data_; }
  TIndexFile& Index() { return index_file_; }
  const TIndexFile& Index() const { return index_file_; }
  // Both exist only while a table with BLOB fields is open or being created.
  TBlobFile* Blob() { return blob_file_.get(); }
  const TBlobFile* Blob() const { return blob_file_.get(); }
  TBlobFields* BlobFields() { return blob_fields_.get(); }
  const TBlobFields* BlobFields() const { return blob_fields_.get(); }
  bool BlobFileOpen() const { return blob_file_ != nullptr && blob_file_->IsOpen(); }

  // While open or being created.
  bool HasLayout() const { return layout_.has_value(); }
  const TTableLayout& Layout() const { return *layout_; }
  TDataFileHeader& Header() { return layout_->Header(); }
  const TDataFileHeader& Header() const { return layout_->Header(); }

  // Write-through for the data, index and BLOB files; only while closed.
  void SetForceFlush(bool force);

  // Opening, in this order.
  // Undoes a change that did not end, then opens the data file.
  void OpenDataFile();
  // Checks the header as stored without any lock: 15878 for a locale that is
  // not installed; for an encrypted table the password must be in the engine
  // session, else the handler is asked to supply it (10498 when it gives up
  // or there is none).
  void CheckLocaleAndPassword(const std::function<bool()>& password_handler);
  // The header, the descriptors and the file length, checked together
  // (12035, 8961, 9217, 9477).
  void ReadLayout();
  void OpenIndexAndBlobFiles();
  // Closes the BLOB file (and its open values), the index file and the data
  // file, and forgets the layout; always allowed.
  void Close();

  // Creation.
  // The layout of a table about to be created, checked like a file being
  // opened (8961, 9477). Only while closed.
  void SetNewTableLayout(const TDataFileHeader& header, const TFieldDescriptors& descriptors);
  // Creates the three files from that layout (the data file requires
  // Exclusive); a failure closes what was created.
  void CreateNew();
  void WriteFieldDescriptors();

  // The header.
  void ReadHeader();
  // Only when forced or the header is marked modified: adds 1 to the change
  // counter, stamps the time and writes the 127 bytes.
  void WriteHeader(bool force);
  // The change counter on disk differs from the one in memory; the header is
  // then read again.
  bool HeaderChanged();

  // Has the operating system write its buffers of the three files.
  void Flush();

 private:
  [[noreturn]] void Raise(uint16_t code) const;
  // The header as stored, decoded and checked on its own (12035, 8961).
  TDataFileHeader ReadStoredHeader();
  // Checks a header read again after another user wrote it.
  TDataFileHeader DecodeHeaderAgain(std::span<const uint8_t, kDataFileHeaderSize> bytes) const;
  // The BLOB file of a table with BLOB fields, given the data file's
  // settings.
  void MakeBlobFile();
  // The index file with the data file's name and settings.
  void SetUpIndexFile(bool read_only);

  TIndexHost& host_;
  TDataFileHandler data_;
  TIndexFile index_file_;
  std::unique_ptr<TBlobFile> blob_file_;
  std::unique_ptr<TBlobFields> blob_fields_;
  std::optional<TTableLayout> layout_;
};

}  // namespace torvik

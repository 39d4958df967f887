// The engine's cursor: one open table.
//
// A TDataFile is the data file of a table together with its own index file
// and, when the table has BLOB fields, its BLOB file, a cache of record
// buffers, a current record and the locks it holds. Two cursors on one table,
// in one process or in two, see each other only through the table files: the
// byte-range locks and the change counters in the three headers.
//
// Reading: a record comes from the cache when it is there; otherwise the
// cursor takes its read bracket (the index and BLOB read locks and a change
// check, which drops the caches when another user wrote meanwhile) and reads
// it together with the records that follow it in reading order. Writing: each
// record write takes the write bracket (the data file's write token and the
// index and BLOB write locks) and, in shared mode, writes everything back
// before releasing it. An exclusive cursor, or one on a file with the
// read-only attribute, takes no locks and never checks for changes.
//
// The cursor is made of parts with one job each: its files with their
// opening and creation checks and the data file's header (TTableFiles,
// table_files.h), the locks it holds (TCursorLocks, cursor_locks.h), and its
// record slots with the record cache (TRecordStore, record_store.h). The
// cursor itself runs the change check, holds the brackets as scoped uses,
// follows the index with its current record and runs the operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/blob_fields.h"
#include "engine/data/blob_file.h"
#include "engine/data/cursor_locks.h"
#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/data_format/table_layout.h"
#include "engine/data/record_cache.h"
#include "engine/data/record_pin.h"
#include "engine/data/record_store.h"
#include "engine/data/table_files.h"
#include "engine/index/index_file.h"
#include "engine/index/index_host.h"
#include "engine/index/index_navigation.h"

namespace torvik {

class TRollbackJournal;

// Which descriptors a field operation uses: the cursor's field list (the one
// the table layer sees) or the descriptors as the file stores them.
enum class TFieldList : uint8_t {
  FieldList,
  Stored,
};

// How a record missing from the cache is read.
enum class TReadAhead : uint8_t {
  None,
  // The records that follow in the active index's order, in consecutive
  // slots.
  IndexOrder,
  // The slots that follow in the file (the filter scan).
  Plain,
};

class TDataFile : public TIndexHost {
 public:
  TDataFile();
  ~TDataFile() override;

  // Settings of the data file, given on to the index and BLOB files when
  // they open; they change only while closed (10031 otherwise, unless
  // unchanged).
  void SetFileName(std::string_view name) { files_.Data().SetFileName(name); }
  void SetInMemory(bool in_memory) { files_.Data().SetInMemory(in_memory); }
  void SetExclusive(bool exclusive) { files_.Data().SetExclusive(exclusive); }
  void SetReadOnly(bool read_only) { files_.Data().SetReadOnly(read_only); }
  // The data file's name with ".DAT".
  const std::string& FileName() const { return files_.Data().FileName(); }
  bool InMemory() const { return files_.Data().InMemory(); }
  bool Exclusive() const { return files_.Data().Exclusive(); }
  // Also when forced by the file's read-only attribute.
  bool ReadOnly() const { return files_.Data().ReadOnly(); }
  bool AttrReadOnly() const { return files_.Data().AttrReadOnly(); }
  bool IsOpen() const { return files_.Data().IsOpen(); }
  // The data file as stored, past every cache, for the table checker and
  // repair: its size, and bytes.size() of its bytes from the offset (the
  // count read; fewer raise 9217 unless allow_short).
  uint64_t StoredFileSize();
  uint32_t ReadStoredBytes(uint64_t offset, std::span<uint8_t> bytes, bool allow_short);

  // Ignored while open.
  void SetStrictChangeDetection(bool strict);
  // Ignored while open or unchanged; passed on to the data, index and BLOB
  // file handlers, which then write through.
  void SetForceBufferFlush(bool force);
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  uint8_t LockRetryCount() const { return locks_.LockRetryCount(); }
  void SetLockRetryCount(uint8_t count) { locks_.SetLockRetryCount(count); }
  uint16_t LockWaitTime() const { return locks_.LockWaitTime(); }
  void SetLockWaitTime(uint16_t milliseconds) { locks_.SetLockWaitTime(milliseconds); }
  // Called when opening an encrypted table whose password the engine session
  // lacks: true to have the session's passwords tested again, false to give
  // up. An empty handler clears it.
  void SetPasswordHandler(std::function<bool()> handler);

  // Files.
  std::string BuildFileName(std::string_view name) const;
  // Opens the data, index and BLOB files with every consistency check: 12035
  // for the version, 15878 for a locale that is not installed, 10498 without
  // the password of an encrypted table, 8961 (9217) for a layout or length
  // that does not match. A failed open leaves the cursor closed.
  void Open();
  // Writes back (exclusive) or drops (a transaction's changes), releases
  // every lock and closes the three files.
  void Close();
  // Creates the data file, the index file and, when the new layout has BLOB
  // fields, the BLOB file (requires Exclusive), from the layout given with
  // SetNewTableLayout. The header reaches the disk with the next header
  // write; the descriptors with WriteFieldDescriptors.
  void CreateNew();
  // The layout of a table about to be created, checked like a file being
  // opened (8961, 9477). Only while closed.
  void SetNewTableLayout(const TDataFileHeader& header, const TFieldDescriptors& descriptors);
  void WriteFieldDescriptors();

  // Layout.
  const TDataFileHeader& Header() const { return files_.Header(); }
  // The record buffer size: stored record and calculated area.
  uint32_t RecordSize() const { return files_.Layout().RecordBufferSize(); }
  uint16_t StoredRecordSize() const { return files_.Layout().StoredRecordSize(); }
  uint16_t FieldCount() const { return static_cast<uint16_t>(FieldList().size()); }
  const TFieldDescriptors& FieldList() const { return files_.Layout().FieldList(); }
  const TFieldDescriptors& StoredDescriptors() const { return files_.Layout().StoredDescriptors(); }
  // 9985, naming the number, for 0 or a number above the count.
  const TFieldDescriptor& GetFieldDesc(TFieldList which, uint16_t field_number) const;
  // Case-insensitive; 9985 with the name when none matches.
  const TFieldDescriptor& GetFieldDescByName(TFieldList which, std::string_view name) const;
  // The BLOB file while a table with BLOB fields is open; null otherwise.
  TBlobFile* BlobFile() { return files_.Blob(); }
  TIndexFile& IndexFile() { return files_.Index(); }
  const TIndexFile& IndexFile() const { return files_.Index(); }
  uint32_t ReadAheadLimit() const { return store_.ReadAheadLimit(); }

  // Header.
  void ReadHeader();
  // Only when forced or the header is marked modified: adds 1 to the change
  // counter, stamps the time and writes the 127 bytes.
  void WriteHeader(bool force);
  // The change counter on disk differs from the one in memory; the header is
  // then read again.
  bool HeaderChanged();
  // Whether another user changed the table's files; the caches are then
  // dropped and the cursor goes back to its position.
  bool CheckForChanges();

  // Locks.
  // TIndexHost: the read bracket; true when it found changes by others.
  bool BeginRead() override;
  // Releases the read bracket unless an operation or a read batch (see
  // read_batch.h) uses it.
  void EndRead();
  void BeginWrite();
  void EndWrite();
  // 0 is the current record (10258 when there is none). 10258 when the
  // record stays locked by another user after 1 + LockRetryCount tries. The
  // read bracket it takes lasts as long as the operation it is part of.
  void LockRecord(uint32_t record_number);
  // 0 is the current record (10242 when there is none); skipped while the
  // table write lock is held.
  void UnlockRecord(uint32_t record_number);
  void UnlockAllRecords();
  bool RecordLocked(uint32_t record_number) const;
  // Takes the data file's write token and keeps it (10249 when it stays
  // taken through the tries).
  void LockTableWrite(const TLockRetries& retries = kFileLockRetries);
  void UnlockTableWrite();
  // With the table write lock held: locks every record at once until the
  // table write lock is let go, in place of the lock per record a
  // transaction would hold to its end (10258 when another user keeps a
  // record locked through the tries).
  void LockEveryRecord(const TLockRetries& retries = kFileLockRetries);
  bool TableWriteLockHeld() const override { return locks_.TableWriteLockHeld(); }
  bool StrictChangeDetection() const override { return strict_change_detection_; }
  bool ReadBracketHeld() const { return locks_.ReadBracketHeld(); }
  // Another user holds the data file's write token: a writer is writing,
  // waiting for the readers to leave, or keeping the table for a
  // transaction. Learned without taking a lock.
  bool WriteTokenHeldElsewhere() const { return locks_.WriteTokenHeldElsewhere(); }
  bool WriteBracketHeld() const { return locks_.WriteBracketHeld(); }

  // The operation bracket of every cursor operation: the read bracket first
  // under strict change detection or inside a read batch, and released at
  // the end unless an enclosing operation or batch still uses it, also when
  // the operation fails.
  template <typename Operation>
  auto Bracketed(Operation&& operation) {
    TBracketUse bracket(*this, strict_change_detection_ || locks_.OpenBatches() > 0);
    if constexpr (std::is_void_v<decltype(operation())>) {
      operation();
      bracket.End();
    } else {
      auto result = operation();
      bracket.End();
      return result;
    }
  }
  // Takes and drops the read bracket, so that a change by others is noticed
  // now.
  void Refresh();

  // Record cache.
  // The record pinned, or null: for record number 0, or with changed set
  // when the read bracket taken for the disk read found changes by others
  // (the caller starts over). A fetch is an operation of its own: a read
  // bracket it takes is released at its end unless an enclosing operation
  // or read batch uses it. The next record number makes a new slot (9479
  // beyond record 99,999,999 or 2,000,000,000 bytes of records). 8962 when no
  // entry can be had, a record would be pinned a 65th time or the read did
  // not deliver it. A TRecordPin takes the pin over and unpins it on every
  // way out.
  TRecord* FetchRecord(uint32_t record_number, TReadAhead read_ahead, TReadDirection direction,
                       bool& changed);
  void UnpinRecord(TRecord* record);
  // Writes the modified, unpinned records, one write per run of consecutive
  // slots.
  void FlushRecords();
  void TrimCache() { store_.TrimCache(); }
  // Writes back every cache and header (nothing when ReadOnly).
  void FlushAll(bool trim, bool force_header, bool force_index_header);
  // Drops every cache without writing (modified records are lost) and reads
  // the headers again.
  void DiscardCaches(bool trim);
  // Has the operating system write its buffers of the three files.
  void FlushToDisk();
  const TRecordCache& RecordCache() const { return store_.Cache(); }

  // Current record.
  const TRecord* CurrentRecord() const { return current_; }
  // Makes the record under the index cursor current.
  void SyncCurrent(TReadDirection direction);
  // Puts the index cursor back on the current record (or the nearest one)
  // and makes it current.
  void RefindCurrent();

  // Cursor operations (cursor_operations.cpp). The index file keeps the
  // cursor's place in the active index; each operation moves it and makes
  // the record under it current. Each runs in the operation bracket. Reads
  // report the ends as results: 8705 before the first record, 8706 after
  // the last, 8710 for a record not found; every other failure raises. A
  // record image given is the record buffer size (8962 when shorter); an
  // empty span stands for no image.
  uint8_t ActiveIndexNo() const { return IndexFile().CurrentIndex(); }
  // The number of secondary indexes.
  uint8_t IndexCount() const { return IndexFile().SecondaryIndexCount(); }
  // 10022 for an index that is not in use.
  const TIndexDescriptor& GetIndexDesc(uint8_t index_number) const;
  // 4 in natural order (the record number), else the active key size.
  uint16_t BookmarkSize() const;
  // Drops the range and makes the index with the name active (letter case
  // aside; empty = index 0, natural order in a table without a primary
  // index), keeping the current record. Nothing when the name is the active
  // one. 10022, naming it, when no index has it; index 0 is active then.
  void SelectIndex(std::string_view name);
  // The same by number: 0 to IndexCount(), or kNaturalOrder. 10022 else.
  void SelectIndex(uint8_t index_number);
  // Before the first / after the last record.
  void First();
  void Last();
  // The current record; with lock it is locked first (10258). At either end
  // the image gets a blank record with the defaults.
  int ReadCurrent(std::span<uint8_t> record, bool lock);
  int ReadNext(std::span<uint8_t> record);
  int ReadPrior(std::span<uint8_t> record);
  // Searches the active index for a key: the source's key-size bytes when
  // key_given, else the key built from the source record. A search on fewer
  // fields than the index has (field_count), on the first partial_length
  // characters of the next field, or in a non-unique secondary index finds
  // the first key with that prefix; any other search is on the whole key,
  // exact or, with nearest, the next key. A search that ends beyond the last
  // key stands on the last record. True when a matching key was found; the
  // current record is copied into record_out when given.
  bool FindKey(bool key_given, std::span<const uint8_t> source, std::span<uint8_t> record_out,
               uint16_t partial_length, bool nearest, uint8_t field_count);
  // Limits the records to the keys from start to end, both included, each a
  // key (keys_given) or a record; with a field count the bound is on that
  // many leading fields. No start or end is the all-zero key.
  void SetRange(bool keys_given, std::span<const uint8_t> start, uint8_t start_field_count,
                std::span<const uint8_t> end, uint8_t end_field_count);
  void CancelRange();
  // The record with the 1-based ordinal position in the active order (in
  // natural order the record number, snapped to the nearest record in view).
  void GotoRecordNumber(uint32_t position);
  // BookmarkSize() bytes naming the current record: its record number in
  // natural order, else its key (zeros when there is none).
  std::vector<uint8_t> GetBookmark();
  // The bookmarked record, or the nearest one. 10026 for a bookmark shorter
  // than BookmarkSize().
  void GotoBookmark(std::span<const uint8_t> bookmark, bool keep_crack);
  // -1, 0 or +1 in the active order.
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const;
  // The current record's 1-based position in the active order, counted from
  // the start of the range; 0 = none.
  uint32_t CurrentRecordNumber();
  // The records the cursor can reach (within the range and filters).
  uint32_t RecordCount();
  // Moves to the other cursor's current record (a cursor on the same table);
  // 8710 when this cursor does not find it.
  int SyncCursor(const TDataFile& other);
  // A new open cursor on the same table, shared, on the same index, range
  // and record; 11013 for an exclusive cursor.
  std::unique_ptr<TDataFile> CloneCursor();

  // Fields of a record image (the record buffer size).
  // Whether the field is null; its data-size bytes copied into destination
  // when given.
  bool GetField(TFieldList which, uint16_t field_number, uint8_t* destination,
                std::span<const uint8_t> record) const;
  // No source writes null. A calculated field is written only when internal.
  void PutField(TFieldList which, uint16_t field_number, bool internal, const uint8_t* source,
                std::span<uint8_t> record) const;
  // A blank record carrying the defaults, read under the table's format
  // settings.
  void InitRecord(std::span<uint8_t> record) const;
  // 9732 for a required field that is null, 9730 and 9731 for a value below
  // its minimum or above its maximum, naming the first field that fails.
  void CheckRecord(std::span<const uint8_t> record) const;

  // Record writes. 11013 on a read-only cursor.
  // Inserts the record, which becomes current; its record ID is stored in
  // the image.
  void AppendRecord(std::span<uint8_t> record);
  // Writes the image over the current record.
  void ModifyRecord(std::span<uint8_t> record, bool unlock, bool tell_index);
  void DeleteRecord(bool tell_index);
  // A transaction keeps its writes in memory and drops them when it ends.
  void StartTransaction();
  void EndTransaction();
  // Ends the transaction keeping its writes: they reach the files in one
  // write bracket, so other users see all of them at once or none, and the
  // journal of the change is committed before the bracket is released. A
  // failure on the way rolls the journal back inside the bracket, drops the
  // writes as EndTransaction does and goes on.
  void CommitTransaction(TRollbackJournal& journal);
  bool TransactionActive() const { return transaction_active_; }

  // BLOB fields; each gives an engine code (10753 for a field that is not a
  // BLOB field).
  int OpenBlob(TFieldList which, uint16_t field_number, int mode, std::span<uint8_t> record);
  int FreeBlob(TFieldList which, uint16_t field_number, std::span<uint8_t> record);
  int ReadBlob(TFieldList which, uint16_t field_number, uint32_t& read_count, uint32_t count,
               uint8_t* destination, uint32_t position, std::span<const uint8_t> record);
  int WriteBlob(TFieldList which, uint16_t field_number, uint32_t count, const uint8_t* source,
                uint32_t position, std::span<uint8_t> record);
  int TruncateBlob(TFieldList which, uint16_t field_number, uint32_t length,
                   std::span<uint8_t> record);
  int GetBlobSize(TFieldList which, uint16_t field_number, uint32_t& length,
                  std::span<const uint8_t> record);
  bool IsBlobOpen(TFieldList which, uint16_t field_number, std::span<const uint8_t> record);

  // TIndexHost. A scan that visits every record once must not push out what
  // the cache holds for the other operations: a record the cache holds comes
  // from there, any other one from a run of records read straight from the
  // file, without cache entries, and kept only while nothing can change the
  // file under it.
  const uint8_t* FetchRecordForScan(uint32_t record_number) override;
  bool IsEncrypted() const override { return files_.HasLayout() && files_.Header().IsEncrypted(); }
  platform::os::LocaleId LocaleId() const override;
  std::span<const TFieldDescriptor> TableFields() const override;

 private:
  // The bulk load runs the record steps of AppendRecord without the index
  // steps, on the cursor's own cache, header and BLOB fields; the bulk
  // delete those of DeleteRecord.
  friend class TBulkLoader;
  friend class TBulkDeleter;
  friend class TReadBatch;

  // One user of the read bracket: an operation or a read batch. The bracket,
  // taken at the start (take_now) or at the first disk read, stays held
  // until its last user ends. End releases it then, raising 10249 when the
  // locks cannot be released; a use left without End (a failure is under
  // way) releases it without raising.
  class TBracketUse {
   public:
    TBracketUse(TDataFile& cursor, bool take_now);
    TBracketUse(const TBracketUse&) = delete;
    TBracketUse& operator=(const TBracketUse&) = delete;
    ~TBracketUse();
    void End();

   private:
    // Counts the use from before the bracket is taken, so that what the
    // change check runs meanwhile sees it, to after it is released.
    struct TCount {
      explicit TCount(TDataFile& cursor) : cursor(cursor) { ++cursor.locks_.BracketUsers(); }
      TCount(const TCount&) = delete;
      TCount& operator=(const TCount&) = delete;
      ~TCount() { --cursor.locks_.BracketUsers(); }
      TDataFile& cursor;
    } count_;
    bool ended_ = false;
  };

  // The write bracket of one record write, taken (BeginWrite) when the use
  // starts. End releases it, raising 10249 when the locks cannot be
  // released; a use left without End releases it without raising.
  class TWriteBracketUse {
   public:
    explicit TWriteBracketUse(TDataFile& cursor);
    TWriteBracketUse(const TWriteBracketUse&) = delete;
    TWriteBracketUse& operator=(const TWriteBracketUse&) = delete;
    ~TWriteBracketUse();
    void End();

   private:
    TDataFile& cursor_;
    bool ended_ = false;
  };

  // The lock of one record for the steps that write it (LockRecord). End
  // unlocks it, raising 10242 when it cannot be unlocked; a use left without
  // End unlocks it without raising. While the table write lock is held the
  // record stays locked until the transaction ends.
  class TRecordLockUse {
   public:
    TRecordLockUse(TDataFile& cursor, uint32_t record_number);
    TRecordLockUse(const TRecordLockUse&) = delete;
    TRecordLockUse& operator=(const TRecordLockUse&) = delete;
    ~TRecordLockUse();
    void End();

   private:
    TDataFile& cursor_;
    uint32_t record_number_;
    bool ended_ = false;
  };

  // Where the index cursor stood: the record number in natural order, else
  // the key of its entry (empty when it had none), and whether it stood
  // before the first or after the last record.
  struct TPosition {
    uint32_t record_number = 0;
    std::vector<uint8_t> key;
    bool bof = true;
    bool eof = true;
  };
  // What a record write changed, for its closing steps.
  enum class TIndexNotice : uint8_t { Changed, Deleted };

  [[noreturn]] void Raise(uint16_t code, std::string_view field_name = {}) const;
  // No locks and no change checks: exclusive use or the read-only attribute.
  bool TakesNoLocks() const { return locks_.TakesNoLocks(); }
  bool SharedMode() const { return !TakesNoLocks() && !locks_.TableWriteLockHeld(); }
  bool HasPrimaryIndex() const { return !IndexFile().HasNoPrimaryIndex(); }
  const TFieldDescriptors& List(TFieldList which) const;
  TBlobFields* BlobFields() { return files_.BlobFields(); }

  // Open and close.
  void OpenChecked();
  // Releases every lock and closes the three files; always allowed.
  void CloseFiles();
  void ResetState();

  TIndexNavigation& Navigation() { return IndexFile().Navigation(); }
  const TIndexNavigation& Navigation() const { return IndexFile().Navigation(); }
  // Runs a move of the index cursor. A change by another user found by its
  // page reads restarts the move from the root, so the change check then
  // leaves the index cursor to it.
  template <typename Move>
  auto Navigating(Move&& move) {
    struct TDepth {
      explicit TDepth(int& depth) : depth_(depth) { ++depth_; }
      TDepth(const TDepth&) = delete;
      TDepth& operator=(const TDepth&) = delete;
      ~TDepth() { --depth_; }
      int& depth_;
    } depth(navigating_);
    return move();
  }

  // Change detection.
  TPosition RememberPosition() const;
  // Puts the index cursor back where it stood (or on the nearest entry) and
  // makes the record under it current.
  void GoBackTo(const TPosition& position);
  void RestorePosition(const TPosition& position);
  // Finds the key nearest and, when the cursor stood at an end before
  // (bof, eof), keeps it there if the entry found is the one next to it.
  void FindKeepingCrack(std::span<const uint8_t> key, bool bof, bool eof);
  void RefindCurrent(bool bof, bool eof);
  void RecomputeRangeBounds();
  void DropRecordCache();
  // The record becomes current again after the cache was dropped.
  void FetchCurrentAgain(uint32_t record_number);
  // Releases the read locks if held, whoever uses the bracket: raising
  // 10249 when they cannot be released (ReleaseReadBracket), or telling it
  // (GiveUpReadBracket, for the ways out of a failure).
  void ReleaseReadBracket();
  bool GiveUpReadBracket();
  // Rolls back, under the write bracket's locks, the change of another user
  // that died while writing the files, when its journal is found; true then.
  bool RollBackDeadChange();

  // Record cache.
  // FetchRecord inside the caller's bracket.
  TRecord* FetchInBracket(uint32_t record_number, TReadAhead read_ahead, TReadDirection direction,
                          bool& changed);
  uint32_t RunLength(uint32_t record_number, TReadAhead read_ahead, TReadDirection direction);
  void UnpinEverything();
  void SetCurrent(TRecord* record);
  void PinCurrentAgain();

  // Cursor operations.
  // 8962 for an image shorter than the record buffer size.
  void CheckImage(std::span<const uint8_t> record) const;
  // ReadNext and ReadPrior inside their bracket.
  int Step(TReadDirection direction, std::span<uint8_t> record);
  // The result of a step: the current record, or a blank one and the end's
  // code when the step, or a change found during it, left the cursor at an
  // end.
  int DeliverCurrentAfterStep(std::span<uint8_t> record);
  // Into the image when one is given and there is a current record.
  void CopyCurrentInto(std::span<uint8_t> record) const;
  // A blank record with the defaults into the image when one is given; the
  // result passes through.
  int BlankAtEnd(std::span<uint8_t> record, int result) const;
  // A key of the active index in the buffer: the key bytes given, the key of
  // the record given, or all zero without either (10026 for a key too short).
  std::span<uint8_t> ActiveKeyOf(bool key_given, std::span<const uint8_t> source,
                                 TKeyBuffer& buffer) const;

  // Record writes.
  // The primary index (when the table has one) and the secondary indexes.
  std::vector<uint8_t> IndexesToMaintain() const;
  // Selects the index and builds the record's key in it.
  std::vector<uint8_t> SelectAndBuildKey(uint8_t index_number, std::span<const uint8_t> record);
  void PrepareFirstWrite();
  // The steps every record write runs around its own: the read-only check,
  // the transaction's first write and the write bracket.
  template <typename OwnSteps>
  void RunRecordWrite(OwnSteps&& own_steps);
  // Runs steps that select other indexes, then selects the active index
  // again, tells the index file about the record and re-finds the current
  // record, also when the steps fail.
  template <typename Steps>
  void KeepingActiveIndex(bool tell_index, TIndexNotice notice, uint32_t record_number,
                          Steps&& steps);
  void TellIndexFile(TIndexNotice notice, uint32_t record_number);
  // Runs the write-back with every record, page and block unpinned, then
  // pins the current record again and puts the index cursor back.
  template <typename WriteBack>
  void UnpinnedForWriteBack(WriteBack&& write_back);
  // Writes back in shared mode, everything unpinned.
  void FinishRecordWrite(bool key_changed);
  // The record steps of a delete: the record's BLOB values are freed and its
  // slot becomes the head of the chain of deleted slots.
  void FreeSlot(TRecord& record);
  int32_t NextRecordId() const;
  // The slot a new record goes into, pinned, with its "Sys Deleted" entry.
  TRecord& TakeSlot(uint32_t record_number, int32_t record_id);
  TRecord& RequireCurrent() const;
  // The BLOB field (9985 for a bad number), or null when it is no BLOB field
  // of a table with a BLOB file.
  const TFieldDescriptor* BlobField(TFieldList which, uint16_t field_number) const;

  TTableFiles files_{*this};
  TCursorLocks locks_{files_};
  TRecordStore store_{files_, locks_};

  bool strict_change_detection_ = false;
  bool force_buffer_flush_ = false;
  std::function<bool()> password_handler_;

  bool transaction_active_ = false;
  bool transaction_modified_ = false;

  TRecord* current_ = nullptr;
  // Moves of the index cursor under way (Navigating).
  int navigating_ = 0;
};

}  // namespace torvik

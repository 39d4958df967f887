// The BLOB file of a table (".BLB"): its header, its block cache, the block
// chains of the values and the values open in the cursor.
//
// One TBlobFile belongs to one cursor, which it reaches through TIndexHost
// (encryption, the table write lock, strict change detection and the read
// bracket taken before a block is read from disk). A value is loaded whole
// when it is opened and written back as a chain when its record is written;
// rewriting reuses the old chain block by block and only allocates (from
// the free chain first) or frees the difference.
//
// Every byte read from the file is checked before it is followed: a block
// offset that is not a block of the file gives 9998, a chain that returns to
// one of its own blocks or runs into another record's blocks gives 8963
// (loading, saving) or 9998 (freeing), and a stored length the file cannot
// hold gives 8711. Every chain walk visits each block at most once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/base/file_handler.h"
#include "engine/base/file_locks.h"
#include "engine/data/blob_block.h"
#include "engine/data/blob_buffer.h"
#include "engine/data/blob_cache.h"
#include "engine/data/blob_file_header.h"
#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/data_format/record_image.h"
#include "engine/index/index_host.h"

namespace torvik {

// Values open at once in one cursor.
constexpr size_t kMaxOpenBlobValues = 64;
// Bytes one disk read of consecutive blocks brings in at most.
constexpr uint32_t kBlobReadAheadBytes = 65535;

class TBlobFile : public TFileHandler, public TOpenBlobValues {
 public:
  // The host may be null for a file used on its own (not encrypted, no table
  // write lock, no change checks).
  explicit TBlobFile(TIndexHost* host = nullptr);
  ~TBlobFile() override;

  // The table name with its extension replaced by ".BLB".
  std::string BuildFileName(std::string_view name) const override;
  // Opens the file and reads its header; 12035 for another version, 8961
  // for an end offset that is not a block boundary. A failed open leaves the
  // file closed.
  void Open() override;
  // Closes every open value, frees every cached block (modified blocks are
  // not written), releases the locks and closes the file.
  void Close() override;
  // Creates the file with the header of a new BLOB file, marked so that the
  // next header write puts it on disk.
  void CreateNew() override;

  // The data file header's block size (0 already taken as 512). Set before
  // Open or CreateNew; 9498 for 18 bytes or less, 10031 for another size
  // while open.
  void SetBlockSize(uint16_t block_size);
  uint16_t BlockSize() const { return block_size_; }
  uint16_t DataAreaSize() const { return static_cast<uint16_t>(block_size_ - kBlockHeaderSize); }
  // Blocks one disk read brings in at most.
  uint32_t ReadAheadLimit() const { return read_ahead_limit_; }

  const TBlobFileHeader& Header() const { return header_; }
  // Blocks between the header and the end offset.
  uint32_t BlockCount() const;
  // Whether a block of the file starts at the offset.
  bool IsBlockOffset(uint32_t offset) const;
  // Blocks a value of the length takes.
  uint32_t BlocksFor(uint64_t length) const;

  // Header.
  // Reads the 512 bytes again (restored when encrypted) and clears the
  // marker; 12035 and 8961 as for Open.
  void ReadBlobHeader();
  // When forced or marked: increments the change counter and writes the
  // header; clears the marker.
  void WriteBlobHeader(bool force);
  // Compares the change counter on disk with the one in memory; when they
  // differ the header is read again and the result is true.
  bool BlobHeaderChanged();

  // The read byte and the write range, taken together with the index file's
  // locks by the cursor's brackets; false when not obtained after the tries.
  bool BeginBlobRead() { return read_lock_.Lock(); }
  bool EndBlobRead() { return read_lock_.Unlock(); }
  bool BeginBlobWrite() { return write_lock_.Lock(); }
  bool EndBlobWrite() { return write_lock_.Unlock(); }

  // Block cache.
  // The existing block at the offset, pinned: from the cache, else read with
  // the blocks after it (at most the read-ahead limit and the hint) when read
  // ahead is allowed. Null for offset 0, and null with changed set when the
  // read bracket taken before the disk read found a change by other users
  // (the caller starts over). 9998 for an offset that is not a block of the
  // file; 8963 for a 65th pin, no free cache entry or a read that did not
  // deliver the block.
  TBlock* FetchBlock(uint32_t offset, bool read_ahead, uint32_t hint, bool& changed);
  // Writes the modified unpinned blocks, each run of consecutive blocks in
  // one write.
  void FlushBlocks();
  // Forgets every cached content (modified blocks are lost).
  void DropBlocks() { cache_.DropAll(); }
  void TrimBlocks() { cache_.Trim(); }
  void UnpinBlocks() { cache_.UnpinAll(); }
  const TBlockCache& BlockCache() const { return cache_; }

  // Free blocks.
  // A pinned block with header and data zero (modified): the head of the
  // free chain, or a new block at the end of the file (9479 beyond
  // 2,000,000,000 bytes).
  TBlockPin AllocateBlock();
  // Puts the block at the head of the free chain; the rest of its header and
  // its data stay.
  void FreeBlock(TBlock& block);
  // Frees the chain from the block on, which must all belong to the record:
  // 9998 for a block of another record or a chain that returns to one of its
  // blocks; the blocks freed so far stay free. Read ahead is hinted by
  // hint_blocks, or when 0 by the length stored in the first block.
  void FreeChain(uint32_t first_block, uint32_t record_number, uint32_t hint_blocks = 0);
  // The header of the block at the offset as the cursor sees it (cached, or
  // read from disk without caching it); nothing for an offset that is not a
  // block of the file or lies beyond its end.
  std::optional<TBlockHeader> PeekBlockHeader(uint32_t offset);

  // Open values. A handle is a positive number; the record holds it negated.
  // A new value, loaded from its chain when the first block is not 0; 9494
  // when 64 values are open. A value that fails to load is not left open.
  int32_t OpenValue(uint32_t first_block, uint16_t field_number, uint32_t record_number);
  // Frees the value and gives back its first block; 10030 unless open.
  uint32_t CloseValue(int32_t handle);
  void CloseAllValues() { values_.clear(); }
  size_t OpenValueCount() const { return values_.size(); }
  bool IsOpenValue(int32_t handle) const { return FindValue(handle) != nullptr; }
  // The owning record of every open value.
  void SetValueOwner(uint32_t record_number);
  // Writes every modified open value as its chain (a value of length 0
  // frees its chain); 8963 when they belong to different records.
  void SaveOpenValues();
  // Puts each open value's first block into its field of the record image
  // (fields: the list the values' field numbers refer to).
  void StoreValueReferences(std::span<const TFieldDescriptor> fields, std::span<uint8_t> record);
  // Copies up to count bytes from position; the result is 0, or 8711 when
  // the value ends before position + count. 10030 unless open.
  uint16_t ReadValue(int32_t handle, uint32_t position, uint32_t count, uint8_t* destination,
                     uint32_t& delivered);
  // Writes count bytes at position, growing the value as needed. 10030 unless
  // open; 10029 when the value would outgrow what a BLOB file holds.
  void WriteValue(int32_t handle, uint32_t position, uint32_t count, const uint8_t* source);
  // 10030 unless open; 10029 beyond what a BLOB file holds.
  void SetValueLength(int32_t handle, uint32_t length);
  // 10030 unless open.
  uint32_t GetValueLength(int32_t handle) const;
  // TOpenBlobValues: the length of the value a negative reference names.
  std::optional<uint32_t> OpenValueLength(int32_t reference) const override;

  [[noreturn]] void RaiseBlobError(uint16_t code) const;

 private:
  using BlockSet = std::unordered_set<uint32_t>;

  bool Encrypted() const { return host_ != nullptr && host_->IsEncrypted(); }
  bool TableWriteLockHeld() const { return host_ != nullptr && host_->TableWriteLockHeld(); }
  void ResetCache();
  void PinOrRaise(TBlock& block);
  // A free cache entry at the front, flushing once when none is free.
  TBlock& ObtainEntry();
  // Reads count blocks from offset into the cache.
  void ReadRun(uint32_t offset, uint32_t count);
  // A new block at the end offset, pinned.
  TBlockPin AppendBlock();
  // A block fetched while the cursor holds the write bracket, where no change
  // by others can be found: a reported change is a fault (8963).
  TBlockPin FetchForWrite(uint32_t offset, bool read_ahead, uint32_t hint);

  TBlobBuffer* FindValue(int32_t handle) const;
  TBlobBuffer& OpenValueOf(int32_t handle) const;
  int32_t NextHandle();
  void LoadValue(TBlobBuffer& value);
  // False when a fetch found a change by others and the load must start over.
  bool TryLoadValue(TBlobBuffer& value);
  void SaveValue(TBlobBuffer& value);
  // The block that follows block in the value being saved: the old chain's
  // next block while it is sound and the record's, else a new one.
  TBlockPin NextBlockToWrite(const TBlock& block, uint32_t record_number, const BlockSet& chain,
                             uint32_t hint);
  void FreeValueChain(TBlobBuffer& value);

  TIndexHost* host_;
  uint16_t block_size_ = kDefaultBlobBlockSize;
  uint32_t read_ahead_limit_ = kBlobReadAheadBytes / kDefaultBlobBlockSize;
  TBlobFileHeader header_;
  TBlockCache cache_{kDefaultBlobBlockSize};
  std::vector<std::unique_ptr<TBlobBuffer>> values_;
  int32_t last_handle_ = 0;
  TIndexReadLock read_lock_{*this};
  TIndexWriteLock write_lock_{*this};
};

}  // namespace torvik

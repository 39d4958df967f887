/*
 * Keeps BLOB values as chains of fixed-size blocks behind a file header. Opening a value copies
 * its whole chain into a buffer named by a handle, and reads and writes touch just that buffer.
 * SaveOpenValues turns modified buffers back into chains of cached blocks, and
 * StoreValueReferences then puts their first blocks into the record. FlushBlocks and
 * WriteBlobHeader carry blocks and header to disk, so both must follow a save before the file is
 * closed. Pins hold a block in its cache entry while a method works on it.
 */
#include "engine/data/blob_file.h"

#include <algorithm>
#include <array>
#include <limits>

#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/scramble.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/undo_guard.h"

namespace torvik {

namespace {

// The same call scrambles and restores. The seeds start over with each call, so the first bytes
// can be restored without the rest, which BlobHeaderChanged and PeekBlockHeader rely on.
void ScrambleHeaderBytes(uint8_t* bytes, uint16_t length) {
  const ScrambleSeeds seeds = DataSeeds();
  ScrambleBytes(bytes, length, seeds.first, seeds.second);
}

}  // namespace

TBlobFile::TBlobFile(TIndexHost* host) : host_(host) {}

TBlobFile::~TBlobFile() { Close(); }

std::string TBlobFile::BuildFileName(std::string_view name) const {
  return BuildTableFileName(name, kBlobFileExtension);
}

void TBlobFile::RaiseBlobError(uint16_t code) const {
  RaiseEngineError(code, FileName(), "", "", "");
}

void TBlobFile::SetBlockSize(uint16_t block_size) {
  // A block must leave room for data, since the data area is the divisor in BlocksFor.
  if (block_size <= kBlockHeaderSize) RaiseBlobError(kErrBlobFieldLimits);
  if (block_size == block_size_) return;
  if (IsOpen()) RaiseBlobError(kErrFileInUse);
  block_size_ = block_size;
  read_ahead_limit_ = kBlobReadAheadBytes / block_size;
  cache_.Configure(block_size);
}

void TBlobFile::ResetCache() { cache_.Configure(block_size_); }

void TBlobFile::Open() {
  if (IsOpen()) return;
  TFileHandler::Open();
  TUndoGuard close([this] { TFileHandler::Close(); });
  ResetCache();
  CloseAllValues();
  ReadBlobHeader();
  close.Dismiss();
}

// Calls neither FlushBlocks nor WriteBlobHeader, so whoever wants changes kept must call both
// before. The destructor comes here too, also for a file that is closed already.
void TBlobFile::Close() {
  CloseAllValues();
  cache_.FreeAll();
  read_lock_.Unlock();
  write_lock_.Unlock();
  TFileHandler::Close();
}

void TBlobFile::CreateNew() {
  TFileHandler::CreateNew();
  ResetCache();
  CloseAllValues();
  header_ = TBlobFileHeader{};
  header_.modified = true;
}

uint32_t TBlobFile::BlockCount() const {
  return (header_.end_offset - kFirstBlockOffset) / block_size_;
}

bool TBlobFile::IsBlockOffset(uint32_t offset) const {
  return offset >= kFirstBlockOffset && offset < header_.end_offset &&
         (offset - kFirstBlockOffset) % block_size_ == 0;
}

// Rounds up: with a data area of 400 bytes, 1000 bytes give 1399 / 400 = 3 blocks, and 0 bytes
// give 0. The 64-bit sum keeps lengths near the 32-bit limit from wrapping.
uint32_t TBlobFile::BlocksFor(uint64_t length) const {
  return static_cast<uint32_t>((length + DataAreaSize() - 1) / DataAreaSize());
}

// Header.

void TBlobFile::ReadBlobHeader() {
  std::array<uint8_t, kBlobFileHeaderSize> bytes;
  Seek(0, 0);
  Read(bytes.data(), kBlobFileHeaderSize, false);
  if (Encrypted()) ScrambleHeaderBytes(bytes.data(), kBlobFileHeaderSize);
  const TBlobFileHeader header = TBlobFileHeader::Decode(bytes);
  if (header.version != kBlobFileVersion) RaiseBlobError(kErrWrongVersion);
  // The end offset decides which offsets are blocks; one that is not a block
  // boundary, or lies beyond the last block the file may hold, cannot be
  // trusted.
  if (header.end_offset < kFirstBlockOffset ||
      (header.end_offset - kFirstBlockOffset) % block_size_ != 0 ||
      header.end_offset > kMaxBlobEndOffset + uint64_t{block_size_}) {
    RaiseBlobError(kErrHeaderCorrupt);
  }
  // Replaced after all checks, so a refused header leaves the former one in place.
  header_ = header;
}

void TBlobFile::WriteBlobHeader(bool force) {
  if (!force && !header_.modified) return;
  // Other users notice the write by this counter, which BlobHeaderChanged compares with the one it
  // holds.
  header_.IncrementChangeCounter();
  std::array<uint8_t, kBlobFileHeaderSize> bytes;
  header_.Encode(bytes);
  if (Encrypted()) ScrambleHeaderBytes(bytes.data(), kBlobFileHeaderSize);
  Seek(0, 0);
  Write(bytes.data(), kBlobFileHeaderSize);
  header_.modified = false;
}

bool TBlobFile::BlobHeaderChanged() {
  std::array<uint8_t, 4> counter;
  Seek(0, 0);
  Read(counter.data(), counter.size(), false);
  // The scrambling keys start over with the header, so its first four bytes
  // restore on their own.
  if (Encrypted()) ScrambleHeaderBytes(counter.data(), counter.size());
  if (LoadLittleEndian<int32_t>(counter.data()) == header_.change_counter) return false;
  ReadBlobHeader();
  return true;
}

// Block cache.

void TBlobFile::PinOrRaise(TBlock& block) {
  if (!cache_.Pin(block)) RaiseBlobError(kErrBlobBuffersCorrupt);
}

TBlock& TBlobFile::ObtainEntry() {
  const bool write_lock_held = TableWriteLockHeld();
  TBlock* entry = cache_.ObtainEmpty(write_lock_held);
  if (entry == nullptr && !write_lock_held) {
    // Blocks waiting to be written may be what keeps the entries occupied, so one retry follows a
    // flush. With the table write lock held, nothing is flushed from here.
    FlushBlocks();
    entry = cache_.ObtainEmpty(write_lock_held);
  }
  if (entry == nullptr) RaiseBlobError(kErrBlobBuffersCorrupt);
  return *entry;
}

// Gives the block pinned and moved to the front, or null in two cases that the changed flag tells
// apart: offset 0, and a change by another user. After a change the caller must not go on along
// its chain, as the offsets it has read may be outdated. A cached block is given without asking
// for changes.
TBlock* TBlobFile::FetchBlock(uint32_t offset, bool read_ahead, uint32_t hint, bool& changed) {
  changed = false;
  if (offset == 0) return nullptr;
  if (TBlock* block = cache_.Find(offset)) {
    PinOrRaise(*block);
    cache_.MoveToFront(*block);
    return block;
  }
  // Other users may have appended blocks: the offset is judged against the
  // header as the change check leaves it.
  if (host_ != nullptr && !host_->StrictChangeDetection() && host_->BeginRead()) {
    changed = true;
    return nullptr;
  }
  if (!IsBlockOffset(offset)) RaiseBlobError(kErrInvalidBlobOffset);
  uint32_t count = 1;
  if (read_ahead) {
    // A limit of 8, a hint of 3 and 2 blocks left before the end give 2. A limit or hint of 0
    // would read nothing, so the count is raised to at least 1.
    count = std::min({read_ahead_limit_, hint, (header_.end_offset - offset) / block_size_});
    count = std::max(count, 1u);
  }
  ReadRun(offset, count);
  TBlock* block = cache_.Find(offset);
  if (block == nullptr) RaiseBlobError(kErrBlobBuffersCorrupt);
  PinOrRaise(*block);
  cache_.MoveToFront(*block);
  return block;
}

void TBlobFile::ReadRun(uint32_t offset, uint32_t count) {
  const uint32_t run_bytes = count * block_size_;
  // Blocks of the run that are cached already keep their entries; the marks
  // keep those entries from being reused while the others are filled.
  cache_.MarkRange(offset, offset + run_bytes, true);
  TUndoGuard unmark([&] { cache_.MarkRange(offset, offset + run_bytes, false); });
  EngineBlock run = EngineAlloc(run_bytes);
  Seek(offset, 0);
  // Blocks appended but not yet written are missing from the file only
  // where writes are held back: in exclusive use and in a transaction.
  const uint32_t bytes_read = Read(run.data(), run_bytes, Exclusive() || TableWriteLockHeld());
  // A block read in part is left out: 1200 bytes give two blocks of 512. Testing before the
  // decrement lets the unsigned index reach 0.
  for (uint32_t i = bytes_read / block_size_; i-- > 0;) {
    const uint32_t block_offset = offset + i * block_size_;
    const std::span<uint8_t> image(run.data() + size_t{i} * block_size_, block_size_);
    if (Encrypted()) ScrambleBlockImage(image);
    if (TBlock* cached = cache_.Find(block_offset); cached != nullptr && cached->RunMark()) {
      // A modified or pinned block keeps its contents: the cache may be ahead of the file, and a
      // holder must not see the data change.
      if (!cached->Modified() && cached->PinCount() == 0) cached->Fill(block_offset, image);
      continue;
    }
    ObtainEntry().Fill(block_offset, image);
  }
  unmark.Dismiss();
  cache_.MarkRange(offset, offset + run_bytes, false);
}

void TBlobFile::FlushBlocks() {
  const std::vector<TBlock*> blocks = cache_.CollectFlushable();
  size_t first = 0;
  while (first < blocks.size()) {
    size_t end = first + 1;
    // Neighbouring blocks go out in one write: offsets 512, 1024 and 2048 with blocks of 512 give
    // a run of two and a run of one.
    while (end < blocks.size() &&
           blocks[end]->Offset() == blocks[end - 1]->Offset() + block_size_) {
      ++end;
    }
    EngineBlock run = EngineAlloc((end - first) * block_size_);
    for (size_t i = first; i < end; ++i) {
      const std::span<uint8_t> image(run.data() + (i - first) * block_size_, block_size_);
      blocks[i]->Encode(image);
      if (Encrypted()) ScrambleBlockImage(image);
    }
    Seek(blocks[first]->Offset(), 0);
    Write(run.data(), static_cast<uint32_t>(run.size()));
    // Unmarked after the write, so that the blocks of a failed write stay due for the next flush.
    for (size_t i = first; i < end; ++i) blocks[i]->ClearModified();
    first = end;
  }
}

std::optional<TBlockHeader> TBlobFile::PeekBlockHeader(uint32_t offset) {
  if (!IsBlockOffset(offset)) return std::nullopt;
  // The cached header wins, as it may be newer than the one on disk. Nothing is pinned or added to
  // the cache here.
  if (const TBlock* cached = cache_.Find(offset)) return cached->Header();
  std::array<uint8_t, kBlockHeaderSize> bytes;
  Seek(offset, 0);
  if (Read(bytes.data(), kBlockHeaderSize, true) != kBlockHeaderSize) return std::nullopt;
  if (Encrypted()) ScrambleHeaderBytes(bytes.data(), kBlockHeaderSize);
  return TBlockHeader::Decode(bytes);
}

// Free blocks.

TBlockPin TBlobFile::FetchForWrite(uint32_t offset, bool read_ahead, uint32_t hint) {
  bool changed = false;
  TBlockPin block(FetchBlock(offset, read_ahead, hint, changed));
  // A write cannot start over as a load does, since blocks may have been changed already.
  if (changed) RaiseBlobError(kErrBlobBuffersCorrupt);
  return block;
}

TBlockPin TBlobFile::AppendBlock() {
  const uint32_t offset = header_.end_offset;
  // Checked before an entry is taken. The end offset moves last, once the block is pinned, so a
  // failure leaves the header as it was.
  if (offset > kMaxBlobEndOffset) RaiseBlobError(kErrFileFull);
  TBlock& block = ObtainEntry();
  block.AssignNew(offset);
  PinOrRaise(block);
  header_.SetEndOffset(offset + block_size_);
  return TBlockPin(&block);
}

TBlockPin TBlobFile::AllocateBlock() {
  TBlockPin block;
  if (const uint32_t head = header_.first_free_block; head != 0) {
    block = FetchForWrite(head, false, 1);
    // A free block is held by no one; one that is leads into a value.
    if (block->PinCount() > 1) RaiseBlobError(kErrBlobBuffersCorrupt);
    header_.SetFirstFreeBlock(block->Header().next);
  } else {
    block = AppendBlock();
  }
  block->Clear();
  return block;
}

// Puts the block at the head of the free chain: with head 512, freeing 1024 makes the chain 1024,
// then 512. The block's next pointer is overwritten, so callers must have read it before.
void TBlobFile::FreeBlock(TBlock& block) {
  block.SetNext(header_.first_free_block);
  header_.SetFirstFreeBlock(block.Offset());
}

// Frees a chain front to back, holding two blocks at a time: the successor is fetched and checked
// before the current block loses its next pointer. Each block must name the record as its owner,
// and no successor may be pinned elsewhere or have been passed already. A hint of 0 is replaced by
// the block count from the length in the first block.
void TBlobFile::FreeChain(uint32_t first_block, uint32_t record_number, uint32_t hint_blocks) {
  TBlockPin hand = FetchForWrite(first_block, false, 1);
  if (hand->Header().owner != record_number) RaiseBlobError(kErrInvalidBlobOffset);
  if (hint_blocks == 0) hint_blocks = BlocksFor(hand->Header().value_length);
  BlockSet chain{first_block};
  while (const uint32_t next = hand->Header().next) {
    if (chain.contains(next)) RaiseBlobError(kErrInvalidBlobOffset);
    // Counts down the blocks still to come and stops at 1: a hint of 3 gives 2, 1, 1.
    hint_blocks = std::max(hint_blocks, 2u) - 1;
    TBlockPin following = FetchForWrite(next, true, hint_blocks);
    if (following->PinCount() > 1 || following->Header().owner != record_number) {
      RaiseBlobError(kErrInvalidBlobOffset);
    }
    chain.insert(next);
    FreeBlock(*hand);
    hand = std::move(following);
  }
  FreeBlock(*hand);
}

// Open values.

TBlobBuffer* TBlobFile::FindValue(int32_t handle) const {
  for (const auto& value : values_) {
    if (value->Handle() == handle) return value.get();
  }
  return nullptr;
}

TBlobBuffer& TBlobFile::OpenValueOf(int32_t handle) const {
  TBlobBuffer* value = FindValue(handle);
  if (value == nullptr) RaiseBlobError(kErrInvalidBlobHandle);
  return *value;
}

int32_t TBlobFile::NextHandle() {
  // Handles are not reused soon, so that a stale handle left in a record
  // buffer does not name a value opened later.
  do {
    // Wraps to 1, so that handles remain positive and their negation can mark them in a record
    // field.
    last_handle_ = last_handle_ == std::numeric_limits<int32_t>::max() ? 1 : last_handle_ + 1;
  } while (FindValue(last_handle_) != nullptr);
  return last_handle_;
}

int32_t TBlobFile::OpenValue(uint32_t first_block, uint16_t field_number, uint32_t record_number) {
  if (values_.size() >= kMaxOpenBlobValues) RaiseBlobError(kErrTooManyBlobsOpen);
  auto value = EngineNew<TBlobBuffer>(NextHandle(), field_number, first_block, record_number);
  // Loaded before it joins the list, so a failed load leaves no open value behind.
  if (first_block != 0) LoadValue(*value);
  values_.push_back(std::move(value));
  return values_.back()->Handle();
}

uint32_t TBlobFile::CloseValue(int32_t handle) {
  const auto at = std::find_if(values_.begin(), values_.end(),
                               [handle](const auto& value) { return value->Handle() == handle; });
  if (at == values_.end()) RaiseBlobError(kErrInvalidBlobHandle);
  const uint32_t first_block = (*at)->FirstBlock();
  values_.erase(at);
  return first_block;
}

void TBlobFile::SetValueOwner(uint32_t record_number) {
  for (const auto& value : values_) value->SetRecordNumber(record_number);
}

void TBlobFile::SaveOpenValues() {
  // The first pass refuses modified values of different records before the second has changed a
  // block.
  const TBlobBuffer* first_modified = nullptr;
  for (const auto& value : values_) {
    if (!value->Modified()) continue;
    if (first_modified != nullptr && value->RecordNumber() != first_modified->RecordNumber()) {
      RaiseBlobError(kErrBlobBuffersCorrupt);
    }
    first_modified = value.get();
  }
  for (const auto& value : values_) {
    if (!value->Modified()) continue;
    if (value->Length() > 0) {
      SaveValue(*value);
    } else {
      FreeValueChain(*value);
    }
  }
}

void TBlobFile::StoreValueReferences(std::span<const TFieldDescriptor> fields,
                                     std::span<uint8_t> record) {
  // Unmodified values take part too: the record may still hold their handles, which mean nothing
  // once the values are closed.
  for (const auto& value : values_) {
    const uint16_t number = value->FieldNumber();
    if (number == 0 || number > fields.size() || fields[number - 1].type_code != eftBlob) {
      RaiseBlobError(kErrBlobBuffersCorrupt);
    }
    std::array<uint8_t, 4> reference;
    StoreLittleEndian(reference.data(), static_cast<int32_t>(value->FirstBlock()));
    PutFieldValue(fields[number - 1], record, reference.data(), this);
  }
}

uint16_t TBlobFile::ReadValue(int32_t handle, uint32_t position, uint32_t count,
                              uint8_t* destination, uint32_t& delivered) {
  const TBlobBuffer& value = OpenValueOf(handle);
  delivered = value.Read(position, count, destination);
  return delivered < count ? kErrEndOfBlob : 0;
}

void TBlobFile::WriteValue(int32_t handle, uint32_t position, uint32_t count,
                           const uint8_t* source) {
  if (!OpenValueOf(handle).Write(position, count, source)) RaiseBlobError(kErrInvalidBlobLength);
}

void TBlobFile::SetValueLength(int32_t handle, uint32_t length) {
  if (!OpenValueOf(handle).SetLength(length)) RaiseBlobError(kErrInvalidBlobLength);
}

uint32_t TBlobFile::GetValueLength(int32_t handle) const { return OpenValueOf(handle).Length(); }

std::optional<uint32_t> TBlobFile::OpenValueLength(int32_t reference) const {
  // The lowest int32_t has no positive counterpart, so it is excluded before the negation.
  if (reference >= 0 || reference == std::numeric_limits<int32_t>::min()) return std::nullopt;
  const TBlobBuffer* value = FindValue(-reference);
  if (value == nullptr) return std::nullopt;
  return value->Length();
}

// Loading and saving values.

void TBlobFile::LoadValue(TBlobBuffer& value) {
  // Another user changed the table meanwhile: the chain is read again.
  while (!TryLoadValue(value)) {
  }
}

// Copies the chain into new memory and hands it to the value once it is complete. Returns false
// when another user's change was noticed on the way; pins and partial data are then released as
// the method ends.
bool TBlobFile::TryLoadValue(TBlobBuffer& value) {
  bool changed = false;
  TBlockPin hand(FetchBlock(value.FirstBlock(), false, 1, changed));
  if (changed) return false;
  if (hand->Header().owner != value.RecordNumber()) RaiseBlobError(kErrBlobBuffersCorrupt);
  const uint32_t length = hand->Header().value_length;
  // A length no chain of this file can hold is not allocated.
  if (length > uint64_t{BlockCount()} * DataAreaSize()) RaiseBlobError(kErrEndOfBlob);
  EngineBlock data = EngineAlloc(length);
  BlockSet held{hand->Offset()};
  uint32_t copied = 0;
  while (copied < length) {
    const uint32_t wanted = std::min<uint32_t>(DataAreaSize(), length - copied);
    const uint32_t taken = std::min<uint32_t>(wanted, hand->Header().used_bytes);
    if (!hand->LoadData(data.data() + copied, taken)) RaiseBlobError(kErrInvalidBlobLength);
    copied += taken;
    // Blocks before the last must be full. For 1000 bytes and a data area of 400 the parts are
    // 400, 400 and 200; a shorter part ends the loop and raises below.
    if (taken < wanted || copied == length) break;
    const uint32_t next = hand->Header().next;
    if (next == 0) break;
    if (!held.insert(next).second) RaiseBlobError(kErrBlobBuffersCorrupt);
    TBlockPin following(FetchBlock(next, true, BlocksFor(length - copied), changed));
    if (changed) return false;
    hand = std::move(following);
  }
  hand.Release();
  if (copied < length) RaiseBlobError(kErrEndOfBlob);
  value.Assign(std::move(data));
  return true;
}

// Writes the buffer over the old chain, takes further blocks as needed and frees what remains of
// the old one. The length must be above 0; SaveOpenValues sends empty values to FreeValueChain.
// The first block stores the length of the whole value, the following ones store 0.
void TBlobFile::SaveValue(TBlobBuffer& value) {
  const uint32_t record_number = value.RecordNumber();
  const uint32_t length = value.Length();
  TBlockPin block;
  uint32_t old_length = 0;
  if (value.FirstBlock() != 0) {
    block = FetchForWrite(value.FirstBlock(), false, 1);
    if (block->Header().owner != record_number) RaiseBlobError(kErrBlobBuffersCorrupt);
    old_length = block->Header().value_length;
  } else {
    block = AllocateBlock();
    value.SetFirstBlock(block->Offset());
    block->SetOwner(record_number);
  }
  block->SetValueLength(length);
  const uint32_t old_blocks = BlocksFor(old_length);
  BlockSet chain{block->Offset()};
  uint32_t written = 0;
  for (;;) {
    const uint32_t count = std::min<uint32_t>(DataAreaSize(), length - written);
    if (!block->StoreData(value.Data().data() + written, count)) {
      RaiseBlobError(kErrInvalidBlobLength);
    }
    block->SetUsedBytes(static_cast<uint16_t>(count));
    written += count;
    if (written == length) break;
    const uint32_t blocks_written = written / DataAreaSize();
    // An old value of 3 blocks gives a hint of 2 after the first block and 1 after the second.
    const uint32_t hint = old_blocks > blocks_written ? old_blocks - blocks_written : 1;
    TBlockPin following = NextBlockToWrite(*block, record_number, chain, hint);
    following->SetPrevious(block->Offset());
    following->SetOwner(record_number);
    following->SetValueLength(0);
    // Set after NextBlockToWrite has used the old pointer. A reused block keeps its own next
    // pointer, which leads on through the old chain.
    block->SetNext(following->Offset());
    chain.insert(following->Offset());
    block = std::move(following);
  }
  // The old chain was longer: its rest goes to the free chain. A rest that
  // is not a sound continuation of this chain is left alone.
  if (const uint32_t rest = block->Header().next; rest != 0) {
    if (IsBlockOffset(rest) && !chain.contains(rest)) {
      const uint32_t blocks_written = BlocksFor(length);
      FreeChain(rest, record_number, old_blocks > blocks_written ? old_blocks - blocks_written : 1);
    }
    block->SetNext(0);
  }
  value.ClearModified();
}

TBlockPin TBlobFile::NextBlockToWrite(const TBlock& block, uint32_t record_number,
                                      const BlockSet& chain, uint32_t hint) {
  // The old chain is reused only while it is sound: a next pointer outside
  // the file, back into this chain or into another record's blocks ends it,
  // so that no other value is overwritten.
  if (const uint32_t next = block.Header().next;
      next != 0 && IsBlockOffset(next) && !chain.contains(next)) {
    TBlockPin old = FetchForWrite(next, true, hint);
    // One pin is the one just taken; more mean that the block is in use elsewhere.
    if (old->Header().owner == record_number && old->PinCount() == 1) return old;
  }
  TBlockPin fresh = AllocateBlock();
  // Here the free chain has led into a block already written for this value, and filling it again
  // would destroy that part.
  if (chain.contains(fresh->Offset())) RaiseBlobError(kErrBlobBuffersCorrupt);
  return fresh;
}

void TBlobFile::FreeValueChain(TBlobBuffer& value) {
  if (value.FirstBlock() != 0) FreeChain(value.FirstBlock(), value.RecordNumber());
  value.SetFirstBlock(0);
  value.ClearModified();
}

}  // namespace torvik

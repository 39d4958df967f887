#include "engine/data/table_checker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/blob_checker.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"
#include "engine/data/read_batch.h"
#include "engine/index/index_checker.h"
#include "engine/index/keys.h"
#include "engine/index/page.h"

namespace torvik {

bool TTableChecker::TKeyBytesOrder::operator()(const std::vector<uint8_t>& a,
                                               const std::vector<uint8_t>& b) const {
  const size_t common = std::min(a.size(), b.size());
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

namespace {

// Deeper trees than this cannot come from 4096-byte pages and a 32-bit file.
constexpr size_t kMaxTreeDepth = 64;

std::string RecordName(uint32_t record_number) { return "record " + std::to_string(record_number); }

}  // namespace

std::vector<std::string> TTableChecker::Check() {
  problems_.clear();
  if (table_.TableWriteLockHeld()) {
    Problem("a transaction holds unwritten changes; the table cannot be checked now");
    return problems_;
  }
  const uint8_t active_index = table_.IndexFile().CurrentIndex();
  try {
    // The files are read as they stand at one moment: nobody writes while
    // the check holds the read bracket, and its change check brings the
    // cursor's headers up to date first.
    TReadBatch batch(table_);
    CheckFileLength();
    CheckBlobFieldCount();
    if (ReadSlots()) {
      CheckSlots();
      CheckFreeChain();
      CheckIndexes();
      CheckBlobs();
    }
    batch.End();
  } catch (const ETorvikEngineError& error) {
    Problem(std::string("reading the table failed: ") + error.what());
  }
  table_.IndexFile().SelectIndex(active_index);
  return problems_;
}

void TTableChecker::CheckFileLength() {
  const std::optional<uint64_t> expected = table_.Header().ExpectedFileLength();
  const auto length = static_cast<uint64_t>(table_.GetSize());
  if (!expected || length != *expected) {
    Problem("the data file is " + std::to_string(length) + " bytes long, its header implies " +
            (expected ? std::to_string(*expected) : std::string("no valid length")));
  }
}

bool TTableChecker::ReadSlots() {
  const TDataFileHeader& header = table_.Header();
  const uint32_t record_size = table_.StoredRecordSize();
  slot_count_ = header.next_record_number - 1;
  slots_.assign(size_t{slot_count_} * record_size, 0);
  table_.Seek(static_cast<int64_t>(header.RecordAreaOffset()), 0);
  // In pieces that a single read can take.
  const size_t piece = size_t{record_size} * 4096;
  for (size_t at = 0; at < slots_.size(); at += piece) {
    const auto count = static_cast<uint32_t>(std::min(piece, slots_.size() - at));
    if (table_.Read(slots_.data() + at, count, true) != count) {
      Problem("the record slots cannot be read whole");
      return false;
    }
  }
  if (table_.IsEncrypted()) {
    for (uint32_t n = 1; n <= slot_count_; ++n) {
      ScrambleRecordImage(std::span(slots_.data() + size_t{n - 1} * record_size, record_size));
    }
  }
  return true;
}

std::span<const uint8_t> TTableChecker::Slot(uint32_t record_number) const {
  const uint32_t record_size = table_.StoredRecordSize();
  return std::span(slots_.data() + size_t{record_number - 1} * record_size, record_size);
}

bool TTableChecker::IsLive(uint32_t record_number) const {
  return RecordStatusByte(Slot(record_number)) == static_cast<uint8_t>(TRecordStatus::Live);
}

bool TTableChecker::IsRecord(uint32_t record_number) const {
  return IsLive(record_number) && RecordLink(Slot(record_number)) == record_number;
}

void TTableChecker::CheckSlots() {
  uint32_t live = 0;
  std::map<int32_t, uint32_t> live_ids;
  for (uint32_t n = 1; n <= slot_count_; ++n) {
    const std::span<const uint8_t> slot = Slot(n);
    const uint8_t status = RecordStatusByte(slot);
    if (status == static_cast<uint8_t>(TRecordStatus::Live)) {
      if (RecordLink(slot) != n) {
        Problem(RecordName(n) + " is damaged: a live slot naming itself " +
                std::to_string(RecordLink(slot)));
        continue;
      }
      ++live;
      live_ids.emplace(RecordId(slot), n);
    } else if (status != static_cast<uint8_t>(TRecordStatus::Deleted)) {
      Problem(RecordName(n) + " has the status byte " + std::to_string(status));
    }
  }
  CheckRecordIds(live_ids);
  const uint32_t counted = table_.IndexFile().RecordCount();
  if (counted != live) {
    Problem("the index header counts " + std::to_string(counted) + " records, the data file has " +
            std::to_string(live));
  }
}

void TTableChecker::CheckRecordIds(const std::map<int32_t, uint32_t>& live_ids) {
  const int32_t last = table_.Header().last_record_id;
  if (last < 0) {
    Problem("the header's last record ID " + std::to_string(last) + " is negative");
    return;
  }
  if (const auto beyond = live_ids.upper_bound(last);
      beyond != live_ids.end() && IsRecordIdAfterLast(beyond->first, last)) {
    Problem(RecordName(beyond->second) + " has the record ID " + std::to_string(beyond->first) +
            ", beyond the header's last record ID " + std::to_string(last));
  }
}

void TTableChecker::CheckBlobFieldCount() {
  const TFieldDescriptors& fields = table_.StoredDescriptors();
  const auto blob_fields = static_cast<size_t>(
      std::count_if(fields.begin(), fields.end(),
                    [](const TFieldDescriptor& f) { return f.type_code == eftBlob; }));
  if (blob_fields != table_.Header().blob_field_count) {
    Problem("the header counts " + std::to_string(table_.Header().blob_field_count) +
            " BLOB fields, the field descriptors have " + std::to_string(blob_fields));
  }
}

void TTableChecker::CheckFreeChain() {
  const bool has_primary = !table_.IndexFile().HasNoPrimaryIndex();
  std::set<uint32_t> chain;
  for (uint32_t n = table_.Header().first_free_record; n != 0;) {
    if (n > slot_count_) {
      Problem("the free chain leads to " + RecordName(n) + " beyond the last slot");
      break;
    }
    if (!chain.insert(n).second) {
      Problem("the free chain returns to " + RecordName(n));
      break;
    }
    if (IsLive(n)) {
      Problem("the free chain leads through the live " + RecordName(n));
      break;
    }
    n = RecordLink(Slot(n));
  }
  // Only a table with a primary index chains its deleted slots for reuse;
  // without one the head names the latest deleted slot and ends the chain.
  if (!has_primary) {
    if (chain.size() > 1) Problem("the free chain of a table without a primary index goes on");
    return;
  }
  for (uint32_t n = 1; n <= slot_count_; ++n) {
    if (!IsLive(n) && !chain.contains(n)) {
      Problem("the deleted " + RecordName(n) + " is not on the free chain");
    }
  }
}

void TTableChecker::CheckIndexes() {
  TIndexFile& index_file = table_.IndexFile();
  for (const std::string& problem : TIndexChecker(index_file).Check()) {
    Problem("index file: " + problem);
  }
  const bool has_primary = !index_file.HasNoPrimaryIndex();
  std::vector<uint8_t> indexes;
  if (has_primary) indexes.push_back(kPrimaryIndex);
  for (uint8_t i = kFirstSecondaryIndex; i <= index_file.SecondaryIndexCount(); ++i) {
    indexes.push_back(i);
  }
  for (const uint8_t index : indexes) {
    index_file.SelectIndex(index);
    const std::string name = "index " + index_file.CurrentIndexName();
    const TKeyLayout& keys = index_file.CurrentKeys();
    TEntries expected;
    std::vector<uint8_t> record(table_.RecordSize());
    std::vector<uint8_t> key(keys.KeySize());
    for (uint32_t n = 1; n <= slot_count_; ++n) {
      if (!IsRecord(n)) continue;
      const std::span<const uint8_t> slot = Slot(n);
      std::copy(slot.begin(), slot.end(), record.begin());
      keys.BuildKey(record, key);
      if (!expected.emplace(key, n).second) {
        Problem(name + ": two records have one key, the second is " + RecordName(n));
      }
    }
    CompareEntries(name, expected, ReadEntries(name));
  }
  // "Sys Deleted" holds every slot, live or deleted, when the table has a
  // primary index.
  if (!has_primary) return;
  index_file.SelectIndex(kSysDeletedIndex);
  const std::string name = "index " + index_file.CurrentIndexName();
  TEntries expected;
  for (uint32_t n = 1; n <= slot_count_; ++n) {
    std::vector<uint8_t> key(kSysDeletedKeySize);
    BuildDeletedKey(Slot(n), std::span<uint8_t, kSysDeletedKeySize>(key));
    if (!expected.emplace(key, n).second) {
      Problem(name + ": two slots have one status and record ID, the second is " + RecordName(n));
    }
  }
  CompareEntries(name, expected, ReadEntries(name));
}

void TTableChecker::CompareEntries(const std::string& index_name, const TEntries& expected,
                                   const TEntries& found) {
  for (const auto& [key, record_number] : expected) {
    const auto entry = found.find(key);
    if (entry == found.end()) {
      Problem(index_name + " lacks the key of " + RecordName(record_number));
    } else if (entry->second != record_number) {
      Problem(index_name + " points the key of " + RecordName(record_number) + " to " +
              RecordName(entry->second));
    }
  }
  for (const auto& [key, record_number] : found) {
    if (!expected.contains(key)) {
      Problem(index_name + " holds a key no record has, pointing to " + RecordName(record_number));
    }
  }
}

TTableChecker::TEntries TTableChecker::ReadEntries(const std::string& index_name) {
  TIndexFile& index_file = table_.IndexFile();
  TEntries entries;
  const uint32_t root = index_file.CurrentRoot();
  if (root == 0) return entries;
  std::vector<bool> seen(index_file.Header().EndOffset() / kPageSize, false);
  CollectEntries(root, 0, seen, entries, index_name);
  return entries;
}

void TTableChecker::CollectEntries(uint32_t offset, size_t depth, std::vector<bool>& seen,
                                   TEntries& entries, const std::string& index_name) {
  // The structure itself is the index checker's to report; this walk only
  // takes care never to loop or run off the file.
  const size_t block = offset / kPageSize;
  if (depth > kMaxTreeDepth || offset % kPageSize != 0 || block == 0 || block >= seen.size() ||
      seen[block]) {
    return;
  }
  seen[block] = true;
  TPage page;
  if (!table_.IndexFile().ReadPageBlock(offset, page, false)) return;
  const uint16_t key_size = page.Format().key_size;
  for (uint16_t i = 1; i <= page.EntryCount(); ++i) {
    if (!page.IsLeaf()) {
      CollectEntries(page.Pointer(i), depth + 1, seen, entries, index_name);
      continue;
    }
    std::vector<uint8_t> key(page.Key(i), page.Key(i) + key_size);
    if (!entries.emplace(std::move(key), page.Pointer(i)).second) {
      Problem(index_name + " holds one key twice, pointing to " + RecordName(page.Pointer(i)));
    }
  }
}

void TTableChecker::CheckBlobs() {
  TBlobFile* blob_file = table_.BlobFile();
  if (blob_file == nullptr) return;
  std::vector<TBlobReference> references;
  const TFieldDescriptors& fields = table_.StoredDescriptors();
  for (uint32_t n = 1; n <= slot_count_; ++n) {
    if (!IsRecord(n)) continue;
    const std::span<const uint8_t> slot = Slot(n);
    for (const TFieldDescriptor& field : fields) {
      if (field.type_code != eftBlob) continue;
      std::array<uint8_t, 4> reference{};
      GetFieldValue(field, slot, reference.data());
      references.push_back({n, static_cast<uint16_t>(field.field_number),
                            LoadLittleEndian<int32_t>(reference.data())});
    }
  }
  for (const std::string& problem : CheckBlobFile(*blob_file, references)) {
    Problem("BLOB file: " + problem);
  }
}

bool IsRecordIdAfterLast(int32_t record_id, int32_t last_record_id) {
  constexpr int64_t kHalfOfTheIds = int64_t{1} << 30;
  const int64_t distance = int64_t{record_id} - last_record_id;
  return distance > 0 && distance < kHalfOfTheIds;
}

std::vector<std::string> CheckTable(std::string_view table_name, bool in_memory) {
  TDataFile table;
  table.SetFileName(table_name);
  table.SetInMemory(in_memory);
  table.SetReadOnly(true);
  try {
    table.Open();
  } catch (const ETorvikEngineError& error) {
    return {std::string("the table does not open: ") + error.what()};
  }
  std::vector<std::string> problems = TTableChecker(table).Check();
  table.Close();
  return problems;
}

}  // namespace torvik

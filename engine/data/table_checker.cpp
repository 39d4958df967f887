/*
 * Holds a table's stored bytes against what its headers and records imply and gathers every
 * mismatch as a line of text. Check runs the passes inside one read bracket, and CheckSlots must
 * come before the free chain, index and BLOB passes, because it fills slot_count_, live_ and
 * record_, on which they rest. For an index, the keys built from the slots go into a
 * TExpectedKeys, which is sorted and then ticked off by a walk over the tree's leaves. What the
 * walk meets without a match, meets twice or leaves unmet becomes a problem. A pass that cannot
 * read the slots reports that and ends early.
 */
#include "engine/data/table_checker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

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

namespace {

// Deeper trees than this cannot come from 4096-byte pages and a 32-bit file.
constexpr size_t kMaxTreeDepth = 64;
// Slots one read of a pass brings in.
constexpr uint32_t kSlotsPerRead = 4096;

std::string RecordName(uint32_t record_number) { return "record " + std::to_string(record_number); }

}  // namespace

// The keys an index must hold, one per record (per slot for "Sys Deleted"),
// in one block of bytes, found by binary search in the order of their
// bytes. Each key is marked when a leaf entry meets it.
class TTableChecker::TExpectedKeys {
 public:
  explicit TExpectedKeys(uint16_t key_size) : key_size_(key_size) {}

  // Takes exactly key_size_ bytes, so the key must be at least that long. keys_ and records_ grow
  // together: entry i of one belongs to entry i of the other. All keys must be added before Sort,
  // which sizes order_ and met_.
  void Add(std::span<const uint8_t> key, uint32_t record_number) {
    keys_.insert(keys_.end(), key.begin(), key.begin() + key_size_);
    records_.push_back(record_number);
  }

  // Sorts the keys; of two records with one key the later is dropped and
  // handed to the caller.
  template <typename OnTwice>
  void Sort(OnTwice&& on_twice) {
    // Only indices are sorted; the key bytes stay where Add put them.
    order_.resize(records_.size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // Equal keys are ordered by record number, so the lowest one comes first and is the one kept
    // below. If records 3, 7 and 9 share a key, 3 stays and 7 and 9 are handed to on_twice.
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      const int order = std::memcmp(Key(a), Key(b), key_size_);
      return order != 0 ? order < 0 : records_[a] < records_[b];
    });
    const auto twice = std::unique(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      if (std::memcmp(Key(a), Key(b), key_size_) != 0) return false;
      on_twice(records_[b]);
      return true;
    });
    order_.erase(twice, order_.end());
    // Sized only after the duplicates are gone, so that a position in met_ is the same position in
    // order_.
    met_.assign(order_.size(), false);
  }

  // The position of the key in the sorted keys; nothing when no record has
  // it. A key of another size is never one of them.
  std::optional<size_t> Find(std::span<const uint8_t> key) const {
    // Without this test the comparisons below could read past the end of a shorter key.
    if (key.size() != key_size_) return std::nullopt;
    const auto at = std::lower_bound(order_.begin(), order_.end(), key, [&](uint32_t i, auto k) {
      return std::memcmp(Key(i), k.data(), key_size_) < 0;
    });
    // The search gives the first key that is not less than the wanted one, which may be a greater
    // key or the end, so equality still has to be confirmed. The keys must have been sorted
    // before.
    if (at == order_.end() || std::memcmp(Key(*at), key.data(), key_size_) != 0) {
      return std::nullopt;
    }
    return static_cast<size_t>(at - order_.begin());
  }

  uint32_t RecordAt(size_t position) const { return records_[order_[position]]; }
  // Marks the key as met; false when it was met before.
  bool Meet(size_t position) {
    if (met_[position]) return false;
    met_[position] = true;
    return true;
  }
  size_t Count() const { return order_.size(); }
  bool Met(size_t position) const { return met_[position]; }

 private:
  // The index is widened before multiplying: 100 million keys of 50 bytes make an offset of
  // 5,000,000,000, which 32 bits cannot hold.
  const uint8_t* Key(uint32_t i) const { return keys_.data() + size_t{i} * key_size_; }

  uint16_t key_size_;
  std::vector<uint8_t> keys_;
  std::vector<uint32_t> records_;
  // Indices into records_ in the order of the keys' bytes.
  std::vector<uint32_t> order_;
  // One flag per position in the sorted keys, not per record number.
  std::vector<bool> met_;
};

std::vector<std::string> TTableChecker::Check() {
  problems_.clear();
  if (table_.TableWriteLockHeld()) {
    Problem("a transaction holds unwritten changes; the table cannot be checked now");
    return problems_;
  }
  // The index pass selects one index after another on the caller's own cursor. The selection is
  // remembered here and put back after the try block, so it is restored after a caught engine
  // error too.
  const uint8_t active_index = table_.IndexFile().CurrentIndex();
  try {
    // The files are read as they stand at one moment: nobody writes while
    // the check holds the read bracket, and its change check brings the
    // cursor's headers up to date first.
    TReadBatch batch(table_);
    CheckFileLength();
    CheckBlobFieldCount();
    // If the slots cannot be read whole, live_ and record_ are filled only in part, and the passes
    // that use them would report false problems.
    if (CheckSlots()) {
      CheckFreeChain();
      CheckIndexes();
      CheckBlobs();
    }
    batch.End();
  } catch (const ETorvikEngineError& error) {
    // Problems found before the failure stay in the list; the error is added after them.
    Problem(std::string("reading the table failed: ") + error.what());
  }
  table_.IndexFile().SelectIndex(active_index);
  return problems_;
}

void TTableChecker::CheckFileLength() {
  const std::optional<uint64_t> expected = table_.Header().ExpectedFileLength();
  const uint64_t length = table_.StoredFileSize();
  // An absent expected length counts as a mismatch of its own and must be tested first, before the
  // value is read.
  if (!expected || length != *expected) {
    Problem("the data file is " + std::to_string(length) + " bytes long, its header implies " +
            (expected ? std::to_string(*expected) : std::string("no valid length")));
  }
}

bool TTableChecker::ForEachSlot(const TSlotVisitor& visit) {
  const uint32_t record_size = table_.StoredRecordSize();
  std::vector<uint8_t> piece(size_t{record_size} * std::min(slot_count_, kSlotsPerRead));
  // Slot numbers start at 1. With 10000 slots the reads begin at 1, 4097 and 8193 and bring in
  // 4096, 4096 and 1808 slots. The counter has 64 bits because a 32-bit one could wrap past a
  // slot_count_ near its maximum and never end the loop.
  for (uint64_t first = 1; first <= slot_count_; first += kSlotsPerRead) {
    const auto count =
        static_cast<uint32_t>(std::min<uint64_t>(kSlotsPerRead, slot_count_ - first + 1));
    const uint32_t bytes = count * record_size;
    const uint64_t offset = table_.Header().RecordAreaOffset() + (first - 1) * record_size;
    if (table_.ReadStoredBytes(offset, std::span(piece).first(bytes), true) != bytes) {
      Problem("the record slots cannot be read whole");
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const std::span<uint8_t> slot(piece.data() + size_t{i} * record_size, record_size);
      // Works in place on the buffer, not on the file, so the visitor sees clear bytes. The next
      // read overwrites them.
      if (table_.IsEncrypted()) ScrambleRecordImage(slot);
      visit(static_cast<uint32_t>(first + i), slot);
    }
  }
  return true;
}

// The record number must be at least 1, since slot 1 lies at the very start of the record area and
// 0 would wrap in the subtraction. CheckFreeChain rules out 0 and numbers past the last slot
// before it calls this.
bool TTableChecker::ReadSlot(uint32_t record_number, std::vector<uint8_t>& slot) {
  const uint32_t record_size = table_.StoredRecordSize();
  slot.resize(record_size);
  const uint64_t offset =
      table_.Header().RecordAreaOffset() + uint64_t{record_number - 1} * record_size;
  if (table_.ReadStoredBytes(offset, slot, true) != record_size) return false;
  if (table_.IsEncrypted()) ScrambleRecordImage(slot);
  return true;
}

bool TTableChecker::CheckSlots() {
  slot_count_ = table_.Header().next_record_number - 1;
  // One flag more than there are slots, so that a slot number is the index itself; entry 0 stays
  // unused. A next_record_number of 11 gives slots 1 to 10 and 11 flags.
  live_.assign(size_t{slot_count_} + 1, false);
  record_.assign(size_t{slot_count_} + 1, false);
  uint32_t live = 0;
  // The live record whose ID lies least beyond the header's last one.
  const int32_t last = table_.Header().last_record_id;
  // Looking at the nearest ID is enough: if it is too far beyond the last one to count as later,
  // the others are farther still. With a last ID of 100 and live IDs 90, 105 and 300, this ends up
  // holding 105.
  std::optional<std::pair<int32_t, uint32_t>> least_beyond;
  const bool read = ForEachSlot([&](uint32_t n, std::span<const uint8_t> slot) {
    const uint8_t status = RecordStatusByte(slot);
    if (status == static_cast<uint8_t>(TRecordStatus::Live)) {
      live_[n] = true;
      // A live slot's link must be its own number. One that fails stays marked in live_, so the
      // free chain may not pass through it, but it is left out of record_, the live count and the
      // ID comparison.
      if (RecordLink(slot) != n) {
        Problem(RecordName(n) + " is damaged: a live slot naming itself " +
                std::to_string(RecordLink(slot)));
        return;
      }
      record_[n] = true;
      ++live;
      const int32_t id = RecordId(slot);
      if (id > last && (!least_beyond || id < least_beyond->first)) least_beyond.emplace(id, n);
    } else if (status != static_cast<uint8_t>(TRecordStatus::Deleted)) {
      Problem(RecordName(n) + " has the status byte " + std::to_string(status));
    }
  });
  if (!read) return false;
  // With a negative last ID the comparison of IDs is skipped, as distances from it would mean
  // nothing.
  if (last < 0) {
    Problem("the header's last record ID " + std::to_string(last) + " is negative");
  } else if (least_beyond && IsRecordIdAfterLast(least_beyond->first, last)) {
    Problem(RecordName(least_beyond->second) + " has the record ID " +
            std::to_string(least_beyond->first) + ", beyond the header's last record ID " +
            std::to_string(last));
  }
  // The comparison is with the slots that passed as records, so a damaged live slot can also show
  // up here as a difference in the count.
  const uint32_t counted = table_.IndexFile().RecordCount();
  if (counted != live) {
    Problem("the index header counts " + std::to_string(counted) + " records, the data file has " +
            std::to_string(live));
  }
  return true;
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

// Follows the links from the header's first free record until a link of 0. With a head of 5, slot
// 5 linking to 2 and slot 2 linking to 0, the chain has length 2.
void TTableChecker::CheckFreeChain() {
  const bool has_primary = !table_.IndexFile().HasNoPrimaryIndex();
  std::vector<bool> on_chain(size_t{slot_count_} + 1, false);
  size_t chain_length = 0;
  std::vector<uint8_t> slot;
  for (uint32_t n = table_.Header().first_free_record; n != 0;) {
    // The range test must come first, because n indexes on_chain and live_ next.
    if (n > slot_count_) {
      Problem("the free chain leads to " + RecordName(n) + " beyond the last slot");
      break;
    }
    // Stopping at a slot already visited is what ends the loop when the links form a ring.
    if (on_chain[n]) {
      Problem("the free chain returns to " + RecordName(n));
      break;
    }
    on_chain[n] = true;
    ++chain_length;
    if (IsLive(n)) {
      Problem("the free chain leads through the live " + RecordName(n));
      break;
    }
    if (!ReadSlot(n, slot)) {
      Problem("the free chain's " + RecordName(n) + " cannot be read");
      break;
    }
    n = RecordLink(slot);
  }
  // Only a table with a primary index chains its deleted slots for reuse;
  // without one the head names the latest deleted slot and ends the chain.
  if (!has_primary) {
    if (chain_length > 1) Problem("the free chain of a table without a primary index goes on");
    return;
  }
  // When the walk above broke off, the deleted slots behind the break were not reached and are
  // reported here as well, so one bad link can bring many problems. A slot with an unknown status
  // byte counts as not live.
  for (uint32_t n = 1; n <= slot_count_; ++n) {
    if (!IsLive(n) && !on_chain[n]) {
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
    // The selection decides what CurrentKeys, CurrentIndexName and CurrentRoot give, so it must
    // precede them and stay unchanged until CompareLeaves is done.
    index_file.SelectIndex(index);
    const std::string name = "index " + index_file.CurrentIndexName();
    const TKeyLayout& keys = index_file.CurrentKeys();
    TExpectedKeys expected(keys.KeySize());
    std::vector<uint8_t> record(table_.RecordSize());
    std::vector<uint8_t> key(keys.KeySize());
    if (!ForEachSlot([&](uint32_t n, std::span<const uint8_t> slot) {
          if (!IsRecord(n)) return;
          // BuildKey works on a buffer of the cursor's record size, which must be no smaller than
          // the stored record copied into it.
          std::copy(slot.begin(), slot.end(), record.begin());
          keys.BuildKey(record, key);
          expected.Add(key, n);
        })) {
      return;
    }
    expected.Sort([&](uint32_t second) {
      Problem(name + ": two records have one key, the second is " + RecordName(second));
    });
    CompareLeaves(name, expected);
  }
  // "Sys Deleted" holds every slot, live or deleted, when the table has a
  // primary index.
  if (!has_primary) return;
  index_file.SelectIndex(kSysDeletedIndex);
  const std::string name = "index " + index_file.CurrentIndexName();
  TExpectedKeys expected(kSysDeletedKeySize);
  std::array<uint8_t, kSysDeletedKeySize> key{};
  // Unlike the pass above there is no IsRecord test: deleted and damaged slots are expected in
  // this index too.
  if (!ForEachSlot([&](uint32_t n, std::span<const uint8_t> slot) {
        BuildDeletedKey(slot, key);
        expected.Add(key, n);
      })) {
    return;
  }
  expected.Sort([&](uint32_t second) {
    Problem(name + ": two slots have one status and record ID, the second is " +
            RecordName(second));
  });
  CompareLeaves(name, expected);
}

// The expected keys must be sorted already. A root of 0 means a tree without pages, so every
// expected key is then reported as lacking.
void TTableChecker::CompareLeaves(const std::string& index_name, TExpectedKeys& expected) {
  TIndexFile& index_file = table_.IndexFile();
  const uint32_t root = index_file.CurrentRoot();
  if (root != 0) {
    // One flag per page of the index file. With 4096-byte pages and an end offset of 20480 there
    // are five, for blocks 0 to 4, and a pointer to 20480 is refused as block 5.
    std::vector<bool> seen(index_file.Header().EndOffset() / kPageSize, false);
    WalkLeaves(root, 0, seen, index_name, expected);
  }
  // Runs after the walk is complete. Keys below a page the walk had to skip appear here as
  // lacking.
  for (size_t i = 0; i < expected.Count(); ++i) {
    if (!expected.Met(i))
      Problem(index_name + " lacks the key of " + RecordName(expected.RecordAt(i)));
  }
}

void TTableChecker::WalkLeaves(uint32_t offset, size_t depth, std::vector<bool>& seen,
                               const std::string& index_name, TExpectedKeys& expected) {
  // The structure itself is the index checker's to report; this walk only
  // takes care never to loop or run off the file.
  const size_t block = offset / kPageSize;
  // The order matters: seen may be indexed only once block is known to be in range. Block 0 is
  // refused as a tree page, and a page reached a second time is not walked again, so its keys are
  // not reported as doubled.
  if (depth > kMaxTreeDepth || offset % kPageSize != 0 || block == 0 || block >= seen.size() ||
      seen[block]) {
    return;
  }
  seen[block] = true;
  TPage page;
  if (!table_.IndexFile().ReadPageBlock(offset, page, false)) return;
  const uint16_t key_size = page.Format().key_size;
  for (uint16_t i = 1; i <= page.EntryCount(); ++i) {
    // Entries of inner pages only lead downwards; their keys are not compared. Each call has its
    // own page, so the parent's entries are intact when the recursion returns.
    if (!page.IsLeaf()) {
      WalkLeaves(page.Pointer(i), depth + 1, seen, index_name, expected);
      continue;
    }
    const uint32_t pointer = page.Pointer(i);
    // The size comes from the page itself. If it differs from the index's key size, Find rejects
    // each key of the page.
    const std::optional<size_t> position = expected.Find(std::span(page.Key(i), key_size));
    if (!position) {
      Problem(index_name + " holds a key no record has, pointing to " + RecordName(pointer));
    } else if (!expected.Meet(*position)) {
      // Meet marks the key even if the pointer turns out wrong below, so a misdirected key is
      // reported once and not also as lacking.
      Problem(index_name + " holds one key twice, pointing to " + RecordName(pointer));
    } else if (expected.RecordAt(*position) != pointer) {
      Problem(index_name + " points the key of " + RecordName(expected.RecordAt(*position)) +
              " to " + RecordName(pointer));
    }
  }
}

void TTableChecker::CheckBlobs() {
  TBlobFile* blob_file = table_.BlobFile();
  if (blob_file == nullptr) return;
  std::vector<TBlobReference> references;
  const TFieldDescriptors& fields = table_.StoredDescriptors();
  // References are gathered from all records first, so that CheckBlobFile gets them together in
  // one call. The slot number and field number go along with each.
  if (!ForEachSlot([&](uint32_t n, std::span<const uint8_t> slot) {
        if (!IsRecord(n)) return;
        for (const TFieldDescriptor& field : fields) {
          if (field.type_code != eftBlob) continue;
          // Zeroed anew for each field, so no bytes of an earlier reference can carry over.
          std::array<uint8_t, 4> reference{};
          GetFieldValue(field, slot, reference.data());
          references.push_back({n, static_cast<uint16_t>(field.field_number),
                                LoadLittleEndian<int32_t>(reference.data())});
        }
      })) {
    return;
  }
  for (const std::string& problem : CheckBlobFile(*blob_file, references)) {
    Problem("BLOB file: " + problem);
  }
}

bool IsRecordIdAfterLast(int32_t record_id, int32_t last_record_id) {
  constexpr int64_t kHalfOfTheIds = int64_t{1} << 30;
  // Taken in 64 bits, as the difference of two 32-bit IDs can overflow. ID 105 after a last ID of
  // 100 has distance 5 and counts as later; ID 2147483000 after a last ID of 5 lies more than
  // 1073741824 beyond and does not. An ID equal to the last one does not count either.
  const int64_t distance = int64_t{record_id} - last_record_id;
  return distance > 0 && distance < kHalfOfTheIds;
}

std::vector<std::string> CheckTable(std::string_view table_name, bool in_memory) {
  TDataFile table;
  table.SetFileName(table_name);
  table.SetInMemory(in_memory);
  table.SetReadOnly(true);
  // Covers only the opening; engine errors during the passes are caught within Check and come back
  // among its problems.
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

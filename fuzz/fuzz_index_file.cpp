// An index file's bytes as the engine finds them on disk: opened as the
// in-memory file of a session, every index walked along its leaf level,
// the file checked, a few keys inserted and deleted in each index, and the
// file checked again. A file the checker found sound must stay sound through
// maintenance that raised no error, and keep the keys inserted into it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "engine/data/data_format/record_image.h"
#include "engine/index/index_checker.h"
#include "engine/index/index_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/index_fuzzing.h"

using namespace torvik;
using namespace torvik::fuzzing;

namespace {

using TKey = std::vector<uint8_t>;

// Inserts into one index add at most a page per level to it; 32 indexes of
// four inserts each, in trees of any depth a 32-bit file allows, stay far
// below this growth.
constexpr int64_t kGrowthLimit = 4096 * int64_t{kPageSize};

// Keys of the first few leaf entries of the current index in tree order.
// The walk visits at most as many pages as the file holds, so that a cycle
// of child or sibling links cannot keep it going.
std::vector<TKey> LeafKeys(TIndexFile& file, size_t page_limit, size_t key_limit) {
  std::vector<TKey> keys;
  bool changed = false;
  size_t visits = 0;
  TPage* page = file.FetchPage(file.CurrentRoot(), false, changed);
  while (page != nullptr && !page->IsLeaf() && page->EntryCount() > 0 && ++visits <= page_limit) {
    const uint32_t child = page->Pointer(1);
    file.UnpinPage(page);
    page = file.FetchPage(child, false, changed);
  }
  while (page != nullptr && ++visits <= page_limit) {
    const uint16_t key_size = page->Format().key_size;
    for (uint16_t i = 1; i <= page->EntryCount(); ++i) {
      if (keys.size() < key_limit) keys.emplace_back(page->Key(i), page->Key(i) + key_size);
    }
    const uint32_t next = page->RightSibling();
    file.UnpinPage(page);
    page = file.FetchPage(next, false, changed);
  }
  if (page != nullptr) file.UnpinPage(page);
  return keys;
}

// The engine's generator is seeded from the clock; the keys must depend on
// the input alone so that a finding replays.
class TInputRandom {
 public:
  explicit TInputRandom(std::span<const uint8_t> input) {
    for (uint8_t byte : input) state_ = (state_ ^ byte) * 0x100000001B3ull;
  }
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 32);
  }

 private:
  uint64_t state_ = 0xCBF29CE484222325ull;
};

// The key of a record of the target's table with every field set from the
// generator, in the current index's layout.
TKey RandomKey(const TIndexFile& file, TInputRandom& random) {
  std::vector<uint8_t> record(IndexTableRecordSize());
  for (size_t i = kRecordPrefixSize; i < record.size(); ++i) {
    record[i] = static_cast<uint8_t>(random.Next());
  }
  for (const TFieldDescriptor& field : IndexTableFields()) {
    record[field.offset] = random.Next() % 4 != 0;
  }
  TKey key(file.CurrentKeys().KeySize());
  file.CurrentKeys().BuildKey(record, key);
  return key;
}

// Inserts fresh keys and deletes existing ones in the current index; true
// when no step raised. In a sound file the inserted keys that remain must
// then be found.
bool Maintain(TIndexFile& file, const std::vector<TKey>& existing, bool sound,
              TInputRandom& random) {
  std::vector<TKey> inserted;
  const bool completed = Completes([&] {
    for (int i = 0; i < 4; ++i) {
      TKey key = RandomKey(file, random);
      if (file.KeyExists(key.data())) continue;
      file.InsertKey(key.data(), 1 + random.Next() % 1000);
      inserted.push_back(std::move(key));
    }
    for (size_t i = 0; i < existing.size() && i < 2; ++i) file.DeleteKey(existing[i].data());
    if (!inserted.empty()) {
      file.DeleteKey(inserted.front().data());
      inserted.erase(inserted.begin());
    }
  });
  file.UnpinAll();
  if (!completed) return false;
  if (!sound) return true;
  for (const TKey& key : inserted) {
    Require(file.KeyExists(key.data()), "an inserted key is not found");
    file.UnpinAll();
  }
  return true;
}

void Flush(TIndexFile& file) {
  file.UnpinAll();
  file.FlushPages();
  file.WriteHeader(false);
}

// The checker reports what it finds page by page; a file of few pages has
// few problems, whatever its header claims.
void RequireProblemsFitPages(const std::vector<std::string>& problems, size_t size) {
  const size_t pages = size / kPageSize + 1;
  Require(problems.size() <= 64 * pages + 64, "the checker reports more problems than pages");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFuzzSession session;
  PlaceMemoryFile("fuzz.IDX", std::span(data, size));
  TFuzzIndexHost host;
  TIndexFile file(&host);
  file.SetInMemory(true);
  file.SetExclusive(true);
  file.SetFileName("fuzz.DAT");
  if (!Completes([&] { file.Open(); })) return 0;

  const size_t page_limit = size / kPageSize + 1;
  std::vector<std::string> problems;
  if (!Completes([&] { problems = TIndexChecker(file).Check(); })) Fail("the index checker raised");
  RequireProblemsFitPages(problems, size);
  const bool sound = problems.empty();
  TInputRandom random(std::span(data, size));
  bool maintained = true;
  for (int number = 0; number < kIndexDescriptorCount; ++number) {
    const uint8_t index_number = static_cast<uint8_t>(number);
    if (!file.Header().IndexInUse(index_number)) continue;
    if (!Completes([&] { file.SelectIndex(index_number); }) || !file.HasCurrentKeys()) continue;
    std::vector<TKey> keys;
    const bool walked = Completes([&] { keys = LeafKeys(file, page_limit, 8); });
    file.UnpinAll();
    maintained = Maintain(file, keys, sound, random) && walked && maintained;
  }
  const bool flushed = Completes([&] { Flush(file); });
  int64_t file_size = 0;
  Completes([&] { file_size = file.GetSize(); });
  Require(file_size <= static_cast<int64_t>(size) + kGrowthLimit,
          "a few inserts grew the index file far beyond the pages it had");
  if (!flushed) return 0;
  if (!Completes([&] { problems = TIndexChecker(file).Check(); })) Fail("the index checker raised");
  if (sound && maintained && !problems.empty()) {
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    Fail("maintenance without an error left a sound index file damaged");
  }
  return 0;
}

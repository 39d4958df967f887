// index_microbench: the B-tree's innermost paths on one index file, without a
// cursor: inserting keys in ascending and in random order, and nearest-key
// searches (the search every keystroke makes) on the loaded index.
//
//   index_microbench [--keys N] [--searches M] [--seed S]
//
// Prints nanoseconds per operation. The index is a unique 4-byte integer key
// (key size 5, uncompressed leaves), kept on disk in a private temporary
// directory that is removed at the end.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/key_routines.h"
#include "engine/index/index_file.h"
#include "engine/index/index_host.h"

namespace {

using torvik::TFieldDescriptor;
using torvik::TIndexFile;

// The index file's view of a table of one integer field.
class BenchHost : public torvik::TIndexHost {
 public:
  BenchHost() {
    TFieldDescriptor field;
    field.field_number = 1;
    field.name = "Key";
    field.type_code = torvik::eftInteger;
    field.data_size = 4;
    field.offset = 9;
    fields_.push_back(field);
  }
  bool BeginRead() override { return false; }
  const uint8_t* FetchRecordForScan(uint32_t) override { return nullptr; }
  bool IsEncrypted() const override { return false; }
  platform::os::LocaleId LocaleId() const override { return 0; }
  std::span<const TFieldDescriptor> TableFields() const override { return fields_; }
  bool TableWriteLockHeld() const override { return false; }
  bool StrictChangeDetection() const override { return false; }

 private:
  std::vector<TFieldDescriptor> fields_;
};

std::array<uint8_t, 5> KeyOf(int32_t value) {
  std::array<uint8_t, 5> key{};
  key[0] = 1;
  const auto encoded = torvik::EncodeIntegerKey(value);
  std::memcpy(key.data() + 1, encoded.data(), encoded.size());
  return key;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Loaded {
  double seconds_per_insert;
  uint32_t pages;
};

// Creates the index file and inserts the values in the given order.
Loaded Load(const std::string& path, BenchHost& host, const std::vector<int32_t>& values) {
  TIndexFile file(&host);
  file.SetFileName(path);
  file.SetExclusive(true);
  file.CreateNew();
  torvik::TIndexDescriptor descriptor;
  descriptor.name = "Key";
  descriptor.key_size = 5;
  descriptor.unique = true;
  descriptor.field_count = 1;
  descriptor.field_numbers[0] = 1;
  file.DefineIndexes(false, std::span(&descriptor, 1));
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < values.size(); ++i) {
    file.InsertKey(KeyOf(values[i]).data(), static_cast<uint32_t>(i + 1));
    file.IncRecordCount();  // as the cursor does for every record it adds
  }
  file.FlushPages();
  file.WriteHeader(true);
  const double seconds = Seconds(start);
  const uint32_t pages = file.Header().EndOffset() / 4096 - 1;
  file.Close();
  return {seconds / static_cast<double>(values.size()), pages};
}

}  // namespace

int main(int argc, char** argv) {
  size_t keys = 1000000;
  size_t searches = 200000;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--keys")
      keys = value;
    else if (option == "--searches")
      searches = value;
    else if (option == "--seed")
      seed = static_cast<unsigned>(value);
    else {
      std::fprintf(stderr, "usage: index_microbench [--keys N] [--searches M] [--seed S]\n");
      return 2;
    }
  }
  if (keys == 0) keys = 1;

  torvik::InitEngine();
  char pattern[] = "/tmp/torvik-microbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 3;
  }
  const std::string directory = pattern;
  BenchHost host;

  // Even values only, so that a search for an odd value falls between keys.
  std::vector<int32_t> values(keys);
  std::iota(values.begin(), values.end(), 0);
  for (int32_t& v : values) v *= 2;
  std::mt19937 random(seed);

  const Loaded ascending = Load(directory + "/ascending", host, values);
  std::vector<int32_t> shuffled = values;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const Loaded shuffled_load = Load(directory + "/random", host, shuffled);

  TIndexFile file(&host);
  file.SetFileName(directory + "/random");
  file.SetExclusive(true);
  file.Open();
  file.Navigation().SelectIndexByName("Key");
  file.Navigation().ComputeRangeBounds();
  std::uniform_int_distribution<int32_t> any(0, static_cast<int32_t>(2 * keys));
  std::vector<int32_t> targets(searches);
  for (int32_t& t : targets) t = any(random);
  size_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const int32_t target : targets) {
    const auto key = KeyOf(target);
    file.Navigation().FindKey(key, true, false);
    found += file.Navigation().HasCurrentEntry() ? 1 : 0;
  }
  const double search_seconds = Seconds(start);
  file.Close();
  torvik::ShutdownEngine();
  std::filesystem::remove_all(directory);

  std::printf("keys %zu, searches %zu, seed %u\n", keys, searches, seed);
  std::printf("insert ascending   %8.0f ns/key   (%u pages)\n", ascending.seconds_per_insert * 1e9,
              ascending.pages);
  std::printf("insert random      %8.0f ns/key   (%u pages)\n",
              shuffled_load.seconds_per_insert * 1e9, shuffled_load.pages);
  std::printf("seek nearest       %8.0f ns/search (%zu landed on an entry)\n",
              search_seconds / static_cast<double>(searches) * 1e9, found);
  return found == 0 ? 1 : 0;
}

/*
 * Packs a table's three files into one fuzz input and takes them apart again; splitting a joined
 * input gives back the same three files. The split copies nothing: its spans point into the input,
 * which must outlive them.
 */
#include "fuzz/table_files.h"

#include <algorithm>

#include "engine/base/little_endian.h"

namespace torvik::fuzzing {

namespace {

constexpr size_t kLengthsSize = 8;

}  // namespace

TTableFiles SplitTableFiles(std::span<const uint8_t> input) {
  // An input too short for both lengths gives three empty files.
  if (input.size() < kLengthsSize) return {};
  const size_t data_length = LoadLittleEndian<uint32_t>(input.data());
  const size_t index_length = LoadLittleEndian<uint32_t>(input.data() + 4);
  std::span<const uint8_t> rest = input.subspan(kLengthsSize);
  TTableFiles files;
  // Each length is cut to what is left. With D = 10, I = 4 and 6 bytes after the lengths, the data
  // file gets all 6, and the index and BLOB files are empty.
  files.data = rest.first(std::min(data_length, rest.size()));
  rest = rest.subspan(files.data.size());
  files.index = rest.first(std::min(index_length, rest.size()));
  files.blob = rest.subspan(files.index.size());
  return files;
}

std::vector<uint8_t> JoinTableFiles(std::span<const uint8_t> data, std::span<const uint8_t> index,
                                    std::span<const uint8_t> blob) {
  std::vector<uint8_t> input(kLengthsSize);
  StoreLittleEndian<uint32_t>(input.data(), static_cast<uint32_t>(data.size()));
  StoreLittleEndian<uint32_t>(input.data() + 4, static_cast<uint32_t>(index.size()));
  input.insert(input.end(), data.begin(), data.end());
  input.insert(input.end(), index.begin(), index.end());
  input.insert(input.end(), blob.begin(), blob.end());
  return input;
}

}  // namespace torvik::fuzzing

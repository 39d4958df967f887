// The three files of a table carried in one fuzz input:
//
//   0..3   data file length D, little-endian
//   4..7   index file length I
//   8..    D bytes of the data file, I bytes of the index file, and the rest
//          the BLOB file (none when nothing is left)
//
// Lengths beyond the input are cut to what is there, so that every input
// means some set of files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace torvik::fuzzing {

struct TTableFiles {
  std::span<const uint8_t> data;
  std::span<const uint8_t> index;
  std::span<const uint8_t> blob;
};

TTableFiles SplitTableFiles(std::span<const uint8_t> input);
std::vector<uint8_t> JoinTableFiles(std::span<const uint8_t> data, std::span<const uint8_t> index,
                                    std::span<const uint8_t> blob);

}  // namespace torvik::fuzzing

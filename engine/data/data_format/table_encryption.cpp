#include "engine/data/data_format/table_encryption.h"

#include <algorithm>

#include "engine/base/scramble.h"

namespace torvik {

namespace {

// The scrambling keys repeat every 256 bytes, so a buffer longer than one
// call can take is scrambled in pieces of a multiple of 256 bytes with the
// same start keys, exactly as if it were done in one pass.
constexpr size_t kScramblePiece = 255 * 256;

void ScrambleWithDataSeeds(std::span<uint8_t> bytes) {
  const ScrambleSeeds seeds = DataSeeds();
  for (size_t start = 0; start < bytes.size(); start += kScramblePiece) {
    const size_t length = std::min(kScramblePiece, bytes.size() - start);
    ScrambleBytes(bytes.data() + start, static_cast<uint16_t>(length), seeds.first, seeds.second);
  }
}

}  // namespace

void ScrambleDescriptorBlock(std::span<uint8_t> block) { ScrambleWithDataSeeds(block); }

void ScrambleRecordImage(std::span<uint8_t> record) { ScrambleWithDataSeeds(record); }

}  // namespace torvik

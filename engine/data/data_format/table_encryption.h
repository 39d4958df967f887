// Scrambling of the parts of an encrypted table's data file: the descriptor
// block as one buffer and every record image by itself. Scrambling is its own
// inverse, so the same calls hide on write and reveal on read.
#pragma once

#include <cstdint>
#include <span>

namespace torvik {

void ScrambleDescriptorBlock(std::span<uint8_t> block);
// The stored bytes of one record image (the record size, not the calculated
// area of a record buffer).
void ScrambleRecordImage(std::span<uint8_t> record);

}  // namespace torvik

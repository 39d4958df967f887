// New contents for a BLOB field, written through the record image that the
// next record write saves.
#pragma once

#include <cstdint>
#include <span>

#include "engine/data/data_file.h"

namespace tools {

// Opens the field's value on the image (the record's own value, or a new one
// for a new record) and makes the contents its whole value; empty contents
// leave the field null. The value stays open until FreeBlob, which follows
// the record write that saves it. Raises the engine's error.
void PutBlobContents(torvik::TDataFile& table, uint16_t field_number,
                     std::span<const uint8_t> contents, std::span<uint8_t> record);

}  // namespace tools

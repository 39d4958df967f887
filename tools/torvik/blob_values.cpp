/*
 * Replaces a BLOB field's value on a record image: opens it, cuts it to nothing, then writes,
 * checking each engine result before the next step.
 */
#include "tools/torvik/blob_values.h"

#include "engine/base/engine_error.h"

namespace tools {

using torvik::TFieldList;

void PutBlobContents(torvik::TDataFile& table, uint16_t field_number,
                     std::span<const uint8_t> contents, std::span<uint8_t> record) {
  torvik::CheckEngineResult(table.OpenBlob(TFieldList::FieldList, field_number, 2, record));
  // Cut first, or a shorter value would keep the old one's tail.
  torvik::CheckEngineResult(table.TruncateBlob(TFieldList::FieldList, field_number, 0, record));
  if (contents.empty()) return;
  torvik::CheckEngineResult(table.WriteBlob(TFieldList::FieldList, field_number,
                                            static_cast<uint32_t>(contents.size()), contents.data(),
                                            0, record));
}

}  // namespace tools

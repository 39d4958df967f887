// The consistency check of a BLOB file against the references of the live
// records.
//
// Every chain a record references must start at a block of the file, belong
// to that record, hold exactly the blocks its stored length needs with
// every block but the last full, and share no block with another chain. The
// free chain must not return to itself nor run into a value, and every block
// must be either in a value or free. The file must hold every block of every
// chain whole: a file cut short loses the ends of its last chains. Blocks are seen as the cursor
// sees them (cached blocks not yet written count), so the check may run on an open table. Each
// fault found is one text; a sound file gives none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/data/blob_file.h"

namespace torvik {

// One BLOB reference of a live record, as stored in its field.
struct TBlobReference {
  uint32_t record_number = 0;
  uint16_t field_number = 0;
  int32_t reference = 0;
};

std::vector<std::string> CheckBlobFile(TBlobFile& blob_file,
                                       std::span<const TBlobReference> references);

}  // namespace torvik

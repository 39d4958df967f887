// Writing the prepared records of an import into a table.
#pragma once

#include <span>

#include "engine/data/data_file.h"
#include "tools/torvik/progress_line.h"
#include "tools/torvik/record_builder.h"

namespace tools {

// Appends the records in their order. Into a table that is open exclusively
// and holds no records, the secondary indexes are dropped before the first
// record and each is built bottom-up from the written records at the end, so
// that none of their pages is written twice; the records then meet the
// unique rule of those indexes only there, and a failure names the index
// instead of a line. Otherwise every record goes into every index as it is
// appended.
void LoadRecords(torvik::TDataFile& table, RecordBuilder& builder,
                 std::span<PreparedRecord> records, ProgressLine& progress);

}  // namespace tools

// Rows of cell texts turned into new records of a table, and written.
//
// All rows are built and checked before the first one is written, so that a
// bad cell is reported with its line and field while the table is still
// untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/data_file.h"
#include "tools/torvik/csv.h"
#include "tools/torvik/field_text.h"

namespace tools {

// One new record: its image and the contents of its BLOB fields, which are
// written when the record is.
struct PreparedRecord {
  size_t line = 0;
  std::vector<uint8_t> image;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> blobs;
};

class RecordBuilder {
 public:
  // The header names the table's fields (in any letter case); fields it
  // leaves out get their defaults, and an AutoInc column is taken but not
  // stored, the engine numbering the records. Raises ToolError for a name
  // that is no field or comes twice.
  RecordBuilder(torvik::TDataFile& table, TextEncoding table_text,
                std::span<const std::string> header);

  // Raises ToolError naming the line and the field of a cell that is not a
  // value of its field, or of a record the table's checks refuse.
  PreparedRecord Build(std::span<const CsvCell> cells, size_t line) const;
  // Appends the record with its BLOB values; the record's line is put before
  // an engine error.
  void Append(PreparedRecord& record);

 private:
  [[noreturn]] void RaiseCellError(size_t line, size_t column, const std::string& why) const;

  torvik::TDataFile& table_;
  TextEncoding table_text_;
  FieldText texts_;
  // The field number of each column; 0 for the AutoInc column.
  std::vector<uint16_t> columns_;
};

}  // namespace tools

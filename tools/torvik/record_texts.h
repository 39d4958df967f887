// The cells of a table's records, as export and seek print them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "tools/torvik/csv.h"
#include "tools/torvik/field_text.h"

namespace tools {

class RecordTexts {
 public:
  // The chosen fields by name (UTF-8, any letter case), all fields when none
  // are named; BLOB fields left out with include_blobs false. Raises
  // ToolError for a name that is no field, UsageError for a BLOB field
  // named with include_blobs false.
  RecordTexts(torvik::TDataFile& table, TextEncoding table_text,
              std::span<const std::string> field_names, bool include_blobs);

  // The header row: the chosen fields' names.
  std::vector<std::string> Header() const;
  // The cells of the record image (the record buffer size); null fields give
  // empty cells.
  std::vector<CsvCell> Cells(std::span<const uint8_t> record) const;

 private:
  std::string BlobText(const torvik::TFieldDescriptor& field,
                       std::span<const uint8_t> record) const;

  torvik::TDataFile& table_;
  TextEncoding table_text_;
  FieldText texts_;
  std::vector<uint16_t> fields_;
};

// The encoding the --encoding option names; UsageError for an unknown one.
TextEncoding CsvEncoding(const std::string& name);

// The UTF-8 cells in the CSV file's encoding; ToolError naming the row
// ("record 12") and the column's header for a character it lacks.
std::vector<CsvCell> InEncoding(const std::vector<CsvCell>& cells, const TextEncoding& encoding,
                                const std::vector<std::string>& header, const std::string& row);

}  // namespace tools

// seek: the nearest-key search the directory window makes per keystroke.
#include <vector>

#include "engine/data/data_format/record_image.h"
#include "engine/data/read_batch.h"
#include "tools/torvik/commands.h"
#include "tools/torvik/csv.h"
#include "tools/torvik/field_text.h"
#include "tools/torvik/record_texts.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/table_indexes.h"
#include "tools/torvik/tool_error.h"

namespace tools {

int RunSeek(const SeekOptions& options, CommandStreams& streams) {
  const TextEncoding csv_encoding = CsvEncoding(options.table.encoding);
  OpenTable table(options.table.table, TableAccess::ReadOnly, options.table.Passwords());
  torvik::TDataFile& file = table.File();
  const TextEncoding table_text = table.TextOf(options.table.code_page);
  streams.message_names = table_text;
  file.SelectIndex(FindIndexNamed(file.IndexFile(), table_text, options.index).number);
  const torvik::TIndexDescriptor& index = file.GetIndexDesc(file.ActiveIndexNo());
  if (options.values.size() > index.field_count) {
    throw UsageError("the index " + options.index + " has " + std::to_string(index.field_count) +
                     " key fields, not " + std::to_string(options.values.size()));
  }

  // The values go into the leading key fields of a record with the field's
  // ordinary conversion, as a CSV cell would; an empty value is null.
  std::vector<uint8_t> source(file.RecordSize(), 0);
  const FieldText texts(table_text);
  for (size_t i = 0; i < options.values.size(); ++i) {
    const uint16_t number = index.field_numbers[i];
    const torvik::TFieldDescriptor& field =
        file.GetFieldDesc(torvik::TFieldList::FieldList, number);
    if (options.values[i].empty()) {
      file.PutField(torvik::TFieldList::FieldList, number, false, nullptr, source);
      continue;
    }
    try {
      const std::vector<uint8_t> value = texts.Parse(field, options.values[i]);
      file.PutField(torvik::TFieldList::FieldList, number, false, value.data(), source);
    } catch (const ValueTextError& error) {
      throw ToolError("field \"" + table_text.Decode(field.name) + "\": " + error.what());
    }
  }
  std::vector<uint8_t> record(file.RecordSize());
  // The search and the record it lands on are read as one.
  torvik::TReadBatch batch(file);
  file.FindKey(false, source, record, 0, true, static_cast<uint8_t>(options.values.size()));
  const int landed = file.ReadCurrent(record, false);
  batch.End();
  // The search stands on the record it lands on; an empty table has none.
  if (landed != 0) {
    streams.err << "torvik: the search lands on no record\n";
    return kExitNotFound;
  }

  const RecordTexts record_texts(file, table_text, {}, true);
  const std::vector<std::string> header = record_texts.Header();
  CsvWriter writer(streams.out);
  const std::vector<CsvCell> header_cells(header.begin(), header.end());
  writer.WriteRecord(InEncoding(header_cells, csv_encoding, header, "header"));
  writer.WriteRecord(InEncoding(record_texts.Cells(record), csv_encoding, header,
                                "record " + std::to_string(torvik::RecordLink(record))));
  return kExitSuccess;
}

}  // namespace tools

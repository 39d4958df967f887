/*
 * Turns rows of CSV cells into table records in two stages, with the column-to-field mapping made
 * once from the header. The constructor resolves each header name to a field number in columns_,
 * and Build uses that list by position to fill, check and return one record image per row. Build
 * leaves BLOB contents beside the image, and Append later puts them into the table together with
 * the record. Engine and conversion errors that surface here are rethrown as ToolError with the
 * line of the CSV row in front.
 */
#include "tools/torvik/record_builder.h"

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/record_image.h"
#include "platform/rtl/exceptions.h"
#include "tools/torvik/blob_values.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

using torvik::TFieldDescriptor;
using torvik::TFieldList;

// Stands in for a BLOB value while a record is checked before its values
// are written: any positive reference marks the field as not null.
constexpr int32_t kPendingBlobReference = 1;

std::string AtLine(size_t line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

RecordBuilder::RecordBuilder(torvik::TDataFile& table, TextEncoding table_text,
                             std::span<const std::string> header)
    : table_(table), table_text_(table_text), texts_(table_text) {
  for (size_t column = 0; column < header.size(); ++column) {
    const auto name = table_text_.Encode(header[column]);
    const TFieldDescriptor* field = nullptr;
    // A name the table's code page cannot express and a name the engine does not find both leave
    // field null, so they end in the same error below.
    if (name) {
      try {
        field = &table_.GetFieldDescByName(TFieldList::FieldList, *name);
      } catch (const torvik::ETorvikEngineError&) {
      }
    }
    if (field == nullptr) {
      throw ToolError(AtLine(1) + "column " + std::to_string(column + 1) + " \"" + header[column] +
                      "\" is not a field of the table");
    }
    const auto number = static_cast<uint16_t>(field->field_number);
    for (uint16_t taken : columns_) {
      // The AutoInc column is kept as 0, so its own field number never shows up in columns_ and a
      // repeat needs the second test. With an AutoInc field 1, the header "Id,Name,Id" has stored
      // 0 and 2 when the third column arrives, and the 0 gives it away.
      if (taken == number || (taken == 0 && field->IsAutoInc())) {
        throw ToolError(AtLine(1) + "the field \"" + header[column] + "\" has two columns");
      }
    }
    columns_.push_back(field->IsAutoInc() ? 0 : number);
  }
}

// Looks the field up by its number, so the column must not be the AutoInc one. Build skips that
// column before anything can fail on it.
void RecordBuilder::RaiseCellError(size_t line, size_t column, const std::string& why) const {
  const uint16_t number = columns_[column];
  const std::string name =
      table_text_.Decode(table_.GetFieldDesc(TFieldList::FieldList, number).name);
  throw ToolError(AtLine(line) + "field \"" + name + "\": " + why);
}

PreparedRecord RecordBuilder::Build(std::span<const CsvCell> cells, size_t line) const {
  // A blank line arrives as a single null cell. In a table import with one column it is a valid
  // row holding a null, so only wider headers refuse it here.
  if (cells.size() == 1 && !cells.front() && columns_.size() > 1) {
    throw ToolError(AtLine(line) + "a blank line where the header has " +
                    std::to_string(columns_.size()) + " cells");
  }
  if (cells.size() != columns_.size()) {
    throw ToolError(AtLine(line) + std::to_string(cells.size()) + " cells where the header has " +
                    std::to_string(columns_.size()));
  }
  PreparedRecord record;
  record.line = line;
  record.image.assign(table_.RecordSize(), 0);
  // The defaults go in first, so fields without a column keep them while the loop overwrites the
  // others.
  table_.InitRecord(record.image);
  for (size_t column = 0; column < cells.size(); ++column) {
    const uint16_t number = columns_[column];
    // The text of an AutoInc cell is not even parsed, so whatever it holds is accepted and
    // ignored.
    if (number == 0) continue;
    const TFieldDescriptor& field = table_.GetFieldDesc(TFieldList::FieldList, number);
    const CsvCell& cell = cells[column];
    // A null cell and an empty one both store null, which also replaces the field's default.
    if (!cell || cell->empty()) {
      table_.PutField(TFieldList::FieldList, number, false, nullptr, record.image);
      continue;
    }
    try {
      if (field.type_code == torvik::eftBlob) {
        record.blobs.emplace_back(number, texts_.ParseBlob(field, *cell));
        uint8_t pending[4];
        // CheckRecord must see the field as filled although its contents are not in the table yet.
        torvik::StoreLittleEndian<int32_t>(pending, kPendingBlobReference);
        table_.PutField(TFieldList::FieldList, number, false, pending, record.image);
      } else {
        const std::vector<uint8_t> value = texts_.Parse(field, *cell);
        table_.PutField(TFieldList::FieldList, number, false, value.data(), record.image);
      }
    } catch (const ValueTextError& error) {
      RaiseCellError(line, column, error.what());
    }
  }
  try {
    table_.CheckRecord(record.image);
  } catch (const platform::Exception& error) {
    throw ToolError(AtLine(line) + error.what());
  }
  // The placeholder refers to no stored value, so it is taken out once the check has passed and
  // the field stays null until Append.
  for (const auto& [number, contents] : record.blobs) {
    table_.PutField(TFieldList::FieldList, number, false, nullptr, record.image);
  }
  return record;
}

// Changes the record's image: the BLOB contents go in before AppendRecord, because the appended
// image has to carry them, and are freed only after it.
void RecordBuilder::Append(PreparedRecord& record) {
  try {
    for (const auto& [number, contents] : record.blobs) {
      if (!contents.empty()) PutBlobContents(table_, number, contents, record.image);
    }
    table_.AppendRecord(record.image);
    for (const auto& [number, contents] : record.blobs) {
      if (!contents.empty()) table_.FreeBlob(TFieldList::FieldList, number, record.image);
    }
  } catch (const platform::Exception& error) {
    throw ToolError(AtLine(record.line) + error.what());
  }
}

}  // namespace tools

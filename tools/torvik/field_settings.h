// The FIELD=VALUE settings of update: new values for fields of a table's
// records, read and checked before the first record changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "tools/torvik/text_encoding.h"

namespace tools {

class FieldSettings {
 public:
  // Each setting names a field (UTF-8, any letter case) and gives its value
  // text as a CSV cell would; nothing after the = is null. UsageError for a
  // setting without =; ToolError for a name that is no field, a field set
  // twice, a field the engine fills itself (AutoInc, calculated) or a value
  // text that is not a value of its field.
  FieldSettings(torvik::TDataFile& table, TextEncoding table_text,
                std::span<const std::string> settings);

  // Writes the values over the current record, whose image is given. The
  // engine's error when the record then breaks a rule of the table (a key
  // another record of a unique index has, a required field null, a value
  // beyond its bounds).
  void ChangeCurrent(std::span<uint8_t> record);

 private:
  struct Value {
    uint16_t field_number = 0;
    bool blob = false;
    // The data-size bytes, or a BLOB field's contents; empty is null.
    std::vector<uint8_t> bytes;
  };

  torvik::TDataFile& table_;
  std::vector<Value> values_;
};

}  // namespace tools

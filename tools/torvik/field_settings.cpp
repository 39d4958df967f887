/*
 * Turns FIELD=VALUE settings into value bytes once and then writes those bytes over one record
 * after another. The constructor does the parsing and checking, so a bad setting stops the work
 * before ChangeCurrent has run. ChangeCurrent fills the caller's record image, has the table write
 * it, and then lets go of the BLOB handles.
 */
#include "tools/torvik/field_settings.h"

#include <string_view>

#include "engine/base/engine_error.h"
#include "tools/torvik/blob_values.h"
#include "tools/torvik/field_text.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/tool_error.h"

namespace tools {

using torvik::TFieldDescriptor;
using torvik::TFieldList;

FieldSettings::FieldSettings(torvik::TDataFile& table, TextEncoding table_text,
                             std::span<const std::string> settings)
    : table_(table) {
  const FieldText texts(table_text);
  for (const std::string& setting : settings) {
    // The first = divides the setting, so a value may hold more of them: Name=a=b sets Name to
    // a=b.
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) {
      throw UsageError("--set " + setting + ": FIELD=VALUE expected");
    }
    const std::string name = setting.substr(0, equals);
    const std::string_view text = std::string_view(setting).substr(equals + 1);
    const TFieldDescriptor* field = nullptr;
    try {
      field = &table_.GetFieldDescByName(TFieldList::FieldList,
                                         InTableText(table_text, name, "the field name"));
    } catch (const torvik::ETorvikEngineError&) {
      throw ToolError("--set: \"" + name + "\" is not a field of the table");
    }
    const auto number = static_cast<uint16_t>(field->field_number);
    if (field->IsAutoInc() || field->IsCalculated()) {
      throw ToolError("--set: the field \"" + name + "\" is filled by the engine");
    }
    // Compared by field number, not by name, so two spellings of one field's name count as the
    // same field.
    for (const Value& taken : values_) {
      if (taken.field_number == number) {
        throw ToolError("--set: the field \"" + name + "\" is set twice");
      }
    }
    Value value{number, field->type_code == torvik::eftBlob, {}};
    try {
      // An empty text skips the parsing and leaves bytes empty, which ChangeCurrent passes on as
      // null.
      if (!text.empty()) {
        value.bytes = value.blob ? texts.ParseBlob(*field, text) : texts.Parse(*field, text);
      }
    } catch (const ValueTextError& error) {
      throw ToolError("--set: field \"" + name + "\": " + error.what());
    }
    values_.push_back(std::move(value));
  }
}

void FieldSettings::ChangeCurrent(std::span<uint8_t> record) {
  // Every value goes into the image before the single ModifyRecord, so the record is written once
  // with all of them.
  for (const Value& value : values_) {
    if (value.blob) {
      PutBlobContents(table_, value.field_number, value.bytes, record);
    } else {
      table_.PutField(TFieldList::FieldList, value.field_number, false,
                      value.bytes.empty() ? nullptr : value.bytes.data(), record);
    }
  }
  table_.ModifyRecord(record, false, true);
  // The record write has saved the BLOB values; their handles are let go.
  for (const Value& value : values_) {
    if (value.blob) table_.FreeBlob(TFieldList::FieldList, value.field_number, record);
  }
}

}  // namespace tools

/*
 * Turns a JSON table schema into a TableSchema, and that into the engine's table definition,
 * refusing bad input with a SchemaError that says where it stands. ParseTableSchema reads the
 * locale first, since it settles the code page for names and value texts, then the fields, then
 * the indexes, which are resolved against the finished field list. SchemaObject wraps each JSON
 * object and carries its place for the messages. ResolveIndexDefinition runs once while parsing,
 * purely as a check, and again in MakeTableDefinition, which keeps the result. SchemaTypeName goes
 * the other way, from descriptor codes to a type name.
 */
#include "tools/torvik/table_schema.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "engine/base/field_types.h"
#include "engine/base/value_conversions.h"
#include "engine/index/index_descriptor.h"
#include "platform/os/locale.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "tools/torvik/descriptor_texts.h"
#include "tools/torvik/system_reason.h"
#include "tools/torvik/text_encoding.h"

namespace tools {
namespace {

using nlohmann::json;
using torvik::TFieldDescriptor;

// A schema type: its name, the descriptor codes, and which sizes it takes.
struct SchemaType {
  std::string_view name;
  uint8_t type_code;
  uint8_t subtype_code;
  // When true, ParseField demands a size; when false, it refuses one.
  bool takes_size;
  // Unlike a size, decimals may be left out where they are taken, and then count as 0.
  bool takes_decimals;
};

// Searched by name when parsing and by codes when naming a type. The array size must equal the
// number of rows: a spare element would have an empty name, and an empty type name would then
// match it.
constexpr std::array<SchemaType, 19> kSchemaTypes = {{
    {"string", torvik::eftString, torvik::estNone, true, false},
    {"date", torvik::eftDate, torvik::estNone, false, false},
    {"blob", torvik::eftBlob, torvik::estBinary, false, false},
    {"memo", torvik::eftBlob, torvik::estMemo, false, false},
    {"formattedmemo", torvik::eftBlob, torvik::estFormattedMemo, false, false},
    {"graphic", torvik::eftBlob, torvik::estGraphic, false, false},
    {"typedbinary", torvik::eftBlob, torvik::estTypedBinary, false, false},
    {"boolean", torvik::eftBoolean, torvik::estNone, false, false},
    {"smallint", torvik::eftSmallInt, torvik::estNone, false, false},
    {"integer", torvik::eftInteger, torvik::estNone, false, false},
    {"autoinc", torvik::eftInteger, torvik::estAutoInc, false, false},
    {"float", torvik::eftFloat, torvik::estNone, false, false},
    {"money", torvik::eftFloat, torvik::estMoney, false, false},
    {"bcd", torvik::eftBCD, torvik::estNone, false, true},
    {"bytes", torvik::eftBytes, torvik::estNone, true, false},
    {"varbytes", torvik::eftVarBytes, torvik::estNone, true, false},
    {"time", torvik::eftTime, torvik::estNone, false, false},
    {"timestamp", torvik::eftTimeStamp, torvik::estNone, false, false},
    {"word", torvik::eftWord, torvik::estNone, false, false},
}};
// Kept out of the table because SchemaTypeName recognises it by the type code alone, whatever the
// subtype.
constexpr SchemaType kLongWord = {"longword", torvik::eftLongWord, torvik::estNone, false, false};

// The position is the numeric value of KeyCompression, cast in both directions, so "prefix" is 1
// and "both" is 3. Reordering the names would change the mode a schema selects.
constexpr std::array<std::string_view, 4> kCompressionNames = {"none", "prefix", "trailing",
                                                               "both"};

// Letter case counts here, unlike in field and index names: "String" is not found. The pointer
// leads to a constant, so it stays valid; null means an unknown type.
const SchemaType* FindSchemaType(std::string_view name) {
  if (name == kLongWord.name) return &kLongWord;
  for (const SchemaType& type : kSchemaTypes) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

// Reads one JSON object, knowing where it is for the messages.
class SchemaObject {
 public:
  // Refusing anything but an object here lets the other methods look up keys without checking the
  // kind of value again.
  SchemaObject(const json& value, std::string place) : value_(value), place_(std::move(place)) {
    if (!value_.is_object()) Fail("must be an object");
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw SchemaError("schema: " + place_ + " " + what);
  }
  // For the key "size" in fields[2] the message reads "schema: fields[2].size is missing". Being
  // noreturn, it can end a branch of a function that returns a value.
  [[noreturn]] void FailAt(std::string_view key, const std::string& what) const {
    throw SchemaError("schema: " + place_ + "." + std::string(key) + " " + what);
  }

  // Called before the keys are read, because a lookup treats an absent key as a default: without
  // this check a misspelt "uniqe" would quietly give an index that is not unique.
  void AllowOnly(std::initializer_list<std::string_view> keys) const {
    for (const auto& [key, unused] : value_.items()) {
      // Keys beginning with "//" are comments, since JSON has none.
      if (key.starts_with("//")) continue;
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        Fail("has an unknown key \"" + key + "\"");
      }
    }
  }

  // Null means the key is absent. A key written with the JSON value null is present, so the typed
  // readers refuse it instead of taking the default. The pointer leads into the parsed document.
  const json* Find(std::string_view key) const {
    const auto found = value_.find(key);
    return found == value_.end() ? nullptr : &*found;
  }

  // Required asks only that the key be there. For an optional key, an empty string and an absent
  // key give the same result.
  std::string String(std::string_view key, bool required) const {
    const json* value = Find(key);
    if (value == nullptr) {
      if (required) FailAt(key, "is missing");
      return {};
    }
    if (!value->is_string()) FailAt(key, "must be a string");
    return value->get<std::string>();
  }

  bool Boolean(std::string_view key) const {
    const json* value = Find(key);
    if (value == nullptr) return false;
    if (!value->is_boolean()) FailAt(key, "must be true or false");
    return value->get<bool>();
  }

  // Both bounds are allowed values. An absent key gives nullopt and not 0, so that callers can
  // tell a given 0 from no value.
  std::optional<int64_t> Integer(std::string_view key, int64_t lowest, int64_t highest) const {
    const json* value = Find(key);
    if (value == nullptr) return std::nullopt;
    // A number written with a fraction, such as 2.0, is refused too. The unsigned test covers
    // values beyond int64_t, which wrap in the signed read: 18446744073709551615 would read as -1
    // and slip into a range that allows negative numbers.
    if (!value->is_number_integer() || value->get<int64_t>() < lowest ||
        value->get<int64_t>() > highest ||
        (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(highest))) {
      FailAt(key, "must be an integer from " + std::to_string(lowest) + " to " +
                      std::to_string(highest));
    }
    return value->get<int64_t>();
  }

  // A value text of a field (default, min, max): a string, a number or a
  // boolean, in the table's code page; empty when the key is absent.
  std::string ValueText(std::string_view key, const TextEncoding& table_text) const {
    const json* value = Find(key);
    if (value == nullptr) return {};
    std::string text;
    if (value->is_string()) {
      text = value->get<std::string>();
    } else if (value->is_number()) {
      // The shortest text that reads back as the number, with a point.
      text = value->dump();
    } else if (value->is_boolean()) {
      // A JSON boolean becomes one of these words, so that true and "True" give the same text.
      text = value->get<bool>() ? "True" : "False";
    } else {
      FailAt(key, "must be a string, a number or a boolean");
    }
    return Encoded(key, text, table_text);
  }

  std::string Encoded(std::string_view key, const std::string& text,
                      const TextEncoding& table_text) const {
    // Characters the code page lacks are an error at this key, so no name or value text is stored
    // with substitutes.
    auto encoded = table_text.Encode(text);
    if (!encoded) {
      FailAt(key, "holds characters that code page " + std::to_string(table_text.CodePageNumber()) +
                      " lacks");
    }
    return *encoded;
  }

  // An absent optional key and an empty list both give an empty result, so a caller that needs
  // entries has to check for them. A wrong item is reported at the key, without its position.
  std::vector<std::string> StringList(std::string_view key, bool required,
                                      const TextEncoding& table_text) const {
    const json* value = Find(key);
    if (value == nullptr) {
      if (required) FailAt(key, "is missing");
      return {};
    }
    if (!value->is_array()) FailAt(key, "must be a list of field names");
    std::vector<std::string> names;
    for (const json& item : *value) {
      if (!item.is_string()) FailAt(key, "must be a list of field names");
      names.push_back(Encoded(key, item.get<std::string>(), table_text));
    }
    return names;
  }

  const std::string& Place() const { return place_; }

 private:
  // A reference into the parsed document, which must outlive this object; ParseTableSchema holds
  // the document until it returns.
  const json& value_;
  std::string place_;
};

// Fills the type codes, size and decimals first, because the value texts are converted and
// compared against the descriptor. The number is the field's position counted from 1, by which
// indexes refer to it.
TFieldDescriptor ParseField(const SchemaObject& field, int16_t number,
                            const TextEncoding& table_text, const DescriptorTexts& value_texts) {
  field.AllowOnly({"name", "type", "size", "decimals", "required", "min", "max", "default"});
  TFieldDescriptor descriptor;
  descriptor.field_number = number;
  // Encoding comes before the length check, so the limit counts bytes in the table's code page: an
  // "é" is one byte in a single-byte code page, though two in the UTF-8 of the schema.
  descriptor.name = field.Encoded("name", field.String("name", true), table_text);
  // The format holds no more; the name is refused rather than cut.
  if (descriptor.name.size() > torvik::kMaxFieldNameLength) {
    field.FailAt("name",
                 "is longer than " + std::to_string(torvik::kMaxFieldNameLength) + " characters");
  }
  const std::string type_name = field.String("type", true);
  const SchemaType* type = FindSchemaType(type_name);
  if (type == nullptr) field.FailAt("type", "\"" + type_name + "\" is not a field type");
  descriptor.type_code = type->type_code;
  descriptor.subtype_code = type->subtype_code;
  // The upper bound also protects the cast to uint8_t below, so kMaxDeclaredSize must fit in one
  // byte.
  const auto size = field.Integer("size", 1, torvik::kMaxDeclaredSize);
  if (type->takes_size) {
    if (!size) field.FailAt("size", "is missing");
    descriptor.declared_size = static_cast<uint8_t>(*size);
  } else if (size) {
    field.FailAt("size", "is not taken by the type " + type_name);
  }
  const auto decimals = field.Integer("decimals", 0, torvik::kMaxScaledDecimals);
  // Tests whether the key was given, not its value: even "decimals": 0 is refused for a type such
  // as integer.
  if (decimals && !type->takes_decimals) {
    field.FailAt("decimals", "is not taken by the type " + type_name);
  }
  descriptor.declared_decimals = static_cast<uint8_t>(decimals.value_or(0));
  descriptor.required = field.Boolean("required");
  // Must follow the assignments of codes, size and decimals, and comes before the descriptor is
  // handed to the value text conversion.
  descriptor.RecomputeDataSize();
  // Each pair ties a schema key to the descriptor member it fills, so the three texts share one
  // path and each error names its own key.
  for (const auto& [key, text] :
       {std::pair{"min", &descriptor.minimum_text}, std::pair{"max", &descriptor.maximum_text},
        std::pair{"default", &descriptor.default_text}}) {
    const std::string given = field.ValueText(key, table_text);
    // An empty string counts as no value, just like an absent key.
    if (given.empty()) continue;
    try {
      *text = value_texts.Stored(descriptor, given);
    } catch (const ValueTextError& error) {
      field.FailAt(key, error.what());
    }
    // The limit applies to the converted text that goes into the descriptor, not to the text as
    // written in the schema.
    if (text->size() > torvik::kMaxValueTextLength) {
      field.FailAt(key,
                   "is longer than " + std::to_string(torvik::kMaxValueTextLength) + " characters");
    }
  }
  // With only one bound given there is nothing to compare.
  if (!descriptor.minimum_text.empty() && !descriptor.maximum_text.empty()) {
    bool above = false;
    try {
      above = value_texts.Above(descriptor, descriptor.minimum_text, descriptor.maximum_text);
    } catch (const platform::Exception&) {
      // A text that is no value of the field is the engine's to refuse.
    }
    // Raised after the try block, so the handler above cannot swallow this error.
    if (above) field.FailAt("min", "lies above max");
  }
  return descriptor;
}

// Reads the keys without looking at the table's fields; whether the names match any field is
// settled by ResolveIndexDefinition.
IndexSchema ParseIndex(const SchemaObject& index, const TextEncoding& table_text) {
  index.AllowOnly({"primary", "name", "fields", "unique", "descending", "caseInsensitive",
                   "compression", "descendingFields"});
  IndexSchema schema;
  schema.primary = index.Boolean("primary");
  schema.name = index.Encoded("name", index.String("name", false), table_text);

  schema.fields = index.StringList("fields", true, table_text);
  // Catches "fields": [], which passes as a present and well-formed list.
  if (schema.fields.empty()) index.FailAt("fields", "must name at least one field");
  schema.unique = index.Boolean("unique");
  schema.descending = index.Boolean("descending");
  schema.case_insensitive = index.Boolean("caseInsensitive");
  const std::string compression = index.String("compression", false);
  // With the key absent or empty, the schema keeps its default compression.
  if (!compression.empty()) {
    const std::optional<KeyCompression> mode = KeyCompressionNamed(compression);
    if (!mode) index.FailAt("compression", "must be none, prefix, trailing or both");
    schema.compression = *mode;
  }
  schema.descending_fields = index.StringList("descendingFields", false, table_text);
  return schema;
}

// Field and index names are told apart without regard to letter case, the
// way the engine finds a field or an index by its name, so that a name one
// command takes every command takes.
bool SameName(std::string_view a, std::string_view b) {
  return platform::AnsiCompareText(a, b) == 0;
}

// The language starts at 1 because a language_id of 0 means a table without a locale, which
// ResolveIndexDefinition tests for. An absent sort is 0.
void ParseLocale(const SchemaObject& locale, TableSchema& table) {
  locale.AllowOnly({"language", "sort"});
  const auto language = locale.Integer("language", 1, UINT16_MAX);
  if (!language) locale.FailAt("language", "is missing");
  table.language_id = static_cast<uint16_t>(*language);
  table.sort_id = static_cast<uint16_t>(locale.Integer("sort", 0, UINT16_MAX).value_or(0));
  // Language and sort are checked as a pair, so the error names the whole locale object and
  // neither key.
  if (!platform::os::IsValidLocale(torvik::MakeLocaleId(table.language_id, table.sort_id))) {
    locale.Fail("is not a locale this system knows");
  }
}

}  // namespace

std::string_view CompressionName(KeyCompression compression) {
  // The remainder keeps an out-of-range value inside the array: 5 gives index 1, "prefix".
  return kCompressionNames[static_cast<size_t>(compression) % kCompressionNames.size()];
}

// The inverse of CompressionName: the position found is the enum value, so "trailing" gives 2. The
// match is exact, letter case included.
std::optional<KeyCompression> KeyCompressionNamed(std::string_view name) {
  const auto found = std::find(kCompressionNames.begin(), kCompressionNames.end(), name);
  if (found == kCompressionNames.end()) return std::nullopt;
  return static_cast<KeyCompression>(found - kCompressionNames.begin());
}

TableSchema ReadTableSchema(const std::string& path) {
  // Cleared so that an error number left by an earlier call cannot pass for the reason this open
  // failed.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw SchemaError("cannot read " + path + SystemReason());
  return ParseTableSchema(
      std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

// Goes from the most exact match to the loosest, so a field with an unlisted subtype still gets a
// usable name.
std::string SchemaTypeName(const TFieldDescriptor& field) {
  if (field.type_code == kLongWord.type_code) return std::string(kLongWord.name);
  // Codes and subtypes are matched together first, which tells "memo" from "graphic" and "autoinc"
  // from "integer".
  for (const SchemaType& type : kSchemaTypes) {
    if (type.type_code == field.type_code && type.subtype_code == field.subtype_code) {
      return std::string(type.name);
    }
  }
  // Subtypes that show as a plain BLOB.
  if (field.type_code == torvik::eftBlob) return "blob";
  // An unlisted subtype falls back to the row without one, so an eftFloat field shows as "float".
  // BLOBs are handled before this, as none of their rows has estNone.
  for (const SchemaType& type : kSchemaTypes) {
    if (type.type_code == field.type_code && type.subtype_code == torvik::estNone) {
      return std::string(type.name);
    }
  }
  // Not a name the parser accepts; it only shows the code.
  return "type " + std::to_string(field.type_code);
}

TableSchema ParseTableSchema(std::string_view json_text) {
  json document;
  try {
    // The SchemaObjects below refer into this document, so it must stay alive and unchanged until
    // parsing ends.
    document = json::parse(json_text);
  } catch (const json::parse_error& error) {
    throw SchemaError(std::string("schema: not JSON: ") + error.what());
  }
  const SchemaObject root(document, "(top level)");
  root.AllowOnly({"locale", "blobBlockSize", "encrypted", "fields", "indexes"});

  TableSchema table;
  // Must come before the text encoding is chosen, which depends on the language and sort read
  // here.
  if (const json* locale = root.Find("locale")) ParseLocale(SchemaObject(*locale, "locale"), table);
  // UTF-8 stands in when no encoding is available for the table's code page.
  const TextEncoding table_text =
      TextEncoding::CodePage(TableCodePage(table.language_id, table.sort_id))
          .value_or(TextEncoding::Utf8());
  // A block carries an 18-byte header, so smaller blocks hold nothing.
  table.blob_block_size =
      static_cast<uint16_t>(root.Integer("blobBlockSize", 19, UINT16_MAX).value_or(0));
  table.encrypted = root.Boolean("encrypted");

  // An absent key, a value of another kind and an empty list all get the same message.
  const json* fields = root.Find("fields");
  if (fields == nullptr || !fields->is_array() || fields->empty()) {
    root.FailAt("fields", "must be a list of at least one field");
  }
  // Checked before the loop, which narrows each field number to int16_t.
  if (fields->size() > torvik::kMaxFieldCount) {
    root.FailAt("fields", "holds more than " + std::to_string(torvik::kMaxFieldCount) + " fields");
  }
  // Built from the locale already read, and shared by all fields.
  const DescriptorTexts value_texts(table.language_id, table.sort_id);
  // Set by the first autoinc field. The exchange returns the previous value: false for the first
  // such field, which passes, and true for the second, which fails.
  bool has_auto_inc = false;
  for (size_t i = 0; i < fields->size(); ++i) {
    const SchemaObject field((*fields)[i], "fields[" + std::to_string(i) + "]");
    table.fields.push_back(ParseField(field, static_cast<int16_t>(i + 1), table_text, value_texts));
    // Both would be the record ID.
    if (table.fields.back().IsAutoInc() && std::exchange(has_auto_inc, true)) {
      field.Fail("is a second autoinc field; a table has at most one");
    }
  }

  // A table may have no indexes, so the key is optional, but a null there is not a list and is
  // refused.
  if (const json* indexes = root.Find("indexes")) {
    if (!indexes->is_array()) root.FailAt("indexes", "must be a list");
    for (size_t i = 0; i < indexes->size(); ++i) {
      const SchemaObject index((*indexes)[i], "indexes[" + std::to_string(i) + "]");
      IndexSchema parsed = ParseIndex(index, table_text);
      try {
        // The result is dropped; the call is there for its errors, so that a bad index is refused
        // while its place is known. The message becomes, for example, "schema: indexes[2]
        // fields[0] names no field of the table".
        ResolveIndexDefinition(parsed, table.fields, table.language_id);
      } catch (const SchemaError& error) {
        index.Fail(error.what());
      }
      table.indexes.push_back(std::move(parsed));
    }
  }
  return table;
}

// Indexes keep the order of the schema. They are resolved again here, so a schema that did not
// come from the parser gets the same checks, though its errors carry no place.
torvik::TTableDefinition MakeTableDefinition(const TableSchema& schema,
                                             std::string_view table_name) {
  torvik::TTableDefinition definition;
  definition.table_name = table_name;
  definition.fields = schema.fields;
  for (const IndexSchema& index : schema.indexes) {
    definition.indexes.push_back(ResolveIndexDefinition(index, schema.fields, schema.language_id));
  }
  definition.language_id = schema.language_id;
  definition.sort_id = schema.sort_id;
  definition.blob_block_size = schema.blob_block_size;
  return definition;
}

// Turns the names of the key fields into field numbers and settles the direction of each. Errors
// name only the key within the index; the parser adds which index it was. The two lists in the
// definition run parallel, one entry for each key field.
torvik::TIndexDefinition ResolveIndexDefinition(const IndexSchema& index,
                                                const torvik::TFieldDescriptors& fields,
                                                uint16_t language_id) {
  // The format holds no more; the name is refused rather than cut.
  if (index.name.size() > torvik::kMaxIndexNameLength) {
    throw SchemaError("name is longer than " + std::to_string(torvik::kMaxIndexNameLength) +
                      " characters");
  }
  torvik::TIndexDefinition definition;
  definition.primary = index.primary;
  definition.name = index.name;
  definition.unique = index.unique;
  definition.descending = index.descending;
  definition.case_insensitive = index.case_insensitive;
  definition.compression = static_cast<uint8_t>(index.compression);
  const auto same_name = SameName;
  // Follows the order of the key, not of the table: with fields Key and Name, an index on ["Name",
  // "Key"] gets the numbers 2 and 1.
  for (size_t key_field = 0; key_field < index.fields.size(); ++key_field) {
    const std::string& name = index.fields[key_field];
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const TFieldDescriptor& f) {
      return same_name(f.name, name);
    });
    if (found == fields.end()) {
      throw SchemaError("fields[" + std::to_string(key_field) + "] names no field of the table");
    }
    definition.field_numbers.push_back(static_cast<uint16_t>(found->field_number));
    const auto descending =
        std::find_if(index.descending_fields.begin(), index.descending_fields.end(),
                     [&](const std::string& d) { return same_name(d, name); });
    // Pushed for ascending fields too, before the continue, to keep step with field_numbers: a key
    // of A and B with "b" descending gives false, true.
    definition.field_descending.push_back(descending != index.descending_fields.end());
    if (descending == index.descending_fields.end()) continue;
    // Keys sort so: a descending index turns every field around, and with a
    // locale only strings are turned around on their own.
    const std::string place =
        "descendingFields[" + std::to_string(descending - index.descending_fields.begin()) + "]";
    // A direction that would change nothing is refused rather than ignored, so the schema does not
    // promise an order the index lacks.
    if (index.descending) {
      throw SchemaError(place + " has no effect: the whole index is descending");
    }
    // Without a locale, language_id is 0 and a field of another type may descend on its own.
    if (language_id != 0 && found->type_code != torvik::eftString) {
      throw SchemaError(place +
                        " has no effect: with a locale only string fields sort descending "
                        "on their own");
    }
  }
  // The loop above meets only the descending names that match a key field, so a stray one would
  // pass unnoticed without this second look from the other side.
  for (size_t i = 0; i < index.descending_fields.size(); ++i) {
    const std::string& name = index.descending_fields[i];
    if (std::none_of(index.fields.begin(), index.fields.end(),
                     [&](const std::string& f) { return same_name(f, name); })) {
      throw SchemaError("descendingFields[" + std::to_string(i) + "] is not a key field");
    }
  }
  return definition;
}

}  // namespace tools

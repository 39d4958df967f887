/*
 * Checks a set of field descriptors and normalises it in place, then optionally lays the fields
 * out in the record. ValidateFieldDescriptors takes the fields in order through TDescriptorRules,
 * which compares each with those before it and raises on the first broken rule. Offsets come last
 * because they depend on the data sizes recomputed during the checks. An error leaves the fields
 * already handled in their normalised form; nothing is rolled back.
 */
#include "engine/data/data_format/descriptor_validation.h"

#include <optional>

#include "engine/base/engine_error.h"
#include "engine/base/locale_settings.h"
#include "engine/base/short_string.h"
#include "engine/base/value_conversions.h"
#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/record_image.h"

namespace torvik {

namespace {

// Holds references only, so the descriptors and the context must outlive it. The field passed to
// Check belongs to the same vector as descriptors_, so edits to one field are seen when later ones
// are compared with it.
class TDescriptorRules {
 public:
  TDescriptorRules(const TFieldDescriptors& descriptors, const TDescriptorRulesContext& context)
      : descriptors_(descriptors), context_(context) {}

  void Check(TFieldDescriptor& field, size_t position) const {
    // The name goes first so that later errors carry it trimmed. The type is checked before the
    // value texts, which are read according to it.
    CheckName(field, position);
    CheckNumber(field, position);
    CheckType(field);
    CheckValueTexts(field);
  }

 private:
  [[noreturn]] void Raise(uint16_t code, const TFieldDescriptor& field) const {
    RaiseEngineError(code, context_.file_name, field.name, "", "");
  }

  void CheckName(TFieldDescriptor& field, size_t position) const {
    // Cut before the comparison below, so two long names that share their first 30 characters
    // count as equal.
    field.name = TrimChar(field.name, ' ').substr(0, kMaxFieldNameLength);
    // The test for empty must come first, as front() needs at least one character.
    if (field.name.empty() || !IsLetter(static_cast<uint8_t>(field.name.front()))) {
      Raise(kErrInvalidFieldName, field);
    }
    // Looking only at earlier fields still meets each pair once, and those names are already
    // normalised. The later field of a pair is the one reported.
    for (size_t other = 0; other < position; ++other) {
      if (CompareTextLocale(context_.language_id, context_.sort_id, field.name,
                            descriptors_[other].name, 0, true) == 0) {
        Raise(kErrInvalidFieldName, field);
      }
    }
  }

  void CheckNumber(const TFieldDescriptor& field, size_t position) const {
    for (size_t other = 0; other < position; ++other) {
      if (descriptors_[other].field_number == field.field_number) {
        Raise(kErrInvalidFieldDefinition, field);
      }
    }
  }

  void CheckType(TFieldDescriptor& field) const {
    if (field.type_code == eftUnknown) Raise(kErrInvalidFieldDefinition, field);
    const bool has_declared_size = field.type_code == eftString || field.type_code == eftBytes ||
                                   field.type_code == eftVarBytes;
    if (!has_declared_size) {
      // Cleared rather than refused: a date declared with size 12 passes with 0.
      field.declared_size = 0;
    } else if (field.declared_size > kMaxDeclaredSize) {
      Raise(kErrInvalidFieldDefinition, field);
    }
    if (field.type_code != eftBCD) field.declared_decimals = 0;
    // Must follow the clearing above, since the data size and data decimals are derived from the
    // declared ones.
    field.RecomputeDataSize();
  }

  void CheckValueTexts(const TFieldDescriptor& field) const {
    for (const std::string* text :
         {&field.default_text, &field.minimum_text, &field.maximum_text}) {
      if (!IsValidValueText(*text, field.type_code)) Raise(kErrInvalidValidityCheck, field);
    }
  }

  const TFieldDescriptors& descriptors_;
  const TDescriptorRulesContext& context_;
};

bool HasValueTexts(const TFieldDescriptors& descriptors) {
  for (const TFieldDescriptor& field : descriptors) {
    if (!field.default_text.empty() || !field.minimum_text.empty() || !field.maximum_text.empty()) {
      return true;
    }
  }
  return false;
}

void AssignOffsets(TFieldDescriptors& descriptors, std::string_view file_name) {
  // Each stored field takes its data size plus one byte. From 9, a string of 20 (data size 21)
  // takes 22 bytes, so the next field starts at 31.
  uint32_t running = kRecordPrefixSize;
  for (TFieldDescriptor& field : descriptors) {
    // An AutoInc field has a fixed place and a calculated field has none, so neither advances the
    // running offset.
    if (field.IsAutoInc()) {
      field.offset = kAutoIncFieldOffset;
    } else if (field.IsCalculated()) {
      field.offset = 0;
    } else {
      // Tested in 32 bits before the offset is narrowed; a 16-bit sum could wrap and pass.
      if (running + 1u + field.data_size > kMaxRecordSize) {
        RaiseEngineError(kErrMaxRecordSize, file_name, field.name, "", "");
      }
      field.offset = static_cast<uint16_t>(running);
      running += 1u + field.data_size;
    }
  }
}

}  // namespace

void ValidateFieldDescriptors(TFieldDescriptors& descriptors, bool assign_offsets,
                              const TDescriptorRulesContext& context) {
  if (descriptors.size() > kMaxFieldCount) {
    RaiseEngineError(kErrFieldLimits, context.file_name, "", "", "");
  }
  // Value texts are read in the table's number and date formats.
  std::optional<TableFormatSettingsGuard> table_formats;
  // The guard lives in this scope, so it covers the whole loop, and it is set up only when there
  // is a text to read.
  if (HasValueTexts(descriptors)) table_formats.emplace(context.language_id, context.sort_id);
  const TDescriptorRules rules(descriptors, context);
  for (size_t position = 0; position < descriptors.size(); ++position) {
    rules.Check(descriptors[position], position);
  }
  if (assign_offsets) AssignOffsets(descriptors, context.file_name);
}

}  // namespace torvik

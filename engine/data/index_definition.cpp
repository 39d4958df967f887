#include "engine/data/index_definition.h"

#include "engine/base/engine_error.h"
#include "engine/base/short_string.h"
#include "engine/index/index_file_header.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

void TIndexRules::Raise(uint16_t code, std::string_view index_name,
                        std::string_view field_name) const {
  RaiseEngineError(code, file_name_, field_name, "", index_name);
}

TIndexDescriptor TIndexRules::CheckNewIndex(const TIndexDefinition& definition,
                                            const TDefinedIndexes& defined) const {
  if (definition.primary && defined.has_primary) Raise(kErrPrimaryIndexExists);
  if (!definition.primary && defined.secondary_names.size() >= kLastSecondaryIndex) {
    Raise(kErrIndexLimits);
  }
  const std::string name = TrimChar(definition.name, ' ');
  CheckName(definition, name, defined);
  CheckFields(definition, name);

  TIndexDescriptor descriptor;
  descriptor.name = name;
  descriptor.descending = definition.descending;
  descriptor.case_insensitive = definition.case_insensitive;
  descriptor.unique = definition.primary || definition.unique;
  descriptor.compression = definition.compression;
  descriptor.field_count = static_cast<uint8_t>(definition.field_numbers.size());
  for (size_t i = 0; i < definition.field_numbers.size(); ++i) {
    descriptor.field_numbers[i] = definition.field_numbers[i];
    descriptor.field_descending[i] =
        i < definition.field_descending.size() && definition.field_descending[i] ? 1 : 0;
  }
  const uint8_t index_number = definition.primary ? kPrimaryIndex : kFirstSecondaryIndex;
  const std::optional<uint16_t> key_size = ComputeKeySize(index_number, descriptor, fields_);
  if (!key_size || *key_size > kKeyBufferSize) Raise(kErrInvalidKeySize, name);
  descriptor.key_size = *key_size;
  return descriptor;
}

void TIndexRules::CheckName(const TIndexDefinition& definition, const std::string& name,
                            const TDefinedIndexes& defined) const {
  if (name.size() > kMaxIndexNameLength) Raise(kErrInvalidIndexName, name);
  if (definition.primary) return;
  if (name.empty()) Raise(kErrSecondaryIndexNameMissing);
  if (platform::AnsiCompareText(name, kSysDeletedIndexName) == 0) Raise(kErrIndexExists, name);
  for (const std::string& other : defined.secondary_names) {
    if (platform::AnsiCompareText(name, other) == 0) Raise(kErrIndexExists, name);
  }
}

void TIndexRules::CheckFields(const TIndexDefinition& definition, const std::string& name) const {
  const size_t count = definition.field_numbers.size();
  if (count == 0 || count > kMaxIndexFields || definition.field_descending.size() > count ||
      definition.compression > kMaxCompressionMode) {
    Raise(kErrIndexLimits, name);
  }
  for (const uint16_t number : definition.field_numbers) {
    if (number == 0 || number > fields_.size()) {
      Raise(kErrInvalidIndexField, name, std::to_string(number));
    }
    // A BLOB field keys by its reference, which says nothing of its value;
    // a calculated field has no place in the stored record.
    const TFieldDescriptor& field = fields_[number - 1];
    if (field.type_code == eftBlob || field.IsCalculated()) {
      Raise(kErrInvalidIndexFieldType, name, field.name);
    }
  }
}

void TIndexRules::CheckIndexRemoval(uint8_t index_number) const {
  if (index_number == kPrimaryIndex) Raise(kErrPrimaryIndexRequired, kPrimaryIndexMessageName);
}

}  // namespace torvik

/*
 * Copies an index definition into a descriptor of fixed capacity, once its field lists are known
 * to fit.
 */
#include "engine/data/index_definition.h"

#include "engine/base/engine_error.h"

namespace torvik {

TIndexDescriptor RequestedDescriptor(const TIndexDefinition& definition,
                                     std::string_view file_name) {
  const size_t count = definition.field_numbers.size();
  // The loop below writes one slot per field with no bound of its own, so a 17th field must be
  // stopped here.
  if (count > kMaxIndexFields || definition.field_descending.size() > count) {
    RaiseEngineError(kErrIndexLimits, file_name, "", "", definition.name);
  }
  TIndexDescriptor descriptor;
  descriptor.name = definition.name;
  descriptor.descending = definition.descending;
  descriptor.case_insensitive = definition.case_insensitive;
  descriptor.unique = definition.unique;
  descriptor.compression = definition.compression;
  descriptor.field_count = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    descriptor.field_numbers[i] = definition.field_numbers[i];
    // Directions may be fewer than the fields, and the remaining fields ascend: {true} for three
    // fields gives 1, 0, 0.
    descriptor.field_descending[i] =
        i < definition.field_descending.size() && definition.field_descending[i] ? 1 : 0;
  }
  return descriptor;
}

}  // namespace torvik

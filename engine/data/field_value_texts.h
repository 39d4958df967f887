// The texts of a field descriptor read as values of the field: the default
// that fills a new record and the minimum and maximum a record is checked
// against.
//
// Texts are read with the process-wide format settings; the cursor installs
// the table's settings around these calls. A text that does not convert
// raises the platform's conversion error.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/base/engine_alloc.h"
#include "engine/data/data_format/field_descriptor.h"

namespace torvik {

// The value bytes (the field's data size) of a default text. "DATE", "TIME"
// and "NOW" (any letter case) stand for today, the time of day and now where
// the type allows them; types without a text form get zero bytes.
EngineBlock DefaultValueBytes(const TFieldDescriptor& field, std::string_view text);

// The table whose texts are compared: string limits collate by its locale.
struct TLimitLocale {
  uint16_t language_id = 0;
  uint16_t sort_id = 0;
};

// -1, 0 or +1: the stored value (the field's data size bytes) below, equal to
// or above the limit text. Types that have no order for limits compare equal,
// so they always pass.
int CompareWithLimit(const TFieldDescriptor& field, const uint8_t* value, std::string_view limit,
                     const TLimitLocale& locale);

}  // namespace torvik

// The table the index file target opens its input against: a fixed set of
// fields of the common key types, and the cursor as an index file of that
// table sees it (used alone, exclusive, not encrypted, no locale).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/index/index_host.h"

namespace torvik::fuzzing {

// Field numbers of the index target's table, in order from 1.
enum TIndexTableField : uint16_t {
  kNumberField = 1,  // Integer
  kNameField = 2,    // String 20
  kCodeField = 3,    // Bytes 8
  kSmallField = 4,   // SmallInt
  kPriceField = 5,   // Float
  kDateField = 6,    // Date
  kStreetField = 7,  // String 200: wide keys, few to a page
  kFlagField = 8,    // Boolean
};

// The table's stored descriptors, laid out from offset 9.
const std::vector<TFieldDescriptor>& IndexTableFields();
// Bytes of one record image of that table.
uint32_t IndexTableRecordSize();

class TFuzzIndexHost : public TIndexHost {
 public:
  // A single exclusive user: other users never change the file.
  bool BeginRead() override { return false; }
  const uint8_t* FetchRecordForScan(uint32_t) override { return nullptr; }
  bool IsEncrypted() const override { return false; }
  platform::os::LocaleId LocaleId() const override { return 0; }
  std::span<const TFieldDescriptor> TableFields() const override { return IndexTableFields(); }
  bool TableWriteLockHeld() const override { return false; }
  bool StrictChangeDetection() const override { return false; }
};

}  // namespace torvik::fuzzing

// The field type and subtype codes stored in a field descriptor of a data
// file (descriptor bytes 84 and 85). The numbers are part of the file format.
#pragma once

#include <cstdint>

namespace torvik {

enum FieldType : uint8_t {
  eftUnknown = 0,
  eftString = 1,
  eftDate = 2,
  eftBlob = 3,
  eftBoolean = 4,
  eftSmallInt = 5,
  eftInteger = 6,
  eftFloat = 7,
  eftBCD = 8,
  eftBytes = 9,
  eftTime = 10,
  eftTimeStamp = 11,
  eftWord = 12,
  eftLongWord = 13,
  eftExtended = 14,
  eftVarBytes = 15,
  // Codes from 16 on carry raw bytes of the declared size.
};

enum FieldSubtype : uint8_t {
  estNone = 0,
  estMoney = 21,
  estMemo = 22,
  estBinary = 23,
  estFormattedMemo = 24,
  estOleObject = 25,
  estGraphic = 26,
  estOleObjectAlt = 27,
  estTypedBinary = 28,
  estAutoInc = 29,
};

}  // namespace torvik

/*
 * Turns the text of a default into the bytes a field stores, and orders a stored value against the
 * text of a limit. Both share the helpers for integers, scaled decimals and dates, so a limit is
 * compared in the form in which a default would be stored. The field's type code picks the
 * conversion, and conversion errors pass through to the caller.
 */
#include "engine/data/field_value_texts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/little_endian.h"
#include "engine/base/value_conversions.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

// Only the text is upper-cased, so the keyword must be passed in capitals; " now " matches "NOW".
bool IsKeyword(std::string_view text, std::string_view keyword) {
  return platform::UpperCase(platform::Trim(text)) == keyword;
}

// An integer text that must fit the field's width.
int32_t IntegerOfWidth(std::string_view text, int32_t minimum, int32_t maximum) {
  const int32_t value = platform::StrToInt(text);
  // Refuses what the cast in StoreInteger would otherwise wrap: 70000 in an eftWord field would be
  // stored as 4464.
  if (value < minimum || value > maximum) {
    throw platform::EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

int32_t IntegerText(const TFieldDescriptor& field, std::string_view text) {
  switch (field.type_code) {
    case eftSmallInt:
      return IntegerOfWidth(text, std::numeric_limits<int16_t>::min(),
                            std::numeric_limits<int16_t>::max());
    case eftWord:
      return IntegerOfWidth(text, 0, std::numeric_limits<uint16_t>::max());
    default:
      return platform::StrToInt(text);
  }
}

// Reads with the width and sign of the type: the bytes FF FF are -1 for eftSmallInt and 65535 for
// eftWord.
int32_t StoredInteger(const TFieldDescriptor& field, const uint8_t* value) {
  switch (field.type_code) {
    case eftSmallInt:
      return LoadLittleEndian<int16_t>(value);
    case eftWord:
      return LoadLittleEndian<uint16_t>(value);
    default:
      return LoadLittleEndian<int32_t>(value);
  }
}

void StoreInteger(const TFieldDescriptor& field, int32_t number, uint8_t* value) {
  switch (field.type_code) {
    case eftSmallInt:
      StoreLittleEndian<int16_t>(value, static_cast<int16_t>(number));
      break;
    case eftWord:
      StoreLittleEndian<uint16_t>(value, static_cast<uint16_t>(number));
      break;
    default:
      StoreLittleEndian<int32_t>(value, number);
      break;
  }
}

struct TDayAndTime {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
};

TDayAndTime SplitDateTime(platform::TDateTime value) {
  TDayAndTime split;
  platform::DateTimeToDayNumber(value, split.day_number, split.milliseconds);
  return split;
}

// The stored form of an eftTimeStamp value.
double TimeStampOf(platform::TDateTime value) {
  const TDayAndTime split = SplitDateTime(value);
  // The day number becomes a double before the multiplication, as the milliseconds of 25 days,
  // 2160000000, no longer fit a signed 32-bit integer.
  return static_cast<double>(split.day_number) * platform::kMillisecondsPerDay + split.milliseconds;
}

// Rounds to the field's declared decimals before scaling, so a limit is compared at the precision
// a default is stored with.
int64_t ScaledText(const TFieldDescriptor& field, std::string_view text) {
  const int decimals = field.declared_decimals;
  return CurrencyToScaled(decimals, RoundCurrency(platform::StrToCurr(text), decimals));
}

// Needs only the less-than operator; a NaN is neither below nor above anything and so gives 0.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The text of a stored string value: up to its first zero byte.
std::string_view StoredText(const TFieldDescriptor& field, const uint8_t* value) {
  // The search stops at the data size, so a value without a zero byte is taken whole.
  const auto* end = std::find(value, value + field.data_size, uint8_t{0});
  return {reinterpret_cast<const char*>(value), static_cast<size_t>(end - value)};
}

}  // namespace

// A short string fills only part of the block and a type without a case writes nothing; both count
// on the rest being zero.
EngineBlock DefaultValueBytes(const TFieldDescriptor& field, std::string_view text) {
  EngineBlock bytes = EngineAlloc(field.data_size);
  uint8_t* value = bytes.data();
  switch (field.type_code) {
    // A longer text is cut without an error: 11 data bytes take at most 10 of text. The data size
    // must be at least 1, or the subtraction would wrap.
    case eftString: {
      // The last byte stays the terminating zero.
      const size_t length = std::min<size_t>(text.size(), bytes.size() - 1);
      std::memcpy(value, text.data(), length);
      break;
    }
    case eftDate: {
      const platform::TDateTime date =
          IsKeyword(text, "DATE") ? platform::Date() : platform::StrToDate(text);
      StoreLittleEndian<int32_t>(value, SplitDateTime(date).day_number);
      break;
    }
    case eftBoolean:
      StoreLittleEndian<uint16_t>(value, StrToBool(text) ? 1 : 0);
      break;
    case eftSmallInt:
    case eftInteger:
    case eftWord:
      StoreInteger(field, IntegerText(field, text), value);
      break;
    case eftFloat:
      StoreLittleEndian<double>(value, platform::StrToFloat(text));
      break;
    case eftBCD:
      StoreLittleEndian<int64_t>(value, ScaledText(field, text));
      break;
    case eftTime: {
      const platform::TDateTime time =
          IsKeyword(text, "TIME") ? platform::Time() : platform::StrToTime(text);
      StoreLittleEndian<int32_t>(value, SplitDateTime(time).milliseconds);
      break;
    }
    case eftTimeStamp: {
      platform::TDateTime stamp;
      if (IsKeyword(text, "NOW")) {
        stamp = platform::Now();
      } else if (IsKeyword(text, "DATE")) {
        stamp = platform::Date();
      } else if (IsKeyword(text, "TIME")) {
        // The time of day on day 0 of the date-time scale.
        stamp = platform::Time();
      } else {
        stamp = platform::StrToDateTime(text);
      }
      StoreLittleEndian<double>(value, TimeStampOf(stamp));
      break;
    }
    default:
      break;
  }
  return bytes;
}

int CompareWithLimit(const TFieldDescriptor& field, const uint8_t* value, std::string_view limit,
                     const TLimitLocale& locale) {
  switch (field.type_code) {
    case eftString:
      return CompareTextLocale(locale.language_id, locale.sort_id, StoredText(field, value), limit,
                               0, false);
    // Unlike a default, a limit takes no keyword: "DATE" goes to StrToDate as it is, which raises.
    case eftDate:
      return Order(LoadLittleEndian<int32_t>(value),
                   SplitDateTime(platform::StrToDate(limit)).day_number);
    case eftSmallInt:
    case eftInteger:
    case eftWord:
      // The limit must fit the type too: 70000 as the maximum of an eftSmallInt field raises
      // instead of letting every value pass.
      return Order(StoredInteger(field, value), IntegerText(field, limit));
    case eftFloat:
      return Order(LoadLittleEndian<double>(value), platform::StrToFloat(limit));
    case eftBCD:
      return Order(LoadLittleEndian<int64_t>(value), ScaledText(field, limit));
    case eftTime:
      return Order(LoadLittleEndian<int32_t>(value),
                   SplitDateTime(platform::StrToTime(limit)).milliseconds);
    case eftTimeStamp:
      return Order(LoadLittleEndian<double>(value), TimeStampOf(platform::StrToDateTime(limit)));
    // The limit text is not read here, so not even a malformed one raises. An eftBoolean field,
    // which can have a default, ends up here.
    default:
      return 0;
  }
}

}  // namespace torvik

// Conversions between the engine's stored values and texts: text comparison by
// a table's locale, validity of value texts, and the scaled-decimal form in
// which BCD values are stored.
//
// Text conversions follow the process-wide format settings; callers that
// convert a table's texts install the table's settings first
// (locale_settings.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/locale.h"
#include "platform/rtl/currency.h"

namespace torvik {

// The locale identifier of a table: sort id * 65536 + language id.
constexpr uint32_t MakeLocaleId(uint16_t language_id, uint16_t sort_id) {
  return platform::os::MakeLocaleIdentifier(language_id, sort_id);
}

// Compares two zero-terminated texts (each ends at its first zero byte or at
// its end) and returns -1, 0 or 1.
//
// With a language id the locale's collation of MakeLocaleId(language id,
// sort id) decides, over the first length characters of each text (whole
// texts when length is 0); a locale the system does not know raises 15878.
// Without one (language id 0) the texts compare as unsigned bytes, ASCII
// letters upper-cased when ignoring case, over length positions (the longer
// text's length when length is 0); past its end a text reads as zero bytes,
// so a text that is a prefix of the other is smaller.
int CompareTextLocale(uint16_t language_id, uint16_t sort_id, std::string_view a,
                      std::string_view b, size_t length, bool ignore_case);

// "TRUE" is true and "FALSE" false, in any letter case; anything else raises
// EConvertError "'<text>' is not a valid boolean value".
bool StrToBool(std::string_view text);

// Whether the text is a valid value of the field type (a code of
// field_types.h): an empty text always is; types without a text form accept
// every text.
bool IsValidValueText(std::string_view text, uint8_t field_type);

// Scaled decimals carry at most this many decimals; more count as this many.
constexpr int kMaxScaledDecimals = 4;

// The value rounded half away from zero to the given decimals (0 to 4; more
// count as 4). Raises EConvertError when the rounded value leaves the currency
// range.
platform::Currency RoundCurrency(platform::Currency value, int decimals);
// The scaled-decimal form: the value's digits with exactly `decimals`
// decimals, followed by one digit holding the decimals (12.5 with 2 decimals
// is 12502, -0.07 with 2 decimals is -72). Raises EConvertError when the
// result does not fit 64 bits.
int64_t CurrencyToScaled(int decimals, platform::Currency value);
// The value of a scaled decimal; a scale digit above 4 (never written by the
// engine) rounds the value to four decimals. Raises EConvertError when the
// value leaves the currency range.
platform::Currency ScaledToCurrency(int64_t scaled);
// The picture mask that writes a value with exactly `decimals` decimals:
// "##############0", then for decimals > 0 "." and that many "0".
std::string CurrencyMask(int decimals);

}  // namespace torvik

// Picture masks for numbers, shared by floating and currency formatting.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/decimal_number.h"

namespace platform {

// Formats a decimal number with a mask of '0' (a digit always shown), '#' (a
// digit shown when significant), '.' (the decimal point, written as the
// decimal separator), ',' (thousand separators on in the integer part) and
// literal characters, which are copied where they stand. The number is rounded
// half away from zero to the mask's decimals; integer digits beyond the mask's
// places are written at its first integer place; a minus sign leads the text
// unless every digit written is zero.
std::string FormatNumberMask(std::string_view mask, DecimalNumber number, char decimal_separator,
                             char thousand_separator);

}  // namespace platform

/*
 * Writes a decimal number into a picture mask in two passes over the mask. The first pass counts
 * the digit places and finds how many digits are forced; the number is then rounded and its digit
 * strings are padded or cut to match. The second pass runs left to right, putting digits into
 * their places and copying literals, with both appended to the same output string.
 */
#include "platform/rtl/number_mask.h"

#include <algorithm>
#include <string>
#include <utility>

namespace platform {

namespace {

bool IsDigitPlace(char c) { return c == '0' || c == '#'; }

// What a mask asks for, read before anything is written.
struct MaskLayout {
  int integer_places = 0;
  int forced_integer_digits = 0;  // integer places from the first '0' on
  int fraction_places = 0;
  int forced_fraction_digits = 0;  // fraction places up to the last '0'
  bool thousands = false;

  explicit MaskLayout(std::string_view mask) {
    bool after_point = false;
    int first_zero = -1;
    for (char c : mask) {
      if (IsDigitPlace(c) && !after_point) {
        if (c == '0' && first_zero < 0) first_zero = integer_places;
        ++integer_places;
      } else if (IsDigitPlace(c)) {
        ++fraction_places;
        if (c == '0') forced_fraction_digits = fraction_places;
      } else if (c == '.') {
        after_point = true;
      } else if (c == ',') {
        thousands = true;
      }
    }
    // In "#,##0" the first '0' is place 3 of 4, counted from 0, so 4 - 3 = 1 digit is forced;
    // "000" forces 3.
    if (first_zero >= 0) forced_integer_digits = integer_places - first_zero;
  }
};

// Writes the integer digits of a number, counted by their position from the
// right (0 = units), with thousand separators when asked.
class IntegerDigitWriter {
 public:
  IntegerDigitWriter(std::string digits, bool thousands, char thousand_separator,
                     std::string& output)
      : digits_(std::move(digits)),
        thousands_(thousands),
        thousand_separator_(thousand_separator),
        output_(output) {}

  int Count() const { return static_cast<int>(digits_.size()); }

  void Write(int position) {
    // A place beyond the number's digits writes nothing; zeros forced by the mask are already part
    // of digits_.
    if (position >= Count()) return;
    output_ += digits_[Count() - 1 - position];
    // A separator follows the digits at positions 3, 6 and so on, so 1234567 becomes 1,234,567.
    // Position 0 is excluded because no digit follows the units.
    if (thousands_ && position > 0 && position % 3 == 0) output_ += thousand_separator_;
  }

  // Every digit from the leading one down to position.
  void WriteDownTo(int position) {
    for (int p = Count() - 1; p >= position; --p) Write(p);
  }

 private:
  std::string digits_;
  bool thousands_;
  char thousand_separator_;
  std::string& output_;
};

}  // namespace

std::string FormatNumberMask(std::string_view mask, DecimalNumber number, char decimal_separator,
                             char thousand_separator) {
  const MaskLayout layout(mask);
  number.RoundToDecimals(layout.fraction_places);

  std::string integer = number.IntegerDigits();
  if (static_cast<int>(integer.size()) < layout.forced_integer_digits) {
    integer.insert(0, layout.forced_integer_digits - integer.size(), '0');
  }
  std::string fraction = number.FractionDigits(layout.fraction_places);
  // An all-zero fraction gives npos, and npos + 1 wraps to 0. For 5 under "0.0#" the fraction "00"
  // is then cut to its one forced digit, "0".
  const int significant_fraction = static_cast<int>(fraction.find_last_not_of('0') + 1);
  fraction.resize(std::max(significant_fraction, layout.forced_fraction_digits));

  // Rounding leaves a zero without sign, so "-0.00" never appears.
  std::string output = number.IsNegative() ? "-" : "";
  IntegerDigitWriter integer_writer(std::move(integer), layout.thousands, thousand_separator,
                                    output);
  int integer_index = 0;
  size_t fraction_index = 0;
  bool after_point = false;
  for (char c : mask) {
    if (IsDigitPlace(c) && !after_point) {
      const int position = layout.integer_places - 1 - integer_index;
      // The first place also takes the surplus digits: 12345 under "#" is written whole here.
      if (integer_index == 0) {
        integer_writer.WriteDownTo(position);
      } else {
        integer_writer.Write(position);
      }
      ++integer_index;
    } else if (IsDigitPlace(c)) {
      if (fraction_index < fraction.size()) output += fraction[fraction_index];
      ++fraction_index;
    } else if (c == '.' && !after_point) {
      // Without an integer place the loop has no other spot for the integer digits, so they go in
      // front of the separator.
      if (layout.integer_places == 0) integer_writer.WriteDownTo(0);
      after_point = true;
      // An empty fraction drops the separator too: 5 under "#.##" gives "5".
      if (!fraction.empty()) output += decimal_separator;
    } else if (c != ',') {
      // A second '.' also lands here and is copied as a literal.
      output += c;
    }
  }
  return output;
}

}  // namespace platform

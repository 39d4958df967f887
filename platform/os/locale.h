// Locale services on ICU over single-byte (ANSI code page) texts.
//
// A locale identifier is sort id * 65536 + language id, as the table files
// store them. Only the locales of a small explicit table are known; every
// other identifier is invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::os {

using LocaleId = uint32_t;

constexpr LocaleId MakeLocaleIdentifier(uint16_t language_id, uint16_t sort_id) {
  return static_cast<LocaleId>(sort_id) * 65536u + language_id;
}

// The locale the platform's own locale-aware text routines use (the user's
// default locale). Initially ru-RU (0x0419), the directory's locale. Setting an
// unknown identifier is ignored, so the default always stays valid.
LocaleId UserDefaultLocale();
void SetUserDefaultLocale(LocaleId locale);

bool IsValidLocale(LocaleId locale);

// The ANSI code page of a known locale (1251, 1252, ...); 0 when unknown.
int LocaleCodePage(LocaleId locale);

enum LocaleMapFlags : unsigned {
  kMapUpperCase = 1,
  kMapHalfWidth = 2,
  kMapLowerCase = 4,  // not together with kMapUpperCase
};

// Maps a single-byte text of the locale's code page; writes at most
// destination_size bytes and returns the count written (0 on failure: unknown
// locale or flags, kErrorInvalidParameter). The mapping is one character for
// one (simple case mapping: "ß" stays), so the text keeps its length; a byte
// whose mapped character the code page lacks stays as it is. The destination
// may be the source itself.
int MapStringLocale(LocaleId locale, unsigned flags, std::string_view source, char* destination,
                    int destination_size);

// A text of ASCII digits alone (a telephone number, a street code; the empty
// text too). Two such texts collate as their bytes do under every known
// locale: the digits' weights rise from 0 to 9 and a text sorts before its
// extensions. CompareStringLocale compares them so; callers that compare
// many such texts may compare their bytes themselves.
inline bool IsDigitText(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Compares two single-byte texts: 1 less, 2 equal, 3 greater; 0 on failure.
// The comparison treats punctuation by string sort (not word sort); ignoring
// case still tells accented letters apart ("ё" from "е"). An unknown locale
// fails with kErrorInvalidParameter.
int CompareStringLocale(LocaleId locale, bool ignore_case, std::string_view a, std::string_view b);

// Appends the collation sort key of a single-byte text to out: bytes whose
// unsigned order (memcmp, the shorter first on a common prefix) is the order
// CompareStringLocale gives with the same locale and case setting, equal
// exactly when it calls the texts equal. The key ends with its only zero
// byte, so no key is the prefix of another. False, with out as it was, on
// failure: an unknown locale (kErrorInvalidParameter) or a collator that
// cannot be had.
bool AppendSortKeyLocale(LocaleId locale, bool ignore_case, std::string_view text,
                         std::vector<uint8_t>& out);

// The sort keys of AppendSortKeyLocale for one locale and case setting, each
// made once for a text that comes again: for sorting many texts of which
// many repeat. Texts are remembered until their texts, keys and table take
// memory_limit bytes; later new texts have their keys made every time. When
// not one of the first kTrialTexts texts came again, the texts are taken to
// be unique and none is remembered any more.
class LocaleSortKeys {
 public:
  static constexpr size_t kMemoryLimit = size_t{64} << 20;
  static constexpr size_t kTrialTexts = 4096;

  LocaleSortKeys(LocaleId locale, bool ignore_case, size_t memory_limit = kMemoryLimit)
      : locale_(locale), ignore_case_(ignore_case), memory_limit_(memory_limit) {}

  // As AppendSortKeyLocale.
  bool Append(std::string_view text, std::vector<uint8_t>& out);

 private:
  // Looks texts up without making a string of each.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  LocaleId locale_;
  bool ignore_case_;
  size_t memory_limit_;
  // Each remembered text with its key, and about the bytes they all take.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> keys_;
  size_t bytes_ = 0;
  // Texts asked for, up to kTrialTexts, and whether one came again.
  size_t asked_ = 0;
  bool repeated_ = false;
};

// The locale's format information, each item in the locale's code page;
// an item the locale does not give is empty. Taken from ICU: a currency sign
// the code page lacks gives way to the ISO code ("RUB"); the long date is ICU's
// full date style; month and day names are the standalone forms.
struct LocaleFormatInfo {
  std::optional<std::string> currency_symbol;
  std::optional<int> positive_currency_mode;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  std::optional<int> negative_currency_mode;  // 0 "($1)" .. 15, the platform's scale
  std::optional<char> thousand_separator;
  std::optional<char> decimal_separator;
  std::optional<int> currency_digits;
  std::optional<char> date_separator;
  std::optional<std::string> short_date_format;  // picture as "dd.MM.yyyy"
  std::optional<std::string> long_date_format;
  std::optional<char> time_separator;
  std::optional<std::string> am_designator;
  std::optional<std::string> pm_designator;
  std::optional<bool> time_leading_zeros;
  std::optional<bool> twelve_hour_clock;
  std::optional<std::string> short_month_names[12];
  std::optional<std::string> long_month_names[12];
  std::optional<std::string> short_day_names[7];  // Sunday first
  std::optional<std::string> long_day_names[7];
};

// The format information of a known locale; nothing when the locale is unknown.
std::optional<LocaleFormatInfo> GetLocaleFormatInfo(LocaleId locale);

// Code-page conversion for the user interface: single-byte text of a code page
// to UTF-8 and back (characters the code page lacks become '?'). Known code
// pages: 874, 1250 to 1258, 866, 20866; any other gives an empty text with
// kErrorInvalidParameter.
std::string DecodeCodePage(int code_page, std::string_view bytes);
std::string EncodeCodePage(int code_page, std::string_view utf8);

}  // namespace platform::os

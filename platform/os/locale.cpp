#include "platform/os/locale.h"

#include <unicode/coll.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/os/os_error.h"

namespace platform::os {

namespace {

struct KnownLocale {
  uint16_t language_id;
  const char* icu_name;
  int code_page;
};

// The supported locales; sort id 0 only.
constexpr KnownLocale kKnownLocales[] = {
    {0x0409, "en_US", 1252},
    {0x0407, "de_DE", 1252},
    {0x0419, "ru_RU", 1251},
    {0x0422, "uk_UA", 1251},
};
constexpr int kKnownLocaleCount = static_cast<int>(std::size(kKnownLocales));

constexpr LocaleId kInitialUserLocale = 0x0419;
std::atomic<LocaleId> g_user_default_locale{kInitialUserLocale};

int FindLocale(LocaleId locale) {
  if ((locale >> 16) != 0) return -1;
  for (int i = 0; i < kKnownLocaleCount; ++i) {
    if (kKnownLocales[i].language_id == locale) return i;
  }
  return -1;
}

// ICU converter names of the single-byte code pages the layer converts.
std::string ConverterName(int code_page) {
  if (code_page == 874 || (code_page >= 1250 && code_page <= 1258)) {
    return "windows-" + std::to_string(code_page);
  }
  if (code_page == 866) return "ibm-866";
  if (code_page == 20866) return "KOI8-R";
  return {};
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter of a known single-byte code page, or nothing.
Converter OpenConverter(int code_page) {
  const std::string name = ConverterName(code_page);
  if (name.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || ucnv_getMaxCharSize(converter.get()) != 1) return nullptr;
  return converter;
}

// The full-width forms and their ordinary counterparts. No single-byte code
// page of the table holds a full-width character, so for them the half-width
// mapping changes nothing; it is kept for what the code pages may decode to.
UChar32 HalfWidth(UChar32 c) {
  if (c == 0x3000) return 0x0020;
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  static constexpr UChar32 kSigns[] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9};
  if (c >= 0xFFE0 && c <= 0xFFE6) return kSigns[c - 0xFFE0];
  return c;
}

// One single-byte code page, decoded once through its ICU converter: the
// locale routines then work byte by byte without a converter.
struct CodePageTable {
  std::array<char16_t, 256> to_unicode{};
  std::unordered_map<char16_t, uint8_t> from_unicode;
  // Byte mappings by the flags kMapUpperCase | kMapHalfWidth | kMapLowerCase
  // (the two case flags never together). A byte whose mapped character the
  // code page lacks stays as it is.
  std::array<std::array<uint8_t, 256>, 8> map{};

  std::optional<uint8_t> Encode(UChar32 c) const {
    if (c > 0xFFFF) return std::nullopt;
    const auto found = from_unicode.find(static_cast<char16_t>(c));
    if (found == from_unicode.end()) return std::nullopt;
    return found->second;
  }
};

std::unique_ptr<CodePageTable> BuildCodePageTable(int code_page) {
  Converter converter = OpenConverter(code_page);
  if (!converter) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  auto table = std::make_unique<CodePageTable>();
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    UChar out[2];
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    const int32_t count = ucnv_toUChars(converter.get(), out, 2, &in, 1, &status);
    // A byte the code page leaves undefined passes through as the character
    // of the same number, as the platform decodes it.
    table->to_unicode[byte] =
        U_SUCCESS(status) && count == 1 ? out[0] : static_cast<char16_t>(byte);
    table->from_unicode.emplace(table->to_unicode[byte], static_cast<uint8_t>(byte));
  }
  for (unsigned flags = 0; flags < table->map.size(); ++flags) {
    if ((flags & kMapUpperCase) && (flags & kMapLowerCase)) continue;
    for (int byte = 0; byte < 256; ++byte) {
      UChar32 c = table->to_unicode[byte];
      // Simple mappings: one character for one.
      if (flags & kMapUpperCase) c = u_toupper(c);
      if (flags & kMapLowerCase) c = u_tolower(c);
      if (flags & kMapHalfWidth) c = HalfWidth(c);
      table->map[flags][byte] = table->Encode(c).value_or(static_cast<uint8_t>(byte));
    }
  }
  return table;
}

// The table of a code page, built on first use and kept for the process.
const CodePageTable* CodePageTableFor(int code_page) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<CodePageTable>> tables;
  std::lock_guard<std::mutex> guard(mutex);
  auto found = tables.find(code_page);
  if (found == tables.end()) found = tables.emplace(code_page, BuildCodePageTable(code_page)).first;
  return found->second.get();
}

const CodePageTable* LocaleTable(int index) {
  static const std::array<const CodePageTable*, kKnownLocaleCount> tables = [] {
    std::array<const CodePageTable*, kKnownLocaleCount> result{};
    for (int i = 0; i < kKnownLocaleCount; ++i) {
      result[i] = CodePageTableFor(kKnownLocales[i].code_page);
    }
    return result;
  }();
  return tables[index];
}

void Decode(const CodePageTable& table, std::string_view bytes, std::u16string& out) {
  out.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[i] = table.to_unicode[static_cast<uint8_t>(bytes[i])];
  }
}

// Collators are not shared between threads: each thread keeps its own per
// locale and strength.
icu::Collator* CollatorFor(int index, bool ignore_case) {
  thread_local std::array<std::unique_ptr<icu::Collator>, kKnownLocaleCount * 2> collators;
  std::unique_ptr<icu::Collator>& slot = collators[index * 2 + (ignore_case ? 1 : 0)];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(kKnownLocales[index].icu_name), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // Case-insensitive keeps accents significant; punctuation is significant
    // too ("string sort": non-ignorable, not shifted as a word sort would be).
    collator->setStrength(ignore_case ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    if (U_FAILURE(status)) return nullptr;
    slot = std::move(collator);
  }
  return slot.get();
}

// ---- Format information ----

bool IsSpace(UChar32 c) { return u_charType(c) == U_SPACE_SEPARATOR; }

// A text item in the code page. Spaces the code page lacks (the narrow
// no-break space of CLDR) become plain spaces, the modifier apostrophe an
// apostrophe; any other missing character becomes '?'.
std::optional<std::string> EncodeText(const CodePageTable& table, const icu::UnicodeString& text) {
  if (text.isEmpty()) return std::nullopt;
  std::string out;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    if (const auto byte = table.Encode(c)) {
      out += static_cast<char>(*byte);
    } else if (IsSpace(c)) {
      out += ' ';
    } else if (c == 0x02BC) {
      out += '\'';
    } else {
      out += '?';
    }
  }
  return out;
}

// A one-character item (a separator) in the code page; a space the code page
// lacks becomes the no-break space, or a plain one.
std::optional<char> EncodeSeparator(const CodePageTable& table, const icu::UnicodeString& text) {
  if (text.countChar32() != 1) return std::nullopt;
  const UChar32 c = text.char32At(0);
  if (const auto byte = table.Encode(c)) return static_cast<char>(*byte);
  if (IsSpace(c)) return static_cast<char>(table.Encode(0x00A0).value_or(' '));
  return std::nullopt;
}

// Walks an ICU date/time pattern: runs of one ASCII letter are fields, the rest
// literals (quoted text arrives unquoted, with quoted set).
void ScanPattern(
    const icu::UnicodeString& pattern,
    const std::function<void(char16_t letter, int count)>& on_field,
    const std::function<void(const icu::UnicodeString& text, bool quoted)>& on_literal) {
  const int32_t length = pattern.length();
  int32_t i = 0;
  while (i < length) {
    const char16_t c = pattern[i];
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      int32_t end = i + 1;
      while (end < length && pattern[end] == c) ++end;
      on_field(c, end - i);
      i = end;
    } else if (c == u'\'') {
      if (i + 1 < length && pattern[i + 1] == u'\'') {
        on_literal(icu::UnicodeString(u'\''), false);
        i += 2;
        continue;
      }
      icu::UnicodeString text;
      ++i;
      while (i < length) {
        if (pattern[i] == u'\'') {
          if (i + 1 < length && pattern[i + 1] == u'\'') {
            text.append(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text.append(pattern[i++]);
      }
      on_literal(text, true);
    } else {
      on_literal(icu::UnicodeString(c), false);
      ++i;
    }
  }
}

// Converts an ICU date pattern into the platform's picture language (d dd ddd
// dddd M MM MMM MMMM yy yyyy gg, text in quotes). Fields the picture language
// lacks are dropped; spaces become plain spaces.
icu::UnicodeString DatePicture(const icu::UnicodeString& pattern, bool four_digit_year) {
  icu::UnicodeString out;
  auto repeat = [&out](char16_t letter, int count) {
    for (int i = 0; i < count; ++i) out.append(letter);
  };
  ScanPattern(
      pattern,
      [&](char16_t letter, int count) {
        switch (letter) {
          case u'y':
          case u'Y':
          case u'u':
            repeat(u'y', count == 2 && !four_digit_year ? 2 : 4);
            break;
          case u'M':
          case u'L':
            repeat(u'M', count <= 4 ? count : 3);
            break;
          case u'd':
            repeat(u'd', std::min(count, 2));
            break;
          case u'E':
            repeat(u'd', count == 4 ? 4 : 3);
            break;
          case u'c':
          case u'e':
            if (count >= 3) repeat(u'd', count == 4 ? 4 : 3);
            break;
          case u'G':
            repeat(u'g', 2);
            break;
          default:
            break;
        }
      },
      [&](const icu::UnicodeString& text, bool quoted) {
        icu::UnicodeString plain;
        for (int32_t i = 0; i < text.length(); ++i) plain.append(IsSpace(text[i]) ? u' ' : text[i]);
        if (plain == icu::UnicodeString(u'\'')) {
          out.append(u"\"'\"");  // an apostrophe cannot stand inside apostrophes
        } else if (quoted) {
          out.append(u'\'').append(plain).append(u'\'');
        } else {
          out.append(plain);
        }
      });
  return out;
}

// The first separator after a field of the pattern: after the first field
// (hour_only false) or after the first hour field (hour_only true).
std::optional<icu::UnicodeString> SeparatorAfterField(const icu::UnicodeString& pattern,
                                                      bool hour_only) {
  std::optional<icu::UnicodeString> separator;
  bool awaiting = false;
  bool done = false;
  ScanPattern(
      pattern,
      [&](char16_t letter, int) {
        if (done) return;
        if (awaiting) {
          done = true;  // two fields without a separator between them
          return;
        }
        const bool hour = letter == u'h' || letter == u'H' || letter == u'k' || letter == u'K';
        if (!hour_only || hour) awaiting = true;
      },
      [&](const icu::UnicodeString& text, bool) {
        if (done || !awaiting) return;
        for (int32_t i = 0; i < text.length(); ++i) {
          if (!IsSpace(text[i])) {
            separator = icu::UnicodeString(text[i]);
            done = true;
            return;
          }
        }
      });
  return separator;
}

// The shape of one currency subpattern: C the currency sign, N the number,
// '-', '(' and ')' as they stand, ' ' for a space between them.
std::string CurrencyShape(const icu::UnicodeString& subpattern) {
  std::string shape;
  auto add = [&shape](char c) {
    if (c == ' ' && (shape.empty() || shape.back() == ' ')) return;
    if ((c == 'C' || c == 'N') && !shape.empty() && shape.back() == c) return;
    shape += c;
  };
  for (int32_t i = 0; i < subpattern.length(); ++i) {
    const char16_t c = subpattern[i];
    if (c == u'\'') {
      const int32_t end = subpattern.indexOf(u'\'', i + 1);
      if (end < 0) break;
      i = end;  // quoted literal text takes no part in the shape
    } else if (c == 0x00A4) {
      add('C');
    } else if (c == u'#' || c == u',' || c == u'.' || c == u'@' || (c >= u'0' && c <= u'9')) {
      add('N');
    } else if (c == u'-' || c == u'(' || c == u')') {
      add(static_cast<char>(c));
    } else if (IsSpace(c)) {
      add(' ');
    }
  }
  while (!shape.empty() && shape.back() == ' ') shape.pop_back();
  return shape;
}

std::optional<int> ModeOfShape(const std::string& shape, const char* const* shapes, int count) {
  for (int mode = 0; mode < count; ++mode) {
    if (shape == shapes[mode]) return mode;
  }
  return std::nullopt;
}

// The platform's currency modes from an ICU currency pattern.
void ReadCurrencyModes(const icu::UnicodeString& pattern, LocaleFormatInfo& info) {
  static constexpr const char* kPositive[] = {"CN", "NC", "C N", "N C"};
  static constexpr const char* kNegative[] = {"(CN)", "-CN",  "C-N",   "CN-",  "(NC)", "-NC",
                                              "N-C",  "NC-",  "-N C",  "-C N", "N C-", "C N-",
                                              "C -N", "N- C", "(C N)", "(N C)"};
  int32_t split = -1;
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length() && split < 0; ++i) {
    if (pattern[i] == u'\'') quoted = !quoted;
    if (pattern[i] == u';' && !quoted) split = i;
  }
  const icu::UnicodeString positive = split < 0 ? pattern : icu::UnicodeString(pattern, 0, split);
  const std::string positive_shape = CurrencyShape(positive);
  const std::string negative_shape =
      split < 0 ? "-" + positive_shape : CurrencyShape(icu::UnicodeString(pattern, split + 1));
  info.positive_currency_mode = ModeOfShape(positive_shape, kPositive, 4);
  info.negative_currency_mode = ModeOfShape(negative_shape, kNegative, 16);
}

icu::UnicodeString DatePattern(icu::DateFormat* format) {
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
  delete format;
  return pattern;
}

void ReadNumberItems(const icu::Locale& locale, const CodePageTable& table,
                     LocaleFormatInfo& info) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(locale, status);
  if (U_SUCCESS(status)) {
    info.decimal_separator = EncodeSeparator(
        table, symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    info.thousand_separator = EncodeSeparator(
        table, symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    // A sign the code page lacks (the rouble and hryvnia signs in windows-1251)
    // gives way to the currency's ISO code.
    const icu::UnicodeString sign = symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol);
    const std::optional<std::string> encoded = EncodeText(table, sign);
    if (encoded && encoded->find('?') == std::string::npos) {
      info.currency_symbol = encoded;
    } else {
      info.currency_symbol =
          EncodeText(table, symbols.getSymbol(icu::DecimalFormatSymbols::kIntlCurrencySymbol));
    }
  }
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> currency(
      icu::NumberFormat::createInstance(locale, UNUM_CURRENCY, status));
  if (U_SUCCESS(status) && currency) {
    info.currency_digits = currency->getMaximumFractionDigits();
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(currency.get())) {
      icu::UnicodeString pattern;
      decimal->toPattern(pattern);
      ReadCurrencyModes(pattern, info);
    }
  }
}

void ReadDateTimeItems(const icu::Locale& locale, const CodePageTable& table,
                       LocaleFormatInfo& info) {
  const icu::UnicodeString short_date =
      DatePattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  const icu::UnicodeString long_date =
      DatePattern(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  const icu::UnicodeString short_time =
      DatePattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));

  if (const auto separator = SeparatorAfterField(short_date, false)) {
    info.date_separator = EncodeSeparator(table, *separator);
  }
  // Short dates always show four-digit years.
  info.short_date_format = EncodeText(table, DatePicture(short_date, true));
  info.long_date_format = EncodeText(table, DatePicture(long_date, false));

  if (const auto separator = SeparatorAfterField(short_time, true)) {
    info.time_separator = EncodeSeparator(table, *separator);
  }
  ScanPattern(
      short_time,
      [&](char16_t letter, int count) {
        if (info.twelve_hour_clock.has_value()) return;
        if (letter == u'h' || letter == u'K' || letter == u'H' || letter == u'k') {
          info.twelve_hour_clock = letter == u'h' || letter == u'K';
          info.time_leading_zeros = count >= 2;
        }
      },
      [](const icu::UnicodeString&, bool) {});

  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return;
  int32_t count = 0;
  const icu::UnicodeString* am_pm = symbols.getAmPmStrings(count);
  if (count >= 2) {
    info.am_designator = EncodeText(table, am_pm[0]);
    info.pm_designator = EncodeText(table, am_pm[1]);
  }
  using Symbols = icu::DateFormatSymbols;
  const icu::UnicodeString* months =
      symbols.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
  for (int32_t i = 0; i < std::min(count, 12); ++i) {
    info.short_month_names[i] = EncodeText(table, months[i]);
  }
  months = symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
  for (int32_t i = 0; i < std::min(count, 12); ++i) {
    info.long_month_names[i] = EncodeText(table, months[i]);
  }
  // ICU counts weekdays from 1, Sunday first.
  const icu::UnicodeString* days =
      symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
  for (int32_t i = 1; i < std::min(count, 8); ++i) {
    info.short_day_names[i - 1] = EncodeText(table, days[i]);
  }
  days = symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::WIDE);
  for (int32_t i = 1; i < std::min(count, 8); ++i) {
    info.long_day_names[i - 1] = EncodeText(table, days[i]);
  }
}

std::optional<LocaleFormatInfo> BuildFormatInfo(int index) {
  const CodePageTable* table = LocaleTable(index);
  if (!table) return std::nullopt;
  const icu::Locale locale(kKnownLocales[index].icu_name);
  LocaleFormatInfo info;
  ReadNumberItems(locale, *table, info);
  ReadDateTimeItems(locale, *table, info);
  return info;
}

}  // namespace

LocaleId UserDefaultLocale() { return g_user_default_locale.load(std::memory_order_relaxed); }

void SetUserDefaultLocale(LocaleId locale) {
  if (IsValidLocale(locale)) g_user_default_locale.store(locale, std::memory_order_relaxed);
}

bool IsValidLocale(LocaleId locale) { return FindLocale(locale) >= 0; }

int LocaleCodePage(LocaleId locale) {
  const int index = FindLocale(locale);
  return index < 0 ? 0 : kKnownLocales[index].code_page;
}

int MapStringLocale(LocaleId locale, unsigned flags, std::string_view source, char* destination,
                    int destination_size) {
  const int index = FindLocale(locale);
  const bool both_cases = (flags & kMapUpperCase) && (flags & kMapLowerCase);
  if (index < 0 || (flags & ~unsigned{kMapUpperCase | kMapHalfWidth | kMapLowerCase}) != 0 ||
      both_cases || destination_size < 0 || (destination == nullptr && destination_size > 0)) {
    SetLastOsError(kErrorInvalidParameter);
    return 0;
  }
  const CodePageTable* table = LocaleTable(index);
  if (!table) {
    SetLastOsError(kErrorOther);
    return 0;
  }
  const auto& map = table->map[flags];
  const int count = static_cast<int>(std::min<size_t>(source.size(), destination_size));
  for (int i = 0; i < count; ++i) {
    destination[i] = static_cast<char>(map[static_cast<uint8_t>(source[i])]);
  }
  return count;
}

int CompareStringLocale(LocaleId locale, bool ignore_case, std::string_view a, std::string_view b) {
  const int index = FindLocale(locale);
  if (index < 0) {
    SetLastOsError(kErrorInvalidParameter);
    return 0;
  }
  // Comparing the bytes spares the decoding and the collator on every index
  // key of such a field.
  if (IsDigitText(a) && IsDigitText(b)) {
    const int order = a.compare(b);
    return order < 0 ? 1 : order > 0 ? 3 : 2;
  }
  const CodePageTable* table = LocaleTable(index);
  icu::Collator* collator = table ? CollatorFor(index, ignore_case) : nullptr;
  if (!collator) {
    SetLastOsError(kErrorOther);
    return 0;
  }
  thread_local std::u16string wide_a;
  thread_local std::u16string wide_b;
  Decode(*table, a, wide_a);
  Decode(*table, b, wide_b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collator->compare(wide_a.data(), static_cast<int32_t>(wide_a.size()), wide_b.data(),
                        static_cast<int32_t>(wide_b.size()), status);
  if (U_FAILURE(status)) {
    SetLastOsError(kErrorOther);
    return 0;
  }
  return static_cast<int>(result) + 2;
}

bool AppendSortKeyLocale(LocaleId locale, bool ignore_case, std::string_view text,
                         std::vector<uint8_t>& out) {
  const int index = FindLocale(locale);
  if (index < 0) {
    SetLastOsError(kErrorInvalidParameter);
    return false;
  }
  const CodePageTable* table = LocaleTable(index);
  icu::Collator* collator = table ? CollatorFor(index, ignore_case) : nullptr;
  if (!collator) {
    SetLastOsError(kErrorOther);
    return false;
  }
  thread_local std::u16string wide;
  Decode(*table, text, wide);
  const auto length = static_cast<int32_t>(wide.size());
  const size_t start = out.size();
  // Most keys fit a first guess; a longer one is asked for again with the
  // size the collator reported.
  int32_t capacity = 4 * length + 16;
  for (;;) {
    out.resize(start + static_cast<size_t>(capacity));
    const int32_t needed = collator->getSortKey(wide.data(), length, out.data() + start, capacity);
    if (needed <= 0) {
      out.resize(start);
      SetLastOsError(kErrorOther);
      return false;
    }
    if (needed <= capacity) {
      out.resize(start + static_cast<size_t>(needed));
      return true;
    }
    capacity = needed;
  }
}

bool LocaleSortKeys::Append(std::string_view text, std::vector<uint8_t>& out) {
  if (asked_ == kTrialTexts && !repeated_) {
    return AppendSortKeyLocale(locale_, ignore_case_, text, out);
  }
  if (asked_ < kTrialTexts) ++asked_;
  if (const auto found = keys_.find(text); found != keys_.end()) {
    out.insert(out.end(), found->second.begin(), found->second.end());
    repeated_ = true;
    return true;
  }
  const size_t start = out.size();
  if (!AppendSortKeyLocale(locale_, ignore_case_, text, out)) return false;
  // A remembered pair costs its bytes and about as much again for its entry.
  const size_t key_length = out.size() - start;
  const size_t added = 2 * (text.size() + key_length) + 64;
  if (bytes_ + added <= memory_limit_) {
    keys_.emplace(std::string(text),
                  std::string(reinterpret_cast<const char*>(out.data() + start), key_length));
    bytes_ += added;
  }
  if (asked_ == kTrialTexts && !repeated_) {
    // Unique texts: what is remembered is of no more use.
    keys_ = {};
    bytes_ = 0;
  }
  return true;
}

std::optional<LocaleFormatInfo> GetLocaleFormatInfo(LocaleId locale) {
  const int index = FindLocale(locale);
  if (index < 0) {
    SetLastOsError(kErrorInvalidParameter);
    return std::nullopt;
  }
  // Built once per locale: the engine asks for it around every conversion of
  // a table's texts.
  static std::once_flag once[kKnownLocaleCount];
  static std::optional<LocaleFormatInfo> infos[kKnownLocaleCount];
  std::call_once(once[index], [index] { infos[index] = BuildFormatInfo(index); });
  if (!infos[index]) SetLastOsError(kErrorOther);
  return infos[index];
}

std::string DecodeCodePage(int code_page, std::string_view bytes) {
  Converter converter = OpenConverter(code_page);
  if (!converter) {
    SetLastOsError(kErrorInvalidParameter);
    return {};
  }
  icu::UnicodeString wide;
  const int32_t capacity = static_cast<int32_t>(bytes.size()) + 1;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter.get(), wide.getBuffer(capacity), capacity,
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  wide.releaseBuffer(U_SUCCESS(status) ? length : 0);
  std::string utf8;
  wide.toUTF8String(utf8);
  return utf8;
}

std::string EncodeCodePage(int code_page, std::string_view utf8) {
  Converter converter = OpenConverter(code_page);
  if (!converter) {
    SetLastOsError(kErrorInvalidParameter);
    return {};
  }
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  // One byte per character at most, and a character takes one or two units.
  std::string bytes(static_cast<size_t>(wide.length()) + 1, '\0');
  const int32_t length =
      ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                      wide.getBuffer(), wide.length(), &status);
  bytes.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return bytes;
}

}  // namespace platform::os

#include "platform/os/locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/os/os_error.h"

namespace platform::os {
namespace {

constexpr LocaleId kEnUs = 0x0409;
constexpr LocaleId kDeDe = 0x0407;
constexpr LocaleId kRuRu = 0x0419;
constexpr LocaleId kUkUa = 0x0422;

// Texts of the tests are written in UTF-8 and compared in windows-1251; the
// conversion itself is pinned byte for byte in CodePageTest.
std::string Cp1251(const char* utf8) { return EncodeCodePage(1251, utf8); }

TEST(LocaleTest, KnowsOnlyTheLocalesOfItsTable) {
  const struct {
    LocaleId locale;
    int code_page;
  } cases[] = {
      {kEnUs, 1252},
      {kDeDe, 1252},
      {kRuRu, 1251},
      {kUkUa, 1251},
      {MakeLocaleIdentifier(0x0419, 1), 0},  // sort id 0 only
      {0x0411, 0},                           // ja-JP is not in the table
      {0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidLocale(c.locale), c.code_page != 0) << std::hex << c.locale;
    EXPECT_EQ(LocaleCodePage(c.locale), c.code_page) << std::hex << c.locale;
  }
}

TEST(LocaleTest, UserDefaultLocaleStartsAsRussianAndStaysValid) {
  EXPECT_EQ(UserDefaultLocale(), kRuRu);
  SetUserDefaultLocale(0x0411);
  EXPECT_EQ(UserDefaultLocale(), kRuRu);
  SetUserDefaultLocale(kEnUs);
  EXPECT_EQ(UserDefaultLocale(), kEnUs);
  SetUserDefaultLocale(kRuRu);
}

TEST(LocaleTest, MapsToUpperCaseInTheLocalesCodePage) {
  const struct {
    LocaleId locale;
    std::string source;
    std::string expected;
  } cases[] = {
      // а б я ё, ASCII and digits (windows-1251).
      {kRuRu, "\xE0\xE1\xFF\xB8 abc 123", "\xC0\xC1\xDF\xA8 ABC 123"},
      {kUkUa, "\xB3\xBF\xBA", "\xB2\xAF\xAA"},  // і ї є
      // ä ÿ stay in windows-1252 (ÿ -> Ÿ at 0x9F); ß has no single upper case.
      {kDeDe,
       "stra\xDF"
       "e \xE4\xFF",
       "STRA\xDF"
       "E \xC4\x9F"},
      {kEnUs, std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    char out[32];
    for (unsigned flags : {unsigned{kMapUpperCase}, kMapUpperCase | kMapHalfWidth}) {
      ASSERT_EQ(MapStringLocale(c.locale, flags, c.source, out, sizeof out),
                static_cast<int>(c.expected.size()));
      EXPECT_EQ(std::string(out, c.expected.size()), c.expected);
    }
  }
}

TEST(LocaleTest, MapsToLowerCaseAndRefusesBothCases) {
  const struct {
    LocaleId locale;
    std::string source;
    std::string expected;
  } cases[] = {
      {kRuRu, "\xC0\xC1\xDF\xA8 ABC 123", "\xE0\xE1\xFF\xB8 abc 123"},  // А Б Я Ё
      {kUkUa, "\xB2\xAF\xAA", "\xB3\xBF\xBA"},                          // І Ї Є
      {kDeDe, "\xC4\x9F", "\xE4\xFF"},                                  // Ä Ÿ
  };
  for (const auto& c : cases) {
    char out[32];
    ASSERT_EQ(MapStringLocale(c.locale, kMapLowerCase, c.source, out, sizeof out),
              static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(out, c.expected.size()), c.expected);
  }
  char out[4];
  EXPECT_EQ(MapStringLocale(kRuRu, kMapUpperCase | kMapLowerCase, "a", out, 4), 0);
  EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
}

TEST(LocaleTest, MappingWritesAtMostTheDestinationSize) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(MapStringLocale(kRuRu, kMapUpperCase, "\xE0\xE0\xE0\xE0", out, 3), 3);
  EXPECT_EQ(std::string(out, 4), "\xC0\xC0\xC0#");

  EXPECT_EQ(MapStringLocale(0x0411, kMapUpperCase, "a", out, 4), 0);
  EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
  EXPECT_EQ(MapStringLocale(kRuRu, 0x100, "a", out, 4), 0);
  EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
}

TEST(LocaleTest, ComparesCyrillicByTheRussianCollation) {
  const struct {
    const char* a;
    const char* b;
    bool ignore_case;
    int expected;  // 1 less, 2 equal, 3 greater
  } cases[] = {
      {"ёж", "жук", false, 1},
      {"ёлка", "ежик", false, 3},     // ё sorts with е, not after я as its byte does
      {"Яблоко", "арбуз", false, 3},  // letters before case
      {"ИВАНОВ", "иванов", true, 2},
      {"ИВАНОВ", "иванов", false, 3},  // lower case first
      {"ёж", "еж", true, 3},           // accents stay significant without case
      {"ab", "a-b", true, 3},          // punctuation counts (string sort)
      {"Петров", "Петров", false, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStringLocale(kRuRu, c.ignore_case, Cp1251(c.a), Cp1251(c.b)), c.expected)
        << c.a << " / " << c.b << (c.ignore_case ? " ignoring case" : "");
  }
  EXPECT_EQ(CompareStringLocale(MakeLocaleIdentifier(0x0419, 1), false, "a", "b"), 0);
  EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
}

// -1, 0 or +1 of two sort keys in unsigned byte order.
int CompareSortKeys(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  return (a.size() > b.size()) - (a.size() < b.size());
}

std::vector<uint8_t> SortKey(LocaleId locale, bool ignore_case, const std::string& text) {
  std::vector<uint8_t> key;
  EXPECT_TRUE(AppendSortKeyLocale(locale, ignore_case, text, key));
  return key;
}

// Random texts close to each other: letters of both alphabets of the code
// pages in both cases, Ё/ё, blanks, punctuation, digits, a control byte the
// collation ignores, and now and then any byte.
std::string RandomText(std::mt19937& random) {
  static const std::string kAlphabet =
      "aAbBeEzZ -09\xC0\xE0\xC5\xE5\xA8\xB8\xDF\xFF\xC4\xE4\xB2\xB3\x01";
  std::string text(random() % 6, '\0');
  for (char& c : text) {
    c = random() % 16 == 0 ? static_cast<char>(1 + random() % 255)
                           : kAlphabet[random() % kAlphabet.size()];
  }
  return text;
}

// Texts of digits alone are compared by their bytes: the order must be the
// collator's, which the sort keys give.
TEST(LocaleTest, DigitTextsCompareAsTheCollatorOrdersThem) {
  std::mt19937 random(1251);
  const auto digits = [&random] {
    std::string text(random() % 8, '\0');
    for (char& c : text) c = static_cast<char>('0' + random() % 10);
    return text;
  };
  for (LocaleId locale : {kEnUs, kDeDe, kRuRu, kUkUa}) {
    for (bool ignore_case : {false, true}) {
      for (int i = 0; i < 2000; ++i) {
        const std::string a = digits();
        // Every third pair shares a stem, so that prefixes and ties come up.
        const std::string b =
            i % 3 == 0 ? a.substr(0, random() % (a.size() + 1)) + digits() : digits();
        EXPECT_EQ(CompareStringLocale(locale, ignore_case, a, b) - 2,
                  CompareSortKeys(SortKey(locale, ignore_case, a), SortKey(locale, ignore_case, b)))
            << "'" << a << "' / '" << b << "'";
      }
    }
  }
  EXPECT_EQ(CompareStringLocale(kRuRu, false, "2000013", "2000013"), 2);
  EXPECT_EQ(CompareStringLocale(kRuRu, false, "", "0"), 1);
  EXPECT_EQ(CompareStringLocale(MakeLocaleIdentifier(0x0419, 1), false, "1", "2"), 0);
}

TEST(LocaleTest, SortKeysOrderAsTheComparison) {
  std::mt19937 random(4711);
  for (LocaleId locale : {kEnUs, kDeDe, kRuRu, kUkUa}) {
    for (bool ignore_case : {false, true}) {
      for (int i = 0; i < 3000; ++i) {
        const std::string a = RandomText(random);
        // Half of the pairs share a stem, so that ties and near ties come up.
        const std::string b = i % 2 == 0 ? RandomText(random) : a + RandomText(random);
        const std::vector<uint8_t> key_a = SortKey(locale, ignore_case, a);
        const std::vector<uint8_t> key_b = SortKey(locale, ignore_case, b);
        ASSERT_FALSE(key_a.empty());
        EXPECT_EQ(std::find(key_a.begin(), key_a.end(), 0), key_a.end() - 1);
        EXPECT_EQ(CompareSortKeys(key_a, key_b), CompareStringLocale(locale, ignore_case, a, b) - 2)
            << std::hex << locale << " " << ignore_case << " '" << a << "' '" << b << "'";
      }
    }
  }
}

TEST(LocaleTest, SortKeysAppendAndRefuseAnUnknownLocale) {
  std::vector<uint8_t> out = {7};
  ASSERT_TRUE(AppendSortKeyLocale(kRuRu, false, Cp1251("ёж"), out));
  EXPECT_EQ(out.front(), 7);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()), SortKey(kRuRu, false, Cp1251("ёж")));
  // A long text needs more than the first guess of the key's size.
  const std::string long_text(500, '\xB8');
  EXPECT_EQ(
      CompareSortKeys(SortKey(kRuRu, false, long_text), SortKey(kRuRu, false, long_text + "a")),
      -1);
  const size_t size = out.size();
  EXPECT_FALSE(AppendSortKeyLocale(0x0411, false, "a", out));
  EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
  EXPECT_EQ(out.size(), size);
}

TEST(LocaleTest, RememberedSortKeysAreTheKeysOfTheirTexts) {
  // Memory for a handful of texts: the later ones are made every time.
  LocaleSortKeys sort_keys(kUkUa, true, 200);
  std::vector<std::string> texts = {Cp1251("Ёлка"), "abc", Cp1251("їжак"), "", Cp1251("Ёлка")};
  // Enough texts for the table to grow, each twice.
  for (int i = 0; i < 1500; ++i) texts.push_back(std::to_string(i % 750) + Cp1251("ж"));
  LocaleSortKeys unlimited(kUkUa, true);
  for (const std::string& text : texts) {
    std::vector<uint8_t> expected = {5};
    ASSERT_TRUE(AppendSortKeyLocale(kUkUa, true, text, expected));
    for (LocaleSortKeys* keys : {&sort_keys, &unlimited}) {
      std::vector<uint8_t> out = {5};
      ASSERT_TRUE(keys->Append(text, out));
      ASSERT_EQ(out, expected) << text;
    }
  }
  // Texts that do not repeat at first: none is remembered after the trial,
  // and the keys stay right when texts come again later.
  LocaleSortKeys unique(kRuRu, false);
  for (size_t i = 0; i < LocaleSortKeys::kTrialTexts + 100; ++i) {
    const std::string text = std::to_string(i % (LocaleSortKeys::kTrialTexts + 50));
    std::vector<uint8_t> out;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(unique.Append(text, out));
    ASSERT_TRUE(AppendSortKeyLocale(kRuRu, false, text, expected));
    ASSERT_EQ(out, expected) << text;
  }
  LocaleSortKeys unknown(0x0411, false);
  std::vector<uint8_t> out;
  EXPECT_FALSE(unknown.Append("a", out));
  EXPECT_TRUE(out.empty());
}

TEST(LocaleTest, RussianFormatInformation) {
  const std::optional<LocaleFormatInfo> info = GetLocaleFormatInfo(kRuRu);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->currency_symbol, "RUB");      // the rouble sign is not in windows-1251
  EXPECT_EQ(info->positive_currency_mode, 3);   // "1 $"
  EXPECT_EQ(info->negative_currency_mode, 8);   // "-1 $"
  EXPECT_EQ(info->thousand_separator, '\xA0');  // no-break space
  EXPECT_EQ(info->decimal_separator, ',');
  EXPECT_EQ(info->currency_digits, 2);
  EXPECT_EQ(info->date_separator, '.');
  EXPECT_EQ(info->short_date_format, "dd.MM.yyyy");
  EXPECT_EQ(info->long_date_format, Cp1251("dddd, d MMMM yyyy 'г'."));
  EXPECT_EQ(info->time_separator, ':');
  EXPECT_EQ(info->am_designator, "AM");
  EXPECT_EQ(info->pm_designator, "PM");
  EXPECT_EQ(info->time_leading_zeros, true);
  EXPECT_EQ(info->twelve_hour_clock, false);
  EXPECT_EQ(info->short_month_names[0], Cp1251("янв."));
  EXPECT_EQ(info->long_month_names[0], Cp1251("январь"));
  EXPECT_EQ(info->long_month_names[11], Cp1251("декабрь"));
  EXPECT_EQ(info->short_day_names[0], Cp1251("вс"));
  EXPECT_EQ(info->long_day_names[0], Cp1251("воскресенье"));
  EXPECT_EQ(info->long_day_names[6], Cp1251("суббота"));
}

TEST(LocaleTest, AmericanFormatInformation) {
  const std::optional<LocaleFormatInfo> info = GetLocaleFormatInfo(kEnUs);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->currency_symbol, "$");
  EXPECT_EQ(info->positive_currency_mode, 0);  // "$1"
  EXPECT_EQ(info->negative_currency_mode, 1);  // "-$1"
  EXPECT_EQ(info->thousand_separator, ',');
  EXPECT_EQ(info->decimal_separator, '.');
  EXPECT_EQ(info->currency_digits, 2);
  EXPECT_EQ(info->date_separator, '/');
  EXPECT_EQ(info->short_date_format, "M/d/yyyy");
  EXPECT_EQ(info->long_date_format, "dddd, MMMM d, yyyy");
  EXPECT_EQ(info->time_separator, ':');
  EXPECT_EQ(info->am_designator, "AM");
  EXPECT_EQ(info->pm_designator, "PM");
  EXPECT_EQ(info->time_leading_zeros, false);
  EXPECT_EQ(info->twelve_hour_clock, true);
  EXPECT_EQ(info->short_month_names[8], "Sep");
  EXPECT_EQ(info->long_month_names[8], "September");
  EXPECT_EQ(info->short_day_names[1], "Mon");
  EXPECT_EQ(info->long_day_names[1], "Monday");
}

TEST(LocaleTest, EverySupportedLocaleGivesEveryItem) {
  for (LocaleId locale : {kEnUs, kDeDe, kRuRu, kUkUa}) {
    SCOPED_TRACE(::testing::Message() << std::hex << locale);
    const std::optional<LocaleFormatInfo> info = GetLocaleFormatInfo(locale);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->currency_symbol && info->positive_currency_mode &&
                info->negative_currency_mode && info->thousand_separator &&
                info->decimal_separator && info->currency_digits && info->date_separator &&
                info->short_date_format && info->long_date_format && info->time_separator &&
                info->am_designator && info->pm_designator && info->time_leading_zeros &&
                info->twelve_hour_clock);
    for (const auto& name : info->long_month_names) {
      ASSERT_TRUE(name);
      EXPECT_EQ(name->find('?'), std::string::npos) << *name;
    }
    for (const auto& name : info->long_day_names) {
      ASSERT_TRUE(name);
      EXPECT_EQ(name->find('?'), std::string::npos) << *name;
    }
  }
  EXPECT_FALSE(GetLocaleFormatInfo(0x0411));
}

TEST(CodePageTest, ConvertsBetweenCodePagesAndUtf8) {
  const struct {
    int code_page;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8", "Привет Ёё"},
      {1252, "\x80 \xE4\xDF\xFF", "€ äßÿ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeCodePage(c.code_page, c.bytes), c.utf8);
    EXPECT_EQ(EncodeCodePage(c.code_page, c.utf8), c.bytes);
  }
  EXPECT_EQ(EncodeCodePage(1251, "日本 ä"), "?? ?");  // what the code page lacks
  EXPECT_EQ(EncodeCodePage(1252, "\xFF"), "?");       // not UTF-8
}

TEST(CodePageTest, EveryByteRoundTrips) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  for (int code_page : {1251, 1252}) {
    EXPECT_EQ(EncodeCodePage(code_page, DecodeCodePage(code_page, all)), all) << code_page;
  }
}

TEST(CodePageTest, UnknownCodePageGivesNothing) {
  EXPECT_EQ(DecodeCodePage(65001, "abc"), "");
  EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
  EXPECT_EQ(EncodeCodePage(12345, "abc"), "");
  EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace platform::os

#include "engine/expr/constant_text_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/value_conversions.h"

namespace torvik {
namespace {

using namespace std::string_literals;

constexpr TExprLocale kBytes{};
constexpr TExprLocale kEnglish{0x0409, 0};
constexpr TExprLocale kRussian{0x0419, 0};

// Every answer, first from the locale and then from memory, is the
// locale's own comparison of the two texts.
TEST(ConstantTextOrderTest, AgreesWithTheLocaleComparison) {
  // windows-1251 and -1252 bytes: Cyrillic letters in three cases, "ё" and
  // "е" (told apart even ignoring case), the soft hyphen 0xAD and a control
  // character (which collations may ignore), a text whose terminator is
  // followed by other bytes; texts around eight bytes (the head by which a
  // text is remembered) and longer ones sharing their head.
  const std::vector<std::string> texts = {"",
                                          "12",
                                          "12\0"
                                          "99"s,
                                          "120",
                                          "1",
                                          "1\xAD"
                                          "2",
                                          "\x01"
                                          "12",
                                          "Smith",
                                          "smith",
                                          "SMITH",
                                          "Smi",
                                          "Sm",
                                          "\xC8\xE2\xE0\xED\xEE\xE2",
                                          "\xE8\xE2\xE0\xED\xEE\xE2",
                                          "\xC8\xC2\xC0\xCD\xCE\xC2",
                                          "\xC8\xE2",
                                          "\xB8\xE6",
                                          "\xE5\xE6",
                                          "a\xAD"
                                          "b",
                                          "ab",
                                          "AB",
                                          "1234567",
                                          "12345678",
                                          "123456789",
                                          "12345679",
                                          "1234567\0"
                                          "9"s,
                                          "12345678\0"
                                          "9"s,
                                          "Smithsonian",
                                          "SmithsonIAN",
                                          "SmithsonAAA",
                                          "Smithsonzzz",
                                          "Smithsonian Institution",
                                          "SMITHSONIAN",
                                          "Smithsonia\xAD"
                                          "n",
                                          "\xC8\xE2\xE0\xED\xEE\xE2\xE8\xF7"
                                          "\xE8"};
  const std::vector<std::string> constants = {
      "12", "Smith", "\xE8\xE2\xE0\xED\xEE\xE2", "\xB8\xE6", "ab", "12345678", "Smithsonian"};
  for (const TExprLocale locale : {kBytes, kEnglish, kRussian}) {
    for (const std::string& constant : constants) {
      for (const size_t partial : {size_t{0}, size_t{2}, size_t{8}, size_t{9}}) {
        for (const bool case_insensitive : {false, true}) {
          TConstantTextOrder order(locale, constant, partial, case_insensitive);
          for (int pass = 0; pass < 2; ++pass) {
            for (const std::string& text : texts) {
              EXPECT_EQ(order.Order(text),
                        CompareTextLocale(locale.language_id, locale.sort_id, text, constant,
                                          partial, case_insensitive))
                  << "locale " << locale.language_id << " text '" << text << "' constant '"
                  << constant << "' partial " << partial << " case-insensitive " << case_insensitive
                  << " pass " << pass;
            }
          }
        }
      }
    }
  }
}

// Short texts, and long ones that share their first eight bytes, so that
// they meet in the slots and are told apart by their remaining bytes.
TEST(ConstantTextOrderTest, MoreTextsThanItRemembers) {
  for (const std::string prefix : {"t", "Smithsonian "}) {
    const std::string constant = prefix + "1100";
    TConstantTextOrder order(kRussian, constant, 0, false);
    const size_t count = TConstantTextOrder::kRememberedTexts + 300;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < count; ++i) {
        const std::string text = prefix + std::to_string(i);
        ASSERT_EQ(order.Order(text),
                  CompareTextLocale(kRussian.language_id, 0, text, constant, 0, false))
            << text << " pass " << pass;
      }
    }
    EXPECT_EQ(order.RememberedCount(), TConstantTextOrder::kRememberedTexts);
  }
}

// A locale the system does not know fails every comparison, also of a text
// equal to the constant: nothing is answered without the locale before it
// has answered once.
TEST(ConstantTextOrderTest, UnknownLocaleRaisesEveryTime) {
  TConstantTextOrder order(TExprLocale{0x0999, 0}, "abc", 0, false);
  for (int pass = 0; pass < 2; ++pass) {
    try {
      order.Order("abc");
      ADD_FAILURE() << "no error on pass " << pass;
    } catch (const ETorvikEngineError& error) {
      EXPECT_EQ(error.Code(), kErrLanguageDriverMissing);
    }
  }
  EXPECT_EQ(order.RememberedCount(), 0u);
}

}  // namespace
}  // namespace torvik

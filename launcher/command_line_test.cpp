/*
 * Checks the command line functions against tables of lines and expected results, and at the edges
 * of their length limits. The fakes stand in for the run-time library, which steps through
 * characters, and the system, which lower-cases. Rebuilding a line from arguments needs neither,
 * so its test has no fixture.
 */
#include "launcher/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_fakes.h"

namespace plexo {
namespace {

using testing::CallLog;
using testing::FakeRunTimeLibrary;
using testing::FakeSystem;

class CommandLineTest : public ::testing::Test {
 protected:
  // Declared first because both fakes are constructed with it, and members are constructed in
  // order of declaration.
  CallLog log_;
  FakeRunTimeLibrary library_{log_};
  FakeSystem system_{log_};
};

// Quoted and unquoted names differ on purpose: blanks after an unquoted name are trimmed, while a
// tab after a closing quote gives nothing. A dash inside quotes belongs to the name, but in
// `plan-1.plx` it ends the name and then counts as a switch.
TEST_F(CommandLineTest, FindsTheOneDocumentOrNothing) {
  struct Case {
    std::string command_line;
    std::optional<std::string> document;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"plan.plx", "plan.plx"},
      {" \tplan.plx \t", "plan.plx"},
      {"my plan.plx", "my plan.plx"},
      {"\"my plan.plx\"", "my plan.plx"},
      {"  \"my plan.plx\"", "my plan.plx"},
      {"\"/home/ann/plan.plx", "/home/ann/plan.plx"},  // no closing quote
      {"\"/home/ann/plan-1.plx\"", "/home/ann/plan-1.plx"},
      {"plan.plx /p", std::nullopt},
      {"plan.plx -p", std::nullopt},
      {"plan-1.plx", std::nullopt},
      {"/p plan.plx", std::nullopt},
      {"-embedding", std::nullopt},
      {"/home/ann/plan.plx", std::nullopt},  // an unquoted path starts like a switch
      {"\"a.plx\" \"b.plx\"", std::nullopt},
      {"\"a.plx\"\t", std::nullopt},
      {"\"a.plx\" /s", std::nullopt},
      {"\"a.plx\"\"b.plx\"", "a.plx"},
      {"a.plx\"b.plx\"", "a.plx"},
      {"a.plx \"b.plx\"", "a.plx"},
      {"\"\"", std::nullopt},
      {"\"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The line is printed on failure, since the cases share one assertion.
    EXPECT_EQ(FindSingleDocument(c.command_line, library_), c.document) << c.command_line;
  }
}

TEST_F(CommandLineTest, DocumentNameIsLimitedTo264Characters) {
  const std::string longest(kMaxDocumentLength, 'd');
  EXPECT_EQ(FindSingleDocument(longest, library_), longest);
  // The quotes do not count towards the limit: this line has 266 characters, but its name has 264.
  // One more character in the name gives nothing rather than a shortened name.
  EXPECT_EQ(FindSingleDocument("\"" + longest + "\"", library_), longest);
  EXPECT_EQ(FindSingleDocument(longest + "d", library_), std::nullopt);
  EXPECT_EQ(FindSingleDocument("\"" + longest + "d\"", library_), std::nullopt);
}

TEST_F(CommandLineTest, WalksDoubleByteCharactersWhole) {
  // 0x81 leads a two-byte character whose second byte may look like a quote,
  // a slash or a dash.
  library_.lead_bytes = {0x81};
  // The quote after 0x81 is the second byte of a character, so the name runs on to the last quote.
  // Without a lead byte set, it would end there. In these literals the character after \x81 must
  // not be a hex digit, or it would become part of the escape.
  EXPECT_EQ(FindSingleDocument("\"a\x81\"b\"", library_), "a\x81\"b");
  EXPECT_EQ(FindSingleDocument("a\x81/b", library_), "a\x81/b");
  EXPECT_EQ(FindSingleDocument("a\x81-b", library_), "a\x81-b");
  // A lead byte at the very end: the step is kept inside the text.
  EXPECT_EQ(FindSingleDocument("ab\x81", library_), "ab\x81");
  // With no closing quote, the name runs to the end of the text, and the lead byte there has no
  // second byte to step over.
  EXPECT_EQ(FindSingleDocument("\"ab\x81", library_), "ab\x81");
}

TEST_F(CommandLineTest, SwitchCopyIsTheLowerCasedFirst255Characters) {
  EXPECT_EQ(SwitchCopy("Plan.PLX /S -Embedding", system_), "plan.plx /s -embedding");
  // The line has 256 characters, so the cut at 255 keeps the slash and drops the S.
  const std::string long_line = std::string(254, 'A') + "/S";
  EXPECT_EQ(SwitchCopy(long_line, system_), std::string(254, 'a') + "/");
}

TEST(CommandLineFromArgumentsTest, QuotesArgumentsWithBlanksOrNothing) {
  struct Case {
    std::vector<const char*> arguments;
    std::string command_line;
  };
  // A tab calls for quotes just as a blank does, and the empty first argument shows that the
  // separator after it is kept.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"plan.plx"}, "plan.plx"},
      {{"plan.plx", "/s"}, "plan.plx /s"},
      {{"/home/ann/my plan.plx"}, "\"/home/ann/my plan.plx\""},
      {{"a\tb", "c"}, "\"a\tb\" c"},
      {{"", "x"}, "\"\" x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineFromArguments(c.arguments), c.command_line) << c.command_line;
  }
}

}  // namespace
}  // namespace plexo

/*
 * Checks the slot format and the text helpers on literal inputs, mostly at their edges: empty
 * slots, texts that exactly fill or overflow a slot, and the 255-character limit. Each test builds
 * its own buffers, so they can run in any order.
 */
#include "engine/base/short_string.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace torvik {
namespace {

// Turns a braced byte list into a vector, which converts to a span for the calls and compares by
// value in the expectations.
std::vector<uint8_t> Slot(std::initializer_list<uint8_t> bytes) { return bytes; }

TEST(ShortStringTest, ReadsTheCharactersTheLengthByteCounts) {
  EXPECT_EQ(ReadShortString(Slot({3, 'a', 'b', 'c', 'x', 'y'})), "abc");
  EXPECT_EQ(ReadShortString(Slot({0, 'a'})), "");
  // A length byte of 5 in a slot of 6 is the largest that still fits, so the strict reader accepts
  // it.
  EXPECT_EQ(TryReadShortString(Slot({5, 'a', 'b', 'c', 'd', 'e'})), "abcde");
}

TEST(ShortStringTest, LengthByteBeyondTheSlotIsClampedOrRefused) {
  // A damaged slot of width 4 claiming 200 characters.
  const std::vector<uint8_t> damaged = Slot({200, 'a', 'b', 'c'});
  // The slot has room for three characters, so the lenient reader takes min(200, 3) of them.
  EXPECT_EQ(ReadShortString(damaged), "abc");
  EXPECT_EQ(TryReadShortString(damaged), std::nullopt);
  EXPECT_EQ(ReadShortString(std::span<const uint8_t>()), "");
  EXPECT_EQ(TryReadShortString(std::span<const uint8_t>()), std::nullopt);
}

TEST(ShortStringTest, WriteCutsToTheSlotAndZeroFillsTheRest) {
  // The filler is not zero, so bytes that WriteShortString failed to clear would show up in the
  // comparison.
  std::vector<uint8_t> slot(6, 0xEE);
  WriteShortString(slot, "ab");
  EXPECT_EQ(slot, Slot({2, 'a', 'b', 0, 0, 0}));
  WriteShortString(slot, "abcdefgh");
  EXPECT_EQ(slot, Slot({5, 'a', 'b', 'c', 'd', 'e'}));

  // Here the length byte sets the limit, not the slot: 299 bytes follow it, but it can count only
  // to 255.
  std::vector<uint8_t> wide(300);
  WriteShortString(wide, std::string(280, 'x'));
  EXPECT_EQ(wide[0], 255);
  EXPECT_EQ(ReadShortString(wide), std::string(255, 'x'));

  std::vector<uint8_t> no_room;
  EXPECT_THROW(WriteShortString(no_room, "a"), std::out_of_range);
}

TEST(ShortStringTest, PaddingAndReplication) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("12345", 3, '0'), "12345");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadRight("abcde", 4, '.'), "abcde");
  EXPECT_EQ(PadRight("", 300, ' ').size(), 255u);
  EXPECT_EQ(PadLeft("a", 300, ' ').size(), 255u);
  EXPECT_EQ(Replicate("ab", 3), "ababab");
  EXPECT_EQ(Replicate("ab", 0), "");
  // 85 copies of three characters make exactly 255, so the limit falls between two copies and no
  // partial one remains.
  EXPECT_EQ(Replicate("abc", 1000), std::string(Replicate("abc", 85)));
  EXPECT_EQ(Replicate("abc", 1000).size(), 255u);
}

TEST(ShortStringTest, LastPosAndTrimChar) {
  EXPECT_EQ(LastPos("ab", "abcab"), 4u);
  EXPECT_EQ(LastPos("abcab", "abcab"), 1u);
  EXPECT_EQ(LastPos("x", "abc"), 0u);
  // An empty sub counts as not found, although rfind alone would report the end of the text.
  EXPECT_EQ(LastPos("", "abc"), 0u);
  EXPECT_EQ(LastPos("abcd", "abc"), 0u);
  EXPECT_EQ(TrimChar("**a*b**", '*'), "a*b");
  EXPECT_EQ(TrimChar("****", '*'), "");
  EXPECT_EQ(TrimChar("ab", '*'), "ab");
}

TEST(ShortStringTest, TrimTrailingBlanksWorksInPlaceUpToTheTerminator) {
  std::vector<uint8_t> text = Slot({'a', ' ', 'b', ' ', ' ', 0, ' ', ' '});
  EXPECT_EQ(TrimTrailingBlanks(text), 3u);
  EXPECT_EQ(text, Slot({'a', ' ', 'b', 0, 0, 0, ' ', ' '}));  // past the terminator untouched

  // With no zero byte, the end of the buffer ends the text.
  std::vector<uint8_t> unterminated = Slot({'x', ' ', ' '});
  EXPECT_EQ(TrimTrailingBlanks(unterminated), 1u);
  EXPECT_EQ(unterminated, Slot({'x', 0, 0}));

  // Nothing but blanks: the loop must stop at length 0 without reading before the buffer.
  std::vector<uint8_t> blanks = Slot({' ', ' ', 0});
  EXPECT_EQ(TrimTrailingBlanks(blanks), 0u);
}

TEST(ShortStringTest, FileNamePieces) {
  struct Case {
    const char* name;
    const char* without_extension;
    const char* last_element;
  };
  // The "old.dir" rows have their only dot in a directory name, so it must not be taken for an
  // extension; "dir/" has no last element.
  const Case cases[] = {
      {"base2.DAT", "base2", "base2.DAT"},
      {"a.b.c", "a.b", "a.b.c"},
      {"data/street.DAT", "data/street", "street.DAT"},
      {"old.dir/name", "old.dir/name", "name"},
      {"old.dir\\name", "old.dir\\name", "name"},
      {"c:\\tables\\x.IDX", "c:\\tables\\x", "x.IDX"},
      {"noext", "noext", "noext"},
      {"dir/", "dir/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Adds the name to a failure message, since the expectations themselves are shared by all
    // rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StripExtension(c.name), c.without_extension);
    EXPECT_EQ(LastPathElement(c.name), c.last_element);
  }
}

TEST(ShortStringTest, WithTrailingBackslashAppendsTheSeparator) {
  EXPECT_EQ(WithTrailingBackslash("  /data/tables "), "/data/tables/");
  EXPECT_EQ(WithTrailingBackslash("/data/"), "/data/");
  // An existing backslash already counts as the trailing separator, so no "/" follows it.
  EXPECT_EQ(WithTrailingBackslash("c:\\data\\"), "c:\\data\\");
  EXPECT_EQ(WithTrailingBackslash("   "), "");
  EXPECT_EQ(WithTrailingBackslash(""), "");
}

TEST(ShortStringTest, IsLetterCoversAsciiLettersAndTheUpperHalf) {
  // The codes are held as int so that a failure prints the number rather than a raw character. The
  // rows sit on both sides of each range limit, such as 128 and 129, or 254 and 255.
  const std::pair<int, bool> cases[] = {
      {'@', false}, {'A', true},  {'Z', true},  {'[', false}, {'`', false}, {'a', true},
      {'z', true},  {'{', false}, {'0', false}, {128, false}, {129, true},  {0xC0, true},
      {254, true},  {255, false}, {0, false},   {'_', false},
  };
  for (const auto& [c, letter] : cases) {
    EXPECT_EQ(IsLetter(static_cast<uint8_t>(c)), letter) << c;
  }
}

}  // namespace
}  // namespace torvik

// Text encodings met by the tool: UTF-8, and the single-byte code pages of
// the tables and of CSV files written elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

// A table's texts are single-byte, in this code page when the table has no
// locale.
constexpr int kDefaultTableCodePage = 1251;

class TextEncoding {
 public:
  static TextEncoding Utf8() { return TextEncoding(kUtf8); }
  // Nothing for a code page the platform cannot convert.
  static std::optional<TextEncoding> CodePage(int code_page);
  // "utf-8", "windows-1251", "cp1251", "1251", "koi8-r", "ibm866" and the like,
  // in any letter case; nothing for a name that is none of these.
  static std::optional<TextEncoding> FromName(std::string_view name);

  // The text as UTF-8.
  std::string Decode(std::string_view text) const;
  // The UTF-8 text in this encoding; nothing when it is not valid UTF-8 or
  // holds a character the encoding lacks (nothing is replaced silently).
  std::optional<std::string> Encode(std::string_view utf8) const;

  bool IsUtf8() const { return code_page_ == kUtf8; }
  int CodePageNumber() const { return code_page_; }

 private:
  static constexpr int kUtf8 = 65001;
  explicit TextEncoding(int code_page) : code_page_(code_page) {}

  int code_page_;
};

bool IsValidUtf8(std::string_view text);

// A message as UTF-8 whose names may be in the encoding: valid UTF-8 and
// plain ASCII stay, every other byte is read in the encoding. (A message
// naming a file by its UTF-8 path and a field in a single-byte code page
// holds both.)
std::string ReadableMessage(std::string_view message, const TextEncoding& names);

// The code page of a table's texts: its locale's, or kDefaultTableCodePage
// for a table without a locale (or with one the platform does not know).
int TableCodePage(uint16_t language_id, uint16_t sort_id);

}  // namespace tools

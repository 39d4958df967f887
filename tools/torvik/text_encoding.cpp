/*
 * Finds the encoding for a name, a code page number or a table's locale, and converts text between
 * it and UTF-8. A name is first reduced to a number, and the number becomes an encoding only if
 * the platform can convert with it. UTF-8 is handled here without the platform calls. The strict
 * UTF-8 check guards encoding and also decides which bytes of a mixed message are kept as they
 * are.
 */
#include "tools/torvik/text_encoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/os/locale.h"

namespace tools {
namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // from 0x80 up become where char is signed.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::optional<int> ParseNumber(std::string_view digits) {
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The number must fill the whole text: "1251x" stops at the x and gives nothing, as do an empty
  // text and a value too big for int.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::optional<int> CodePageOfName(std::string_view name) {
  const std::string lowered = Lowered(name);
  if (lowered == "koi8-r" || lowered == "koi8r") return 20866;
  if (lowered == "ibm866") return 866;
  // The empty prefix matches every name, so a bare "1251" works like "cp1251" and "windows-1251".
  // A prefix whose rest is not a number falls through to the next.
  for (std::string_view prefix : {"windows-", "cp", ""}) {
    if (std::string_view(lowered).starts_with(prefix)) {
      if (auto number = ParseNumber(std::string_view(lowered).substr(prefix.size()))) {
        return number;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which reads up to length - 1 bytes past the lead without
    // checking the end.
    if (i + length > text.size()) return false;
    for (size_t j = 1; j < length; ++j) {
      const auto next = static_cast<unsigned char>(text[i + j]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: D0 96 starts as 0x10 and becomes 0x416.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the Unicode range.
    constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF, for example, decodes to 0x2F, below the 0x80 that two bytes must reach.
    if (code < kShortest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string ReadableMessage(std::string_view message, const TextEncoding& names) {
  if (IsValidUtf8(message)) return std::string(message);
  std::string readable;
  for (size_t i = 0; i < message.size();) {
    const auto lead = static_cast<unsigned char>(message[i]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    // substr stops at the end of the message, so a sequence cut short there fails the check and
    // its bytes are decoded singly.
    if (length > 0 && IsValidUtf8(message.substr(i, length))) {
      readable += message.substr(i, length);
      i += length;
    } else {
      readable += names.Decode(message.substr(i, 1));
      ++i;
    }
  }
  return readable;
}

int TableCodePage(uint16_t language_id, uint16_t sort_id) {
  if (language_id == 0) return kDefaultTableCodePage;
  const int code_page =
      platform::os::LocaleCodePage(platform::os::MakeLocaleIdentifier(language_id, sort_id));
  // A locale for which the platform reports code page 0 falls back to the default, as language 0
  // does.
  return code_page != 0 ? code_page : kDefaultTableCodePage;
}

std::optional<TextEncoding> TextEncoding::CodePage(int code_page) {
  if (code_page == kUtf8) return Utf8();
  // A code page the platform knows converts a letter; an unknown one gives
  // nothing at all.
  if (platform::os::EncodeCodePage(code_page, "A").empty()) return std::nullopt;
  return TextEncoding(code_page);
}

std::optional<TextEncoding> TextEncoding::FromName(std::string_view name) {
  const std::string lowered = Lowered(name);
  if (lowered == "utf-8" || lowered == "utf8") return Utf8();
  const std::optional<int> code_page = CodePageOfName(name);
  if (!code_page) return std::nullopt;
  return CodePage(*code_page);
}

std::string TextEncoding::Decode(std::string_view text) const {
  if (IsUtf8()) return std::string(text);
  return platform::os::DecodeCodePage(code_page_, text);
}

std::optional<std::string> TextEncoding::Encode(std::string_view utf8) const {
  if (!IsValidUtf8(utf8)) return std::nullopt;
  if (IsUtf8()) return std::string(utf8);
  std::string encoded = platform::os::EncodeCodePage(code_page_, utf8);
  // The platform puts '?' for a character the code page lacks; only a text
  // that comes back unchanged was converted whole.
  if (platform::os::DecodeCodePage(code_page_, encoded) != utf8) return std::nullopt;
  return encoded;
}

}  // namespace tools

// Short strings and the engine's small text routines.
//
// A short string is one length byte followed by at most 255 single-byte
// characters. Inside records and descriptors it occupies a fixed slot of one
// plus its maximum length; the bytes after the last character are not
// interpreted. In memory the engine keeps short strings as std::string and
// limits them to kMaxShortStringLength where they are built or stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvik {

constexpr size_t kMaxShortStringLength = 255;

// The text as a short string holds it: cut to its first 255 characters.
std::string ToShortString(std::string_view text);

// Width of the slot that holds a short string of at most max_length characters.
constexpr size_t ShortStringSlotWidth(size_t max_length) { return max_length + 1; }

// The short string in a fixed-width slot. A length byte that claims more
// characters than the slot holds (a damaged file) is clamped to the slot; an
// empty slot reads as the empty text.
std::string ReadShortString(std::span<const uint8_t> slot);
// As ReadShortString, but nothing when the length byte does not fit the slot,
// for callers that report a damaged structure.
std::optional<std::string> TryReadShortString(std::span<const uint8_t> slot);
// Stores the text into the slot, cut to the slot's capacity (slot width - 1,
// at most 255 characters), and zero-fills the bytes after it. Throws
// std::out_of_range for a slot without room for the length byte.
void WriteShortString(std::span<uint8_t> slot, std::string_view text);

// The text with fill prefixed until it is length characters long; longer
// texts are returned unchanged. The result holds at most 255 characters.
std::string PadLeft(std::string_view text, size_t length, char fill);
// The text with fill appended until it is length characters long (at most 255).
std::string PadRight(std::string_view text, size_t length, char fill);
// The text repeated count times, cut to 255 characters.
std::string Replicate(std::string_view text, size_t count);
// 1-based position of the last occurrence of sub in text; 0 when there is none
// or sub is empty.
size_t LastPos(std::string_view sub, std::string_view text);
// The text without the character at either end.
std::string TrimChar(std::string_view text, char strip);
// Cuts the trailing blanks of the zero-terminated text in the buffer, in place,
// by writing zeros over them. The text ends at its first zero byte or at the
// end of the buffer. Returns the remaining length.
size_t TrimTrailingBlanks(std::span<uint8_t> text);

// Paths: both "/" and "\" separate path elements, so that names written on
// either kind of system are taken apart alike.
bool IsPathSeparator(char c);
// The name without its extension: the text from the last "." is dropped when
// that "." comes after the last separator.
std::string StripExtension(std::string_view name);
// The text after the last separator (the whole name when there is none).
std::string LastPathElement(std::string_view name);
// The text with blanks trimmed at both ends; a non-empty result that does not
// end in a separator gets "/" appended.
std::string WithTrailingBackslash(std::string_view text);

// True for A-Z, a-z and the bytes 129 to 254 (the letters of the single-byte
// code pages).
bool IsLetter(uint8_t c);

}  // namespace torvik

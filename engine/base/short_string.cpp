/*
 * Moves text between fixed slots, laid out as a length byte plus characters, and std::string, and
 * supplies the padding, trimming, searching and path helpers around them. Reading and writing both
 * take their limit from SlotCapacity, so they agree on how much a slot holds. WriteShortString and
 * TrimTrailingBlanks change the caller's buffer; the other functions leave their input alone and
 * keep no state between calls.
 */
#include "engine/base/short_string.h"

#include <algorithm>
#include <stdexcept>

namespace torvik {

namespace {

// A width of 0 is tested first because the unsigned subtraction would wrap to a huge capacity. A
// slot of 6 bytes gives 5, one of 300 gives 255.
size_t SlotCapacity(size_t slot_width) {
  return std::min(slot_width == 0 ? 0 : slot_width - 1, kMaxShortStringLength);
}

// Does not check length: callers must pass a non-empty slot and at most slot.size() - 1
// characters.
std::string SlotCharacters(std::span<const uint8_t> slot, size_t length) {
  return std::string(reinterpret_cast<const char*>(slot.data()) + 1, length);
}

constexpr std::string_view kPathSeparators = "/\\";

// Position of the last separator, or npos.
size_t LastSeparator(std::string_view name) { return name.find_last_of(kPathSeparators); }

std::string CutToShortString(std::string text) {
  if (text.size() > kMaxShortStringLength) text.resize(kMaxShortStringLength);
  return text;
}

}  // namespace

std::string ReadShortString(std::span<const uint8_t> slot) {
  if (slot.empty()) return std::string();
  return SlotCharacters(slot, std::min<size_t>(slot[0], SlotCapacity(slot.size())));
}

std::optional<std::string> TryReadShortString(std::span<const uint8_t> slot) {
  // The empty test must come first, since slot[0] does not exist in an empty slot.
  if (slot.empty() || slot[0] > SlotCapacity(slot.size())) return std::nullopt;
  return SlotCharacters(slot, slot[0]);
}

void WriteShortString(std::span<uint8_t> slot, std::string_view text) {
  if (slot.empty()) throw std::out_of_range("short string: slot without a length byte");
  // The capacity never passes 255, so the cast to a byte below loses nothing.
  const size_t length = std::min(text.size(), SlotCapacity(slot.size()));
  slot[0] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, slot.begin() + 1);
  // Clears what a longer earlier text may have left behind the new one.
  std::fill(slot.begin() + 1 + static_cast<ptrdiff_t>(length), slot.end(), uint8_t{0});
}

std::string PadLeft(std::string_view text, size_t length, char fill) {
  if (text.size() >= length) return std::string(text);
  return CutToShortString(std::string(length - text.size(), fill) + std::string(text));
}

std::string PadRight(std::string_view text, size_t length, char fill) {
  std::string result(text);
  if (result.size() < length) result.append(length - result.size(), fill);
  return CutToShortString(std::move(result));
}

std::string Replicate(std::string_view text, size_t count) {
  std::string result;
  // Stops once 255 characters are reached, so a huge count costs little: "ab" needs 128 rounds,
  // and the 256th character is cut afterwards.
  for (size_t i = 0; i < count && result.size() < kMaxShortStringLength; ++i) result += text;
  return CutToShortString(std::move(result));
}

size_t LastPos(std::string_view sub, std::string_view text) {
  // rfind finds an empty sub at the end of the text, which would come out as a position instead of
  // 0.
  if (sub.empty()) return 0;
  const size_t found = text.rfind(sub);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::string TrimChar(std::string_view text, char strip) {
  const size_t first = text.find_first_not_of(strip);
  if (first == std::string_view::npos) return std::string();
  // A character other than strip exists by now, so last is valid and not below first. For
  // "**a*b**" first is 2 and last is 4, which keeps three characters.
  const size_t last = text.find_last_not_of(strip);
  return std::string(text.substr(first, last - first + 1));
}

size_t TrimTrailingBlanks(std::span<uint8_t> text) {
  // Without a zero byte, find returns the end and the whole buffer counts as text.
  size_t length = static_cast<size_t>(std::find(text.begin(), text.end(), 0) - text.begin());
  while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
  return length;
}

bool IsPathSeparator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

std::string ToShortString(std::string_view text) {
  return std::string(text.substr(0, kMaxShortStringLength));
}

std::string StripExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  const size_t separator = LastSeparator(name);
  // A dot before the last separator belongs to a directory: in "old.dir/name" the dot is at 3 and
  // the separator at 7, so nothing is cut.
  if (separator != std::string_view::npos && separator > dot) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string LastPathElement(std::string_view name) {
  const size_t separator = LastSeparator(name);
  return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

std::string WithTrailingBackslash(std::string_view text) {
  std::string result = TrimChar(text, ' ');
  // An empty result stays empty; appending here would turn "no path" into the root directory.
  if (!result.empty() && !IsPathSeparator(result.back())) result += '/';
  return result;
}

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 129 && c <= 254);
}

}  // namespace torvik

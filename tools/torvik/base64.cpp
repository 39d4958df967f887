/*
 * Converts bytes to base64 text and back, three bytes to four characters of six bits each. Both
 * directions gather a group in a 24-bit integer, first byte highest, and share one alphabet. The
 * decoder looks characters up in the inverse table, which is built from that alphabet at compile
 * time.
 */
#include "tools/torvik/base64.h"

#include <array>

namespace tools {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  // Zero is the value of 'A', so characters outside the alphabet need a mark above 63.
  table.fill(kNotInAlphabet);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string EncodeBase64(std::span<const uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes take (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  // One or two bytes remain, with zero bits below them: the single byte 0x4D gives "TQ==".
  if (rest > 0) {
    const uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : kPad;
    text += kPad;
  }
  return text;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last_group = i + 4 == text.size();
    size_t pads = 0;
    if (last_group) {
      if (text[i + 3] == kPad) ++pads;
      // Counts only when the last character is a pad too; a '=' left uncounted fails the alphabet
      // lookup below.
      if (pads == 1 && text[i + 2] == kPad) ++pads;
    }
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      uint8_t value = 0;
      if (j < 4 - pads) {
        // The cast keeps the index within 0 to 255 where char is signed.
        value = kDecodeTable[static_cast<uint8_t>(text[i + j])];
        if (value == kNotInAlphabet) return std::nullopt;
      }
      group = (group << 6) | value;
    }
    // The bits below the last character must be zero, so that each byte
    // string has exactly one text.
    if ((pads == 1 && (group & 0xFF) != 0) || (pads == 2 && (group & 0xFFFF) != 0)) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (pads < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (pads < 1) bytes.push_back(static_cast<uint8_t>(group));
  }
  return bytes;
}

}  // namespace tools

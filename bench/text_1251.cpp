/*
 * Converts UTF-8 to windows-1251 and folds windows-1251 text to upper case. The two are
 * independent: folding works on bytes already converted, through a table built at compile time.
 */
#include "bench/text_1251.h"

#include <array>
#include <cstdint>

namespace tools {
namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> table{};
  // Starting from identity leaves digits, punctuation and other unlisted bytes unchanged.
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  // а..я follow А..Я at a distance of 32; ё is the one letter outside.
  for (int c = 0xE0; c <= 0xFF; ++c) table[c] = static_cast<unsigned char>(c - 0x20);
  table[0xB8] = 0xA8;
  return table;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

}  // namespace

std::string ToWindows1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // For "я", bytes D1 8F, this gives 0x44F, which the first range below maps to 0xFF.
      const uint32_t code =
          ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      if (code >= 0x410 && code <= 0x44F) {
        out.push_back(static_cast<char>(code - 0x410 + 0xC0));
      } else if (code == 0x401) {
        out.push_back(static_cast<char>(0xA8));
      } else if (code == 0x451) {
        out.push_back(static_cast<char>(0xB8));
      } else {
        out.push_back('?');
      }
      i += 2;
      continue;
    }
    // Skipping the continuation bytes makes a longer sequence, such as a three-byte dash, one '?'
    // instead of three.
    out.push_back('?');
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

unsigned char FoldCase1251(unsigned char c) { return kFold[c]; }

std::string FoldCase1251(std::string_view text) {
  std::string out(text);
  // Where char is signed, Russian letters are negative, so the index needs the unsigned cast.
  for (char& c : out) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace tools

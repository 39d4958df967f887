// The single-byte text of the subscriber table: windows-1251, as the
// directory stores it, and the case folding its name index compares under.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// UTF-8 text of ASCII and Russian letters in windows-1251; anything else
// becomes '?'.
std::string ToWindows1251(std::string_view utf8);

// Upper case of one windows-1251 character (Latin and Russian letters).
unsigned char FoldCase1251(unsigned char c);
std::string FoldCase1251(std::string_view text);

}  // namespace tools

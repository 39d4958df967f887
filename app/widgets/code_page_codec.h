// TCodePageCodec: the user interface's side of the single-byte texts.
//
// Every text of the tables is single-byte text of the directory's code page
// (windows-1251 for the demo directory) and goes through the engine and the
// data sets unchanged. Only the windows turn it into Unicode to show it, and
// typed Unicode back into code-page bytes to search with it. The codec makes
// one table of the 256 bytes when it is made, so that decoding a grid full
// of cells is a table walk.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nabor {

class TCodePageCodec {
 public:
  // The directory's code page unless a setting says otherwise.
  static constexpr int kDefaultCodePage = 1251;

  // Raises EConvertError for a code page the platform does not know.
  explicit TCodePageCodec(int code_page = kDefaultCodePage);

  int CodePage() const { return code_page_; }

  // A byte the code page leaves undefined shows as U+FFFD.
  QString Decode(std::string_view bytes) const;
  // Nothing when `text` holds a character the code page lacks: such a text
  // cannot be searched for, and a substitute byte would search for
  // something else.
  std::optional<std::string> Encode(QStringView text) const;

 private:
  int code_page_;
  std::array<char16_t, 256> to_unicode_{};
  std::unordered_map<char16_t, char> to_bytes_;
};

}  // namespace nabor

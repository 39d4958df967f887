/*
 * Builds both directions of a single-byte code page once, from the platform's decoder; after that,
 * decoding and encoding are look-ups of one byte against one UTF-16 unit.
 */
#include "app/widgets/code_page_codec.h"

#include "platform/os/locale.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace nabor {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

}  // namespace

TCodePageCodec::TCodePageCodec(int code_page) : code_page_(code_page) {
  // Must come before the loop, which would otherwise quietly turn each byte of an unknown page
  // into U+FFFD.
  if (platform::os::DecodeCodePage(code_page, "A").empty()) {
    throw platform::EConvertError(platform::Format("Unknown code page %d", code_page));
  }
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const QString decoded = QString::fromStdString(platform::os::DecodeCodePage(code_page, one));
    const char16_t unit = decoded.size() == 1 ? decoded[0].unicode() : kReplacement;
    to_unicode_[static_cast<size_t>(byte)] = unit;
    // U+FFFD stays out of the way back, so Encode refuses it.
    if (unit != kReplacement) to_bytes_.emplace(unit, static_cast<char>(byte));
  }
}

QString TCodePageCodec::Decode(std::string_view bytes) const {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  // Without the unsigned cast, byte 0xD3 could index as -45.
  for (const char byte : bytes) *out++ = QChar(to_unicode_[static_cast<unsigned char>(byte)]);
  return text;
}

std::optional<std::string> TCodePageCodec::Encode(QStringView text) const {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (const QChar character : text) {
    // A character outside the BMP comes as two surrogates, which are not in the table.
    const auto found = to_bytes_.find(character.unicode());
    if (found == to_bytes_.end()) return std::nullopt;
    bytes.push_back(found->second);
  }
  return bytes;
}

}  // namespace nabor

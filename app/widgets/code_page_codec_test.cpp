/*
 * Checks that the codec's two directions undo each other and that whatever has no place in the
 * code page is refused, not replaced.
 */
#include "app/widgets/code_page_codec.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace nabor {
namespace {

TEST(CodePageCodecTest, DecodesAndEncodesTheDirectorysCodePage) {
  const TCodePageCodec codec;
  EXPECT_EQ(codec.CodePage(), 1251);
  // "Улица №5" in windows-1251.
  const std::string bytes =
      "\xD3\xEB\xE8\xF6\xE0 \xB9"
      "5";
  // The literal is split after \xB9 because the 5 would be read as one more hex digit.
  EXPECT_EQ(codec.Decode(bytes), QString::fromUtf8("Улица №5"));
  EXPECT_EQ(codec.Encode(QString::fromUtf8("Улица №5")), bytes);
  // Every defined byte comes back as itself.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const QString decoded = codec.Decode(one);
    ASSERT_EQ(decoded.size(), 1);
    // Undefined bytes all decode to U+FFFD and so have no way back.
    if (decoded[0] != QChar(0xFFFD)) {
      EXPECT_EQ(codec.Encode(decoded), one) << byte;
    }
  }
}

TEST(CodePageCodecTest, ATextWithACharacterTheCodePageLacksHasNoBytes) {
  const TCodePageCodec codec;
  EXPECT_FALSE(codec.Encode(QString::fromUtf8("Straße")).has_value());    // no ß in 1251
  EXPECT_FALSE(codec.Encode(QString::fromUtf8("Ленина 😀")).has_value());  // outside the BMP
  EXPECT_FALSE(codec.Encode(QString(QChar(0xFFFD))).has_value());
  EXPECT_EQ(codec.Encode(QString::fromUtf8("?")), "?");  // a real question mark is fine
  // An empty text has an encoding, the empty one, which is not the same as having none.
  EXPECT_EQ(codec.Encode(QString()), "");
  EXPECT_EQ(TCodePageCodec(1252).Encode(QString::fromUtf8("Straße")),
            "Stra\xDF"
            "e");
}

// The constructor throws, so no codec exists with an unfilled table.
TEST(CodePageCodecTest, AnUnknownCodePageIsRefused) {
  EXPECT_THROW(TCodePageCodec(4242), platform::EConvertError);
}

}  // namespace
}  // namespace nabor

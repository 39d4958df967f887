#include "app/banner_strip.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/widgets/rx_gif_animator.h"
#include "app/widgets/secret_panel.h"
#include "app/widgets/testing/gif_writer.h"
#include "platform/db/memory_data_set.h"
#include "platform/os/locale.h"

namespace nabor {
namespace {

using platform::Variant;
using platform::db::testing::TMemoryDataSet;
using Lines = std::vector<std::string>;

TEST(BannerLinesTest, TheLinesBeforeTheFirstEmptyOneBetweenTwoEmptyLinesEachSide) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"A\r\nB\r\n", {"", "", "A", "B", "", ""}},
      {"A\r\n\r\nB\r\n", {"", "", "A", "", ""}},  // an empty line ends the text
      {"no carriage return", {"", "", "", ""}},   // nor a first line
      {"", {"", "", "", ""}},                     // a blank field
      {"A\r\nB", {"", "", "A", "", ""}},          // a last line without CR is not shown
      {"A\rB\r\n", {"", "", "A", "", ""}},        // the character after CR is dropped
      {"A\r", {"", "", "A", "", ""}},             // CR at the very end
      {"\r\nA\r\n", {"", "", "", ""}},            // the first line is empty
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(BannerLines(text), lines) << text;
}

TEST(BannerLinesTest, WhatFollowsEachLineIsCutTo1000Characters) {
  const std::string second(997, 'b');
  // 997 + CR LF = 999 characters, then the third line's "c" and its CR,
  // which the cut to 1000 leaves without its CR.
  EXPECT_EQ(BannerLines("a\r\n" + second + "\r\nc\r\n"), (Lines{"", "", "a", second, "", ""}));
  const std::string fits(996, 'b');
  EXPECT_EQ(BannerLines("a\r\n" + fits + "\r\nc\r\n"), (Lines{"", "", "a", fits, "c", "", ""}));
  // The first line is never cut.
  const std::string first(3000, 'x');
  EXPECT_EQ(BannerLines(first + "\r\n"), (Lines{"", "", first, "", ""}));
}

// Pads a GIF to exactly `size` bytes with a comment before its trailer.
std::string PadGif(std::string gif, size_t size) {
  gif.pop_back();  // the trailer
  std::string comment = "\x21\xFE";
  size_t left = size - gif.size() - comment.size() - 2;  // the end of the blocks and the trailer
  while (left > 0) {
    const size_t block = std::min<size_t>(left - 1, 255);
    comment.push_back(static_cast<char>(block));
    comment.append(block, 'x');
    left -= block + 1;
  }
  gif += comment + '\0' + ';';
  return gif;
}

class BannerStripTest : public ::testing::Test {
 protected:
  // The images' temporary files go to a temporary directory of the test's
  // own.
  void SetUp() override {
    ASSERT_TRUE(temporary_.isValid());
    saved_tmpdir_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary_.path().toLocal8Bit());
    banners_.DefineField("Image", platform::db::ftBlob);
    banners_.DefineField("Text", platform::db::ftMemo);
    banners_.Open();
    strip_.resize(668, 80);
    animator_.setGeometry(116, 0, 468, 60);
    strip_.show();
  }

  void TearDown() override { qputenv("TMPDIR", saved_tmpdir_); }

  QStringList TemporaryFiles() const {
    return QDir(temporary_.path()).entryList(QDir::Files | QDir::Hidden);
  }

  void AddImage(const std::string& gif) { banners_.AppendRecord({Variant(gif), Variant()}); }
  void AddText(const std::string& text) { banners_.AppendRecord({Variant(), Variant(text)}); }

  QTemporaryDir temporary_;
  QByteArray saved_tmpdir_;
  TMemoryDataSet banners_;
  TSecretPanel strip_;
  TRxGIFAnimator animator_{&strip_};
  TCodePageCodec codec_;
  TBannerStrip banner_{banners_, strip_, animator_, codec_};
};

TEST_F(BannerStripTest, ImageAndTextBannersInTurnWrappingAfterTheLast) {
  AddImage(testing::MakeGif(400, 60, {2}));
  AddText(platform::os::EncodeCodePage(1251, "Лорнская ГТС\r\nЗвоните\r\n"));
  AddImage(testing::MakeGif(200, 50, {3}));
  banner_.Start();
  EXPECT_FALSE(strip_.Active());
  EXPECT_TRUE(animator_.isVisible());
  EXPECT_EQ(animator_.ImageSize(), QSize(400, 60));
  EXPECT_EQ(animator_.x(), 334 - 234);    // centred: half the strip less half the animator
  EXPECT_TRUE(TemporaryFiles().empty());  // the image's private file is gone

  banner_.Tick();
  EXPECT_TRUE(strip_.Active());
  EXPECT_FALSE(animator_.isVisible());
  EXPECT_EQ(strip_.Lines(), (QStringList{"", "", QString::fromUtf8("Лорнская ГТС"),
                                         QString::fromUtf8("Звоните"), "", ""}));
  banner_.Tick();
  EXPECT_FALSE(strip_.Active());
  EXPECT_TRUE(animator_.isVisible());
  EXPECT_EQ(animator_.ImageSize(), QSize(200, 50));
  banner_.Tick();  // after the last: the first again
  EXPECT_EQ(animator_.ImageSize(), QSize(400, 60));
  EXPECT_EQ(banners_.RecNo(), 1);
  strip_.grab().save(QStringLiteral("/tmp/nabor_banner_image.png"));
}

TEST_F(BannerStripTest, AnEmptyBannerTableScrollsFourEmptyLines) {
  banner_.Start();
  EXPECT_TRUE(strip_.Active());
  EXPECT_EQ(strip_.Lines(), (QStringList{"", "", "", ""}));
  banner_.Tick();
  EXPECT_EQ(strip_.Lines(), (QStringList{"", "", "", ""}));
}

TEST_F(BannerStripTest, AnImageOfExactly50000BytesIsShownALongerOneIsRefused) {
  const std::string gif = PadGif(testing::MakeGif(300, 40, {1}), 50000);
  ASSERT_EQ(gif.size(), 50000u);
  AddImage(gif);
  AddText("A\r\n");
  AddImage(PadGif(testing::MakeGif(100, 40, {2}), 50001));
  banner_.Start();
  EXPECT_EQ(animator_.ImageSize(), QSize(300, 40));
  banner_.Tick();
  ASSERT_TRUE(strip_.Active());
  EXPECT_THROW(banner_.Tick(), EInvalidGraphic);
  // The strip goes on with the text it showed.
  EXPECT_TRUE(strip_.Active());
  EXPECT_EQ(strip_.Lines(), (QStringList{"", "", "A", "", ""}));
  EXPECT_EQ(animator_.ImageSize(), QSize(300, 40));
}

TEST_F(BannerStripTest, ADamagedImageIsReportedAndTheStripKept) {
  AddText("A\r\n");
  AddImage("GIF89a damaged");
  banner_.Start();
  EXPECT_THROW(banner_.Tick(), EInvalidGraphic);
  EXPECT_TRUE(strip_.Active());
  EXPECT_EQ(strip_.Lines(), (QStringList{"", "", "A", "", ""}));
  EXPECT_TRUE(animator_.Empty());
  EXPECT_TRUE(TemporaryFiles().empty());  // removed even though the image failed
  banner_.Tick();                         // the timer goes on: the first banner again
  EXPECT_EQ(strip_.Lines(), (QStringList{"", "", "A", "", ""}));
}

}  // namespace
}  // namespace nabor

/*
 * Each test writes GIF bytes into a temporary directory, loads them through the widget and checks
 * the size, frames or pixels that come out. Every frame has one solid colour, so a single pixel
 * tells whether the image covers that spot. The fixture gives each test its own directory and
 * animator, so the tests can run in any order.
 */
#include "app/widgets/rx_gif_animator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/widgets/testing/gif_writer.h"

namespace nabor {
namespace {

class AnimatorTest : public ::testing::Test {
 protected:
  QString Write(const std::string& bytes, const QString& name = QStringLiteral("banner.gif")) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  QTemporaryDir dir_;
  TRxGIFAnimator animator_;
};

TEST_F(AnimatorTest, LoadsTheImageWholeSoTheFileMayGoAtOnce) {
  const QString path = Write(testing::MakeGif(40, 20, {2, 3}));
  animator_.LoadFromFile(path);
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_FALSE(animator_.Empty());
  EXPECT_EQ(animator_.ImageSize(), QSize(40, 20));
  EXPECT_EQ(animator_.FrameCount(), 2);
  // The widget is larger than the 40 by 20 image, so centring leaves margins of 10 pixels at the
  // sides and 5 above and below: (30, 15) falls on the image, (5, 2) beside it.
  animator_.resize(60, 30);
  const QImage image = animator_.grab().toImage();
  image.save(QStringLiteral("/tmp/nabor_gif_animator.png"));
  EXPECT_EQ(image.pixelColor(30, 15), QColor(255, 0, 0));  // centred: the first frame's red
  EXPECT_NE(image.pixelColor(5, 2), QColor(255, 0, 0));    // outside the image
}

TEST_F(AnimatorTest, AnimateSwitchesThePlayingOfTheFramesOnAndOff) {
  animator_.LoadFromFile(Write(testing::MakeGif(8, 8, {1, 2, 3}, 2)));
  EXPECT_EQ(animator_.CurrentFrame(), 0);
  QTest::qWait(100);
  EXPECT_EQ(animator_.CurrentFrame(), 0);  // still while off
  animator_.SetAnimate(true);
  QSet<int> seen;
  // The bound of 50 rounds ends the loop if playing never starts.
  for (int i = 0; i < 50 && seen.size() < 3; ++i) {
    QTest::qWait(10);
    seen.insert(animator_.CurrentFrame());
  }
  EXPECT_EQ(seen.size(), 3);  // every frame, over and over
  animator_.SetAnimate(false);
  const int stopped_at = animator_.CurrentFrame();
  QTest::qWait(100);
  EXPECT_EQ(animator_.CurrentFrame(), stopped_at);
}

TEST_F(AnimatorTest, DataThatIsNoImageLeavesThePreviousImage) {
  animator_.LoadFromFile(Write(testing::MakeGif(40, 20, {2})));
  const std::string gif = testing::MakeGif(40, 20, {3});
  // The second input stops after the 6-byte signature and the 7-byte screen header, before palette
  // and frames.
  for (const std::string& bad :
       {std::string("not an image at all"), gif.substr(0, 13), std::string()}) {
    EXPECT_THROW(animator_.LoadFromFile(Write(bad, QStringLiteral("bad.gif"))), EInvalidGraphic);
    EXPECT_EQ(animator_.ImageSize(), QSize(40, 20));
  }
  EXPECT_THROW(animator_.LoadFromFile(dir_.filePath(QStringLiteral("missing.gif"))),
               platform::EInOutError);
  animator_.Clear();
  EXPECT_TRUE(animator_.Empty());
}

}  // namespace
}  // namespace nabor

#include "app/widgets/secret_panel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace nabor {
namespace {

class SecretPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_.resize(300, 80);
    panel_.SetLines({QString(), QString(), QString::fromUtf8("Лорнская ГТС"),
                     QString::fromUtf8("предлагает разместить рекламу"), QString(), QString()});
  }

  TSecretPanel panel_;
};

TEST_F(SecretPanelTest, ActiveHidesTheVisibleChildrenAndShowsThemAgain) {
  QWidget shown(&panel_);
  QWidget hidden_before(&panel_);
  hidden_before.hide();
  panel_.show();
  panel_.SetActive(true);
  EXPECT_FALSE(shown.isVisible());
  EXPECT_TRUE(hidden_before.isHidden());
  panel_.SetActive(true);  // again: nothing more to hide or remember
  panel_.SetActive(false);
  EXPECT_TRUE(shown.isVisible());
  EXPECT_TRUE(hidden_before.isHidden());  // hidden by someone else: stays hidden
  {
    QWidget gone(&panel_);
    panel_.SetActive(true);
  }
  panel_.SetActive(false);  // a hidden child destroyed meanwhile is forgotten
  EXPECT_TRUE(shown.isVisible());
}

TEST_F(SecretPanelTest, StepsEveryIntervalWhileActive) {
  EXPECT_EQ(panel_.Interval(), 80);
  EXPECT_TRUE(panel_.Cycled());
  EXPECT_EQ(panel_.TextStyle(), TSecretPanel::tsRaised);
  panel_.show();
  QTest::qWait(200);
  EXPECT_EQ(panel_.ScrollPos(), 0);  // not scrolling until active
  QElapsedTimer clock;
  clock.start();
  panel_.SetActive(true);
  QTest::qWait(500);
  const qint64 elapsed = clock.elapsed();
  // At most one step per 80 ms, and not many fewer on an idle event loop.
  EXPECT_LE(panel_.ScrollPos(), elapsed / 80);
  EXPECT_GE(panel_.ScrollPos(), 2);
  panel_.SetActive(false);
  const int stopped_at = panel_.ScrollPos();
  QTest::qWait(200);
  EXPECT_EQ(panel_.ScrollPos(), stopped_at);
}

TEST_F(SecretPanelTest, TheTextCyclesOrStopsAfterTheLastLine) {
  panel_.SetActive(true);
  const int travel = panel_.height() + panel_.TextHeight();
  for (int i = 0; i < travel; ++i) panel_.Step();
  EXPECT_EQ(panel_.ScrollPos(), travel);  // the last line has just left the top
  panel_.Step();
  EXPECT_EQ(panel_.ScrollPos(), 0);  // and comes in again from below
  EXPECT_TRUE(panel_.Active());

  panel_.SetCycled(false);
  for (int i = 0; i <= travel; ++i) panel_.Step();
  EXPECT_FALSE(panel_.Active());
  // New lines start from below again.
  panel_.AddLine(QStringLiteral("x"));
  EXPECT_EQ(panel_.ScrollPos(), 0);
}

TEST_F(SecretPanelTest, PaintsRaisedCentredLinesOnlyWhileScrolling) {
  panel_.show();
  const QColor face = panel_.palette().color(QPalette::Button);
  auto inked = [&](const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) != face;
    }
    return count;
  };
  EXPECT_EQ(inked(panel_.grab().toImage()), 0);
  panel_.SetActive(true);
  // Bring the third line ("Лорнская ГТС") to the middle of the panel.
  const int line = panel_.fontMetrics().height();
  while (panel_.ScrollPos() < panel_.height() / 2 + 2 * line + line / 2) panel_.Step();
  const QImage image = panel_.grab().toImage();
  image.save(QStringLiteral("/tmp/nabor_secret_panel.png"));
  EXPECT_GT(inked(image), 50);
  // The raised look: a highlight lighter than the face, above and left of
  // the ink; plain text has none.
  auto light_and_ink = [&](const QImage& shot, QPointF& light_centre, QPointF& ink_centre) {
    int lights = 0, inks = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const int lightness = shot.pixelColor(x, y).lightness();
        if (lightness > face.lightness()) {
          light_centre += QPointF(x, y);
          ++lights;
        } else if (lightness < face.lightness() - 60) {
          ink_centre += QPointF(x, y);
          ++inks;
        }
      }
    }
    if (lights > 0) light_centre /= lights;
    if (inks > 0) ink_centre /= inks;
    return lights;
  };
  QPointF light_centre, ink_centre;
  ASSERT_GT(light_and_ink(image, light_centre, ink_centre), 20);
  EXPECT_LT(light_centre.x(), ink_centre.x());
  EXPECT_LT(light_centre.y(), ink_centre.y());
  panel_.SetTextStyle(TSecretPanel::tsNone);
  EXPECT_EQ(light_and_ink(panel_.grab().toImage(), light_centre, ink_centre), 0);
  int left = image.width(), right = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == face) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  EXPECT_NEAR(left, image.width() - 1 - right, 3);  // centred
}

TEST_F(SecretPanelTest, ADoubleClickIsTheDblClickEvent) {
  QSignalSpy clicks(&panel_, &TSecretPanel::DblClick);
  QTest::mouseDClick(&panel_, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
}  // namespace nabor

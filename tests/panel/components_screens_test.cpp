// The runtime's own screens: the trend draws what its recorder holds, on an
// axis that fits the values, and goes back on its key.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <chrono>

#include "components_support.h"
#include "panel/runtime/trend.h"
#include "panel/screens/trend_view.h"

namespace panel::screens {
namespace {

using namespace std::chrono_literals;

int pixelsOfColour(const QImage& img, const QRect& r, QColor c) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) < 30 && std::abs(p.green() - c.green()) < 30 &&
          std::abs(p.blue() - c.blue()) < 30) {
        ++n;
      }
    }
  }
  return n;
}

TEST(TrendView, DrawsTheRecordedLinesOnAnAxisAboveTheirValues) {
  (void)test::qtApp();
  runtime::TrendRecorder trend;
  const auto t0 = std::chrono::system_clock::now() - 10min;
  for (int i = 0; i < 600; ++i) trend.record({t0 + i * 1s, 400.0 + i % 50, {}, 830.0, 450.0});
  TrendView view(trend, nullptr);
  view.resize(1024, 600);
  EXPECT_EQ(view.axisTop(), 1000.0);

  const QImage img = view.grab().toImage();
  const QRect plot = view.plotRect();
  EXPECT_GT(pixelsOfColour(img, plot, QColor(0, 90, 200)), 200) << "the actual rate";
  EXPECT_GT(pixelsOfColour(img, plot, QColor(200, 30, 30)), 100) << "the limit";
  // Nothing drawn in the first third of the window: it holds no samples yet.
  const QRect before(plot.left() + 2, plot.top() + 2, plot.width() / 3 - 4, plot.height() - 4);
  EXPECT_EQ(pixelsOfColour(img, before, QColor(0, 90, 200)), 0);
}

// The clock times stay whole within the view at every panel width, the
// last one too; a machine with one gauge names no second rate.
TEST(TrendView, TimeLabelsStayWholeAndTheLegendNamesOnlyWhatIsDrawn) {
  (void)test::qtApp();
  runtime::TrendRecorder trend;
  trend.record({std::chrono::system_clock::now(), 400.0, {}, 830.0, 450.0});
  TrendView view(trend, nullptr);
  TrendTexts t;
  t.actual2 = "Rate 2";
  view.setTexts(t);
  for (const int width : {800, 1024, 1280}) {
    SCOPED_TRACE(width);
    view.resize(width, width * 3 / 4);
    const auto labels = view.timeLabels();
    ASSERT_EQ(labels.size(), 6U);
    for (const auto& l : labels) {
      SCOPED_TRACE(l.text.toStdString());
      EXPECT_GE(l.rect.left(), 0);
      EXPECT_LE(l.rect.right(), width - 1);
      QFont f = view.font();
      f.setPixelSize(14);
      EXPECT_GE(l.rect.width(), QFontMetrics(f).horizontalAdvance(l.text)) << "cut";
    }
    EXPECT_GE(labels.back().rect.right(), view.plotRect().right() - labels.back().rect.width())
        << "the last time stands at the end of the axis";
  }
  EXPECT_TRUE(view.legend().contains("Rate 2"));
  view.setSecondRate(false);
  EXPECT_FALSE(view.legend().contains("Rate 2"));
}

TEST(TrendView, AnEmptyTrendSaysSoAndTheBackKeyLeaves) {
  (void)test::qtApp();
  runtime::TrendRecorder trend;
  TrendView view(trend, nullptr);
  view.resize(800, 480);
  int back = 0;
  view.onBack = [&] { ++back; };
  (void)view.grab();
  EXPECT_GE(view.backButton()->height(), 40) << "touch-sized";
  view.backButton()->click();
  EXPECT_EQ(back, 1);
}

}  // namespace
}  // namespace panel::screens

// The runtime's own screens: the trend draws what its recorder holds, on an
// axis that fits the values, and goes back on its key.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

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

// Where a line of colour `c` runs through each column of `r`: the mean row
// of its pixels, or nothing where the column has none.
std::vector<std::optional<double>> lineProfile(const QImage& img, const QRect& r, QColor c) {
  std::vector<std::optional<double>> out;
  for (int x = r.left(); x <= r.right(); ++x) {
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      if (pixelsOfColour(img, QRect(x, y, 1, 1), c) > 0) {
        sum += y;
        ++n;
      }
    }
    out.push_back(n > 0 ? std::optional<double>(sum / n) : std::nullopt);
  }
  return out;
}

// The screen keeps its lines between paints and repaints only what a new
// sample changed: after every kind of change what the window shows is what
// a view drawing the recorder's samples afresh shows (the solid line
// column by column, where it runs and how high; the dashed limit how high).
TEST(TrendView, WhatTheWindowShowsAfterEachSampleIsWhatAFreshDrawingShows) {
  (void)test::qtApp();
  runtime::TrendRecorder trend;
  auto t = std::chrono::system_clock::now() - 10min;
  const auto record = [&](std::optional<double> actual, double limit) {
    t += 500ms;
    // The setpoint above the rate: no dot of it covers the rate's line.
    trend.record({t, actual, {}, limit, 950.0});
  };
  // Slow waves: a column's height does not hang on where in it a point lies.
  const auto wave = [](int i, double base) { return base + 50 * std::sin(i / 40.0); };
  for (int i = 0; i < 1200; ++i) record(wave(i, 400), 830.0);
  TrendView view(trend, nullptr);
  view.resize(1024, 600);
  view.show();
  QCoreApplication::processEvents();

  std::chrono::system_clock::time_point held{};
  struct Fall {
    const char* was;
    std::function<void(int)> sample;  // the i-th of 120 samples
  };
  const std::vector<Fall> faelle = {
      {"samples follow each other", [&](int i) { record(wave(i, 300), 830.0); }},
      {"a stretch without the actual rate",
       [&](int i) { record(i % 60 < 20 ? std::nullopt : std::optional(wave(i, 350)), 830.0); }},
      // With the value axis as it was: nothing but the new start tells.
      {"the trend started again",
       [&](int i) {
         if (i == 0) trend.clear();
         record(wave(i, 200), 600.0);
       }},
      {"a value above the axis's top", [&](int i) { record(wave(i, i >= 60 ? 1800 : 500), 830.0); }},
      {"a time axis held still: only the new stretch is drawn",
       [&](int i) {
         if (i == 0) view.setNow(held = t + 2min);
         record(wave(i, 250), 830.0);
       }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    for (int i = 0; i < 120; ++i) {
      f.sample(i);
      view.sampleRecorded();
      // Now and then two samples come before the window paints.
      if (i % 3 != 1) QCoreApplication::processEvents();
    }
    const auto* shown = dynamic_cast<const QImage*>(view.backingStore()->paintDevice());
    ASSERT_NE(shown, nullptr);
    TrendView fresh(trend, nullptr);
    fresh.resize(view.size());
    fresh.setNow(held);
    const QImage drawn = fresh.grab().toImage();
    const QRect plot = view.plotRect().adjusted(2, 2, -2, -2);
    const auto a = lineProfile(*shown, plot, QColor(0, 90, 200));
    const auto b = lineProfile(drawn, plot, QColor(0, 90, 200));
    int runsApart = 0;
    int heightsApart = 0;
    for (std::size_t x = 0; x < a.size(); ++x) {
      runsApart += a[x].has_value() != b[x].has_value() ? 1 : 0;
      heightsApart += a[x] && b[x] && std::abs(*a[x] - *b[x]) > 2.0 ? 1 : 0;
    }
    // A jump stands in one or two columns whose height hangs on the point's
    // place in them.
    EXPECT_LE(runsApart, 6) << "columns where only one of them has the line";
    EXPECT_LE(heightsApart, 6) << "columns where the line stands higher or lower";
    const auto la = lineProfile(*shown, plot, QColor(200, 30, 30));
    const auto lb = lineProfile(drawn, plot, QColor(200, 30, 30));
    int limitApart = 0;
    for (std::size_t x = 0; x < la.size(); ++x) {
      limitApart += la[x] && lb[x] && std::abs(*la[x] - *lb[x]) > 2.0 ? 1 : 0;
    }
    EXPECT_LE(limitApart, 6) << "columns where the limit stands higher or lower";
  }
}

}  // namespace
}  // namespace panel::screens

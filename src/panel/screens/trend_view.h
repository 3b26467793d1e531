// The trend screen of the runtime (footer key 5): the shown machine's actual
// rate(s), its limit and its applied setpoint over the trend's window, with a
// time axis of clock times, a legend and a touch-sized key to go back. It
// draws what a TrendRecorder holds; the runtime feeds the recorder at the
// cycle and asks the view to repaint.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <vector>

#include "panel/runtime/trend.h"

class QPushButton;

namespace panel::screens {

struct TrendTexts {
  QString title = "Verlauf";
  QString actual1 = "Drehzahl";
  QString actual2 = "Drehzahl 2";
  QString limit = "Grenze";
  QString setpoint = "Sollwert";
  QString back = "Zurück";
  QString empty = "Noch keine Werte";
};

class TrendView : public QWidget {
 public:
  TrendView(const runtime::TrendRecorder& trend, QWidget* parent);

  void setTexts(const TrendTexts& texts);
  // The end of the time axis; by default the newest sample's time.
  void setNow(std::chrono::system_clock::time_point now) { now_ = now; }
  // Whether the machine shows a second rate: without it the second rate is
  // neither drawn nor named in the legend.
  void setSecondRate(bool shown);
  std::function<void()> onBack;

  // The recorder took a sample: repaints what it changed (the new stretch of
  // the lines, the plot where it moved on by a pixel, all of it where the
  // value axis changed), not the whole screen.
  void sampleRecorded();

  // The value range the axis shows (for tests): from 0 to a round number
  // above the largest value recorded.
  [[nodiscard]] double axisTop() const;
  [[nodiscard]] QRect plotRect() const;
  [[nodiscard]] QPushButton* backButton() const { return back_; }
  // What the legend names, in its order.
  [[nodiscard]] QStringList legend() const;
  // The clock times under the time axis and where each is drawn: every one
  // whole within the view's margins.
  struct TimeLabel {
    QString text;
    QRect rect;
  };
  [[nodiscard]] std::vector<TimeLabel> timeLabels() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Where the time axis stands now, and the value axis's top.
  struct Axes {
    std::chrono::system_clock::time_point begin;
    double span = 1;
    double top = 100;
    QRect plot;
  };
  [[nodiscard]] Axes axes() const;
  // The lines' kept drawing brought up to the newest sample: drawn anew
  // where the plot's size or value axis changed, the trend started again or
  // the time axis ran past the drawing's end; else only the new stretch of
  // each line is added. Returns the plot's place in it, in its pixels.
  int keepLines(const Axes& a);
  // Where the plot's left edge is in the kept drawing, in its pixels.
  [[nodiscard]] int offsetOf(const Axes& a) const;
  // The time axis's labels, from its begin (0) to its end.
  static constexpr int kTimeLabels = 5;
  [[nodiscard]] QString timeLabel(const Axes& a, int i) const;

  const runtime::TrendRecorder& trend_;
  TrendTexts texts_;
  QPushButton* back_;
  std::chrono::system_clock::time_point now_{};
  bool second_ = true;

  // The lines on the plot's white ground with its grid, kept between paints
  // and twice the plot's width: the time at its left edge, the value axis
  // and plot it was drawn for, the newest sample in it, and where each line
  // stands there (its last point, and how far along its dash pattern).
  QImage lines_;
  std::chrono::system_clock::time_point linesBegin_{};
  double linesTop_ = 0;
  QSize linesPlot_;
  std::chrono::system_clock::time_point drawnUntil_{};
  struct LineEnd {
    bool open = false;
    QPointF at;
    double length = 0;
  };
  std::array<LineEnd, 4> ends_{};
  // What the last paint showed, for sampleRecorded.
  int shownOffset_ = -1;
  double shownTop_ = 0;
  std::array<QString, kTimeLabels + 1> shownLabels_;
};

}  // namespace panel::screens

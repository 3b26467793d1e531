// The trend screen of the runtime (footer key 5): the shown machine's actual
// rate(s), its limit and its applied setpoint over the trend's window, with a
// time axis of clock times, a legend and a touch-sized key to go back. It
// draws what a TrendRecorder holds; the runtime feeds the recorder at the
// cycle and asks the view to repaint.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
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
  const runtime::TrendRecorder& trend_;
  TrendTexts texts_;
  QPushButton* back_;
  std::chrono::system_clock::time_point now_{};
  bool second_ = true;
};

}  // namespace panel::screens

#include "panel/screens/trend_view.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "panel/screens/touch.h"

namespace panel::screens {

namespace {

constexpr int kMargin = kTouchMargin;
constexpr int kKeyHeight = kTouchKeyHeight;

struct Series {
  std::optional<double> runtime::TrendSample::*value = nullptr;
  QColor color;
  Qt::PenStyle style = Qt::SolidLine;
};

const std::array<Series, 4> kSeries{{
    {&runtime::TrendSample::actual1, QColor(0, 90, 200), Qt::SolidLine},
    {&runtime::TrendSample::actual2, QColor(0, 150, 70), Qt::SolidLine},
    {&runtime::TrendSample::limit, QColor(200, 30, 30), Qt::DashLine},
    {&runtime::TrendSample::setpoint, QColor(200, 120, 0), Qt::DotLine},
}};

// 1, 2 or 5 times a power of ten, at least `v`.
double roundUp(double v) {
  if (v <= 0) return 100;
  const double power = std::pow(10.0, std::floor(std::log10(v)));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= v) return step * power;
  }
  return 10 * power;
}

// The face of the legend and the axis labels.
QFont smallFace(const QFont& base) {
  QFont small = base;
  small.setPixelSize(14);
  return small;
}

constexpr int kTimeLabels = 5;

}  // namespace

void TrendView::setSecondRate(bool shown) {
  second_ = shown;
  update();
}

QStringList TrendView::legend() const {
  QStringList out{texts_.actual1};
  if (second_) out << texts_.actual2;
  out << texts_.limit << texts_.setpoint;
  return out;
}

std::vector<TrendView::TimeLabel> TrendView::timeLabels() const {
  const QRect plot = plotRect();
  const QFontMetrics fm(smallFace(font()));
  const auto& samples = trend_.samples();
  const auto end =
      now_ != std::chrono::system_clock::time_point{} || samples.empty() ? now_ : samples.back().time;
  const auto begin = end - trend_.window();
  std::vector<TimeLabel> out;
  for (int i = 0; i <= kTimeLabels; ++i) {
    const int x = plot.left() + plot.width() * i / kTimeLabels;
    const auto t = begin + std::chrono::duration_cast<std::chrono::system_clock::duration>(trend_.window()) *
                               i / kTimeLabels;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    TimeLabel l{QDateTime::fromMSecsSinceEpoch(ms).toString("HH:mm"), {}};
    const int w = fm.horizontalAdvance(l.text) + 4;
    // Centred under its tick, but never past the view's margins.
    const int left = std::clamp(x - w / 2, kMargin, std::max(kMargin, width() - kMargin - w));
    l.rect = QRect(left, plot.bottom() + 4, w, fm.height() + 2);
    out.push_back(l);
  }
  return out;
}

TrendView::TrendView(const runtime::TrendRecorder& trend, QWidget* parent)
    : QWidget(parent), trend_(trend), back_(touchKey(this)) {
  paintWhite(*this);
  connect(back_, &QPushButton::clicked, this, [this] {
    if (onBack) onBack();
  });
  setTexts(texts_);
}

void TrendView::setTexts(const TrendTexts& texts) {
  texts_ = texts;
  back_->setText(texts_.back);
  update();
}

double TrendView::axisTop() const {
  double top = 0;
  for (const auto& s : trend_.samples()) {
    for (const Series& series : kSeries) {
      if (const auto& v = s.*series.value) top = std::max(top, *v);
    }
  }
  return roundUp(top * 1.05);
}

QRect TrendView::plotRect() const {
  const int left = kMargin + 56;
  const int top = kMargin + 64;
  const int bottom = height() - kMargin - kKeyHeight - 40;
  return {left, top, std::max(10, width() - left - kMargin), std::max(10, bottom - top)};
}

void TrendView::resizeEvent(QResizeEvent* /*e*/) {
  const int w = std::max(160, width() / 5);
  const int x = layoutDirection() == Qt::RightToLeft ? kMargin : width() - kMargin - w;
  back_->setGeometry(x, height() - kMargin - kKeyHeight, w, kKeyHeight);
}

void TrendView::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont titleFont = font();
  titleFont.setPixelSize(24);
  titleFont.setBold(true);
  p.setFont(titleFont);
  p.drawText(QRect(kMargin, kMargin, width() - 2 * kMargin, 32), Qt::AlignLeft | Qt::AlignVCenter,
             texts_.title);

  p.setFont(smallFace(font()));
  // Legend under the title.
  const std::array<const QString*, 4> names{&texts_.actual1, &texts_.actual2, &texts_.limit,
                                            &texts_.setpoint};
  int lx = kMargin;
  for (std::size_t i = 0; i < kSeries.size(); ++i) {
    if (i == 1 && !second_) continue;
    p.setPen(QPen(kSeries[i].color, 3, kSeries[i].style));
    p.drawLine(lx, kMargin + 50, lx + 28, kMargin + 50);
    p.setPen(Qt::black);
    const int w = p.fontMetrics().horizontalAdvance(*names[i]);
    p.drawText(lx + 34, kMargin + 55, *names[i]);
    lx += 34 + w + 24;
  }

  const QRect plot = plotRect();
  p.setPen(QColor(120, 120, 120));
  p.drawRect(plot);
  const auto& samples = trend_.samples();
  const auto end =
      now_ != std::chrono::system_clock::time_point{} || samples.empty() ? now_ : samples.back().time;
  const auto begin = end - trend_.window();
  const double span = std::chrono::duration<double>(trend_.window()).count();
  const double top = axisTop();

  // Value axis: five steps; time axis: a label every three minutes.
  for (int i = 0; i <= 5; ++i) {
    const int y = plot.bottom() - plot.height() * i / 5;
    p.setPen(QColor(225, 225, 225));
    p.drawLine(plot.left(), y, plot.right(), y);
    p.setPen(Qt::black);
    p.drawText(QRect(kMargin, y - 10, plot.left() - kMargin - 6, 20), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(top * i / 5, 'g', 6));
  }
  p.setPen(Qt::black);
  for (const TimeLabel& l : timeLabels()) p.drawText(l.rect, Qt::AlignHCenter | Qt::AlignTop, l.text);

  if (samples.empty()) {
    p.drawText(plot, Qt::AlignCenter, texts_.empty);
    return;
  }
  const auto xOf = [&](std::chrono::system_clock::time_point t) {
    return plot.left() + plot.width() * std::chrono::duration<double>(t - begin).count() / span;
  };
  const auto yOf = [&](double v) { return plot.bottom() - plot.height() * std::clamp(v / top, 0.0, 1.0); };
  p.setClipRect(plot.adjusted(1, 1, 0, 0));
  for (const Series& series : kSeries) {
    if (&series == &kSeries[1] && !second_) continue;
    QPainterPath path;
    bool open = false;
    for (const auto& s : samples) {
      const auto& v = s.*series.value;
      if (!v) {
        open = false;  // a gap where the value could not be read
        continue;
      }
      const QPointF pt(xOf(s.time), yOf(*v));
      if (open) {
        path.lineTo(pt);
      } else {
        path.moveTo(pt);
        open = true;
      }
    }
    p.setPen(QPen(series.color, 2, series.style));
    p.drawPath(path);
  }
}

}  // namespace panel::screens

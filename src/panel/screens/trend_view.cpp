/*
 * Draws the recorder's samples as up to four lines over a sliding time window, with legend, axes
 * and a back key, while repainting as little as it can. The lines live in lines_, an image twice
 * as wide as the plot; keepLines() adds new samples to it or draws it anew, and paintEvent()
 * copies the part that starts at the current offset. Each paint notes what it showed in
 * shownOffset_, shownTop_ and shownLabels_. sampleRecorded() compares against these to choose
 * between a full update, a scroll and a narrow strip, so they must match what is on the screen.
 */
#include "panel/screens/trend_view.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>

#include "panel/screens/touch.h"

namespace panel::screens {

namespace {

constexpr int kMargin = kTouchMargin;
constexpr int kKeyHeight = kTouchKeyHeight;

// `value` is a pointer to a member of the sample, so one loop can serve all the lines; an empty
// optional there is a gap in the line.
struct Series {
  std::optional<double> runtime::TrendSample::*value = nullptr;
  QColor color;
  Qt::PenStyle style = Qt::SolidLine;
};

// The order matters: index 1 is the line that second_ switches, and the same index picks the entry
// in ends_ and the name in the legend.
const std::array<Series, 4> kSeries{{
    {&runtime::TrendSample::actual1, QColor(0, 90, 200), Qt::SolidLine},
    {&runtime::TrendSample::actual2, QColor(0, 150, 70), Qt::SolidLine},
    {&runtime::TrendSample::limit, QColor(200, 30, 30), Qt::DashLine},
    {&runtime::TrendSample::setpoint, QColor(200, 120, 0), Qt::DotLine},
}};

// 1, 2 or 5 times a power of ten, at least `v`.
double roundUp(double v) {
  // Zero has no logarithm. An axis without samples, or with zeros alone, runs to 100.
  if (v <= 0) return 100;
  const double power = std::pow(10.0, std::floor(std::log10(v)));
  // For 273 the power is 100; 100 and 200 are too small, so the result is 500. The step 10 takes
  // values above five times the power: 730 gives 1000.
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

}  // namespace

void TrendView::setSecondRate(bool shown) {
  second_ = shown;
  lines_ = QImage();  // the kept lines are drawn again, with or without it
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
  // The window ends at now_ when that is set, otherwise at the newest sample. axes() uses the same
  // rule, and both must agree or the labels would not fit the lines.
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

// The second rate counts even while it is hidden, so switching it does not change the scale. The 5
// % headroom is added before rounding: a highest value of 98 becomes 102.9 and the axis runs to
// 200.
double TrendView::axisTop() const {
  double top = 0;
  for (const auto& s : trend_.samples()) {
    for (const Series& series : kSeries) {
      if (const auto& v = s.*series.value) top = std::max(top, *v);
    }
  }
  return roundUp(top * 1.05);
}

// Leaves room for the value labels at the left, title and legend above, and time labels and back
// key below. A height of 600 gives a plot from 80 to 496, 416 high. The minimum of 10 keeps the
// size positive in a tiny view.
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

namespace {

QPen linePen(const Series& series) {
  return {series.color, 2, series.style, Qt::RoundCap, Qt::RoundJoin};
}

// The band of the time axis's labels under the plot.
QRect timeLabelBand(const QRect& plot) {
  // Reaches 40 pixels past the plot on both sides, because the first and last labels are centred
  // under its edges and stick out.
  return {plot.left() - 40, plot.bottom() + 4, plot.width() + 80, 20};
}

}  // namespace

TrendView::Axes TrendView::axes() const {
  Axes a;
  const auto& samples = trend_.samples();
  const auto end =
      now_ != std::chrono::system_clock::time_point{} || samples.empty() ? now_ : samples.back().time;
  a.begin = end - trend_.window();
  a.span = std::chrono::duration<double>(trend_.window()).count();
  a.top = axisTop();
  a.plot = plotRect();
  return a;
}

// How far the window has moved from the image's left edge, in whole device pixels so that the
// image can be copied without resampling. With a plot 800 wide, a window of 900 s and a ratio of
// 1, 9 s give 8.
int TrendView::offsetOf(const Axes& a) const {
  const double seconds = std::chrono::duration<double>(a.begin - linesBegin_).count();
  return static_cast<int>(std::lround(seconds / a.span * a.plot.width() * lines_.devicePixelRatio()));
}

// Brings lines_ up to date and returns the offset at which the window starts in it, 0 after a
// fresh drawing. `samples` must not be empty, since front() and back() are read; paintEvent()
// returns before this call when it is.
int TrendView::keepLines(const Axes& a) {
  const auto& samples = trend_.samples();
  const qreal dpr = devicePixelRatioF();
  const QSize size(2 * a.plot.width(), a.plot.height() + 1);
  // The image cannot be continued when size, scale or pixel ratio changed, when time ran
  // backwards, or when the oldest sample left is newer than the last one drawn, so that some in
  // between may be missing.
  bool anew = lines_.isNull() || linesPlot_ != a.plot.size() || linesTop_ != a.top ||
              lines_.devicePixelRatio() != dpr || samples.back().time < drawnUntil_ ||
              samples.front().time > drawnUntil_;
  int offset = anew ? 0 : offsetOf(a);
  // The whole window must lie inside the image. A plot 800 wide has an image of 1600, so offsets
  // up to 800 fit and 801 starts a new drawing.
  anew = anew || offset < 0 || offset + qRound(a.plot.width() * dpr) > lines_.width();
  // The lines in the drawing's own place: its left edge is the time
  // linesBegin_, its top the plot's.
  const auto xOf = [&](std::chrono::system_clock::time_point t) {
    return a.plot.width() * std::chrono::duration<double>(t - linesBegin_).count() / a.span;
  };
  const auto yOf = [&](double v) {
    // Zero lies on the bottom row, and negative values are held there as well.
    return a.plot.height() - 1 - a.plot.height() * std::clamp(v / a.top, 0.0, 1.0);
  };
  if (anew) {
    linesBegin_ = a.begin;
    linesTop_ = a.top;
    linesPlot_ = a.plot.size();
    lines_ = QImage((QSizeF(size) * dpr).toSize(), QImage::Format_RGB32);
    lines_.setDevicePixelRatio(dpr);
    lines_.fill(Qt::white);
    QPainter p(&lines_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(225, 225, 225));
    for (int i = 0; i <= 5; ++i) {
      const int y = a.plot.height() - 1 - a.plot.height() * i / 5;
      p.drawLine(0, y, size.width(), y);
    }
    for (std::size_t k = 0; k < kSeries.size(); ++k) {
      if (k == 1 && !second_) continue;
      QPainterPath path;
      // Remembers where each line stops, whether it is open and how long it has run since its last
      // gap, so that a later call can go on from there.
      LineEnd& end = ends_[k];
      end = LineEnd{};
      for (const auto& s : samples) {
        const auto& v = s.*kSeries[k].value;
        if (!v) {
          end.open = false;  // a gap where the value could not be read
          continue;
        }
        const QPointF pt(xOf(s.time), yOf(*v));
        if (end.open) {
          path.lineTo(pt);
          end.length += QLineF(end.at, pt).length();
        } else {
          path.moveTo(pt);
          end.open = true;
          end.length = 0;
        }
        end.at = pt;
      }
      p.setPen(linePen(kSeries[k]));
      p.drawPath(path);
    }
    drawnUntil_ = samples.back().time;
    return 0;
  }
  // Only the samples since the last paint: each line goes on from where it
  // stands, its dashes too.
  auto from = samples.end();
  while (from != samples.begin() && std::prev(from)->time > drawnUntil_) --from;
  // `from` is the first sample later than drawnUntil_. The comparison is strict, so the sample
  // drawn last is not added twice.
  if (from == samples.end()) return offset;
  QPainter p(&lines_);
  p.setRenderHint(QPainter::Antialiasing);
  for (std::size_t k = 0; k < kSeries.size(); ++k) {
    if (k == 1 && !second_) continue;
    LineEnd& end = ends_[k];
    QPen pen = linePen(kSeries[k]);
    for (auto it = from; it != samples.end(); ++it) {
      const auto& v = (*it).*kSeries[k].value;
      if (!v) {
        end.open = false;
        continue;
      }
      const QPointF pt(xOf(it->time), yOf(*v));
      if (end.open) {
        // Qt counts the dash offset in pen widths: after 30 pixels with a pen 2 wide it is 15.
        // Without it, each short piece would start its pattern anew and the dashes would run
        // together.
        if (kSeries[k].style != Qt::SolidLine) pen.setDashOffset(end.length / pen.widthF());
        p.setPen(pen);
        p.drawLine(end.at, pt);
        end.length += QLineF(end.at, pt).length();
      } else {
        // The first point after a gap draws nothing; it is the start for the next sample's piece.
        end.open = true;
        end.length = 0;
      }
      end.at = pt;
    }
  }
  drawnUntil_ = samples.back().time;
  return offset;
}

// Must give the same text as timeLabels(), whose texts paintEvent() stores. Otherwise
// sampleRecorded() would find a difference with each sample and repaint the band.
QString TrendView::timeLabel(const Axes& a, int i) const {
  const auto t = a.begin + std::chrono::duration_cast<std::chrono::system_clock::duration>(trend_.window()) *
                               i / kTimeLabels;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString("HH:mm");
}

void TrendView::sampleRecorded() {
  if (!isVisible()) return;
  const auto& samples = trend_.samples();
  const Axes a = axes();
  // The kept drawing or the last paint no longer fits, or there was none (shownOffset_ is -1), so
  // everything is painted again.
  if (lines_.isNull() || shownOffset_ < 0 || samples.empty() || a.top != shownTop_ ||
      a.plot.size() != linesPlot_ || samples.front().time > drawnUntil_ ||
      samples.back().time < drawnUntil_) {
    update();
    return;
  }
  for (int i = 0; i <= kTimeLabels; ++i) {
    if (timeLabel(a, i) != shownLabels_[static_cast<std::size_t>(i)]) {
      update(timeLabelBand(a.plot));
      break;
    }
  }
  // Leaves out the frame's top and left lines, which a scroll would otherwise drag along.
  const QRect inner = a.plot.adjusted(1, 1, 0, 0);
  const int offset = offsetOf(a);
  if (offset != shownOffset_) {
    // Moved on by whole pixels within the kept drawing: what the plot shows
    // moves with it, and only the strip it uncovers is drawn.
    const int by = offset - shownOffset_;
    // scroll() counts logical pixels and the offsets device pixels, so they agree at a ratio of 1.
    // A move by the full width leaves nothing to reuse, and an offset past the image makes
    // keepLines() start anew.
    if (devicePixelRatioF() != 1.0 || by < 0 || by >= inner.width() ||
        offset + a.plot.width() > lines_.width()) {
      update(inner);
      return;
    }
    scroll(-by, 0, inner);
    // Noted at once, so that the paint that follows finds the offset unchanged and does not ask
    // for the whole plot.
    shownOffset_ = offset;
  }
  // The plot stands where it stood: only the new stretch of the lines.
  const double perSecond = a.plot.width() / a.span;
  const auto xOf = [&](std::chrono::system_clock::time_point t) {
    return a.plot.left() + perSecond * std::chrono::duration<double>(t - a.begin).count();
  };
  // Three pixels more on each side take in the pen's width, its round caps and the rounding of the
  // offset.
  const int x0 = static_cast<int>(std::floor(xOf(drawnUntil_))) - 3;
  const int x1 = static_cast<int>(std::ceil(xOf(samples.back().time))) + 3;
  update(QRect(x0, inner.top(), x1 - x0 + 1, inner.height()) & inner);
}

void TrendView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Axes a = axes();
  const QRect plot = a.plot;
  const QRect band = timeLabelBand(plot);
  const QRect area = e->rect();
  // Title and legend are skipped when the painted area starts at the plot or below, as it does for
  // the strips from sampleRecorded().
  if (area.top() < plot.top()) {
    QFont titleFont = font();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.drawText(QRect(kMargin, kMargin, width() - 2 * kMargin, 32), Qt::AlignLeft | Qt::AlignVCenter,
               texts_.title);
  }

  p.setFont(smallFace(font()));
  if (area.top() < plot.top()) {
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
  }

  p.setPen(QColor(120, 120, 120));
  p.drawRect(plot);
  const auto& samples = trend_.samples();

  // Value axis: five steps; time axis: a label every three minutes.
  for (int i = 0; i <= 5; ++i) {
    // Falls on the same rows as the grid inside lines_, which covers these lines once there are
    // samples. With a top of 500 the labels read 0, 100 and so on up to 500.
    const int y = plot.bottom() - plot.height() * i / 5;
    p.setPen(QColor(225, 225, 225));
    p.drawLine(plot.left(), y, plot.right(), y);
    if (area.left() < plot.left()) {
      p.setPen(Qt::black);
      p.drawText(QRect(kMargin, y - 10, plot.left() - kMargin - 6, 20), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(a.top * i / 5, 'g', 6));
    }
  }
  if (area.intersects(band)) {
    p.setPen(Qt::black);
    const std::vector<TimeLabel> labels = timeLabels();
    for (std::size_t i = 0; i < labels.size() && i < shownLabels_.size(); ++i) {
      // Stored when the band is painted, so shownLabels_ tells what is on the screen, not what is
      // due.
      shownLabels_[i] = labels[i].text;
      p.drawText(labels[i].rect, Qt::AlignHCenter | Qt::AlignTop, labels[i].text);
    }
  }

  if (samples.empty()) {
    p.drawText(plot, Qt::AlignCenter, texts_.empty);
    // Makes the next sampleRecorded() ask for a full paint, which also removes the text for the
    // empty plot.
    shownOffset_ = -1;
    return;
  }
  const int offset = keepLines(a);
  const QRect inner = plot.adjusted(1, 1, 0, 0);
  // A plot that moved on is shown whole; a paint of a part of it alone
  // asks for the rest.
  if (offset != shownOffset_ && !e->region().contains(inner)) update(inner);
  shownOffset_ = offset;
  shownTop_ = a.top;
  const qreal dpr = lines_.devicePixelRatio();
  p.setClipRect(inner);
  // The source starts one pixel in from the offset and the top, as `inner` does from the plot, so
  // image and frame line up.
  p.drawImage(QRectF(inner), lines_, QRectF(offset + dpr, dpr, inner.width() * dpr, inner.height() * dpr));
}

}  // namespace panel::screens

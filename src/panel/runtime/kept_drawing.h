// A widget's drawing kept as pixels between paints. What a widget draws
// depends on a few things (its size, text, colours, state): as long as
// those are the same, a paint copies the pixels it drew last instead of
// laying out texts and shapes again. Anything else that shows through (the
// panel's background beneath a text) is drawn by its own widget as before.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSizeF>
#include <optional>
#include <utility>

namespace panel::runtime {

template <class Key>
class KeptDrawing {
 public:
  // Draws what `draw` draws on `p` (in the widget's coordinates) for `key`,
  // on a clear layer laid on the widget: the layer kept for the same key,
  // or drawn now. `area()` gives the part of the widget the drawing can
  // reach; the key must decide it. Off, `draw` draws on `p` directly.
  //
  // Every paint lays a layer, kept or new, so that what the widget shows
  // does not depend on how often it was painted before. A layer is kept
  // once it is drawn a second time as it was: one that changes on every
  // paint (a value that moves on) is drawn anew into the same layer, and a
  // page painted once (a screenshot) keeps nothing.
  template <class Area, class Draw>
  void paint(QPainter& p, Key key, Area&& area, Draw&& draw) {
    if (!on_) {
      std::forward<Draw>(draw)(p);
      return;
    }
    const qreal dpr = p.device()->devicePixelRatioF();
    if (kept_ && dpr_ == dpr && *kept_ == key) {
      p.drawImage(at_.topLeft(), image_);
      return;
    }
    const bool keep = seen_ && seenDpr_ == dpr && *seen_ == key;
    const bool again = paintedBefore_;
    kept_.reset();
    seen_.reset();
    if (opaque_ && !keep) {
      // An opaque drawing shows the same pixels drawn straight: a look seen
      // for the first time (a value that moved on) goes straight on the
      // widget, without a layer to fill and copy.
      std::forward<Draw>(draw)(p);
      seen_ = std::move(key);
      seenDpr_ = dpr;
      return;
    }
    // Moved by whole pixels, so that every edge falls as it does on the
    // widget; the painter starts as the widget's started.
    at_ = std::forward<Area>(area)();
    dpr_ = dpr;
    // A widget painted again and again (a value that moves on) draws into
    // the layer it had.
    const QSize pixels = (QSizeF(at_.size()) * dpr).toSize();
    if (pixels.isEmpty()) {
      // Nothing of the widget to draw on: no layer.
      forget();
      std::forward<Draw>(draw)(p);
      return;
    }
    const QImage::Format format = opaque_ ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (image_.size() != pixels || image_.format() != format) image_ = QImage(pixels, format);
    image_.setDevicePixelRatio(dpr);
    // An opaque drawing covers every pixel of its area itself.
    if (!opaque_) image_.fill(Qt::transparent);
    QPainter d(&image_);
    d.setRenderHints(p.renderHints());
    d.setFont(p.font());
    d.setPen(p.pen());
    d.setBrush(p.brush());
    d.translate(-at_.topLeft());
    std::forward<Draw>(draw)(d);
    d.end();
    p.drawImage(at_.topLeft(), image_);
    paintedBefore_ = true;
    if (keep) {
      kept_ = std::move(key);
    } else {
      seen_ = std::move(key);
      seenDpr_ = dpr;
      if (!again) image_ = QImage();
    }
  }

  // Off, every paint draws straight on the widget (for comparing the two);
  // on again, the layer is kept from its second paint on.
  void setOn(bool on) {
    on_ = on;
    forget();
  }
  [[nodiscard]] bool on() const { return on_; }
  // An opaque drawing fills its whole area (a widget that paints every one
  // of its pixels): its layer has no clear pixels to blend and is copied.
  void setOpaque(bool opaque) {
    opaque_ = opaque;
    forget();
  }
  // Whether a paint of the drawing copies kept pixels.
  [[nodiscard]] bool kept() const { return kept_.has_value(); }
  void forget() {
    kept_.reset();
    seen_.reset();
    paintedBefore_ = false;
    image_ = QImage();
  }

 private:
  bool on_ = true;
  bool opaque_ = false;
  std::optional<Key> kept_;  // what the kept pixels show
  QRect at_;
  qreal dpr_ = 0;
  QImage image_;
  std::optional<Key> seen_;  // what the last paint drew and let go
  qreal seenDpr_ = 0;
  bool paintedBefore_ = false;
};

}  // namespace panel::runtime

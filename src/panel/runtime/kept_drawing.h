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
  // Draws what `draw` draws on `p` (in the widget's coordinates) for `key`:
  // the pixels kept for the same key, or drawn now and kept. `area()` gives
  // the part of the widget the drawing can reach; the key must decide it.
  // Off, `draw` draws on `p` directly.
  template <class Area, class Draw>
  void paint(QPainter& p, Key key, Area&& area, Draw&& draw) {
    if (!on_) {
      std::forward<Draw>(draw)(p);
      return;
    }
    const qreal dpr = p.device()->devicePixelRatioF();
    if (!key_ || *key_ != key || dpr_ != dpr) {
      // Moved by whole pixels, so that every edge falls as it does on the
      // widget; the painter starts as the widget's started.
      at_ = std::forward<Area>(area)();
      dpr_ = dpr;
      // A value that changes draws into the pixels it had.
      const QSize pixels = (QSizeF(at_.size()) * dpr).toSize();
      if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      image_.setDevicePixelRatio(dpr);
      image_.fill(Qt::transparent);
      QPainter d(&image_);
      d.setRenderHints(p.renderHints());
      d.setFont(p.font());
      d.setPen(p.pen());
      d.setBrush(p.brush());
      d.translate(-at_.topLeft());
      std::forward<Draw>(draw)(d);
      d.end();
      key_ = std::move(key);
    }
    p.drawImage(at_.topLeft(), image_);
  }

  // Off, every paint draws anew (for comparing the two); on again, the
  // next paint draws and keeps.
  void setOn(bool on) {
    on_ = on;
    forget();
  }
  [[nodiscard]] bool on() const { return on_; }
  void forget() {
    key_.reset();
    image_ = QImage();
  }

 private:
  bool on_ = true;
  std::optional<Key> key_;
  QRect at_;
  qreal dpr_ = 0;
  QImage image_;
};

}  // namespace panel::runtime

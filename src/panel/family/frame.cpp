/*
 * Draws a two-tone line along each chosen side of a widget that lets mouse events through;
 * setSides() stores the choice and schedules the repaint.
 */
#include "panel/family/frame.h"

#include <QPainter>

namespace panel::family {

Frame::Frame(runtime::Runtime& rt, QWidget* parent) : Component(rt, parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Frame::setSides(bool links, bool rechts, bool oben, bool unten) {
  links_ = links, rechts_ = rechts, oben_ = oben, unten_ = unten;
  update();
}

void Frame::paintEvent(QPaintEvent* /*e*/) {
  // A raised line: light on the outer edge, dark on the inner one.
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  const QColor light(Qt::white);
  const QColor dark(0x80, 0x80, 0x80);
  auto line = [&](QPoint a, QPoint b, QPoint inward) {
    p.setPen(light);
    p.drawLine(a, b);
    p.setPen(dark);
    p.drawLine(a + inward, b + inward);
  };
  if (oben_) line(r.topLeft(), r.topRight(), {0, 1});
  // Starts one pixel further in, because the dark line lies one below the light one: with
  // r.bottom() at 48, light is at 47 and dark at 48. The right side does the same across.
  if (unten_) line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), {0, 1});
  if (links_) line(r.topLeft(), r.bottomLeft(), {1, 0});
  if (rechts_) line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), {1, 0});
}

}  // namespace panel::family

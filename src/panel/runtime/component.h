// The standard members every visible component offers the control
// (position and size in twips, visibility, font size, focus), on a QWidget.
// The control speaks twips; the widget is placed in pixels through the
// runtime's twips per pixel.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <cmath>
#include <cstdint>

namespace panel::runtime {

class Runtime;
float twipsPerPixelX(const Runtime& rt);
float twipsPerPixelY(const Runtime& rt);

// A colour of the form &H00BBGGRR as Qt's colour.
inline QColor toQColor(std::int32_t c) {
  return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
}

template <class Interface>
class Component : public QWidget, public Interface {
 public:
  Component(Runtime& rt, QWidget* parent) : QWidget(parent), rt_(rt) {
    // Visible until told otherwise, also on a panel that is already shown
    // (Qt shows the children of a shown parent only once).
    if (parent != nullptr && parent->isVisible()) QWidget::setVisible(true);
  }

  [[nodiscard]] bool visible() const override { return shown_; }
  void setVisible(bool v) override {
    shown_ = v;
    QWidget::setVisible(v);
  }
  [[nodiscard]] float left() const override { return left_; }
  void setLeft(float twips) override { left_ = twips, place(); }
  [[nodiscard]] float top() const override { return top_; }
  void setTop(float twips) override { top_ = twips, place(); }
  [[nodiscard]] float width() const override { return width_; }
  void setWidth(float twips) override { width_ = twips, place(); }
  [[nodiscard]] float height() const override { return height_; }
  void setHeight(float twips) override { height_ = twips, place(); }
  [[nodiscard]] double fontSize() const override { return fontSize_; }
  void setFontSize(double points) override {
    fontSize_ = points;
    fontChanged();
    update();
  }
  void setFocus() override { QWidget::setFocus(Qt::OtherFocusReason); }

  // Position and size in twips at once (design values).
  void setGeometryTwips(float l, float t, float w, float h) {
    left_ = l, top_ = t, width_ = w, height_ = h;
    place();
  }
  // Places the widget again (after the twips per pixel changed).
  void place() {
    const double tx = twipsPerPixelX(rt_);
    const double ty = twipsPerPixelY(rt_);
    QWidget::setGeometry(static_cast<int>(std::lround(left_ / tx)), static_cast<int>(std::lround(top_ / ty)),
                         static_cast<int>(std::lround(width_ / tx)),
                         static_cast<int>(std::lround(height_ / ty)));
    placed();
  }
  [[nodiscard]] Runtime& runtime() const { return rt_; }

 protected:
  // The widget got its place: a component with children lays them out
  // (a hidden widget gets no resize event until it is shown).
  virtual void placed() {}
  // The font size changed; the component takes it into its fonts.
  virtual void fontChanged() {
    QFont f = font();
    if (fontSize_ > 0) f.setPointSizeF(fontSize_);
    QWidget::setFont(f);
  }
  [[nodiscard]] int pixelWidth() const { return QWidget::width(); }
  [[nodiscard]] int pixelHeight() const { return QWidget::height(); }

 private:
  Runtime& rt_;
  bool shown_ = true;
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  double fontSize_ = 0;
};

}  // namespace panel::runtime

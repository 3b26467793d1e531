// What the runtime's screens share so that they read alike and can be used
// with a finger: key and text sizes, margins, the white page.
#pragma once

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace panel::screens {

// About 9 mm on a 15-inch 1280 panel.
inline constexpr int kTouchKeyHeight = 48;
inline constexpr int kTouchMargin = 16;
inline constexpr int kTouchGap = 8;
inline constexpr int kTextPixels = 18;

inline void paintWhite(QWidget& w) {
  w.setAutoFillBackground(true);
  QPalette p = w.palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  w.setPalette(p);
}

inline void setTextFont(QWidget& w, int pixels = kTextPixels, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  w.setFont(f);
}

inline void setTitleFont(QLabel& l) {
  setTextFont(l, 26, true);
}

inline QPushButton* touchKey(QWidget* parent) {
  auto* k = new QPushButton(parent);
  k->setMinimumHeight(kTouchKeyHeight);
  k->setMinimumWidth(160);
  setTextFont(*k, 20);
  return k;
}

}  // namespace panel::screens

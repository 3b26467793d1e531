// The page as an operator meets it, at every panel width of the sample
// project and in each of its languages, read from the widgets of the
// offscreen panel: rows inside the panel and clear of each other and of the
// footer, no text cut off, texts large enough to read, controls large
// enough for a finger and disabled captions readable.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <sstream>
#include <type_traits>

#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/gauge.h"
#include "panel/family/header.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/host/container.h"
#include "panel/runtime/fields.h"

namespace panel::host::testing {
namespace {

// The smallest text in pixels at the smallest panel, the smallest side of a
// control a finger hits on a 15-inch 1280 panel (9 mm), the contrast of a
// disabled caption.
constexpr int kMinTextPixels = 12;
constexpr int kMinTouchPixels = 40;
constexpr double kMinContrast = 4.5;

std::string text(const QRectF& r) {
  std::ostringstream s;
  s << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  return s.str();
}

class PageCheckTest : public HostTest {};

TEST_F(PageCheckTest, EveryWidthAndLanguageShowsAUsablePage) {
  struct Case {
    int width;
    const char* language;
  };
  std::vector<Case> cases;
  for (const int w : {800, 1024, 1280}) {
    for (const char* l : {"de", "en", "ar"}) cases.push_back({w, l});
  }
  for (const Case& c : cases) {
    // Machine 3 shows both columns; machine 1 only the first, with the
    // locked rows of its presets.
    for (const int machine : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << c.width << " " << c.language << " machine " << machine);
      Options o = options();
      o.resolution = c.width;
      o.language = c.language;
      o.machine = machine;
      auto h = start(o);
      QWidget* panel = h->componentWidget("Sollwert", 1)->parentWidget();
      const QRect panelRect(QPoint(0, 0), panel->size());
      ASSERT_EQ(panel->width(), c.width);
      const auto shown = [&](const char* name, int index) -> QWidget* {
        QWidget* w = h->componentWidget(name, index);
        return w != nullptr && w->isVisibleTo(panel) ? w : nullptr;
      };

      // Rows: label, value and unit of each shown row, and the angle row.
      struct Row {
        std::string name;
        QRect rect;
      };
      std::vector<Row> rows;
      for (int r = 1; r <= 28; ++r) {
        QRect united;
        for (const char* part : {"Beschriftung", "Sollwert", "Einheit"}) {
          if (QWidget* w = shown(part, r)) united |= w->geometry();
        }
        if (!united.isNull()) rows.push_back({"row " + std::to_string(r), united});
      }
      {
        QRect united;
        for (const char* part : {"DrehwinkelBeschriftung", "Drehwinkel", "DrehwinkelEinheit"}) {
          if (QWidget* w = shown(part, 0)) united |= w->geometry();
        }
        rows.push_back({"angle row", united});
      }
      QWidget* footer = shown("Fußzeile", 0);
      ASSERT_NE(footer, nullptr);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name + " at " + text(rows[i].rect));
        EXPECT_TRUE(panelRect.contains(rows[i].rect)) << "inside the panel";
        EXPECT_FALSE(rows[i].rect.intersects(footer->geometry())) << "clear of the footer";
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
          EXPECT_FALSE(rows[i].rect.intersects(rows[j].rect))
              << "over " << rows[j].name << " at " << text(rows[j].rect);
        }
      }

      // Every text: within its control, at least kMinTextPixels high.
      const auto readable = [&](const std::string& what, const QFont& f) {
        EXPECT_GE(QFontInfo(f).pixelSize(), kMinTextPixels) << what;
      };
      const auto within = [&](const std::string& what, const QWidget* w, const QRectF& r, const QFont& f) {
        const QRectF own(QPointF(0, 0), QSizeF(w->size()));
        const QFontMetricsF m(f);
        EXPECT_GE(r.left(), own.left() - 0.5) << what << ": " << text(r) << " in " << text(own);
        EXPECT_LE(r.right(), own.right() + 0.5) << what << ": " << text(r) << " in " << text(own);
        EXPECT_LE(m.ascent() + m.descent(), own.height() + 0.5) << what << ": a line of " << m.height();
      };
      // The panel's components carry no meta-object of their own: found by
      // their C++ type.
      const auto all = [&]<class T>(std::type_identity<T>) {
        std::vector<T*> found;
        for (QWidget* w : panel->findChildren<QWidget*>()) {
          if (auto* t = dynamic_cast<T*>(w); t != nullptr && w->isVisibleTo(panel)) found.push_back(t);
        }
        return found;
      };
      // A grey text is a disabled one (a locked row): readable on what it
      // is drawn on, as rendered.
      const QImage page = h->render();
      const auto grey = [](const QColor& c) {
        return c != QColor(Qt::black) && c.red() == c.green() && c.green() == c.blue();
      };
      for (auto* t : all(std::type_identity<runtime::TextFieldWidget>{})) {
        if (t->text().empty()) continue;
        within(t->text(), t, t->shownTextRect(), t->font());
        readable(t->text(), t->font());
        if (grey(t->shownColor())) {
          const QColor beneath = page.pixelColor(t->mapTo(panel, QPoint(1, 1)));
          EXPECT_GE(runtime::contrastRatio(t->shownColor(), beneath), kMinContrast)
              << t->text() << " on " << beneath.name().toStdString();
        }
      }
      for (auto* l : all(std::type_identity<PlainLabel>{})) {
        if (l->caption().empty()) continue;
        within(l->caption(), l, l->shownTextRect(), l->shownFont());
        readable(l->caption(), l->shownFont());
      }
      for (auto* f : all(std::type_identity<runtime::InputField>{})) {
        const QString value = QString::fromStdString(f->displayText());
        const QRectF r(4, 0, QFontMetricsF(f->font()).horizontalAdvance(value), f->QWidget::height());
        within("value " + value.toStdString(), f, r, f->font());
        readable("value " + value.toStdString(), f->font());
        if (grey(f->shownColor())) {
          EXPECT_GE(runtime::contrastRatio(f->shownColor(), f->background()), kMinContrast)
              << "value " << value.toStdString();
        }
      }
      if (machine == 1) {
        // Row 14 of W1 needs a higher level than the project's: locked, grey.
        auto* locked = dynamic_cast<runtime::TextFieldWidget*>(h->component("Beschriftung", 14));
        ASSERT_NE(locked, nullptr);
        EXPECT_TRUE(grey(locked->shownColor()));
      }
      for (auto* g : all(std::type_identity<family::Gauge>{})) {
        for (const QFont& f : g->textFonts()) readable("gauge", f);
      }
      auto* keys = dynamic_cast<family::Footer*>(footer);
      ASSERT_NE(keys, nullptr);
      for (int k = 1; k <= 11; ++k) {
        const std::string caption = keys->caption(k);
        if (caption.empty()) continue;
        SCOPED_TRACE("footer key " + std::to_string(k) + " " + caption);
        const QFont f = keys->captionFont(k);
        readable(caption, f);
        const QRect area = keys->captionRect(k);
        const QRectF needed = QFontMetricsF(f).boundingRect(
            QRectF(area), static_cast<int>(Qt::AlignCenter) | keys->captionWrap(k),
            QString::fromStdString(caption));
        EXPECT_TRUE(QRectF(area).adjusted(-0.5, -0.5, 0.5, 0.5).contains(needed))
            << text(needed) << " in " << text(QRectF(area));
        if (!keys->key(k).enabled) {
          EXPECT_GE(
              runtime::contrastRatio(family::Footer::kDisabledText, runtime::toQColor(keys->key(k).color)),
              kMinContrast);
        }
      }

      // The texts of the two entry controls, the keypad open on row 1.
      click(h->componentWidget("Sollwert", 1));
      h->processEvents();
      auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
      auto* limits = dynamic_cast<family::IniInput*>(h->component("IniEingabe"));
      ASSERT_NE(mask, nullptr);
      ASSERT_NE(limits, nullptr);
      ASSERT_TRUE(mask->open());
      for (QWidget* entry : std::initializer_list<QWidget*>{mask, limits}) {
        for (auto* l : entry->findChildren<QLabel*>()) {
          if (!l->text().isEmpty()) readable("entry text " + l->text().toStdString(), l->font());
        }
        for (auto* b : entry->findChildren<QPushButton*>())
          readable("key " + b->text().toStdString(), b->font());
      }
      mask->finish();
      h->processEvents();

      // Controls a finger hits: at least kMinTouchPixels on the 1280 panel.
      if (c.width == 1280) {
        for (int k = 1; k <= 11; ++k) {
          SCOPED_TRACE("footer key " + std::to_string(k));
          EXPECT_GE(keys->keyRect(k).width(), kMinTouchPixels);
          EXPECT_GE(keys->keyRect(k).height(), kMinTouchPixels);
        }
        for (int r = 1; r <= 28; ++r) {
          QWidget* value = shown("Sollwert", r);
          if (value == nullptr) continue;
          SCOPED_TRACE("row " + std::to_string(r));
          const QRect touch = h->container()->touchRect(r);
          EXPECT_GE(touch.height(), kMinTouchPixels) << text(touch);
          EXPECT_GE(touch.width(), kMinTouchPixels) << text(touch);
        }
        std::vector<QPushButton*> entryKeys = mask->keys();
        entryKeys.push_back(limits->cancelKey());
        for (const auto& k : limits->keypad().keys()) entryKeys.push_back(k.second);
        for (QPushButton* b : entryKeys) {
          EXPECT_GE(std::min(b->width(), b->height()), kMinTouchPixels) << b->text().toStdString();
        }
      }
    }
  }
}

}  // namespace
// The rule the page is checked by, on colours whose contrast is known.
TEST(ContrastRatio, CountsAsTheReadabilityRulesDo) {
  EXPECT_NEAR(runtime::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(runtime::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
  EXPECT_NEAR(runtime::contrastRatio(QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80)), 1.0, 1e-9);
  EXPECT_NEAR(runtime::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

}  // namespace panel::host::testing

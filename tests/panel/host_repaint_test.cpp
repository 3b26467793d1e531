// What the panel keeps between paints must not change what it shows: the
// pictures held in the surface's pixel format, the kept drawings of the
// gauges' dials and the text fields. And
// a cycle in which nothing shown changes repaints nothing.
#include <gmock/gmock.h>

#include <QBackingStore>
#include <QDirIterator>
#include <QEvent>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QtTest/QTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/gauge.h"
#include "panel/host/container.h"
#include "panel/host/platform.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/kept_drawing.h"
#include "panel/runtime/languages.h"
#include "panel/runtime/runtime.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

// How far a drawing kept as pixels (drawn on a clear layer, then laid on
// the panel) may differ from the same drawn straight on the panel, in
// levels of one colour channel: anti-aliased edges round differently.
constexpr int kKeptRounding = 2;

// The largest difference of one colour channel between two pictures of the
// same size, outside `skip`.
int largestDifference(const QImage& a, const QImage& b, const QRect& skip = {}) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size()) return 256;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      if (skip.contains(col, row)) continue;
      worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])),
                        std::abs(qGreen(p[col]) - qGreen(q[col])), std::abs(qBlue(p[col]) - qBlue(q[col]))});
    }
  }
  return worst;
}

std::vector<family::Gauge*> gauges(PanelHost& h) {
  std::vector<family::Gauge*> all;
  for (int i = 1; i <= 2; ++i) {
    if (auto* g = dynamic_cast<family::Gauge*>(h.component("Tacho", i))) all.push_back(g);
  }
  return all;
}

// Counts the paint events of a widget and its children.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* top) {
    top->installEventFilter(this);
    for (QWidget* w : top->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted.push_back(watched);
    return false;
  }
  std::vector<QObject*> painted;
};

// What the paint events of one widget covered.
class PaintedRegion : public QObject {
 public:
  explicit PaintedRegion(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject* /*watched*/, QEvent* e) override {
    if (const auto* paint = dynamic_cast<QPaintEvent*>(e)) region += paint->region();
    return false;
  }
  QRegion region;
};

class RepaintTest : public HostTest {
 protected:
  // Machine 3's second column as eight output rows.
  void eightOutputRows() {
    const auto ini = panel_ / "Parameter" / "Program.ini";
    std::stringstream text;
    text << std::ifstream(ini).rdbuf();
    std::ofstream(ini, std::ios::trunc)
        << std::regex_replace(text.str(), std::regex("TarvoInOrOutput([1-8])=2"), "TarvoInOrOutput$1=3");
  }
};

TEST(KeptDrawing, IsKeptFromItsSecondPaintAndNotWhileItChangesOnEveryPaint) {
  QImage surface(40, 20, QImage::Format_ARGB32_Premultiplied);
  runtime::KeptDrawing<int> drawing;
  int drawn = 0;
  const auto paint = [&](int look) {
    QPainter p(&surface);
    drawing.paint(
        p, look, [] { return QRect(0, 0, 40, 20); },
        [&](QPainter& d) {
          ++drawn;
          d.fillRect(QRect(0, 0, 40, 20), QColor(look, 0, 0));
        });
  };
  struct Step {
    int look;
    bool draws;
    bool kept;
  };
  const Step steps[] = {
      {1, true, false},  // the first paint draws straight
      {1, true, true},   // the second draws into the kept pixels
      {1, false, true},  // then they are copied
      {2, true, false},  // a new look: drawn straight, nothing kept
      {3, true, false},  // a value that moves on keeps nothing
      {4, true, false}, {4, true, true}, {4, false, true},
  };
  // An opaque drawing (one that fills its area) the same way, its layer
  // without clear pixels.
  for (const bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "opaque" : "on a clear layer");
    drawing.setOpaque(opaque);
    for (const Step& s : steps) {
      SCOPED_TRACE(s.look);
      const int before = drawn;
      paint(s.look);
      EXPECT_EQ(drawn > before, s.draws);
      EXPECT_EQ(drawing.kept(), s.kept);
      EXPECT_EQ(QColor(surface.pixel(5, 5)).red(), s.look);
    }
  }
  // A drawing with nothing of the widget to draw on is drawn straight.
  {
    QPainter p(&surface);
    const int before = drawn;
    drawing.paint(
        p, 5, [] { return QRect(); }, [&](QPainter& /*d*/) { ++drawn; });
    EXPECT_GT(drawn, before);
    EXPECT_FALSE(drawing.kept());
  }
  // Off, every paint draws and nothing is kept.
  drawing.setOn(false);
  for (int i = 0; i < 3; ++i) {
    const int before = drawn;
    paint(4);
    EXPECT_GT(drawn, before);
    EXPECT_FALSE(drawing.kept());
  }
}

TEST_F(RepaintTest, PicturesInTheSurfaceFormatDrawAsTheLoadedOnes) {
  // Every sample picture, as read from its file and as the loader keeps it,
  // drawn over the panel's colour: not one pixel differs.
  QtPictureLoader loader;
  int pictures = 0;
  for (const char* folder : {"Tarvo", "Standard"}) {
    QDirIterator it(QString::fromStdString((panel_ / folder).string()), {"*.bmp", "*.gif"}, QDir::Files);
    while (it.hasNext()) {
      const QString name = it.next();
      SCOPED_TRACE(name.toStdString());
      QImageReader reader(name);
      const QImage loaded = reader.read();
      ASSERT_FALSE(loaded.isNull());
      const auto pic = loader.load(name.toStdString());
      const QImage& kept = dynamic_cast<QtPicture&>(*pic).image();
      EXPECT_THAT(kept.format(), ::testing::AnyOf(QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied));
      const auto drawn = [](const QImage& img) {
        QImage out(img.size(), QImage::Format_RGB32);
        out.fill(QColor(0xD6, 0xDB, 0xE0));
        QPainter p(&out);
        p.drawImage(0, 0, img);
        return out;
      };
      EXPECT_EQ(largestDifference(drawn(loaded), drawn(kept)), 0);
      ++pictures;
    }
  }
  EXPECT_GT(pictures, 10);
}

// The panel's widgets of one kind (they have no meta object of their own).
template <class W>
std::vector<W*> widgets(PanelHost& h) {
  std::vector<W*> all;
  for (QWidget* w : h.panel()->findChildren<QWidget*>()) {
    if (auto* one = dynamic_cast<W*>(w)) all.push_back(one);
  }
  return all;
}

// Every drawing the panel keeps between paints, on or off.
void keepDrawings(PanelHost& h, bool on) {
  for (family::Gauge* g : gauges(h)) g->setDialCached(on);
  for (auto* f : widgets<runtime::TextFieldWidget>(h)) f->setDrawingKept(on);
  for (auto* f : widgets<family::Footer>(h)) f->setDrawingKept(on);
  for (auto* f : widgets<runtime::InputField>(h)) f->setDrawingKept(on);
}

TEST_F(RepaintTest, KeptDrawingsShowWhatDrawingThemAnewShows) {
  struct Case {
    int resolution;
    int machine;
    const char* language;
  };
  const Case cases[] = {{800, 1, "de"}, {1024, 2, "de"}, {1280, 1, "de"}, {1280, 3, "en"}, {1280, 1, "ar"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution) + " machine " + std::to_string(c.machine) + " " + c.language);
    Options o = options();
    o.resolution = c.resolution;
    o.machine = c.machine;
    o.language = c.language;
    auto h = start(o);
    for (int i = 0; i < 10; ++i) h->simulatedMachine()->step();
    h->tick(1);
    ASSERT_EQ(gauges(*h).size(), 2U);
    // The header's clock may pass a second between two renderings.
    const QRect clock = h->componentWidget("Header")->geometry();

    // What the kept drawings show, then the same drawn anew; and each
    // change shows.
    int largest = 0;
    QImage before;
    const auto compare = [&](const char* when) {
      SCOPED_TRACE(when);
      // A drawing is kept from its second paint on.
      static_cast<void>(h->render());
      const QImage kept = h->render();
      EXPECT_EQ(largestDifference(kept, h->render(), clock), 0) << "kept or drawn now, the same";
      if (!before.isNull()) {
        EXPECT_GT(largestDifference(before, kept, clock), 50);
      }
      before = kept;
      keepDrawings(*h, false);
      const QImage anew = h->render();
      keepDrawings(*h, true);
      // Anti-aliased edges drawn on a clear layer first may round one level
      // differently; nothing more.
      const int d = largestDifference(anew, kept, clock);
      EXPECT_LE(d, kKeptRounding);
      largest = std::max(largest, d);
    };
    compare("at the start");
    // A new limit, value and scale end: the kept dial is drawn again.
    for (family::Gauge* g : gauges(*h)) {
      g->setLimit(static_cast<std::int16_t>(g->limit().value_or(0) + 130));
      g->setValue(static_cast<std::int16_t>(g->value().value_or(0) + 17));
    }
    compare("after a new limit");
    for (family::Gauge* g : gauges(*h)) {
      g->setScaleSwitch(true);
      g->setScaleEnd(2500);
      g->setUnitText("U/s");
    }
    compare("after a new scale end and unit");
    // Rows marked, not current, locked; footer keys in another state; the
    // machine's values moved on.
    ASSERT_EQ(widgets<family::Footer>(*h).size(), 1U);
    family::Footer* footer = widgets<family::Footer>(*h).front();
    for (std::uint8_t k = 1; k <= 4; ++k) footer->setKeyEnabled(k, k % 2 == 0);
    footer->setKeyColor(5, 0x00FFFF);
    int n = 0;
    // An item whose controller stopped answering, behind every second row.
    h->runtime().store().define("repaint.away", tarvo::Value(1));
    h->runtime().store().markFailing("repaint.away");
    for (auto* f : widgets<runtime::InputField>(*h)) {
      if (n % 3 == 0) f->setMarked(true);
      if (n % 3 == 1) f->watchSource("repaint.away");
      if (n % 3 == 2) f->setEnabled(false);
      ++n;
    }
    for (int i = 0; i < 5; ++i) h->simulatedMachine()->step();
    h->tick(1);
    compare("after rows, keys and values changed");
    h->runtime().languages().setLanguage(std::string(c.language) == "de" ? "en" : "de");
    compare("in another language");
    RecordProperty("largest difference " + std::to_string(c.resolution) + c.language, largest);
  }
}

TEST_F(RepaintTest, KeptDialFollowsItsGaugesLimitAndUnit) {
  // One gauge on its own, its scale end given: a limit or unit that changed
  // after the dial was kept shows at once.
  auto h = start();
  family::Gauge* g = gauges(*h).front();
  g->setScaleSwitch(true);
  g->setScaleEnd(1000);
  g->setLimit(500);
  // The second paint of a dial as it is draws the kept one.
  const auto shot = [&] {
    static_cast<void>(g->grab());
    return g->grab().toImage();
  };
  const auto anew = [&] {
    g->setDialCached(false);
    QImage img = shot();
    g->setDialCached(true);
    static_cast<void>(shot());
    return img;
  };
  QImage before = shot();
  const std::function<void()> changes[] = {[&] { g->setLimit(700); }, [&] { g->setUnitText("U/s"); }};
  for (const auto& change : changes) {
    change();
    const QImage after = shot();
    EXPECT_GT(largestDifference(before, after), 50);
    EXPECT_LE(largestDifference(anew(), after), kKeptRounding);
    before = after;
  }
}

TEST_F(RepaintTest, CycleRepaintsOnlyTheRowsWhoseValueChanged) {
  eightOutputRows();
  // Right to left the labels end beside the fields: a field drawn again
  // redraws the label's text it touches.
  for (const char* language : {"de", "ar"}) {
    SCOPED_TRACE(language);
    Options o = options();
    o.machine = 3;
    o.language = language;
    o.simulateMachine = false;
    auto h = start(o);
    const std::string zi = tarvo::namen::drehZi("W3");
    const auto write = [&](int first, int others) {
      tarvo::Array values;
      for (int e = 0; e < 8; ++e) values.emplace_back(static_cast<std::int16_t>(e == 0 ? first : others + e));
      h->writeItem(zi, tarvo::Value(std::move(values)));
    };
    write(5, 10);
    h->tick(2);
    QWidget* first = h->componentWidget("Sollwert", 21);
    QWidget* second = h->componentWidget("Sollwert", 22);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(first->isVisible());
    {
      SCOPED_TRACE("nothing changed");
      PaintCounter counter(h->panel());
      write(5, 10);
      h->tick(1);
      EXPECT_THAT(counter.painted, ::testing::IsEmpty());
    }
    {
      SCOPED_TRACE("the first output row changed");
      PaintCounter counter(h->panel());
      write(6, 10);
      h->tick(1);
      EXPECT_THAT(counter.painted, ::testing::Contains(first));
      EXPECT_THAT(counter.painted, ::testing::Not(::testing::Contains(second)));
    }
    {
      SCOPED_TRACE("what the screen holds after the rows were drawn again");
      for (int i = 0; i < 4; ++i) {
        write(7 + i, 100 * i);
        h->tick(1);
      }
      const QImage screen = h->panel()->screen()->grabWindow(h->panel()->winId()).toImage();
      const QImage full = h->render();
      EXPECT_EQ(largestDifference(screen, full, h->componentWidget("Header")->geometry()), 0);
    }
  }
}

TEST_F(RepaintTest, TheShownFrameIsTheWindowsOwnAndStaysAsTaken) {
  eightOutputRows();
  for (const int resolution : {800, 1280}) {
    SCOPED_TRACE(resolution);
    Options o = options();
    o.resolution = resolution;
    o.machine = 3;
    o.simulateMachine = false;
    auto h = start(o);
    const std::string zi = tarvo::namen::drehZi("W3");
    const auto write = [&](int first) {
      tarvo::Array values;
      for (int e = 0; e < 8; ++e) values.emplace_back(static_cast<std::int16_t>(e == 0 ? first : 10 + e));
      h->writeItem(zi, tarvo::Value(std::move(values)));
    };
    write(5);
    h->tick(2);
    const QRect clock = h->componentWidget("Header")->geometry();

    const QImage frame = h->shown();
    ASSERT_EQ(frame.size(), h->panel()->size());
    EXPECT_EQ(largestDifference(frame, h->render(), clock), 0);
    // The window's frame itself, not a second one beside it.
    const auto* own = dynamic_cast<const QImage*>(h->panel()->backingStore()->paintDevice());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(frame.constBits(), own->constBits());

    // The window draws on after the frame was taken: the frame keeps what
    // it showed, and the next one shows the new value.
    const QImage before = frame.copy();
    write(987);
    h->tick(1);
    EXPECT_EQ(largestDifference(frame, before), 0);
    const QImage after = h->shown();
    const QRect row = h->componentWidget("Sollwert", 21)->geometry();
    EXPECT_GT(largestDifference(after.copy(row), before.copy(row)), 50);
    EXPECT_EQ(largestDifference(after, h->render(), clock), 0);
  }
}

TEST_F(RepaintTest, NothingIsPaintedBeneathAnOpaqueComponent) {
  eightOutputRows();
  Options o = options();
  o.machine = 3;
  o.simulateMachine = false;
  auto h = start(o);
  h->tick(2);
  struct Case {
    const char* what;
    QWidget* widget;
  };
  ASSERT_EQ(widgets<family::Footer>(*h).size(), 1U);
  const Case cases[] = {
      {"the footer bar", widgets<family::Footer>(*h).front()},
      {"a setpoint row's box", h->componentWidget("Sollwert", 1)},
      // The rows of the output column stand on the plain part of the picture.
      {"an output row on the plain background", h->componentWidget("Sollwert", 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.widget, nullptr);
    ASSERT_TRUE(c.widget->isVisible());
    const PaintedRegion panel(h->panel());
    const PaintedRegion own(c.widget);
    c.widget->update();
    PanelHost::processEvents();
    EXPECT_FALSE(own.region.isEmpty());
    EXPECT_FALSE(panel.region.intersects(c.widget->geometry())) << "the panel painted beneath it";
  }
}

TEST_F(RepaintTest, AnOutputRowShowsWhatComesBeneathIt) {
  // An output row is opaque only while the panel beneath it is one colour:
  // whatever comes beneath it shows through it as before.
  eightOutputRows();
  struct Case {
    const char* what;
    std::function<void(PanelHost&, const QRect& row)> change;
  };
  const Case cases[] = {
      {"a line drawn across it",
       [](PanelHost& h, const QRect& row) {
         PanelContainer& c = *h.container();
         const float t = c.twipsPerPixelX();
         c.setAutoRedraw(false);
         c.line(static_cast<float>(row.left()) * t, static_cast<float>(row.center().y()) * t,
                static_cast<float>(row.right()) * t, static_cast<float>(row.center().y()) * t, 0x0000FF);
       }},
      {"a persistent box drawn around its left part",
       [](PanelHost& h, const QRect& row) {
         PanelContainer& c = *h.container();
         const float t = c.twipsPerPixelX();
         c.setAutoRedraw(true);
         c.box(static_cast<float>(row.left() + 2) * t, static_cast<float>(row.top() + 2) * t,
               static_cast<float>(row.left() + 12) * t, static_cast<float>(row.bottom() - 2) * t, 0x00FF00);
       }},
      {"a setpoint row's box moved beneath it",
       [](PanelHost& h, const QRect& row) {
         QWidget* box = h.componentWidget("Sollwert", 1);
         box->move(row.left() - box->width() / 2, row.top());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options o = options();
    o.machine = 3;
    o.simulateMachine = false;
    auto h = start(o);
    h->tick(2);
    auto* field = dynamic_cast<runtime::InputField*>(h->componentWidget("Sollwert", 21));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    EXPECT_TRUE(field->opaque()) << "on the plain background";
    const QRect row = field->geometry();
    // The first rows are created before the output column: beneath it.
    const auto& order = h->container()->creationOrder();
    ASSERT_LT(std::ranges::find(order, PanelContainer::Key{"Sollwert", 1}),
              std::ranges::find(order, PanelContainer::Key{"Sollwert", 21}));
    c.change(*h, row);
    EXPECT_FALSE(field->opaque());
    // The row's left part holds no text: there the window shows what the
    // panel shows with the row hidden.
    const QRect left(row.left(), row.top(), row.width() / 3, row.height());
    const QImage shown = h->shown().copy(left);
    field->hide();
    const QImage beneath = h->render().copy(left);
    field->show();
    EXPECT_EQ(largestDifference(shown, beneath), 0);
  }
}

TEST_F(RepaintTest, AKeptFooterShowsAKeyHeldDownAndLetGo) {
  auto h = start();
  ASSERT_EQ(widgets<family::Footer>(*h).size(), 1U);
  family::Footer* footer = widgets<family::Footer>(*h).front();
  footer->setKeyEnabled(3, true);
  const QPoint key = footer->keyRect(3).center();
  // The bar as it is kept (from its second paint) and as drawn anew.
  const auto kept = [&] {
    static_cast<void>(footer->grab());
    return footer->grab().toImage();
  };
  const auto anew = [&] {
    footer->setDrawingKept(false);
    QImage img = footer->grab().toImage();
    footer->setDrawingKept(true);
    return img;
  };
  const QImage up = kept();
  QTest::mousePress(footer, Qt::LeftButton, Qt::NoModifier, key);
  const QImage down = kept();
  EXPECT_GT(largestDifference(up, down), 50) << "the key is drawn sunken";
  EXPECT_EQ(largestDifference(down, anew()), 0);
  QTest::mouseRelease(footer, Qt::LeftButton, Qt::NoModifier, key);
  EXPECT_EQ(largestDifference(kept(), up), 0) << "raised again";
}

}  // namespace
}  // namespace panel::host::testing

// The container and the platform pieces of the host: components placed from
// twips, the drawing surface (background from the top-left, persistent
// drawing, the drawing list), the cycle timer, the message box and the
// picture loader over the sample panel's own pictures.
#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <QImage>

#include "host_fixture.h"
#include "panel/errors/error_server.h"
#include "panel/family/environment.h"
#include "panel/host/container.h"
#include "panel/host/platform.h"
#include "panel/runtime/runtime.h"

namespace panel::host::testing {
namespace {

constexpr tarvo::platform::Farbe kRed = 0x0000FF;  // &H00BBGGRR
// The low byte is red and the high one blue, so the shots below expect QColor(0, 0, 255) for this
// value.
constexpr tarvo::platform::Farbe kBlue = 0xFF0000;

// Builds the container over a real runtime, environment and picture loader, without a PanelHost or
// a control, so each test creates just the components it needs and plays the control's part
// itself.
class ContainerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    runtime::RuntimeOptions ro;
    ro.panelFolder = panel_;
    rt_ = std::make_unique<runtime::Runtime>(ro);
    rt_->loadProject();
    env_ = std::make_unique<family::Environment>(panel_);
    pictures_ = std::make_unique<QtPictureLoader>(panel_);
    // 15 twips make one pixel, the scale behind every pixel position expected below. The container
    // gets its surroundings from the fixture, so they have to be built before it.
    c_ = std::make_unique<PanelContainer>(*rt_, *env_, nullptr, drawings_, 15.0F, *pictures_);
  }

  // Paints the widget into an image without showing it on a screen. The image needs no fill first,
  // as render() draws the window background by default.
  QImage shot() {
    QImage img(c_->widget().size(), QImage::Format_RGB32);
    c_->widget().render(&img);
    return img;
  }

  std::unique_ptr<runtime::Runtime> rt_;
  std::unique_ptr<family::Environment> env_;
  // Filled by the container as the control's drawing calls come in; the tests read it directly.
  std::vector<Drawing> drawings_;
  std::unique_ptr<QtPictureLoader> pictures_;
  // Declared last and so destroyed first, while the runtime, the drawing list and the loader
  // handed to it still exist.
  std::unique_ptr<PanelContainer> c_;
};

TEST_F(ContainerTest, PanelTakesItsSizeInTwipsAndPlacesComponentsFromTwips) {
  // The design size until the control sets its own.
  EXPECT_EQ(c_->widget().size(), QSize(1280, 1024));
  // 12000 / 15 = 800 and 9000 / 15 = 600 pixels.
  c_->setWidth(12000);
  c_->setHeight(9000);
  EXPECT_EQ(c_->widget().size(), QSize(800, 600));
  EXPECT_FLOAT_EQ(c_->width(), 12000);

  tarvo::platform::VarIn& field = c_->createVarIn("Sollwert", 5);
  // In pixels: 7185 / 15 = 479, 5040 / 15 = 336, 1125 / 15 = 75 and 525 / 15 = 35.
  field.setLeft(7185);
  field.setTop(5040);
  field.setWidth(1125);
  field.setHeight(525);
  QWidget* w = c_->componentWidget("Sollwert", 5);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), &c_->widget());
  EXPECT_EQ(w->geometry(), QRect(479, 336, 75, 35));
  EXPECT_EQ(c_->component("Sollwert", 5), &field);
  // The name alone is not enough: an index that was not created finds nothing.
  EXPECT_EQ(c_->component("Sollwert", 6), nullptr);
}

TEST_F(ContainerTest, EntryControlsLieOverTheRowsCreatedAfterThem) {
  c_->createEingabemaske("Eingabemaske");
  c_->createVarIn("Sollwert", 1);
  const QObjectList& kids = c_->widget().children();
  // Qt stacks siblings in the order of the children list, the last on top. The mask was created
  // first, so it has to be moved to the end again when a row is added, or the row would cover the
  // open entry.
  EXPECT_EQ(kids.indexOf(c_->componentWidget("Eingabemaske", 0)), kids.size() - 1);
}

TEST_F(ContainerTest, BackgroundPictureIsDrawnFromTheTopLeft) {
  // Covers x 0 to 9 and y 0 to 5. The pixels (10, 0) and (0, 6) lie just outside and would show
  // the colour if the picture were stretched or tiled.
  QImage pic(10, 6, QImage::Format_RGB32);
  pic.fill(QColor(10, 200, 30));
  // Saved as a BMP, which loses nothing, so the colour can be compared exactly after loading.
  ASSERT_TRUE(pic.save(QString::fromStdString((panel_ / "x.bmp").string()), "BMP"));
  c_->setPicture(pictures_->load((panel_ / "x.bmp").string()));
  const QImage img = shot();
  EXPECT_EQ(img.pixelColor(0, 0), QColor(10, 200, 30));
  EXPECT_EQ(img.pixelColor(9, 5), QColor(10, 200, 30));
  EXPECT_NE(img.pixelColor(10, 0), QColor(10, 200, 30));
  EXPECT_NE(img.pixelColor(0, 6), QColor(10, 200, 30));
}

TEST_F(ContainerTest, DrawingIsRecordedInTwipsAndPersistentDrawingSurvivesRepaints) {
  // The setting at the moment of a drawing call decides whether that drawing is persistent; the
  // last field of each Drawing records it.
  c_->setAutoRedraw(true);
  c_->line(150, 300, 1500, 300, kRed);
  c_->setAutoRedraw(false);
  // The corners become (10, 40) and (30, 60) in pixels, with (20, 50) in the middle, where an
  // outline leaves the background alone.
  c_->box(150, 600, 450, 900, kBlue);
  ASSERT_EQ(drawings_.size(), 2U);
  EXPECT_EQ(drawings_[0], (Drawing{"line", 150, 300, 1500, 300, kRed, true}));
  EXPECT_EQ(drawings_[1], (Drawing{"box", 150, 600, 450, 900, kBlue, false}));

  QImage img = shot();
  EXPECT_EQ(img.pixelColor(10, 20), QColor(255, 0, 0)) << "line at y = 300 twips = 20 px";
  EXPECT_EQ(img.pixelColor(50, 20), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(10, 40), QColor(0, 0, 255)) << "box outline, top-left corner";
  EXPECT_EQ(img.pixelColor(30, 60), QColor(0, 0, 255)) << "bottom-right corner";
  EXPECT_NE(img.pixelColor(20, 50), QColor(0, 0, 255)) << "outline only";

  // A repaint keeps both; a new background keeps neither.
  c_->widget().update();
  img = shot();
  EXPECT_EQ(img.pixelColor(50, 20), QColor(255, 0, 0));
  // Taking the picture away counts as a new background too, so even the persistent line goes from
  // the surface, while the list keeps its two entries.
  c_->setPicture(nullptr);
  img = shot();
  EXPECT_NE(img.pixelColor(50, 20), QColor(255, 0, 0));
  EXPECT_EQ(drawings_.size(), 2U) << "the list is the history of what was drawn";
}

TEST_F(ContainerTest, TimerTicksOnlyWhileEnabledAndRunsOnTheEventLoop) {
  // With manual timers only tick() fires the callback, which makes the counts exact and
  // independent of the clock.
  c_->setManualTimers(true);
  tarvo::platform::Timer& t = c_->createTimer("TimerZyklus");
  int ticks = 0;
  t.onTimer = [&] { ++ticks; };
  t.setInterval(500);
  // The control sees only the platform's timer; the host's own type behind the same name adds
  // tick().
  HostTimer* ht = c_->timer("TimerZyklus");
  ASSERT_NE(ht, nullptr);
  // An interval alone does not start the timer: while it is disabled, tick() returns false and
  // calls nothing.
  EXPECT_FALSE(ht->tick());
  EXPECT_EQ(ticks, 0);
  t.setEnabled(true);
  EXPECT_TRUE(ht->tick());
  EXPECT_EQ(ticks, 1);

  // Running for real: a short interval on the event loop.
  c_->setManualTimers(false);
  t.setInterval(5);
  QElapsedTimer clock;
  clock.start();
  // One tick is already counted from the manual call, so two more have to come from the event
  // loop. The five seconds keep a timer that never fires from hanging the test.
  while (ticks < 3 && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GE(ticks, 3);
  t.setEnabled(false);
  // Read after the timer is disabled, so a tick delivered later would show as a difference.
  const int before = ticks;
  QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
  EXPECT_EQ(ticks, before);
}

TEST_F(ContainerTest, DetachingTheControlDropsEveryCallbackIntoIt) {
  // One counter serves every callback, so a single call from whichever component is noticed at the
  // end.
  int calls = 0;
  auto count = [&calls] { ++calls; };
  c_->createVarIn("Sollwert", 1).onMouseDown = [&](std::int16_t, std::int16_t, float, float) { ++calls; };
  c_->createTextField("Beschriftung", 1).onClick = count;
  auto& mask = c_->createEingabemaske("Eingabemaske");
  mask.onEingabeAenderung = count;
  mask.onEingabefertig = count;
  auto& ini = c_->createIniEingabe("IniEingabe");
  ini.onEingabeFertig = count;
  ini.onLostFocus = count;
  c_->createFußzeile("Fußzeile").onTasteClick = [&](std::int16_t) { ++calls; };
  c_->createVarServer("Grenze").onChange = count;
  auto& timer = c_->createTimer("TimerZyklus");
  timer.onTimer = count;
  // Left running on purpose: detaching has to stop the timer as well as empty its callback.
  timer.setEnabled(true);

  c_->detachControl();
  // component() gives the general component type, so the cast is needed to reach the callback. The
  // components themselves outlive the detaching, which keeps the references taken above usable.
  EXPECT_FALSE(c_->component("Sollwert", 1) &&
               dynamic_cast<tarvo::platform::VarIn&>(*c_->component("Sollwert", 1)).onMouseDown);
  EXPECT_FALSE(mask.onEingabeAenderung || mask.onEingabefertig || ini.onEingabeFertig || ini.onLostFocus);
  EXPECT_FALSE(c_->varServer("Grenze")->onChange);
  EXPECT_FALSE(timer.enabled());
  // Tearing the panel down (focus moves, the INI entry loses it) calls nothing.
  c_.reset();
  // The container is torn down within the test, because the callbacks refer to this local counter
  // and the count has to include whatever the teardown sets off.
  EXPECT_EQ(calls, 0);
}

TEST_F(ContainerTest, PlainLabelShowsItsCaption) {
  tarvo::platform::Label& l = c_->createLabel("Drehwinkel");
  l.setCaption("123");
  EXPECT_EQ(l.caption(), "123");
  EXPECT_EQ(l.className(), "Label");
}

TEST_F(ContainerTest, HeadlessMessageBoxIsAnsweredAtOnceAndRecorded) {
  // Headless, show() returns without waiting for an operator; an open box would block the test.
  HostMessageBox box(true);
  box.show("File 'x' not found");
  box.show("second");
  EXPECT_THAT(box.texts(), ::testing::ElementsAre("File 'x' not found", "second"));
}

TEST_F(ContainerTest, PictureLoaderReadsTheSamplePicturesAndRefusesOthers) {
  // Made without a panel folder, unlike the fixture's loader, so the paths below are given in
  // full.
  QtPictureLoader loader;
  struct Case {
    std::string name;
    QSize size;
  };
  const Case cases[] = {
      {"Tarvo/Tarvo_800.bmp", {800, 535}},
      {"Tarvo/Tarvo_1024.bmp", {1024, 685}},
      {"Tarvo/Tarvo_1280.bmp", {1280, 914}},
      {"Standard/F_Exit_1280.gif", {96, 88}},
      {"Standard/F_Exit_800.gif", {60, 51}},
      {"Standard/empty_1024.gif", {76, 66}},
      {"Standard/Machinesymbol_W2_1280.gif", {96, 88}},
      {"Standard/F_OK.gif", {96, 88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string full = (panel_ / c.name).string();
    auto pic = loader.load(full);
    // The loader returns the platform's picture type; the cast gives access to the image and the
    // file name.
    auto* qp = dynamic_cast<QtPicture*>(pic.get());
    ASSERT_NE(qp, nullptr);
    EXPECT_EQ(qp->fileName(), full);
    // Each picture keeps the pixel size of its file; nothing is scaled on loading.
    EXPECT_EQ(qp->image().size(), c.size);
  }
  // The background is drawn, not blank: more than a couple of colours.
  const QImage bg =
      dynamic_cast<QtPicture&>(*loader.load((panel_ / "Tarvo/Tarvo_1280.bmp").string())).image();
  // bg is a QImage of its own and stays valid after the loaded picture is let go.
  EXPECT_NE(bg.pixelColor(5, 5), bg.pixelColor(300, 400));

  try {
    loader.load((panel_ / "Standard/none.gif").string());
    // Reached only if load() returns. The failure is caught by hand because its number is checked,
    // not just its type.
    ADD_FAILURE() << "loaded";
  } catch (const tarvo::Failure& f) {
    EXPECT_EQ(f.number(), tarvo::fehler::DateiFehlt);
  }
  try {
    loader.load((panel_ / "Tarvo/Tarvo.ini").string());
    ADD_FAILURE() << "loaded";
  } catch (const tarvo::Failure& f) {
    // This file exists but holds no picture, the other way a load can fail beside a missing file.
    EXPECT_EQ(f.number(), 481);
  }
}

TEST_F(ContainerTest, ErrorServerModes) {
  errors::ErrorServer server(errors::ErrorServer::logFileOf(panel_));
  // With false, a report is kept in this object's own list and passed on to the panel's server.
  HostErrorServer ok(server, false);
  double n = 13;
  std::string d = "Type mismatch";
  std::string s = "XTarvo";
  ok.ErrMessage(n, d, s, "WerteLesen", true);
  ok.CloseMe();
  ASSERT_EQ(ok.reports().size(), 1U);
  EXPECT_EQ(ok.reports()[0].message, "WerteLesen");
  EXPECT_EQ(ok.closeMeCount(), 1);
  EXPECT_EQ(server.reports().size(), 1U) << "forwarded to the panel's error server";

  HostErrorServer failing(server, true);
  EXPECT_THROW(failing.ErrMessage(n, d, s, "WerteLesen", false), tarvo::Failure);
  // The failing server throws without keeping the report in its list.
  EXPECT_TRUE(failing.reports().empty());

  HostMessageBox box(true);
  auto shared = std::make_shared<HostErrorServer>(server, false);
  // The fourth argument says whether the error server can be created: false makes
  // createErrorServer() throw, true makes it hand out this same shared object, not a new one.
  HostPlatform unavailable(*rt_, nullptr, shared, false, box);
  EXPECT_THROW(unavailable.createErrorServer(), tarvo::Failure);
  HostPlatform available(*rt_, nullptr, shared, true, box);
  EXPECT_EQ(available.createErrorServer(), shared);
}

}  // namespace
}  // namespace panel::host::testing

// The panel end to end: the built control module on the sample project,
// driven through the real widgets with mouse events, with the simulated
// machine as the controller.
#include <gmock/gmock.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/frame.h"
#include "panel/family/gauge.h"
#include "panel/family/header.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/host/container.h"
#include "panel/host/platform.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "panel/store/store.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;

// The helpers are static and take the host as an argument, since each test starts its own, some of
// them one per case. They send clicks to the widgets and do not call processEvents themselves, so
// a test calls it after a press before it checks the outcome.
class PanelTest : public HostTest {
 protected:
  static family::Footer& footer(PanelHost& h) {
    auto* f = dynamic_cast<family::Footer*>(h.component("Fußzeile"));
    EXPECT_NE(f, nullptr);
    return *f;
  }
  // The footer is one widget for all its keys, so the key is chosen by where the click lands: the
  // centre of its rectangle. Nothing here checks that the key is enabled, so a test can also press
  // one that must have no effect, as KeyFourBelowServiceLevelDoesNothing does.
  static void pressFooterKey(PanelHost& h, int key) {
    click(h.componentWidget("Fußzeile"), footer(h).keyRect(key).center());
  }
  // Keys are found by the text they show, so the caller passes the caption of the panel's
  // language. "X" also matches the last key of the mask, whatever its caption. The first match is
  // clicked; a key that is not found fails the test but does not stop it.
  static void pressMaskKey(family::InputMask& mask, const std::string& key) {
    for (QPushButton* b : mask.keys()) {
      if (b->text().toStdString() == key || (key == "X" && b == mask.keys().back())) {
        click(b);
        return;
      }
    }
    ADD_FAILURE() << "no key " << key;
  }
  // Searches the whole write log for an entry with exactly this name and value. Older entries
  // count too, so a test that wants to tie a write to one action clears the log just before it.
  static bool wrote(PanelHost& h, const std::string& item, const tarvo::Value& v) {
    for (const auto& [name, value] : h.runtime().writes().entries()) {
      if (name == item && value == v) return true;
    }
    return false;
  }
};

TEST_F(PanelTest, EntryCycleWritesTheMachineAndTheMachineTakesTheChangeOver) {
  auto h = start();
  const std::string m = h->control()->view().MaschinenBez;
  ASSERT_EQ(m, "W1");
  auto* field = dynamic_cast<runtime::InputField*>(h->component("Sollwert", 5));
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->enabled());
  EXPECT_EQ(tarvo::CDbl(field->value()), tarvo::CDbl(h->readItem(n::dreh(m)).element(4)));

  // Row 5: the keypad opens on it.
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(mask->open());
  EXPECT_EQ(mask->target(), field);
  EXPECT_TRUE(mask->isVisible());

  // Digits, OK, then leave the mask.
  for (const char* k : {"C", "2", "7", "0", "OK"}) pressMaskKey(*mask, k);
  h->processEvents();
  EXPECT_EQ(tarvo::CDbl(field->value()), 270);
  pressMaskKey(*mask, "X");
  h->processEvents();
  EXPECT_FALSE(mask->open());
  EXPECT_TRUE(h->control()->view().Geaendert);

  // Key 10 accepts: the machine's array changes and the change flag is set.
  ASSERT_TRUE(footer(*h).key(10).enabled);
  h->runtime().writes().clear();
  pressFooterKey(*h, 10);
  h->processEvents();
  EXPECT_EQ(tarvo::CDbl(h->readItem(n::dreh(m)).element(4)), 270);
  EXPECT_TRUE(wrote(*h, n::drehAender(m), tarvo::Value(std::int16_t{1})));
  EXPECT_FALSE(h->control()->view().Geaendert);
  // Who changed which setpoint when: the audit trail of the panel folder.
  std::stringstream audit;
  audit << std::ifstream(panel_ / "Log" / "audit.jsonl").rdbuf();
  EXPECT_THAT(audit.str(), ::testing::AllOf(::testing::HasSubstr("mW1_dreh>"), ::testing::HasSubstr("270")));

  // The controller takes the change over and resets the flag.
  ASSERT_NE(h->simulatedMachine(), nullptr);
  h->simulatedMachine()->step();
  h->processEvents();
  EXPECT_EQ(tarvo::CInt(h->readItem(n::drehAender(m))), 0);
  EXPECT_TRUE(h->errorReports().empty()) << h->errorReports().front().message;
}

// The simulated controller reads back as a real one: told to clamp, it
// keeps less than row 5 was given, and neither the header nor the audit
// says "taken over".
TEST_F(PanelTest, TheHeaderSaysTakenOverOnlyWhenTheMachineHoldsWhatWasWritten) {
  struct Case {
    const char* name;
    std::optional<double> clamp;
    const char* line;  // the header's, in English, after the time
    const char* audit;
  };
  const Case cases[] = {
      {"holds what was written", std::nullopt, "", "\"takeover\":\"taken over\""},
      {"clamps to 120", 120.0, ": the controller holds 120 for row 5",
       "\"takeover\":\"not taken over: the controller holds 120 for row 5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = start();
    h->runtime().languages().setLanguage("en");
    ASSERT_NE(h->simulatedMachine(), nullptr);
    h->simulatedMachine()->setClamp(c.clamp);
    click(h->componentWidget("Sollwert", 5));
    h->processEvents();
    auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
    ASSERT_NE(mask, nullptr);
    for (const char* k : {"C", "2", "7", "0", "OK", "X"}) pressMaskKey(*mask, k);
    // The machine's other setpoints are below the clamp: the control writes
    // the array it reads with row 5 changed.
    h->runtime().store().define(n::dreh("W1"),
                                tarvo::Value(tarvo::Array(16, tarvo::Value(std::int16_t{100}))));
    pressFooterKey(*h, 10);
    h->processEvents();
    auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->takeover().starts_with("Setpoints W1 sent ")) << header->takeover();

    h->simulatedMachine()->step();
    h->processEvents();
    const std::string line = header->takeover();
    const std::string head = c.clamp ? "Setpoints W1 not taken over " : "Setpoints W1 taken over ";
    EXPECT_TRUE(line.starts_with(head)) << line;
    // "HH:MM:SS" after the head, then what the machine holds instead.
    EXPECT_EQ(line.substr(std::min(line.size(), head.size() + 8)), c.line) << line;
    std::stringstream audit;
    audit << std::ifstream(panel_ / "Log" / "audit.jsonl").rdbuf();
    EXPECT_THAT(audit.str(), ::testing::HasSubstr(c.audit));
  }
}

TEST_F(PanelTest, KeyFourAtServiceLevelSwitchesTheIniLimitMode) {
  Options o = options();
  o.level = 5;
  auto h = start(o);
  ASSERT_EQ(h->control()->view().Passwort, 5);
  ASSERT_TRUE(footer(*h).key(4).enabled);

  pressFooterKey(*h, 4);
  h->processEvents();
  EXPECT_TRUE(h->control()->view().IniModus);
  EXPECT_EQ(tarvo::CLng(footer(*h).keyColorShown(4)), 0xFF00);

  // A touch on a row now opens the INI value entry instead of the keypad.
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  auto* ini = dynamic_cast<family::IniInput*>(h->component("IniEingabe"));
  auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
  ASSERT_NE(ini, nullptr);
  EXPECT_TRUE(ini->open());
  EXPECT_FALSE(mask->open());
}

// The limits editor names its row; Cancel (or Escape) leaves it with the
// preset, the field's limits and the database as they were, and the page
// open again.
TEST_F(PanelTest, TheLimitsEditorNamesItsRowAndCancelChangesNothing) {
  Options o = options();
  o.level = 5;
  auto h = start(o);
  pressFooterKey(*h, 4);
  h->processEvents();
  auto* ini = dynamic_cast<family::IniInput*>(h->component("IniEingabe"));
  ASSERT_NE(ini, nullptr);
  const auto database = h->options().panelDir / "Tarvo" / "Tarvo.mdb";
  const auto stamp = std::filesystem::last_write_time(database);
  for (const bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "Cancel key" : "Escape");
    click(h->componentWidget("Sollwert", 5));
    h->processEvents();
    ASSERT_TRUE(ini->open());
    EXPECT_EQ(ini->heading(), "Grenzen für „Spülen 3“");
    const tarvo::platform::PresetView before = h->control()->view().Vorgaben(5);
    const std::string upper =
        h->component("Sollwert", 5) != nullptr
            ? dynamic_cast<tarvo::platform::VarIn*>(h->component("Sollwert", 5))->upperLimit()
            : std::string();
    ini->setUpper(before.Max - 1);
    if (byKey) {
      QTest::mouseClick(ini->cancelKey(), Qt::LeftButton);
    } else {
      QTest::keyClick(ini, Qt::Key_Escape);
    }
    h->processEvents();
    EXPECT_FALSE(ini->open());
    EXPECT_FALSE(ini->visible());
    EXPECT_EQ(h->control()->view().Vorgaben(5), before);
    EXPECT_EQ(dynamic_cast<tarvo::platform::VarIn*>(h->component("Sollwert", 5))->upperLimit(), upper);
    EXPECT_TRUE(footer(*h).key(4).enabled) << "the footer is open again";
    EXPECT_TRUE(dynamic_cast<tarvo::platform::VarIn*>(h->component("Sollwert", 5))->enabled());
  }
  EXPECT_EQ(std::filesystem::last_write_time(database), stamp) << "the database was not written";
  EXPECT_TRUE(h->messages().empty());
}

// The limits editor is usable on a touch-only panel: the fields are tapped
// and the values tapped in on its keypad. OK saves them; Cancel and Escape
// leave the preset and the database as they were, and a level above the
// panel's own is refused with the reason.
TEST_F(PanelTest, LimitsAreTappedInOnTheLimitsEditorsKeypad) {
  Options o = options();
  o.level = 5;
  auto h = start(o);
  pressFooterKey(*h, 4);
  h->processEvents();
  auto* ini = dynamic_cast<family::IniInput*>(h->component("IniEingabe"));
  ASSERT_NE(ini, nullptr);
  const auto database = h->options().panelDir / "Tarvo" / "Tarvo.mdb";
  enum class Leave { Ok, Cancel, Escape };
  struct Case {
    const char* name;
    std::string level;
    Leave leave;
    bool saved;
  };
  for (const Case& c :
       {Case{"Cancel", "3", Leave::Cancel, false}, Case{"Escape", "3", Leave::Escape, false},
        Case{"level above the panel's", "7", Leave::Ok, false}, Case{"OK", "3", Leave::Ok, true}}) {
    SCOPED_TRACE(c.name);
    click(h->componentWidget("Sollwert", 5));
    h->processEvents();
    ASSERT_TRUE(ini->open());
    const tarvo::platform::PresetView before = h->control()->view().Vorgaben(5);
    const auto stamp = std::filesystem::last_write_time(database);
    const double lower = std::floor(before.Min) + 1;
    const double upper = std::floor(before.Max) - 1;
    const auto tapIn = [&](int field, const std::string& text) {
      click(ini->edit(field));
      h->processEvents();
      for (const char ch : text) click(ini->keypad().key(std::string(1, ch)));
    };
    tapIn(0, tarvo::zahlText(lower));
    tapIn(1, tarvo::zahlText(upper));
    tapIn(2, c.level);
    EXPECT_EQ(ini->fieldText(0), tarvo::zahlText(lower));
    EXPECT_EQ(ini->fieldText(1), tarvo::zahlText(upper));
    EXPECT_EQ(ini->fieldText(2), c.level);
    switch (c.leave) {
      case Leave::Ok:
        ASSERT_TRUE(ini->keypad().key("OK")->isEnabled());
        click(ini->keypad().key("OK"));
        break;
      case Leave::Cancel: click(ini->cancelKey()); break;
      case Leave::Escape: {
        // The keyboard's Escape where the keys go: the field with the focus.
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at != nullptr && ini->isAncestorOf(at) ? at : ini, Qt::Key_Escape);
        break;
      }
    }
    h->processEvents();
    const tarvo::platform::PresetView after = h->control()->view().Vorgaben(5);
    if (c.saved) {
      EXPECT_FALSE(ini->open()) << ini->refusal();
      EXPECT_EQ(after.Min, lower);
      EXPECT_EQ(after.Max, upper);
      EXPECT_EQ(after.Pass, 3);
      EXPECT_NE(std::filesystem::last_write_time(database), stamp) << "the database was written";
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(std::filesystem::last_write_time(database), stamp) << "the database was not written";
      if (c.leave == Leave::Ok) {
        EXPECT_TRUE(ini->open()) << "a refused entry stays open";
        EXPECT_NE(ini->refusal().find("0 bis 5"), std::string::npos) << ini->refusal();
        ini->cancel();
        h->processEvents();
      }
      EXPECT_FALSE(ini->open());
    }
    EXPECT_TRUE(footer(*h).key(4).enabled) << "the footer is open again";
  }
  EXPECT_TRUE(h->messages().empty()) << h->messages().front();
}

// Right to left as left to right: labels keep a gap to their values (both
// columns, the angle row), the angle value stands in the field column in the
// field face with its unit beside it, gauge captions are centred over their
// gauges, and the keypad reads in the panel language with its back key
// pointing the way the writing runs back.
TEST_F(PanelTest, LabelsValuesAndCaptionsLineUpInEveryWritingDirection) {
  struct Case {
    const char* language;
    int resolution;
    const char* ok;
    const char* back;
  };
  constexpr double kGap = 6;
  for (const Case& c :
       {Case{"de", 800, "OK", "⌫"}, Case{"ar", 800, "موافق", "⌦"}, Case{"ar", 1024, "موافق", "⌦"},
        Case{"en", 1280, "OK", "⌫"}, Case{"ar", 1280, "موافق", "⌦"}}) {
    SCOPED_TRACE(::testing::Message() << c.language << " " << c.resolution);
    Options o = options();
    o.machine = 3;  // with rows in the second column
    o.language = c.language;
    o.resolution = c.resolution;
    auto h = start(o);
    QWidget* panel = h->componentWidget("Sollwert", 1)->parentWidget();
    // A text's rectangle on the panel.
    const auto onPanel = [&](const QWidget* w, const QRectF& r) {
      // The text rectangle counts from its own widget's corner. Moving it by that corner's place
      // on the panel makes texts of different widgets comparable with each other and with widget
      // geometries.
      return r.translated(QPointF(w->mapTo(panel, QPoint(0, 0))));
    };
    const auto apart = [](const QRectF& a, const QRectF& b) {
      // The horizontal gap between two rectangles, whichever stands on the left, so one check
      // serves both writing directions. With a from 10 to 50 and b from 60 to 90 the differences
      // are 10 and -80, giving 10. If b began at 40 they would be -10 and -80, and the negative
      // result means they overlap.
      return std::max(b.left() - a.right(), a.left() - b.right());
    };
    int rows = 0;
    for (int r = 1; r <= 28; ++r) {
      auto* label = dynamic_cast<runtime::TextFieldWidget*>(h->component("Beschriftung", r));
      QWidget* value = h->componentWidget("Sollwert", r);
      // Rows that are missing, hidden or without a label text have no gap to measure. They are
      // skipped before the count, so the check after the loop fails if too few rows were really
      // compared.
      if (label == nullptr || value == nullptr || !label->isVisible() || label->text().empty()) continue;
      SCOPED_TRACE(::testing::Message() << "row " << r << " " << label->text());
      ++rows;
      // The label is measured by its drawn text but the value by its whole field, since the text
      // must keep clear of the field's edge and not only of the digits in it.
      EXPECT_GE(apart(onPanel(label, label->shownTextRect()), QRectF(value->geometry())), kGap);
    }
    EXPECT_GT(rows, 16) << "both columns are shown";

    auto* caption = dynamic_cast<runtime::TextFieldWidget*>(h->component("DrehwinkelBeschriftung"));
    auto* angle = dynamic_cast<PlainLabel*>(h->component("Drehwinkel"));
    auto* unit = dynamic_cast<PlainLabel*>(h->component("DrehwinkelEinheit"));
    QWidget* column = h->componentWidget("Sollwert", 1);
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(angle, nullptr);
    ASSERT_NE(unit, nullptr);
    const QRectF angleText = onPanel(angle, angle->shownTextRect());
    EXPECT_GE(apart(onPanel(caption, caption->shownTextRect()), angleText), kGap) << caption->text();
    EXPECT_EQ(angle->x(), column->x());
    EXPECT_EQ(angle->QWidget::width(), column->width());
    EXPECT_EQ(angle->shownFont(), column->font()) << "the field face";
    EXPECT_EQ(unit->y(), angle->y());
    EXPECT_EQ(unit->QWidget::height(), angle->QWidget::height());
    EXPECT_EQ(unit->shownFont(), angle->shownFont());
    const QRectF unitText = onPanel(unit, unit->shownTextRect());
    // The unit is expected to the right of the number in Arabic as well, and no farther from it
    // than one line height of the value's font.
    EXPECT_GE(unitText.left(), angleText.right());
    EXPECT_LE(unitText.left() - angleText.right(), QFontMetricsF(angle->shownFont()).height())
        << "the unit stands beside the value";

    for (int g = 1; g <= 2; ++g) {
      auto* title = dynamic_cast<runtime::TextFieldWidget*>(h->component("BeschriftungAktuelleDrehzahl", g));
      QWidget* gauge = h->componentWidget("Tacho", g);
      if (title == nullptr || gauge == nullptr || !gauge->isVisible() || title->text().empty()) continue;
      SCOPED_TRACE(::testing::Message() << "gauge " << g);
      // The drawn text is compared, not the label's box, because a wide box could be centred while
      // the text in it is not. One pixel of tolerance leaves room for centres that fall on half
      // pixels.
      EXPECT_NEAR(onPanel(title, title->shownTextRect()).center().x(), QRectF(gauge->geometry()).center().x(),
                  1.0);
    }

    auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
    ASSERT_NE(mask, nullptr);
    std::vector<std::string> texts;
    for (QPushButton* k : mask->keys()) texts.push_back(k->text().toStdString());
    for (const char* shown : {c.ok, c.back}) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end())
          << shown << " in " << ::testing::PrintToString(texts);
    }
  }
}

// A row is a fingertip high on the 1280 panel: a tap in the gap next to it,
// within its touch area, opens it; the middle of a gap opens nothing.
TEST_F(PanelTest, ATapInTheGapBesideARowOpensThatRow) {
  Options o = options();
  o.resolution = 1280;
  auto h = start(o);
  QWidget* panel = h->componentWidget("Sollwert", 1)->parentWidget();
  const QRect five = h->container()->touchRect(5);
  const QRect six = h->container()->touchRect(6);
  ASSERT_GE(six.height(), PanelContainer::kMinTouchPixels);
  // Overlapping areas would let one point belong to two rows, and there would be no middle of the
  // gap left that opens nothing.
  ASSERT_FALSE(five.intersects(six));
  const QWidget* field5 = h->componentWidget("Sollwert", 5);
  const QWidget* field6 = h->componentWidget("Sollwert", 6);
  // The field opens holds the row a tap at height y must open. Rows count from 1, which leaves 0
  // free to mean that nothing opens.
  struct Case {
    const char* where;
    int y;
    int opens;
  };
  const int gapMiddle = (field5->geometry().bottom() + field6->geometry().top()) / 2;
  // QRect::bottom() is the last pixel row inside the rectangle, not the first one below it, so the
  // first two points lie just within their touch areas.
  for (const Case& c : {Case{"just below row 5", five.bottom(), 5}, Case{"just above row 6", six.top(), 6},
                        Case{"between the touch areas", gapMiddle, 0}}) {
    SCOPED_TRACE(c.where);
    // The point must not lie on a field, or the click would only show that fields open when hit
    // directly. A frame may lie there, since it is no entry field.
    ASSERT_EQ(panel->childAt(QPoint(field6->x() + 5, c.y)) == nullptr ||
                  dynamic_cast<family::Frame*>(panel->childAt(QPoint(field6->x() + 5, c.y))) != nullptr,
              true)
        << "a point of the gap";
    // The click goes to the panel and not to a field, so the row can only be found from the
    // position.
    click(panel, QPoint(field6->x() + 5, c.y));
    h->processEvents();
    auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->open(), c.opens != 0);
    if (c.opens != 0) {
      EXPECT_EQ(mask->target(), dynamic_cast<tarvo::platform::VarIn*>(h->component("Sollwert", c.opens)));
      // Closes the keypad so that the next case starts with none open; otherwise the last case,
      // which expects it closed, would see the one left from row 6.
      mask->finish();
      h->processEvents();
    }
  }
}

// Row 14 of W1 needs level 5 in the sample's presets; the project's level
// is 2. A tap on it says so; a row locked only while the keypad is open
// says nothing.
// A tap on a locked row says why: its access level, or the keypad open on
// another row (the row being edited says nothing).
TEST_F(PanelTest, ATapOnALockedRowSaysWhyItIsLocked) {
  auto h = start();
  ASSERT_FALSE(dynamic_cast<tarvo::platform::VarIn*>(h->component("Sollwert", 14))->enabled());
  click(h->componentWidget("Sollwert", 14));
  h->processEvents();
  ASSERT_EQ(h->messages().size(), 1U);
  EXPECT_EQ(h->messages()[0], "Diese Zeile braucht die Zugriffsstufe 5 (jetzt 2).");
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  ASSERT_TRUE(dynamic_cast<family::InputMask*>(h->component("Eingabemaske"))->open());
  struct Case {
    int row;
    std::vector<std::string> told;
  };
  for (const Case& c : {Case{5, {}}, Case{6, {"Erst die laufende Eingabe beenden."}},
                        Case{14, {"Diese Zeile braucht die Zugriffsstufe 5 (jetzt 2)."}}}) {
    SCOPED_TRACE(c.row);
    h->clearLogs();
    click(h->componentWidget("Sollwert", c.row));
    h->processEvents();
    EXPECT_EQ(h->messages(), c.told);
    EXPECT_TRUE(dynamic_cast<family::InputMask*>(h->component("Eingabemaske"))->open())
        << "the entry goes on";
  }
}

// The limits editor is read beside the rows: its texts and the limits typed
// are never smaller than the rows' values, at any panel width.
TEST_F(PanelTest, TheLimitsEditorsTextsAreAtLeastAsLargeAsTheRowValues) {
  for (const int width : {800, 1024, 1280}) {
    SCOPED_TRACE(width);
    Options o = options();
    o.level = 5;
    o.resolution = width;
    auto h = start(o);
    auto* footer = dynamic_cast<family::Footer*>(h->component("Fußzeile"));
    ASSERT_NE(footer, nullptr);
    click(h->componentWidget("Fußzeile"), footer->keyRect(4).center());
    click(h->componentWidget("Sollwert", 5));
    h->processEvents();
    auto* ini = dynamic_cast<family::IniInput*>(h->component("IniEingabe"));
    ASSERT_TRUE(ini != nullptr && ini->open());
    const int row = QFontInfo(h->componentWidget("Sollwert", 5)->font()).pixelSize();
    for (int i = 0; i < 3; ++i) EXPECT_GE(QFontInfo(ini->edit(i)->font()).pixelSize(), row) << "field " << i;
    EXPECT_GE(QFontInfo(ini->cancelKey()->font()).pixelSize(), row);
  }
}

// The angle row's letters keep clear of the frame drawn around the rows
// beneath them, at every panel width, as the rows keep clear of each other.
TEST_F(PanelTest, TheAngleRowStaysClearOfTheFrameBeneathIt) {
  const QColor frame(0x9A, 0xA6, 0xB2);
  for (const int width : {800, 1024, 1280}) {
    SCOPED_TRACE(width);
    Options o = options();
    o.resolution = width;
    auto h = start(o);
    const QImage img = h->render();
    // Beside the caption's letters: inside the frame, no text there.
    const int beside = h->componentWidget("DrehwinkelBeschriftung", 0)->x() + 1;
    for (const char* part : {"DrehwinkelBeschriftung", "Drehwinkel", "DrehwinkelEinheit"}) {
      SCOPED_TRACE(part);
      const QRect box = h->componentWidget(part, 0)->geometry();
      // The frame's line beneath the row, beside its letters.
      int line = -1;
      for (int y = box.top(); y < img.height() && line < 0; ++y) {
        if (img.pixelColor(beside, y) == frame) line = y;
      }
      ASSERT_GT(line, box.top());
      int ink = -1;
      for (int y = box.top(); y < line; ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
          if (qGray(img.pixel(x, y)) < 110) ink = y;
        }
      }
      ASSERT_GT(ink, box.top()) << "the row shows its text";
      EXPECT_GE(line - ink, 5) << "letters end at " << ink << ", the frame at " << line;
    }
  }
}

// Key 10 that cannot write (here the change flag fails) says why in a
// message box, with the first report of the failed write; the change stays
// pending and a later accept that works says nothing.
TEST_F(PanelTest, AFailedAcceptIsToldWithItsFirstReport) {
  Options o = options();
  o.language = "en";
  auto h = start(o);
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
  ASSERT_TRUE(mask != nullptr && mask->open());
  ASSERT_TRUE(mask->type("270"));
  mask->finish();
  h->processEvents();
  auto* footer = dynamic_cast<family::Footer*>(h->component("Fußzeile"));
  ASSERT_NE(footer, nullptr);
  h->runtime().store().markFailing(tarvo::namen::drehAender("W1"), "the flag is jammed");
  h->clearLogs();
  click(h->componentWidget("Fußzeile"), footer->keyRect(10).center());
  h->processEvents();
  ASSERT_EQ(h->messages().size(), 1U);
  EXPECT_EQ(h->messages()[0], "Setpoints were not written: Item '" + tarvo::namen::drehAender("W1") +
                                  "' cannot be accessed: the flag is jammed");
  EXPECT_TRUE(h->control()->view().Geaendert) << "the change stays pending";

  h->runtime().store().define(tarvo::namen::drehAender("W1"), tarvo::Value(std::int16_t{0}));
  h->clearLogs();
  click(h->componentWidget("Fußzeile"), footer->keyRect(10).center());
  h->processEvents();
  EXPECT_TRUE(h->messages().empty());
  EXPECT_FALSE(h->control()->view().Geaendert);
}

// A message box a finger can answer, with OK in the panel language.
TEST_F(PanelTest, MessageBoxesAreTouchSizedWithOkInThePanelLanguage) {
  HostMessageBox box(false);
  box.okText = [] { return std::string("موافق"); };
  box.rightToLeft = [] { return true; };
  QString okShown;
  int okHeight = 0;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  // The button's final height is known only once the box is laid out and shown. A timer of zero
  // milliseconds runs from the box's own event loop, reads the height there and accepts the box,
  // so that show() returns without anybody pressing OK.
  box.opening = [&](QMessageBox& b) {
    okShown = b.button(QMessageBox::Ok)->text();
    direction = b.layoutDirection();
    QTimer::singleShot(0, &b, [&b, &okHeight] {
      okHeight = b.button(QMessageBox::Ok)->height();
      b.accept();
    });
  };
  box.show("لم تُحفظ الحدود.");
  EXPECT_EQ(okShown.toStdString(), "موافق");
  EXPECT_EQ(direction, Qt::RightToLeft);
  EXPECT_GE(okHeight, HostMessageBox::kKeyPixels);
  EXPECT_EQ(box.texts(), std::vector<std::string>{"لم تُحفظ الحدود."});
}

// The row being edited is marked while its keypad or limits editor is open;
// the limit-edit mode shows in the header.
TEST_F(PanelTest, TheEditedRowIsMarkedAndTheLimitModeShowsInTheHeader) {
  Options o = options();
  o.level = 5;
  auto h = start(o);
  auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
  auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
  auto* row5 = dynamic_cast<runtime::InputField*>(h->component("Sollwert", 5));
  ASSERT_NE(header, nullptr);
  ASSERT_NE(row5, nullptr);
  EXPECT_EQ(header->modeText(), "");
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  ASSERT_TRUE(mask->open());
  EXPECT_TRUE(row5->marked());
  EXPECT_FALSE(dynamic_cast<runtime::InputField*>(h->component("Sollwert", 6))->marked());
  mask->finish();
  h->processEvents();
  EXPECT_FALSE(row5->marked());

  pressFooterKey(*h, 4);
  h->processEvents();
  EXPECT_EQ(header->modeText(), "Grenzen bearbeiten");
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  EXPECT_TRUE(row5->marked()) << "in the limits editor too";
  // No events are processed between this call and the check, so the mark has to be gone by the
  // time cancel() returns. The next press of key 4 then switches the limit mode off again.
  dynamic_cast<family::IniInput*>(h->component("IniEingabe"))->cancel();
  EXPECT_FALSE(row5->marked());
  pressFooterKey(*h, 4);
  h->processEvents();
  EXPECT_EQ(header->modeText(), "");
}

// A saved limits edit goes into Log/audit.jsonl with the row and the old
// and new limits and level.
TEST_F(PanelTest, ASavedLimitsEditIsAudited) {
  Options o = options();
  o.level = 5;
  auto h = start(o);
  pressFooterKey(*h, 4);
  h->processEvents();
  auto* ini = dynamic_cast<family::IniInput*>(h->component("IniEingabe"));
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  ASSERT_TRUE(ini->open());
  const tarvo::platform::PresetView before = h->control()->view().Vorgaben(5);
  ASSERT_TRUE(ini->enter(before.Min + 1, before.Max - 1, 4)) << ini->refusal();
  h->processEvents();
  ASSERT_TRUE(h->messages().empty()) << h->messages().front();
  std::ifstream in(h->options().panelDir / "Log" / "audit.jsonl");
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (line.find("\"row\"") != std::string::npos) last = line;
  }
  ASSERT_FALSE(last.empty()) << "no limits line in the audit trail";
  EXPECT_NE(last.find("\"row\":5"), std::string::npos) << last;
  EXPECT_NE(
      last.find("\"lower\":[" + tarvo::zahlText(before.Min) + "," + tarvo::zahlText(before.Min + 1) + "]"),
      std::string::npos)
      << last;
  EXPECT_NE(last.find("\"rowLevel\":[" + std::to_string(before.Pass) + ",4]"), std::string::npos) << last;
}

// The limits line says what the database held before and after the save,
// which is not what the row showed when the control clamped a limit: a
// legacy row whose Max stands above its absolute limit.
TEST_F(PanelTest, TheLimitsAuditSaysWhatTheDatabaseHeldBeforeAndAfter) {
  const std::string db = (panel_ / "Tarvo" / "Tarvo.mdb").string();
  std::vector<panel::store::PresetRow> rows;
  for (auto& [id, r] : panel::store::readPresets(db)) {
    if (r.machine_type == "W1" && r.abs_max == 400) r.Max = 450;
    rows.push_back(r);
  }
  panel::store::replacePresets(db, rows);
  Options o = options();
  o.level = 5;
  auto h = start(o);
  pressFooterKey(*h, 4);
  h->processEvents();
  auto* ini = dynamic_cast<family::IniInput*>(h->component("IniEingabe"));
  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  ASSERT_TRUE(ini->open());
  const tarvo::platform::PresetView before = h->control()->view().Vorgaben(5);
  ASSERT_EQ(before.Max, 400) << "the row shows the upper limit at its absolute limit";
  ASSERT_TRUE(ini->enter(before.Min + 1, before.Max, before.Pass)) << ini->refusal();
  h->processEvents();
  ASSERT_TRUE(h->messages().empty()) << h->messages().front();
  std::ifstream in(h->options().panelDir / "Log" / "audit.jsonl");
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"row\"") != std::string::npos) last = line;
  }
  EXPECT_NE(last.find("\"upper\":[450,400]"), std::string::npos) << last;
  EXPECT_NE(
      last.find("\"lower\":[" + tarvo::zahlText(before.Min) + "," + tarvo::zahlText(before.Min + 1) + "]"),
      std::string::npos)
      << last;
}

TEST_F(PanelTest, KeyFourBelowServiceLevelDoesNothing) {
  auto h = start();
  ASSERT_NE(h->control()->view().Passwort, 5);
  pressFooterKey(*h, 4);
  h->processEvents();
  EXPECT_FALSE(h->control()->view().IniModus);
}

TEST_F(PanelTest, ScreenshotsHaveThePanelSizeOfEachResolution) {
  struct Case {
    int resolution;
    QSize size;
  };
  // The heights are listed because no single ratio gives them: 800 and 1024 are 4:3, but 1280 at
  // 4:3 would be 960 high, not 1024.
  for (const Case& c : {Case{800, {800, 600}}, Case{1024, {1024, 768}}, Case{1280, {1280, 1024}}}) {
    SCOPED_TRACE(c.resolution);
    Options o = options();
    o.resolution = c.resolution;
    auto h = start(o);
    h->tick(1);
    EXPECT_EQ(h->moduleData().Aufloesung, c.resolution);
    EXPECT_EQ(h->panel()->size(), c.size);
    const QImage img = h->render();
    EXPECT_EQ(img.size(), c.size);
    // The background of this resolution is loaded and drawn.
    const auto& pic = h->container()->picture();
    ASSERT_NE(pic, nullptr);
    EXPECT_THAT(pic->fileName(), ::testing::EndsWith("Tarvo_" + std::to_string(c.resolution) + ".bmp"));
    EXPECT_THAT(h->messages(), ::testing::IsEmpty());
    EXPECT_THAT(h->projectErrors(), ::testing::IsEmpty())
        << "the sample's items, texts and settings all read";
    EXPECT_TRUE(h->errorReports().empty());
    EXPECT_EQ(h->moduleData().VorgabenAnzahl, 16) << "machine 1's presets from the built database";
    auto* gauge = dynamic_cast<family::Gauge*>(h->component("Tacho", 1));
    ASSERT_NE(gauge, nullptr);
    EXPECT_TRUE(gauge->isVisible());
    EXPECT_TRUE(img.rect().contains(gauge->geometry()));
  }
}

TEST_F(PanelTest, ArabicLaysTheTextsOutRightToLeft) {
  Options o = options();
  o.language = "ar";
  auto h = start(o);
  EXPECT_TRUE(h->moduleData().Arabisch);
  auto* label = dynamic_cast<runtime::TextFieldWidget*>(h->component("Beschriftung", 1));
  ASSERT_NE(label, nullptr);
  EXPECT_GE(label->alignment(), 3);
  EXPECT_TRUE(label->rightToLeft());
}

TEST_F(PanelTest, GaugeTwoShowsTheDryingDrumOfMachineOne) {
  auto h = start();
  h->simulatedMachine()->step();
  h->processEvents();
  EXPECT_TRUE(h->control()->view().ZweiteAnzeige);
  EXPECT_EQ(h->control()->view().Faktor2, 4);
  auto* gauge = dynamic_cast<family::Gauge*>(h->component("Tacho", 2));
  ASSERT_NE(gauge, nullptr);
  EXPECT_TRUE(gauge->isVisible());
}

// The simulated machine reads Program.ini as the control does: a drying
// drum the control shows on gauge 2 also turns, however the file writes it.
TEST_F(PanelTest, TheDrumTheControlShowsIsTheDrumTheMachineTurns) {
  struct Case {
    const char* name;
    const char* machine1;
  };
  const Case cases[] = {
      {"blanks around the name and value", "[Machine1]\r\nTarvoFactorDryingDrum = 4\r\n"},
      {"a byte order mark before the section", "\xEF\xBB\xBF[Machine1]\r\nTarvoFactorDryingDrum=4\r\n"},
      {"a later entry of the same name",
       "[Machine1]\r\nTarvoFactorDryingDrum=4\r\nTarvoFactorDryingDrum=0\r\n"},
      {"a later section of the same name",
       "[Machine1]\r\nTarvoFactorDryingDrum=4\r\n[Machine1]\r\n"
       "TarvoFactorDryingDrum=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(panel_ / "Parameter" / "Program.ini", std::ios::binary | std::ios::trunc) << c.machine1;
    auto h = start();
    ASSERT_TRUE(h->control()->view().ZweiteAnzeige);
    ASSERT_EQ(h->control()->view().Faktor2, 4);
    ASSERT_NE(h->simulatedMachine(), nullptr);
    ASSERT_FALSE(h->simulatedMachine()->machines().empty());
    EXPECT_EQ(h->simulatedMachine()->machines()[0].dryingDrumFactor, 4);
    for (int i = 0; i < 20; ++i) h->simulatedMachine()->step();
    h->processEvents();
    EXPECT_GT(tarvo::CInt(h->readItem(n::trodreh("W1"))), 0) << "the drum the gauge shows stands still";
    auto* gauge = dynamic_cast<family::Gauge*>(h->component("Tacho", 2));
    ASSERT_NE(gauge, nullptr);
    EXPECT_TRUE(gauge->isVisible());
  }
}

TEST_F(PanelTest, HeaderNamesTheMachineTheRuntimeShows) {
  for (const auto& [machine, designation] : {std::pair{1, "W1"}, std::pair{2, "W2"}, std::pair{3, "W3"}}) {
    SCOPED_TRACE(machine);
    Options o = options();
    o.machine = machine;
    auto h = start(o);
    auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->machine(), designation);
    EXPECT_EQ(header->machine(), h->control()->view().MaschinenBez);
  }
}

TEST_F(PanelTest, MachineThreeShowsItsSecondColumnWithLiveOutputRows) {
  Options o = options();
  o.machine = 3;
  auto h = start(o);
  EXPECT_TRUE(h->control()->view().MitEinAusgang);
  for (int r : {21, 24, 25, 28}) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(h->componentWidget("Sollwert", r)->isVisible());
  }
  // Separators of the second column, drawn persistently.
  EXPECT_EQ(std::count_if(h->drawings().begin(), h->drawings().end(),
                          [](const Drawing& d) { return d.persistent; }),
            7);
  // Output rows follow the machine on each cycle.
  for (int i = 0; i < 10; ++i) h->simulatedMachine()->step();
  h->tick(1);
  const tarvo::Value zi = h->readItem(n::drehZi("W3"));
  auto* out = dynamic_cast<runtime::InputField*>(h->component("Sollwert", 25));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(tarvo::CDbl(out->value()), tarvo::CDbl(zi.element(4)));
}

}  // namespace
}  // namespace panel::host::testing

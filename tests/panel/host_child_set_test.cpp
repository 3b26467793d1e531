// The components the control creates in the host's container, met as the
// operator meets them: every row's field, caption and unit sit where the
// page puts them and are reached by the name and row number the control
// and the host use, a touch on a field opens the entry for that row with
// its limits, and the field shows the machine's value through its own
// item. A name or row the control does not create finds nothing.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRect>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/host/container.h"
#include "panel/runtime/fields.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/runtime.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;

class HostChildSet : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    host_ = start();
    ASSERT_NE(host_->control(), nullptr);
  }
  void TearDown() override { host_.reset(); }

  family::InputMask* mask() { return dynamic_cast<family::InputMask*>(host_->component("Eingabemaske")); }

  std::unique_ptr<PanelHost> host_;
};

std::string trimmed(const std::string& s) {
  const auto from = s.find_first_not_of(' ');
  return from == std::string::npos ? std::string() : s.substr(from, s.find_last_not_of(' ') - from + 1);
}

TEST_F(HostChildSet, EveryRowIsFoundByItsNameAndNumberAndReadsAcrossItsColumn) {
  // Caption, field and unit of a row share its band, in that order from
  // the left; the rows of a column follow each other down the page.
  std::map<bool, int> lastTop;
  for (const int r : tarvo::kZeilen) {
    SCOPED_TRACE("row " + std::to_string(r));
    QWidget* field = host_->componentWidget("Sollwert", r);
    QWidget* caption = host_->componentWidget("Beschriftung", r);
    QWidget* unit = host_->componentWidget("Einheit", r);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_LE(caption->geometry().right(), field->geometry().left());
    EXPECT_LE(field->geometry().right(), unit->geometry().left());
    for (QWidget* w : {caption, unit}) {
      EXPECT_LT(std::abs(w->geometry().center().y() - field->geometry().center().y()), field->height());
    }
    const bool first = r <= 16;
    if (lastTop.contains(first)) {
      EXPECT_GT(field->geometry().top(), lastTop[first]);
    }
    lastTop[first] = field->geometry().top();
  }
  EXPECT_LT(host_->componentWidget("Einheit", 1)->geometry().right(),
            host_->componentWidget("Beschriftung", 21)->geometry().left())
      << "the second column lies right of the first";
  for (const int none : {0, 17, 18, 19, 20, 29}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(host_->componentWidget("Sollwert", none), nullptr);
    EXPECT_EQ(host_->componentWidget("Beschriftung", none), nullptr);
    EXPECT_EQ(host_->componentWidget("Einheit", none), nullptr);
  }
  for (const char* wrong : {"Sollwerte", "sollwert", "Beschriftungen", "Einheiten", ""}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(host_->componentWidget(wrong, 5), nullptr);
  }
}

// The page's single components are found by the names the control gives
// them; the header spans the top of the page and the footer its bottom.
TEST_F(HostChildSet, TheSingleComponentsAreFoundByTheirNames) {
  struct Case {
    const char* name;
    int index;
    bool exists;
  };
  const Case cases[] = {
      {"Header", 0, true},
      {"Überschrift", 0, true},
      {"DrehwinkelBeschriftung", 0, true},
      {"Drehwinkel", 0, true},
      {"DrehwinkelEinheit", 0, true},
      {"Fußzeile", 0, true},
      {"Eingabemaske", 0, true},
      {"IniEingabe", 0, true},
      {"Tacho", 1, true},
      {"Tacho", 2, true},
      {"BeschriftungAktuelleDrehzahl", 1, true},
      {"BeschriftungAktuelleDrehzahl", 2, true},
      {"Feld", 2, true},
      {"Tacho", 3, false},
      {"Feld", 1, false},
      {"Fusszeile", 0, false},
      {"Ueberschrift", 0, false},
      {"Tacho", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
    EXPECT_EQ(host_->componentWidget(c.name, c.index) != nullptr, c.exists);
  }
  QWidget* header = host_->componentWidget("Header");
  QWidget* footer = host_->componentWidget("Fußzeile");
  ASSERT_NE(header, nullptr);
  ASSERT_NE(footer, nullptr);
  const QRect page = header->parentWidget()->rect();
  EXPECT_EQ(header->geometry().topLeft(), page.topLeft());
  EXPECT_EQ(header->width(), page.width());
  EXPECT_EQ(footer->geometry().bottom(), page.bottom());
  EXPECT_EQ(footer->width(), page.width());
  EXPECT_LT(host_->componentWidget("Sollwert", 16)->geometry().bottom(), footer->geometry().top());
}

// A touch on a row's field opens the entry for that very row, showing the
// limits the row holds; an entry past the upper limit cannot be accepted.
TEST_F(HostChildSet, ATouchOnARowOpensTheEntryForThatRowWithItsLimits) {
  int opened = 0;
  for (const int row : tarvo::kZeilen) {
    QWidget* field = host_->componentWidget("Sollwert", row);
    ASSERT_NE(field, nullptr);
    auto* in = dynamic_cast<tarvo::platform::VarIn*>(host_->component("Sollwert", row));
    ASSERT_NE(in, nullptr);
    if (!field->isVisible() || !in->enabled()) continue;  // a row the operator cannot touch now
    SCOPED_TRACE("row " + std::to_string(row));
    click(field);
    host_->processEvents();
    ASSERT_TRUE(mask() != nullptr && mask()->open());
    EXPECT_EQ(mask()->target(), in);
    const std::string lower = trimmed(in->lowerLimit());
    const std::string upper = trimmed(in->upperLimit());
    ASSERT_FALSE(upper.empty());
    const std::string limits = mask()->shownLimits();
    EXPECT_NE(limits.find(" " + lower), std::string::npos) << limits;
    EXPECT_NE(limits.find(" " + upper), std::string::npos) << limits;
    ASSERT_TRUE(mask()->pressKey("C"));
    for (const char d : std::to_string(static_cast<int>(std::stod(upper)) + 1))
      ASSERT_TRUE(mask()->pressKey(std::string(1, d)));
    EXPECT_FALSE(mask()->okEnabled()) << "past the upper limit";
    ASSERT_TRUE(mask()->pressKey("X"));
    host_->processEvents();
    EXPECT_FALSE(mask()->open());
    ++opened;
  }
  EXPECT_GT(opened, 0) << "the sample's first machine has rows the operator may change";
}

// Each row's field shows the machine's value of that row through the row's
// own item.
TEST_F(HostChildSet, EachFirstColumnFieldShowsItsRowOfTheMachine) {
  const tarvo::Value dreh = host_->readItem(n::dreh("W1"));
  ASSERT_TRUE(dreh.isArray());
  for (int r = 1; r <= 16; ++r) {
    SCOPED_TRACE(r);
    auto* in = dynamic_cast<tarvo::platform::VarIn*>(host_->component("Sollwert", r));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(tarvo::CInt(host_->readItem(n::sollwertItem(r))), tarvo::CInt(dreh.element(r - 1)));
    EXPECT_EQ(tarvo::CInt(in->value()), tarvo::CInt(dreh.element(r - 1)));
  }
}

// Each row's field shows what the project's item of that row holds: rows
// 1..16 the items of the first column, rows 21..28 those of the second.
TEST_F(HostChildSet, EachRowsFieldShowsThePanelItemTheProjectGivesThatRow) {
  const std::map<int, const char*> items = {
      {1, "Ch-1.intern_v<.i1_01>"},  {2, "Ch-1.intern_v<.i1_02>"},  {3, "Ch-1.intern_v<.i1_03>"},
      {4, "Ch-1.intern_v<.i1_04>"},  {5, "Ch-1.intern_v<.i1_05>"},  {6, "Ch-1.intern_v<.i1_06>"},
      {7, "Ch-1.intern_v<.i1_07>"},  {8, "Ch-1.intern_v<.i1_08>"},  {9, "Ch-1.intern_v<.i1_09>"},
      {10, "Ch-1.intern_v<.i1_10>"}, {11, "Ch-1.intern_v<.i1_11>"}, {12, "Ch-1.intern_v<.i1_12>"},
      {13, "Ch-1.intern_v<.i1_13>"}, {14, "Ch-1.intern_v<.i1_14>"}, {15, "Ch-1.intern_v<.i1_15>"},
      {16, "Ch-1.intern_v<.i1_16>"}, {21, "Ch-1.intern_v<.i2_01>"}, {22, "Ch-1.intern_v<.i2_02>"},
      {23, "Ch-1.intern_v<.i2_03>"}, {24, "Ch-1.intern_v<.i2_04>"}, {25, "Ch-1.intern_v<.i2_05>"},
      {26, "Ch-1.intern_v<.i2_06>"}, {27, "Ch-1.intern_v<.i2_07>"}, {28, "Ch-1.intern_v<.i2_08>"},
  };
  ASSERT_EQ(items.size(), tarvo::kZeilen.size());
  for (const auto& [row, item] : items) {
    SCOPED_TRACE(item);
    host_->writeItem(item, tarvo::Value(static_cast<std::int16_t>(900 + row)));
  }
  host_->processEvents();
  for (const auto& [row, item] : items) {
    SCOPED_TRACE(item);
    runtime::InputField* in = host_->setpointField(row);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(tarvo::CInt(in->value()), 900 + row);
  }
}

// The footer the control creates offers no help key.
TEST_F(HostChildSet, TheFooterOffersNoHelp) {
  ASSERT_NE(host_->footer(), nullptr);
  EXPECT_FALSE(host_->footer()->mithilfe());
}

// The limits entry asks for the row's access level along with the limits,
// and keeps the limits within the row's absolute bounds.
TEST_F(HostChildSet, TheLimitsEntryAsksForTheLevelAndKeepsTheBounds) {
  host_.reset();
  Options o = options();
  o.level = 5;
  host_ = start(o);
  auto* footer = host_->footer();
  ASSERT_NE(footer, nullptr);
  click(host_->componentWidget("Fußzeile"), footer->keyRect(4).center());
  host_->processEvents();
  ASSERT_TRUE(host_->control()->view().IniModus);
  click(host_->componentWidget("Sollwert", 5));
  host_->processEvents();
  family::IniInput* ini = host_->iniInput();
  ASSERT_TRUE(ini != nullptr && ini->open());
  EXPECT_TRUE(ini->edit(2)->isEnabled()) << "the level is entered with the limits";
  const double lo = ini->absLower();
  const double hi = ini->absUpper();
  ASSERT_LT(lo, hi) << "the sample's row 5 has bounds";
  EXPECT_FALSE(ini->enter(lo, hi, 7)) << "a level above the panel's own";
  EXPECT_FALSE(ini->refusal().empty());
  EXPECT_FALSE(ini->enter(lo - 1, hi, 3)) << "below the lower bound";
  EXPECT_FALSE(ini->refusal().empty());
  EXPECT_FALSE(ini->enter(lo, hi + 1, 3)) << "above the upper bound";
  EXPECT_FALSE(ini->refusal().empty());
  EXPECT_TRUE(ini->open()) << "a refused entry stays open";
  ini->cancel();
  host_->processEvents();
}

// The page of a machine with a second column: that column starts level
// with row 10, and its output rows take the machine's values on the
// control's cycle, twice a second, and only then.
class HostSecondColumn : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The sample's machine 3 has four input and four output rows.
    const auto file = panel_ / "Runtime" / "items.txt";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string from = "Ch-1.intern<.aktuelle_maschine> = 1";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "Ch-1.intern<.aktuelle_maschine> = 3");
    std::ofstream(file) << text;
    host_ = start();
    ASSERT_NE(host_->control(), nullptr);
    ASSERT_EQ(host_->control()->view().MaschinenBez, "W3");
  }
  void TearDown() override { host_.reset(); }
  std::unique_ptr<PanelHost> host_;
};

TEST_F(HostSecondColumn, TheSecondColumnStartsLevelWithRow10) {
  QWidget* row10 = host_->componentWidget("Sollwert", 10);
  QWidget* row21 = host_->componentWidget("Sollwert", 21);
  ASSERT_TRUE(row10 != nullptr && row21 != nullptr);
  ASSERT_TRUE(row21->isVisible());
  EXPECT_EQ(row21->geometry().top(), row10->geometry().top());
  EXPECT_GT(row21->geometry().left(), row10->geometry().right());
}

TEST_F(HostSecondColumn, OutputRowsTakeTheMachinesValuesOnTheCycleOnly) {
  HostTimer* cycle = host_->container()->timer("TimerZyklus");
  ASSERT_NE(cycle, nullptr);
  EXPECT_TRUE(cycle->enabled()) << "the cycle runs once the page is shown";
  EXPECT_EQ(cycle->interval(), 500) << "twice a second";
  tarvo::Array values;
  for (int i = 0; i < 8; ++i) values.emplace_back(static_cast<std::int16_t>(4000 + i));
  host_->writeItem("Ch1.W3_T_drehzahl<.mW3_dreh_zi>", tarvo::Value(values));
  host_->processEvents();
  const auto shown = [this](int row) {
    runtime::InputField* in = host_->setpointField(row);
    return in != nullptr ? tarvo::CInt(in->value()) : -1;
  };
  for (int r = 25; r <= 28; ++r) EXPECT_NE(shown(r), 4000 + r - 21) << r << ": before the tick";
  ASSERT_TRUE(cycle->tick());
  host_->processEvents();
  for (int r = 25; r <= 28; ++r) EXPECT_EQ(shown(r), 4000 + r - 21) << r << ": on the tick";
}

}  // namespace
}  // namespace panel::host::testing

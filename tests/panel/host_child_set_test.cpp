// The components the control creates in the host's container, met as the
// operator meets them: every row's field, caption and unit sit where the
// page puts them and are reached by the name and row number the control
// and the host use, a touch on a field opens the entry for that row with
// its limits, and the field shows the machine's value through its own
// item. A name or row the control does not create finds nothing.
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "panel/family/input_mask.h"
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

}  // namespace
}  // namespace panel::host::testing

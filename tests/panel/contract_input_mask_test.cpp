// The input mask as the control sees it (platform::Eingabemaske): the same
// cases on the recording fake of the control tests and on the panel's mask,
// so that what the control tests rely on is what the panel does.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "components_support.h"
#include "fakes.h"
#include "panel/family/input_mask.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "support/contract_sides.h"

namespace panel::test {
namespace {

using tarvo::Value;

// Each side: the mask, the field it edits (limits " 0" and " 100", as the
// control hands them over, value 7) and the operator's typing of a number
// within the limits and leaving the mask.
struct FakeSide {
  static constexpr const char* kName = "Fake";
  tarvo::test::FakeEingabemaske mask{"Eingabemaske", nullptr};
  tarvo::test::FakeVarIn field{"Sollwert", nullptr};

  FakeSide() {
    field.setLowerLimit(" 0");
    field.setUpperLimit(" 100");
    field.setValue(Value(std::int16_t{7}));
  }
  tarvo::platform::Eingabemaske& maske() { return mask; }
  tarvo::platform::VarIn& target() { return field; }
  bool type(double v) { return mask.type(Value(v)); }
  void finish() { mask.finish(); }
};

struct PanelSide : private WithQt {
  static constexpr const char* kName = "Panel";
  ScratchFolder folder;
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "de", 15, 15}};
  QWidget panel;
  runtime::InputField* field = nullptr;
  family::InputMask* mask = nullptr;

  PanelSide() {
    const std::string item = "Ch-1.intern_v<.i1_05>";
    rt.store().define(item, Value(std::int16_t{7}));
    field = new runtime::InputField(rt, &panel);
    field->bind(item);
    field->setLowerLimit(" 0");
    field->setUpperLimit(" 100");
    mask = new family::InputMask(rt, &panel);
  }
  tarvo::platform::Eingabemaske& maske() { return *mask; }
  tarvo::platform::VarIn& target() { return *field; }
  bool type(double v) { return mask->type(std::to_string(static_cast<int>(v))); }
  void finish() { mask->finish(); }
};

template <class Side>
class InputMaskContract : public ::testing::Test {
 protected:
  InputMaskContract() {
    side.maske().onEingabeAenderung = [this] { ++changes; };
    side.maske().onEingabefertig = [this] { ++finished; };
  }
  // As the control opens and closes the mask.
  void open() {
    side.maske().setTarget(&side.target());
    side.maske().setOpen(true);
    side.maske().setVisible(true);
  }
  void close() {
    side.maske().setOpen(false);
    side.maske().setVisible(false);
  }
  double value() { return tarvo::CDbl(side.target().value()); }

  Side side;
  int changes = 0;
  int finished = 0;
};

using Sides = ::testing::Types<FakeSide, PanelSide>;
TYPED_TEST_SUITE(InputMaskContract, Sides, tarvo::test::SideName);

TYPED_TEST(InputMaskContract, AnOpenMaskGivesTheEntryToItsTargetAndSaysSo) {
  this->open();
  EXPECT_TRUE(this->side.maske().open());
  EXPECT_TRUE(this->side.type(42));
  EXPECT_EQ(this->value(), 42);
  EXPECT_EQ(this->changes, 1);
  EXPECT_TRUE(this->side.type(43));
  EXPECT_EQ(this->value(), 43);
  EXPECT_EQ(this->changes, 2) << "each accepted entry";
  EXPECT_EQ(this->finished, 0);
  this->side.finish();
  EXPECT_EQ(this->finished, 1);
}

TYPED_TEST(InputMaskContract, AClosedMaskTakesNoEntryAndRaisesNothing) {
  struct Case {
    const char* name;
    bool openedBefore;
  };
  for (const Case c : {Case{"never opened", false}, Case{"opened and closed again", true}}) {
    SCOPED_TRACE(c.name);
    if (c.openedBefore) this->open();
    this->side.maske().setTarget(&this->side.target());
    this->close();
    EXPECT_FALSE(this->side.maske().open());
    EXPECT_FALSE(this->side.type(42));
    this->side.finish();
    EXPECT_EQ(this->value(), 7) << "the field keeps its value";
    EXPECT_EQ(this->changes, 0);
    EXPECT_EQ(this->finished, 0);
  }
}

TYPED_TEST(InputMaskContract, AnOpenMaskWithoutTargetTakesNoEntry) {
  this->side.maske().setOpen(true);
  this->side.maske().setVisible(true);
  EXPECT_FALSE(this->side.type(42));
  EXPECT_EQ(this->value(), 7);
  EXPECT_EQ(this->changes, 0);
}

}  // namespace
}  // namespace panel::test

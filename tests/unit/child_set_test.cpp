// The fixed child set as the control creates it, before Initialize: what
// the control does with it. Where its rows sit, which item each field
// reads and the entry a touch opens are shown on the real container in
// tests/panel/host_child_set_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace tarvo::test {
namespace {

class ChildSet : public TarvoFixture {
 protected:
  ChildSet() { erzeuge(); }
};

TEST_F(ChildSet, SubscriptionsAreUnboundAndRaiseNothing) {
  int aenderungen = 0;
  for (const char* name : {"DrehzahlEmpfang", "DrehzahlEmpfang2", "DrehwinkelEmpfang", "Grenze"}) {
    SCOPED_TRACE(name);
    auto& s = container.varServer(name);
    EXPECT_EQ(s.varName(), "");
    s.onChange = [&] { ++aenderungen; };
    s.change();
  }
  EXPECT_EQ(aenderungen, 0);
}

TEST_F(ChildSet, ElementsThatDoNotExistRaiseTheControlArrayFailure) {
  const Kinder& k = control->kinder();
  for (int i : {0, 17, 18, 19, 20, 29}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(k.Sollwert.exists(i));
    try {
      (void)k.Beschriftung(i);
      ADD_FAILURE() << "element exists";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), fehler::Steuerelementfeld);
    }
  }
  EXPECT_THROW((void)k.Feld(1), Failure);
  EXPECT_THROW((void)k.Tacho(3), Failure);
  EXPECT_TRUE(k.Feld.exists(2));
  EXPECT_EQ(&k.Sollwert(28), &container.setpoint(28));
}

TEST_F(ChildSet, EventsAfterTheInstanceEndedReachNobody) {
  // The container keeps the children a little longer than the instance: a
  // focus change while the panel is torn down must not call into it.
  control.reset();
  container.iniEntry->blur();
  container.setpoint(5).press();
  container.footer->keys[10].enabled = true;
  container.footer->press(10);
  container.timer->enabled_ = true;
  container.timer->tick();
  container.mask->finish();
  EXPECT_TRUE(plattform.reports.empty());
}

}  // namespace
}  // namespace tarvo::test

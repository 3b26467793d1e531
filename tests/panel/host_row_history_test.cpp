// A row's history on the panel, on the sample project with the runtime
// keys: a long press on a setpoint row shows its last changes from the audit
// trail, newest first, with who made them and what the controller said; a
// short tap shows nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "host_keys_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/users.h"
#include "panel/screens/row_history.h"
#include "panel/screens/runtime_keys.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

using ::testing::HasSubstr;

class RowHistoryTest : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    startWith("", "en");
    keys_->history().setLongPress(std::chrono::milliseconds(20));
  }
  void changeAndAccept(int row, const std::string& digits) {
    change(row, digits);
    pressFooterKey(10);
    ASSERT_FALSE(host_->control()->view().Geaendert);
  }
  // Holds a press on the row for `held`, then lets go.
  void press(int row, std::chrono::milliseconds held) {
    QWidget* w = host_->componentWidget("Sollwert", row);
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    tarvo::test::runEventsFor(held);
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
    host_->processEvents();
  }
  std::vector<std::string> shownChanges() {
    std::vector<std::string> out;
    QWidget* s = keys_->history().screen();
    if (s == nullptr) return out;
    for (const QLabel* l : s->findChildren<QLabel*>("change")) out.push_back(l->text().toStdString());
    return out;
  }
};

TEST_F(RowHistoryTest, ALongPressShowsTheRowsLastChangesNewestFirst) {
  const double first =
      tarvo::CDbl(host_->readItem(tarvo::namen::dreh(host_->control()->view().MaschinenBez)).element(4));
  changeAndAccept(6, "111");
  changeAndAccept(5, "270");
  changeAndAccept(5, "90");
  // What the controller said of the last write.
  host_->runtime().audit()->recordTakeover("Ch1.W1_T_drehzahl<.mW1_drehaender>", "taken over",
                                           host_->runtime().accessLevel());

  press(5, std::chrono::milliseconds(0));
  EXPECT_EQ(keys_->history().screen(), nullptr) << "a tap is no long press";
  press(5, std::chrono::milliseconds(200));
  ASSERT_NE(keys_->history().screen(), nullptr);
  const auto shown = shownChanges();
  ASSERT_EQ(shown.size(), 2U) << "row 6's change is not row 5's";
  EXPECT_THAT(shown[0], HasSubstr("level 2   270 → 90   (taken over)"));
  EXPECT_THAT(shown[1], HasSubstr(tarvo::zahlText(first) + " → 270"));
  EXPECT_THAT(shown[1], ::testing::Not(HasSubstr("taken over")));
  bool titled = false;
  for (const QLabel* l : keys_->history().screen()->findChildren<QLabel*>())
    titled = titled || l->text() == "Last changes – row 5";
  EXPECT_TRUE(titled);
  auto* close = keys_->history().screen()->findChild<QPushButton*>("close");
  ASSERT_NE(close, nullptr);
  EXPECT_GE(close->height(), 48) << "a key a finger hits";
  close->click();
  host_->processEvents();
  EXPECT_EQ(keys_->history().screen(), nullptr);

  // A saved limits edit is a change of the row too.
  ASSERT_EQ(keys_->tryLogin("anna", "4711"), runtime::LoginGuard::Result::LoggedIn);
  host_->processEvents();
  pressFooterKey(4);
  click(host_->componentWidget("Sollwert", 5));
  host_->processEvents();
  auto* ini = dynamic_cast<family::IniInput*>(host_->component("IniEingabe"));
  ASSERT_TRUE(ini != nullptr && ini->open());
  const tarvo::platform::PresetView was = host_->control()->view().Vorgaben(5);
  ASSERT_TRUE(ini->enter(was.Min + 1, was.Max - 1, 4)) << ini->refusal();
  host_->processEvents();
  keys_->history().show(5);
  const auto after = shownChanges();
  ASSERT_EQ(after.size(), 3U);
  EXPECT_THAT(after[0],
              HasSubstr("anna (level 5)   Limits " + tarvo::zahlText(was.Min) + " … " +
                        tarvo::zahlText(was.Max) + " · level " + std::to_string(was.Pass) + " → " +
                        tarvo::zahlText(was.Min + 1) + " … " + tarvo::zahlText(was.Max - 1) + " · level 4"));
  keys_->history().show(7);
  EXPECT_TRUE(shownChanges().empty());
}

}  // namespace
}  // namespace panel::host::testing

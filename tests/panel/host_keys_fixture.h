// The sample project with the runtime keys around the control, for the
// tests of what happens around an accept: users anna (5), cara (6) and ben
// (4), a panel.ini of the test's own, the footer and the entry keypad.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/input_mask.h"
#include "panel/runtime/users.h"
#include "panel/screens/runtime_keys.h"

namespace panel::host::testing {

class KeysTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    runtime::UserFile users;
    users.add("anna", "4711", 5, runtime::HashCost::Minimal);
    users.add("cara", "2580", 6, runtime::HashCost::Minimal);
    users.add("ben", "1234", 4, runtime::HashCost::Minimal);
    users.save(runtime::UserFile::fileOf(panel_));
  }
  void TearDown() override {
    keys_.reset();
    host_.reset();
  }
  // Starts the page with `audit` as the [Audit] section of panel.ini.
  void startWith(const std::string& audit, const std::string& language = "de") {
    std::ofstream(panel_ / "Runtime" / "panel.ini")
        << "[Panel]\nTitle=Tarvo\nLanguage=" << language << "\nName=Linie-3\n[Audit]\n"
        << audit;
    host_ = start();
    screens::RuntimeKeysOptions o;
    o.trendCycle = std::chrono::milliseconds(0);
    keys_ = std::make_unique<screens::RuntimeKeys>(*host_, o);
  }

  family::Footer& footer() { return *dynamic_cast<family::Footer*>(host_->component("Fußzeile")); }
  void pressFooterKey(int key) {
    click(host_->componentWidget("Fußzeile"), footer().keyRect(key).center());
    host_->processEvents();
  }
  family::InputMask* mask() { return dynamic_cast<family::InputMask*>(host_->component("Eingabemaske")); }
  // Enters `digits` into `row` without accepting it: a change is pending.
  void change(int row, const std::string& digits) {
    click(host_->componentWidget("Sollwert", row));
    host_->processEvents();
    ASSERT_TRUE(mask() != nullptr && mask()->open()) << "row " << row << " does not open";
    std::vector<std::string> keys{"C"};
    for (char c : digits) keys.emplace_back(1, c);
    keys.emplace_back("OK");
    keys.emplace_back("X");
    for (const std::string& k : keys) ASSERT_TRUE(mask()->pressKey(k)) << k;
    host_->processEvents();
    ASSERT_TRUE(host_->control()->view().Geaendert);
  }

  std::unique_ptr<PanelHost> host_;
  std::unique_ptr<screens::RuntimeKeys> keys_;
};

}  // namespace panel::host::testing

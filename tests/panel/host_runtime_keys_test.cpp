// The footer keys the runtime serves around the control, on the sample
// project: a log-in that the control sees (the page starts again at the
// user's level), the audit lines that name the user, the question when a
// change is pending, the machine choice, the trend and the language switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/header.h"
#include "panel/family/input_mask.h"
#include "panel/family/report_list.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/languages.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/users.h"
#include "panel/screens/choice_screen.h"
#include "panel/screens/info_screen.h"
#include "panel/screens/login_screen.h"
#include "panel/screens/runtime_keys.h"
#include "panel/screens/trend_view.h"
#include "tarvo/platform/footer_keys.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;
using screens::PendingChoice;
using screens::RuntimeKeys;

// Row 14 of machine W1 needs level 5 in the sample's presets; the project's
// level is 2.
constexpr int kServiceRow = 14;
// A row that opens at the project's level 2 as well as at level 5, so the tests can leave a change
// pending with or without a user logged in.
constexpr int kOpenRow = 5;

class RuntimeKeysTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The users have to be on disk before the runtime keys are built. Anna's level 5 lies above
    // the project's 2, so a log-in shows in level().
    runtime::UserFile users;
    users.add("anna", "4711", 5, runtime::HashCost::Minimal);
    users.add("ben", "1234", 1, runtime::HashCost::Minimal);
    users.save(runtime::UserFile::fileOf(panel_));
    host_ = start();
    screens::RuntimeKeysOptions o;
    restarts_ = 0;
    // With a cycle of 0 the trend test can count on its own recordTrend calls: 20 calls, 20
    // samples.
    o.trendCycle = std::chrono::milliseconds(0);
    o.version = "9.9";
    keys_ = std::make_unique<RuntimeKeys>(*host_, o);
    keys_->pageRestarted = [this] { ++restarts_; };
  }
  void TearDown() override {
    // keys_ was built on *host_, so it has to go first.
    keys_.reset();
    host_.reset();
  }

  int level() { return tarvo::CInt(host_->readItem(n::kPasswort)); }
  family::Footer& footer() {
    auto* f = dynamic_cast<family::Footer*>(host_->component("Fußzeile"));
    EXPECT_NE(f, nullptr);
    return *f;
  }
  void pressFooterKey(int key) {
    click(host_->componentWidget("Fußzeile"), footer().keyRect(key).center());
    host_->processEvents();
  }
  family::InputMask* mask() { return dynamic_cast<family::InputMask*>(host_->component("Eingabemaske")); }
  // Taps a setpoint row; true when the keypad opened on it.
  bool tapRow(int row) {
    click(host_->componentWidget("Sollwert", row));
    host_->processEvents();
    return mask() != nullptr && mask()->open();
  }
  void typeIntoMask(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      bool found = false;
      for (QPushButton* b : mask()->keys()) {
        if (b->text().toStdString() == k || (k == "X" && b == mask()->keys().back())) {
          click(b);
          found = true;
          break;
        }
      }
      ASSERT_TRUE(found) << "no key " << k;
    }
    host_->processEvents();
  }
  // Changes row 5 to 270 without accepting it: a change is pending.
  void leaveAPendingChange() {
    ASSERT_TRUE(tapRow(kOpenRow));
    typeIntoMask({"C", "2", "7", "0", "OK", "X"});
    ASSERT_TRUE(host_->control()->view().Geaendert);
  }
  void logIn(const std::string& user, const std::string& pin) {
    ASSERT_TRUE(footer().key(3).enabled);
    pressFooterKey(3);
    auto* s = keys_->loginScreen();
    ASSERT_NE(s, nullptr) << "key 3 opens the log-in";
    s->chooseUser(QString::fromStdString(user));
    for (char c : pin) s->keypadKey(QString(QChar(c)))->click();
    s->keypadKey("OK")->click();
    waitForTheVerify();
  }
  // The hash is verified on a thread of its own: its outcome arrives on
  // the event loop.
  void waitForTheVerify() {
    ASSERT_TRUE(waitForEvents([&] { return !keys_->verifying(); }, std::chrono::seconds(30)))
        << "the verify did not end";
    host_->processEvents();
  }
  std::string audit() {
    std::stringstream s;
    s << std::ifstream(panel_ / "Log" / "audit.jsonl").rdbuf();
    return s.str();
  }
  double setpointOnMachine(int row) {
    return tarvo::CDbl(host_->readItem(n::dreh(host_->control()->view().MaschinenBez)).element(row - 1));
  }

  std::unique_ptr<PanelHost> host_;
  std::unique_ptr<RuntimeKeys> keys_;
  int restarts_ = 0;
};

TEST_F(RuntimeKeysTest, ALogInReachesTheControlAndALogOutReturnsToTheProjectLevel) {
  ASSERT_EQ(level(), 2);
  EXPECT_FALSE(tapRow(kServiceRow)) << "row 14 needs level 5";

  logIn("anna", "1111");
  EXPECT_EQ(level(), 2);
  ASSERT_NE(keys_->loginScreen(), nullptr) << "a wrong PIN stays on the log-in";
  EXPECT_FALSE(keys_->loginScreen()->message().isEmpty());

  EXPECT_EQ(restarts_, 0);
  logIn("anna", "4711");
  EXPECT_EQ(level(), 5);
  EXPECT_EQ(restarts_, 1) << "the page starts again: the control reads the level at its start";
  EXPECT_EQ(keys_->screen(), nullptr);
  ASSERT_TRUE(keys_->session().loggedIn());
  EXPECT_TRUE(tapRow(kServiceRow)) << "the same row opens at level 5";
  typeIntoMask({"X"});

  // The header says who is at the panel, also on the page started anew.
  const auto header = [&] { return dynamic_cast<family::PanelHeader*>(host_->component("Header")); };
  ASSERT_NE(header(), nullptr);
  EXPECT_EQ(header()->userText(), "anna · Stufe 5");

  keys_->logOut();
  EXPECT_EQ(level(), 2);
  EXPECT_FALSE(keys_->session().loggedIn());
  EXPECT_FALSE(tapRow(kServiceRow));
  ASSERT_NE(header(), nullptr);
  EXPECT_EQ(header()->userText(), "Stufe 2");
}

TEST_F(RuntimeKeysTest, TheAuditTrailNamesWhoLoggedInAndWhoChangedWhat) {
  logIn("anna", "0000");
  logIn("anna", "4711");
  leaveAPendingChange();
  pressFooterKey(10);
  keys_->logOut();
  leaveAPendingChange();
  pressFooterKey(10);

  std::vector<std::string> lines;
  std::stringstream all(audit());
  for (std::string l; std::getline(all, l);) lines.push_back(l);
  using ::testing::HasSubstr;
  using ::testing::Not;
  auto line = [&](const std::string& what) {
    for (const std::string& l : lines)
      if (l.find(what) != std::string::npos) return l;
    return std::string();
  };
  EXPECT_THAT(line("\"login-failed\""), HasSubstr("\"user\":\"anna\""));
  EXPECT_THAT(line("\"event\":\"login\""), HasSubstr("\"user\":\"anna\""));
  EXPECT_THAT(line("\"logout\""), HasSubstr("\"user\":\"anna\""));
  // The setpoint written while anna was logged in names her; the one after
  // the log-out names nobody.
  std::vector<std::string> writes;
  for (const std::string& l : lines)
    if (l.find("mW1_dreh>") != std::string::npos) writes.push_back(l);
  ASSERT_GE(writes.size(), 2U);
  EXPECT_THAT(writes.front(), HasSubstr("\"user\":\"anna\""));
  EXPECT_THAT(writes.back(), Not(HasSubstr("\"user\"")));
  // The chain's hashes are hex digits and may hold any four of them.
  EXPECT_THAT(std::regex_replace(audit(), std::regex(R"("prev":"[0-9a-f]*")"), ""), Not(HasSubstr("4711")))
      << "a secret never reaches the audit trail";
}

TEST_F(RuntimeKeysTest, FiveWrongPinsLockTheLogInEvenForTheRightOne) {
  for (int i = 0; i < 5; ++i) logIn("anna", "0000");
  // This PIN would give level 5, so a level that stays at 2 shows the lock.
  logIn("anna", "4711");
  EXPECT_EQ(level(), 2);
  EXPECT_FALSE(keys_->session().loggedIn());
  EXPECT_THAT(audit(), ::testing::HasSubstr("\"login-locked\""));
}

TEST_F(RuntimeKeysTest, AnIdlePanelLogsOutAndDiscardsWhatWasNotAccepted) {
  logIn("anna", "4711");
  ASSERT_EQ(level(), 5);
  leaveAPendingChange();
  const double onMachine = setpointOnMachine(kOpenRow);
  EXPECT_FALSE(keys_->checkIdle(std::chrono::steady_clock::now() + std::chrono::minutes(5)));
  EXPECT_TRUE(keys_->checkIdle(std::chrono::steady_clock::now() + std::chrono::minutes(11)));
  EXPECT_EQ(level(), 2);
  EXPECT_EQ(setpointOnMachine(kOpenRow), onMachine) << "nobody accepted the change";
  EXPECT_FALSE(host_->control()->view().Geaendert);
  EXPECT_THAT(audit(), ::testing::HasSubstr("\"idle-logout\""));
}

// With a change pending the idle log-out warns first, with a countdown a
// touch cancels; once it happened, the page says the change was discarded.
TEST_F(RuntimeKeysTest, AnIdleLogOutWithAChangePendingWarnsAndTellsAfterwards) {
  using std::chrono::seconds;
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "a change pending" : "nothing pending");
    logIn("anna", "4711");
    if (pending) leaveAPendingChange();
    host_->clearLogs();
    const auto limit = keys_->session().idleLimit();
    auto touched = std::chrono::steady_clock::now();
    EXPECT_FALSE(keys_->checkIdle(touched + limit - seconds(60)));
    EXPECT_EQ(keys_->idleWarning(), nullptr) << "a minute before, nothing yet";
    EXPECT_FALSE(keys_->checkIdle(touched + limit - seconds(20)));
    ASSERT_EQ(keys_->idleWarning() != nullptr, pending);
    if (pending) {
      EXPECT_THAT(keys_->idleWarningText().toStdString(), ::testing::HasSubstr("Abmeldung in 20 s"));
      EXPECT_THAT(keys_->idleWarningText().toStdString(), ::testing::HasSubstr("verworfen"));
      // The touch lands on the warning, not on the row beneath it.
      click(keys_->idleWarning(), host_->componentWidget("Sollwert", kOpenRow)->geometry().center());
      host_->processEvents();
      EXPECT_EQ(keys_->idleWarning(), nullptr) << "a touch keeps the session";
      EXPECT_FALSE(mask() != nullptr && mask()->open());
      touched = std::chrono::steady_clock::now();
      EXPECT_FALSE(keys_->checkIdle(touched + limit - seconds(60)));
      EXPECT_EQ(keys_->idleWarning(), nullptr);
    }
    EXPECT_TRUE(keys_->checkIdle(touched + limit + seconds(1)));
    EXPECT_EQ(level(), 2);
    EXPECT_FALSE(host_->control()->view().Geaendert);
    if (pending) {
      ASSERT_EQ(host_->messages().size(), 1U);
      EXPECT_THAT(host_->messages()[0],
                  ::testing::StartsWith("Die geänderten Sollwerte wurden verworfen: anna wurde um "));
    } else {
      EXPECT_TRUE(host_->messages().empty());
    }
  }
}

// The hash is verified away from the event loop: the try returns at once,
// the keypad keeps taking keys while it runs, OK takes no second try, and
// the outcome arrives on the event loop.
TEST_F(RuntimeKeysTest, TheVerifyRunsBesideTheEventLoop) {
  pressFooterKey(3);
  auto* s = keys_->loginScreen();
  ASSERT_NE(s, nullptr);
  s->chooseUser("anna");
  for (const char* k : {"4", "7", "1", "1", "OK"}) s->keypadKey(k)->click();
  ASSERT_TRUE(keys_->verifying()) << "the outcome is not taken before the event loop runs";
  EXPECT_TRUE(s->checking());
  EXPECT_FALSE(s->message().isEmpty()) << "the screen says that the secret is being checked";
  s->keypadKey("1")->click();
  EXPECT_EQ(s->secretLength(), 1) << "the keypad takes keys meanwhile";
  s->keypadKey("OK")->click();  // no second try while one runs
  waitForTheVerify();
  EXPECT_EQ(level(), 5);
  EXPECT_TRUE(keys_->session().loggedIn());
}

// Five wrong tries lock the log-in, and a panel started again (host and
// runtime keys anew on the same panel folder) finds the lock still holding.
TEST_F(RuntimeKeysTest, TheLockHoldsAcrossARestartOfThePanel) {
  for (int i = 0; i < runtime::LoginGuard::kMaxFailures; ++i) logIn("anna", "0000");
  ASSERT_NE(keys_->loginScreen(), nullptr);
  keys_.reset();
  host_.reset();
  host_ = start();
  screens::RuntimeKeysOptions o;
  o.trendCycle = {};
  keys_ = std::make_unique<RuntimeKeys>(*host_, o);
  logIn("anna", "4711");
  EXPECT_EQ(level(), 2) << "the right PIN is refused while the lock holds";
  ASSERT_NE(keys_->loginScreen(), nullptr);
  EXPECT_NE(keys_->loginScreen()->message().toStdString().find("gesperrt"), std::string::npos)
      << keys_->loginScreen()->message().toStdString();
}

// A damaged user file lets nobody in, and the log-in screen says so in the
// panel's language, naming the file as the panel folder does.
TEST_F(RuntimeKeysTest, ADamagedUserFileIsToldInThePanelLanguage) {
  std::ofstream(runtime::UserFile::fileOf(panel_))
      << "anna 5 $argon2id$v=19$m=4194304,t=4294967295,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA\n";
  pressFooterKey(3);
  auto* s = keys_->loginScreen();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->userKeys().empty()) << "nobody to log in";
  const std::string message = s->message().toStdString();
  EXPECT_NE(message.find("Benutzerdatei Runtime/users.txt"), std::string::npos) << message;
  EXPECT_NE(message.find("Zeile 1"), std::string::npos) << message;
  EXPECT_EQ(message.find(panel_.string()), std::string::npos) << "no full name: " << message;
}

// A box of the page left open by whoever walked away is closed before the
// idle log-out starts the page again beneath it.
TEST_F(RuntimeKeysTest, AnIdleLogOutClosesAnOpenBoxFirst) {
  logIn("anna", "4711");
  const auto later =
      std::chrono::steady_clock::now() + keys_->session().idleLimit() + std::chrono::seconds(1);
  bool during = true;
  {
    // As the page's boxes are: on the stack of whoever opened it.
    QMessageBox box(QMessageBox::NoIcon, "Tarvo", "open", QMessageBox::Ok, host_->panel());
    QTimer::singleShot(0, [&] { during = keys_->checkIdle(later); });
    box.exec();
  }
  EXPECT_FALSE(during) << "not while the box is open";
  EXPECT_TRUE(keys_->session().loggedIn());
  EXPECT_TRUE(keys_->checkIdle(later));
  EXPECT_EQ(level(), 2);
}

TEST_F(RuntimeKeysTest, TheProjectSetsTheIdleTime) {
  // IdleLogout counts minutes. After 61 seconds a setting of 1 has run out and the level drops to
  // 2; with 0 the log-in outlasts the same 61 seconds.
  for (const int minutes : {0, 1}) {
    SCOPED_TRACE(minutes);
    keys_.reset();
    host_.reset();
    // Written between the old host's end and the new one's start, so that the new host starts with
    // this setting.
    std::ofstream(panel_ / "Runtime" / "panel.ini") << "[Panel]\nLanguage=de\nIdleLogout=" << minutes << "\n";
    host_ = start();
    screens::RuntimeKeysOptions o;
    o.trendCycle = {};
    keys_ = std::make_unique<RuntimeKeys>(*host_, o);
    logIn("anna", "4711");
    ASSERT_EQ(level(), 5);
    EXPECT_EQ(keys_->checkIdle(std::chrono::steady_clock::now() + std::chrono::seconds(61)), minutes == 1);
    EXPECT_EQ(level(), minutes == 1 ? 2 : 5);
  }
}

// The control locks keys 1 to 9 while a change is pending, so the question
// comes from a log-in the runtime starts on other ways (an open log-in
// screen, the idle log-out).
TEST_F(RuntimeKeysTest, ALogInWithAChangePendingAsksFirst) {
  struct Case {
    PendingChoice choice;
    int levelAfter;
    bool written;
  };
  for (const Case c : {Case{PendingChoice::Stay, 2, false}, Case{PendingChoice::Discard, 5, false},
                       Case{PendingChoice::Accept, 5, true}}) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    if (keys_->session().loggedIn()) keys_->logOut();
    int asked = 0;
    keys_->askPending = [&] {
      ++asked;
      return c.choice;
    };
    leaveAPendingChange();
    EXPECT_FALSE(footer().key(3).enabled);
    keys_->tryLogin("anna", "4711");
    host_->processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(level(), c.levelAfter);
    EXPECT_EQ(setpointOnMachine(kOpenRow) == 270, c.written);
    if (c.choice == PendingChoice::Stay) {
      EXPECT_TRUE(host_->control()->view().Geaendert) << "the change is still there to accept";
      host_->control()->WerteLesen();
    }
  }
}

// Closing the window with a change pending: accept writes it, discard reads
// the machine back, stay keeps the window and the change.
TEST_F(RuntimeKeysTest, ClosingWithAChangePendingAsksAcceptDiscardOrStay) {
  int asked = 0;
  EXPECT_TRUE(keys_->settlePendingChange()) << "nothing pending: nothing to ask";
  struct Case {
    PendingChoice choice;
    bool closes;
    bool written;
  };
  for (const Case c : {Case{PendingChoice::Stay, false, false}, Case{PendingChoice::Discard, true, false},
                       Case{PendingChoice::Accept, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    keys_->askPending = [&] {
      ++asked;
      return c.choice;
    };
    leaveAPendingChange();
    asked = 0;
    EXPECT_EQ(keys_->settlePendingChange(), c.closes);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(host_->control()->view().Geaendert, !c.closes);
    EXPECT_EQ(setpointOnMachine(kOpenRow) == 270, c.written);
    if (!c.closes) host_->control()->WerteLesen();
  }
}

// Keys look as they work: accept and discard only with a change pending,
// a key the project offers but nobody serves (the sample's key 2) never.
TEST_F(RuntimeKeysTest, KeysLookDisabledWhereNothingServesThem) {
  struct Case {
    const char* state;
    std::function<void()> reach;
    std::vector<int> shownEnabled;
  };
  const Case cases[] = {
      {"at rest", [] {}, {1, 3, 9}},
      {"a change pending", [&] { leaveAPendingChange(); }, {10, 11}},
      // Key 11 at rest loads a row that no longer shows the machine's value.
      {"a row the machine changed",
       [&] {
         tarvo::Value a = host_->readItem(n::dreh("W1"));
         a.element(1) = tarvo::Value(std::int16_t{77});
         host_->writeItem(n::dreh("W1"), a);
         host_->processEvents();
       },
       {1, 3, 9, 11}},
  };
  ASSERT_TRUE(footer().key(2).enabled) << "the project offers key 2";
  ASSERT_TRUE(footer().key(10).enabled) << "and key 10";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.reach();
    std::vector<int> shown;
    for (int k = 1; k <= family::Footer::kKeys; ++k) {
      if (footer().shownEnabled(k)) shown.push_back(k);
    }
    EXPECT_EQ(shown, c.shownEnabled);
    // Discards the change, loads the row; at rest does nothing.
    pressFooterKey(11);
    EXPECT_FALSE(footer().shownEnabled(11));
  }
  auto* row2 = dynamic_cast<runtime::InputField*>(host_->component("Sollwert", 2));
  ASSERT_NE(row2, nullptr);
  EXPECT_EQ(tarvo::CInt(row2->value()), 77) << "key 11 loaded the row the machine changed";
}

// A tap on a key that does nothing now says why, where the reason is one the
// operator can clear.
TEST_F(RuntimeKeysTest, ATapOnALockedKeySaysWhy) {
  struct Case {
    const char* state;
    std::function<void()> reach;
    int key;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"a change pending",
       [&] { leaveAPendingChange(); },
       1,
       {"Erst die Änderung übernehmen oder verwerfen."}},
      {"a change pending, a key nobody serves", [&] { leaveAPendingChange(); }, 2, {}},
      {"the keypad open", [&] { ASSERT_TRUE(tapRow(kOpenRow)); }, 3, {"Erst die laufende Eingabe beenden."}},
      {"at rest, nothing to accept", [] {}, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.reach();
    host_->clearLogs();
    pressFooterKey(c.key);
    EXPECT_EQ(host_->messages(), c.told);
    EXPECT_EQ(keys_->screen(), nullptr) << "nothing opened";
    if (mask() != nullptr && mask()->open()) typeIntoMask({"X"});
    host_->control()->WerteLesen();
  }
}

// A runtime key works through the screen registered for it: without one it
// looks disabled and a tap on it says nothing, even where a served key would
// say why it is locked; a key the table gives to the control or to nobody
// takes no screen of the runtime.
TEST_F(RuntimeKeysTest, ARuntimeKeyWorksOnlyThroughTheScreenRegisteredForIt) {
  namespace fkey = tarvo::platform::footer_key;
  ASSERT_TRUE(footer().shownEnabled(fkey::kInfo));
  pressFooterKey(fkey::kInfo);
  EXPECT_NE(keys_->infoScreen(), nullptr) << "the registered screen opens on its key";
  keys_->closeScreen();
  host_->processEvents();

  ASSERT_TRUE(keys_->serve(fkey::kInfo, nullptr));
  EXPECT_TRUE(footer().key(fkey::kInfo).enabled) << "the control still offers it";
  EXPECT_FALSE(footer().shownEnabled(fkey::kInfo));
  EXPECT_FALSE(keys_->press(fkey::kInfo));
  leaveAPendingChange();
  host_->clearLogs();
  pressFooterKey(fkey::kInfo);
  EXPECT_EQ(keys_->screen(), nullptr);
  EXPECT_THAT(host_->messages(), ::testing::IsEmpty()) << "a key nobody serves gives no reason";
  pressFooterKey(fkey::kLogin);
  EXPECT_THAT(host_->messages(), ::testing::ElementsAre("Erst die Änderung übernehmen oder verwerfen."))
      << "a served key does";
  host_->control()->WerteLesen();
  host_->processEvents();

  int opened = 0;
  ASSERT_TRUE(keys_->serve(fkey::kInfo, [&] { ++opened; }));
  EXPECT_TRUE(footer().shownEnabled(fkey::kInfo));
  pressFooterKey(fkey::kInfo);
  EXPECT_EQ(opened, 1) << "a screen registered anew opens on the key";

  struct Case {
    const char* who;
    int key;
  };
  const Case cases[] = {
      {"the control's accept", fkey::kAccept},
      {"the control's discard", fkey::kDiscard},
      {"the control's limits mode", fkey::kLimitsMode},
      {"nobody's key 2, which the project offers", 2},
      {"no key", fkey::kLast + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const bool onFooter = c.key <= fkey::kLast;
    const bool shown = onFooter && footer().shownEnabled(c.key);
    EXPECT_FALSE(keys_->serve(c.key, [&] { ++opened; }));
    if (onFooter) {
      EXPECT_EQ(footer().shownEnabled(c.key), shown);
      pressFooterKey(c.key);
    }
    EXPECT_FALSE(keys_->press(c.key));
    EXPECT_EQ(opened, 1);
  }
}

TEST_F(RuntimeKeysTest, MachineChoiceShowsTheChosenMachineUnlessAChangeIsPending) {
  pressFooterKey(9);
  auto* s = keys_->choiceScreen();
  ASSERT_NE(s, nullptr) << "key 9 opens the machine choice";
  ASSERT_GE(s->entryKeys().size(), 2U);
  EXPECT_EQ(s->entryKeys()[0]->text(), "W1");

  leaveAPendingChange();
  pressFooterKey(9);
  EXPECT_FALSE(keys_->chooseMachine(2));
  ASSERT_NE(keys_->choiceScreen(), nullptr);
  EXPECT_FALSE(keys_->choiceScreen()->message().isEmpty()) << "the operator is told why";
  EXPECT_EQ(host_->control()->view().MaschinenBez, "W1");

  keys_->closeScreen();
  host_->control()->WerteLesen();
  pressFooterKey(9);
  EXPECT_TRUE(keys_->chooseMachine(2));
  EXPECT_EQ(tarvo::CInt(host_->readItem(n::kAktuelleMaschine)), 2);
  EXPECT_EQ(host_->control()->view().MaschinenBez, "W2");
  EXPECT_FALSE(keys_->chooseMachine(99));
}

TEST_F(RuntimeKeysTest, TheTrendFillsFromTheCycleAndStartsAgainForAnotherMachine) {
  // The sample offers the trend key on W2 and W3.
  ASSERT_TRUE(keys_->chooseMachine(2));
  // Each sample is given its own time, one second after the last, so 20 seconds of trend need no
  // waiting.
  const auto t0 = std::chrono::system_clock::now();
  for (int i = 0; i < 20; ++i) {
    if (auto* m = host_->simulatedMachine()) m->step();
    keys_->recordTrend(t0 + std::chrono::seconds(i));
  }
  ASSERT_EQ(keys_->trend().samples().size(), 20U);
  const auto& last = keys_->trend().samples().back();
  ASSERT_TRUE(last.actual1.has_value());
  // The machine has not stepped since the last sample was recorded, so the items still hold the
  // values that went into it.
  EXPECT_EQ(last.limit, tarvo::CDbl(host_->readItem(n::grenze("W2"))));
  EXPECT_EQ(last.setpoint, setpointOnMachine(1));

  pressFooterKey(5);
  ASSERT_NE(keys_->trendView(), nullptr) << "key 5 opens the trend";
  keys_->trendView()->backButton()->click();
  EXPECT_EQ(keys_->screen(), nullptr);

  ASSERT_TRUE(keys_->chooseMachine(3));
  // One sample and not 21: the change to W3 dropped the 20 taken on W2.
  keys_->recordTrend(t0 + std::chrono::seconds(21));
  EXPECT_EQ(keys_->trend().samples().size(), 1U) << "W3's trend does not continue W2's";
}

// The reports have one heading on the information screen, in every
// language: the report list's own.
TEST_F(RuntimeKeysTest, TheInformationScreenHeadsTheReportsOnce) {
  for (const char* language : {"de", "en", "ar"}) {
    SCOPED_TRACE(language);
    keys_->switchLanguage(language);
    host_->processEvents();
    auto* info = keys_->infoScreen();
    ASSERT_NE(info, nullptr);
    auto* list = dynamic_cast<family::ReportList*>(info->reportList());
    ASSERT_NE(list, nullptr);
    int headings = 0;
    for (const QLabel* l : info->findChildren<QLabel*>()) {
      const QString t = l->text();
      if (t == QString::fromStdString(list->title()) || t == "Meldungen" || t == "Reports" ||
          t == QString::fromUtf8("الرسائل"))
        ++headings;
    }
    EXPECT_EQ(headings, 1);
  }
}

TEST_F(RuntimeKeysTest, TheInformationScreenSwitchesTheLanguageAtOnce) {
  pressFooterKey(1);
  auto* info = keys_->infoScreen();
  ASSERT_NE(info, nullptr) << "key 1 opens the information";
  EXPECT_EQ(info->lineValue("Version"), "9.9");
  EXPECT_NE(dynamic_cast<family::ReportList*>(info->reportList()), nullptr) << "the operator's report list";
  ASSERT_NE(info->languageKey("ar"), nullptr);

  const std::string germanCaption = footer().keyText(2);
  // The switch lays the page out again, so from here on the screen is fetched from keys_ and info
  // is not used any more.
  info->languageKey("ar")->click();
  host_->processEvents();
  EXPECT_EQ(host_->runtime().languages().language(), "ar");
  EXPECT_TRUE(tarvo::CBool(host_->readItem(n::kArabisch)));
  EXPECT_TRUE(host_->moduleData().Arabisch) << "the page was laid out again, right to left";
  ASSERT_NE(keys_->infoScreen(), nullptr) << "the operator stays on the information";
  EXPECT_EQ(keys_->infoScreen()->layoutDirection(), Qt::RightToLeft);

  // The way back counts as well: leaving Arabic must clear both the item and the module's flag.
  keys_->infoScreen()->languageKey("en")->click();
  host_->processEvents();
  EXPECT_FALSE(host_->moduleData().Arabisch);
  EXPECT_FALSE(tarvo::CBool(host_->readItem(n::kArabisch)));
  EXPECT_EQ(footer().keyText(2), "Presets") << "the footer speaks the new language, not " << germanCaption;
}

}  // namespace
}  // namespace panel::host::testing

// What an accept asks for first when the plant's rules want it
// (Runtime/panel.ini [Audit]), on the sample project with the runtime keys:
// a reason from the project's list and a second user's PIN for a row of a
// high access level, each refused try keeping the change pending and the
// machine's value as it was, and the audit line of the write naming both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "host_keys_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/json/json.h"
#include "panel/runtime/users.h"
#include "panel/screens/choice_screen.h"
#include "panel/screens/login_screen.h"
#include "panel/screens/runtime_keys.h"
#include "panel/screens/signature_screen.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;
using ::testing::HasSubstr;

// Row 14 of machine W1 needs level 5 in the sample's presets, row 5 level 1.
constexpr int kServiceRow = 14;
constexpr int kOpenRow = 5;

class SignoffTest : public KeysTest {
 protected:
  void logIn(const std::string& user, const std::string& pin) {
    ASSERT_EQ(keys_->tryLogin(user, pin), runtime::LoginGuard::Result::LoggedIn);
    host_->processEvents();
  }
  double onMachine(int row) {
    return tarvo::CDbl(host_->readItem(n::dreh(host_->control()->view().MaschinenBez)).element(row - 1));
  }
  bool pending() { return host_->control()->view().Geaendert; }
  screens::AcceptSignoff& signoff() { return keys_->signoff(); }
  void sign(const std::string& user, const std::string& pin) {
    screens::LoginScreen* s = signoff().signatureScreen();
    ASSERT_NE(s, nullptr) << "no signature screen";
    s->chooseUser(QString::fromStdString(user));
    for (char c : pin) s->keypadKey(QString(QChar(c)))->click();
    s->keypadKey("OK")->click();
    waitForTheVerify();
  }
  // The PIN is verified on a thread of its own: its outcome arrives on the
  // event loop.
  void waitForTheVerify() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (signoff().verifying() && std::chrono::steady_clock::now() < deadline) {
      host_->processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(signoff().verifying()) << "the verify did not end";
    host_->processEvents();
  }
  // The audit lines that wrote the setpoints of machine W1.
  std::vector<json::Json> writes() {
    std::vector<json::Json> out;
    std::ifstream in(panel_ / "Log" / "audit.jsonl");
    for (std::string l; std::getline(in, l);) {
      if (l.find("mW1_dreh>\"") != std::string::npos && l.find("\"changes\"") != std::string::npos)
        out.push_back(json::parse(l).value());
    }
    return out;
  }
  std::string auditText() {
    std::stringstream s;
    s << std::ifstream(panel_ / "Log" / "audit.jsonl").rdbuf();
    return s.str();
  }
};

TEST_F(SignoffTest, ASecondSignatureIsAnotherUsersRightPinAtTheRowsLevel) {
  startWith("SecondSignatureLevel=5\n");
  logIn("anna", "4711");
  const double before = onMachine(kServiceRow);
  change(kServiceRow, "270");
  pressFooterKey(10);
  ASSERT_NE(signoff().signatureScreen(), nullptr) << "row 14 has level 5: a second signature is asked";

  // Each refused try: the screen stays with why, nothing is written.
  struct Try {
    const char* user;
    const char* pin;
    const char* said;
  };
  for (const Try& t : {Try{"anna", "4711", "anderen Benutzer"}, Try{"cara", "1111", "Falsche PIN für cara"},
                       Try{"ben", "1234", "ben hat Stufe 4; diese Änderung braucht Stufe 5"},
                       Try{"dora", "2580", "Falsche PIN für dora"}}) {
    SCOPED_TRACE(std::string(t.user) + " " + t.pin);
    sign(t.user, t.pin);
    ASSERT_NE(signoff().signatureScreen(), nullptr);
    EXPECT_THAT(signoff().signatureScreen()->message().toStdString(), HasSubstr(t.said));
    EXPECT_EQ(signoff().signatureScreen()->secretLength(), 0) << "a PIN is never kept on screen";
    EXPECT_TRUE(pending());
    EXPECT_EQ(onMachine(kServiceRow), before);
  }
  EXPECT_THAT(auditText(), HasSubstr(R"("event":"signature-failed","user":"cara")"));
  EXPECT_THAT(auditText(), HasSubstr(R"("event":"signature-refused","user":"ben")"));

  // Cancelled: the change stays pending, the page as it was.
  signoff().cancel();
  host_->processEvents();
  EXPECT_EQ(signoff().screen(), nullptr);
  EXPECT_TRUE(pending());
  EXPECT_EQ(onMachine(kServiceRow), before);
  EXPECT_TRUE(writes().empty());

  // The accept again, signed by cara: written, and the line names both.
  pressFooterKey(10);
  sign("cara", "2580");
  EXPECT_EQ(signoff().screen(), nullptr);
  EXPECT_FALSE(pending());
  EXPECT_EQ(onMachine(kServiceRow), 270);
  const auto lines = writes();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].at("user"), json::Json("anna"));
  EXPECT_EQ(lines[0].at("who"), json::Json("anna (level 5)"));
  EXPECT_EQ(lines[0].at("secondUser"), json::Json("cara"));
  EXPECT_EQ(lines[0].at("secondLevel"), json::Json(6));
  EXPECT_EQ(lines[0].at("panel"), json::Json("Linie-3"));
  EXPECT_EQ(lines[0].at("machine"), json::Json("W1"));
  // The chain's hashes are hex digits and may hold any four of them.
  EXPECT_THAT(std::regex_replace(auditText(), std::regex(R"("prev":"[0-9a-f]*")"), ""),
              ::testing::Not(HasSubstr("2580")));

  // A row below the level is accepted at once, without a second signature.
  change(kOpenRow, "90");
  pressFooterKey(10);
  EXPECT_EQ(signoff().screen(), nullptr);
  EXPECT_FALSE(pending());
  EXPECT_EQ(onMachine(kOpenRow), 90);
  ASSERT_EQ(writes().size(), 2U);
  EXPECT_FALSE(writes()[1].contains("secondUser"));
}

TEST_F(SignoffTest, AReasonFromTheListGoesIntoTheLineAndCancelKeepsTheChange) {
  startWith("ReasonRequired=1\nReasons=Rezeptwechsel | Korrektur\nSecondSignatureLevel=5\n");
  const double before = onMachine(kOpenRow);
  change(kOpenRow, "90");
  pressFooterKey(10);
  screens::ChoiceScreen* reasons = signoff().reasonScreen();
  ASSERT_NE(reasons, nullptr) << "the accept asks for a reason first";
  ASSERT_EQ(reasons->entryKeys().size(), 2U);
  EXPECT_EQ(reasons->entryKeys()[1]->text(), "Korrektur");
  EXPECT_GE(reasons->entryKeys()[1]->height(), 48) << "a key a finger hits";
  reasons->backKey()->click();
  host_->processEvents();
  EXPECT_EQ(signoff().screen(), nullptr);
  EXPECT_TRUE(pending());
  EXPECT_EQ(onMachine(kOpenRow), before);

  // The close prompt's accept waits for the reason as key 10 does.
  EXPECT_FALSE(keys_->settlePendingChange(screens::PendingChoice::Accept));
  ASSERT_NE(signoff().reasonScreen(), nullptr);
  EXPECT_TRUE(pending());
  signoff().reasonScreen()->entryKeys()[1]->click();
  host_->processEvents();
  EXPECT_EQ(signoff().screen(), nullptr) << "row 5 needs no second signature";
  EXPECT_FALSE(pending());
  EXPECT_EQ(onMachine(kOpenRow), 90);
  ASSERT_EQ(writes().size(), 1U);
  EXPECT_EQ(writes()[0].at("reason"), json::Json("Korrektur"));

  // A row of level 5: the reason, then the second signature.
  logIn("anna", "4711");
  change(kServiceRow, "250");
  pressFooterKey(10);
  ASSERT_NE(signoff().reasonScreen(), nullptr);
  signoff().chooseReason(0);
  host_->processEvents();
  sign("cara", "2580");
  EXPECT_FALSE(pending());
  ASSERT_EQ(writes().size(), 2U);
  EXPECT_EQ(writes()[1].at("reason"), json::Json("Rezeptwechsel"));
  EXPECT_EQ(writes()[1].at("secondUser"), json::Json("cara"));
}

// A limits save of a row of the level (before or after the edit) is signed
// a second time before it is saved; a cancel leaves the row's limits.
TEST_F(SignoffTest, ALimitsSaveOfAHighLevelRowIsSignedTwice) {
  startWith("SecondSignatureLevel=5\n");
  logIn("anna", "4711");
  pressFooterKey(4);
  auto* ini = dynamic_cast<family::IniInput*>(host_->component("IniEingabe"));
  ASSERT_NE(ini, nullptr);
  const auto limitsLines = [&] {
    std::vector<json::Json> out;
    std::ifstream in(panel_ / "Log" / "audit.jsonl");
    for (std::string l; std::getline(in, l);)
      if (l.find("\"row\"") != std::string::npos) out.push_back(json::parse(l).value());
    return out;
  };
  struct Edit {
    const char* what;
    int row;
    std::int16_t level;
    bool signedTwice;
  };
  for (const Edit& e :
       {Edit{"a row of level 5", kServiceRow, 5, true}, Edit{"a row raised to level 5", kOpenRow, 5, true},
        Edit{"a row of level 5 lowered", kServiceRow, 1, true}, Edit{"a row of level 1", 3, 1, false}}) {
    SCOPED_TRACE(e.what);
    const std::size_t before = limitsLines().size();
    click(host_->componentWidget("Sollwert", e.row));
    host_->processEvents();
    ASSERT_TRUE(ini->open());
    const tarvo::platform::PresetView was = host_->control()->view().Vorgaben(e.row);
    if (e.signedTwice) {
      // Cancelled first: nothing saved, the entry closed.
      ASSERT_TRUE(ini->enter(was.Min + 1, was.Max - 1, e.level)) << ini->refusal();
      host_->processEvents();
      ASSERT_NE(signoff().signatureScreen(), nullptr);
      signoff().cancel();
      host_->processEvents();
      EXPECT_FALSE(ini->open());
      EXPECT_EQ(host_->control()->view().Vorgaben(e.row).Min, was.Min);
      EXPECT_EQ(limitsLines().size(), before);
      click(host_->componentWidget("Sollwert", e.row));
      host_->processEvents();
      ASSERT_TRUE(ini->open());
    }
    ASSERT_TRUE(ini->enter(was.Min + 1, was.Max - 1, e.level)) << ini->refusal();
    host_->processEvents();
    if (e.signedTwice) {
      EXPECT_EQ(limitsLines().size(), before) << "nothing saved before the second signature";
      sign("anna", "4711");
      EXPECT_NE(signoff().signatureScreen(), nullptr) << "not the same user twice";
      sign("cara", "2580");
    }
    EXPECT_EQ(signoff().screen(), nullptr);
    EXPECT_EQ(host_->control()->view().Vorgaben(e.row).Min, was.Min + 1);
    const auto lines = limitsLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().at("row"), json::Json(e.row));
    EXPECT_EQ(lines.back().contains("secondUser"), e.signedTwice);
    if (e.signedTwice) {
      EXPECT_EQ(lines.back().at("secondUser"), json::Json("cara"));
    }
  }
}

// A page started anew (a log-out) while a limits save waits for its
// signature: the wait goes with the page, nothing is saved afterwards.
TEST_F(SignoffTest, ALimitsSaveWaitingWhenThePageStartsAgainIsNotSaved) {
  startWith("SecondSignatureLevel=5\n");
  logIn("anna", "4711");
  pressFooterKey(4);
  auto* ini = dynamic_cast<family::IniInput*>(host_->component("IniEingabe"));
  ASSERT_NE(ini, nullptr);
  click(host_->componentWidget("Sollwert", kServiceRow));
  host_->processEvents();
  ASSERT_TRUE(ini->open());
  const tarvo::platform::PresetView was = host_->control()->view().Vorgaben(kServiceRow);
  ASSERT_TRUE(ini->enter(was.Min + 1, was.Max - 1, 5)) << ini->refusal();
  host_->processEvents();
  ASSERT_NE(signoff().signatureScreen(), nullptr);
  keys_->logOut();
  host_->processEvents();
  EXPECT_EQ(signoff().screen(), nullptr);
  signoff().trySignature("cara", "2580");
  waitForTheVerify();
  EXPECT_EQ(host_->control()->view().Vorgaben(kServiceRow).Min, was.Min);
  EXPECT_THAT(auditText(), ::testing::Not(HasSubstr("\"row\":14")));
}

// The screens speak the panel language; a project without a list of
// reasons offers one of its own.
TEST_F(SignoffTest, TheReasonScreenSpeaksThePanelLanguage) {
  struct Case {
    std::string language;
    std::string title;
    std::string other;
  };
  for (const Case& c : {Case{"de", "Grund der Änderung", "Sonstiges"},
                        Case{"en", "Reason for the change", "Other"}, Case{"ar", "سبب التغيير", "أخرى"}}) {
    SCOPED_TRACE(c.language);
    keys_.reset();
    host_.reset();
    startWith("ReasonRequired=1\n", c.language);
    change(kOpenRow, "90");
    pressFooterKey(10);
    screens::ChoiceScreen* s = signoff().reasonScreen();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->entryKeys().size(), 1U);
    EXPECT_EQ(s->entryKeys()[0]->text().toStdString(), c.other);
    bool titled = false;
    for (const QLabel* l : s->findChildren<QLabel*>()) titled = titled || l->text().toStdString() == c.title;
    EXPECT_TRUE(titled);
    EXPECT_EQ(s->layoutDirection(), c.language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    s->entryKeys()[0]->click();
    host_->processEvents();
    ASSERT_EQ(writes().size(), 1U);
    EXPECT_EQ(writes()[0].at("reason"), json::Json("Sonstiges")) << "the line keeps the project's word";
    std::filesystem::remove(panel_ / "Log" / "audit.jsonl");
  }
}

}  // namespace
}  // namespace panel::host::testing

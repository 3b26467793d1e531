// The log-in and choice screens: the keypad builds the secret, a try hands
// it on once and leaves nothing on screen, the keyboard works as the keys do.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QtTest/QTest>
#include <string>
#include <vector>

#include "components_support.h"
#include "panel/screens/choice_screen.h"
#include "panel/screens/login_screen.h"

namespace panel::screens {
namespace {

// Drives the log-in and choice screens through their own buttons and key events, and reads back
// what they report through callbacks. A small recorder hooks onTry and keeps the name and secret
// of each try, so a test can check how often the screen reported as well as what. The hook
// captures the recorder's address, so the recorder has to outlive the last try.
struct Tries {
  std::vector<std::pair<std::string, std::string>> seen;
  void attach(LoginScreen& s) {
    s.onTry = [this](const std::string& u, const std::string& p) { seen.emplace_back(u, p); };
  }
};

TEST(LoginScreen, KeypadBuildsTheSecretAndATryClearsIt) {
  (void)test::qtApp();
  LoginScreen screen(nullptr);
  Tries tries;
  tries.attach(screen);
  screen.setUsers({"anna", "ben"}, "");
  // 4719 loses its 9 to "<" and becomes 4711, "C" empties it, and 4711 is typed again. A length of
  // 4 therefore needs both keys to work; without "C" it would be 8.
  for (const char* k : {"4", "7", "1", "9", "<", "1", "C", "4", "7", "1", "1"}) screen.keypadKey(k)->click();
  EXPECT_EQ(screen.secretLength(), 4);
  screen.keypadKey("OK")->click();
  EXPECT_TRUE(tries.seen.empty()) << "no user chosen yet";
  EXPECT_FALSE(screen.message().isEmpty());

  // Index 1 is ben, in the order given to setUsers. The secret is not typed again: the refused OK
  // above must have kept it.
  screen.userKeys()[1]->click();
  screen.keypadKey("OK")->click();
  ASSERT_EQ(tries.seen.size(), 1U);
  EXPECT_EQ(tries.seen[0], (std::pair<std::string, std::string>{"ben", "4711"}));
  EXPECT_EQ(screen.secretLength(), 0);
}

TEST(LoginScreen, KeyboardTypesDigitsAndLettersEnterTriesEscapeCancels) {
  (void)test::qtApp();
  LoginScreen screen(nullptr);
  Tries tries;
  tries.attach(screen);
  int cancelled = 0;
  screen.onCancel = [&] { ++cancelled; };
  screen.setUsers({"anna"}, "");
  EXPECT_EQ(screen.chosenUser(), "anna") << "a single user is chosen at once";
  // The x is there for Backspace to take away, leaving ab12.
  QTest::keyClicks(&screen, "ab12x");
  QTest::keyClick(&screen, Qt::Key_Backspace);
  QTest::keyClick(&screen, Qt::Key_Return);
  ASSERT_EQ(tries.seen.size(), 1U);
  EXPECT_EQ(tries.seen[0].second, "ab12");
  // The try has already emptied the secret, so a new digit is needed to show that Escape clears
  // too.
  QTest::keyClicks(&screen, "9");
  QTest::keyClick(&screen, Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(screen.secretLength(), 0);
}

TEST(LoginScreen, KeysAreTouchSized) {
  (void)test::qtApp();
  LoginScreen screen(nullptr);
  screen.setUsers({"anna"}, "anna");
  screen.resize(1024, 700);
  screen.show();
  for (const char* k : {"1", "0", "<", "OK"}) {
    SCOPED_TRACE(k);
    EXPECT_GE(screen.keypadKey(k)->height(), 40);
    EXPECT_GE(screen.keypadKey(k)->width(), 40);
  }
}

TEST(ChoiceScreen, MarksTheCurrentEntryAndReportsTheChosenOne) {
  (void)test::qtApp();
  ChoiceScreen screen(nullptr);
  std::vector<int> chosen;
  screen.onChosen = [&](int i) { chosen.push_back(i); };
  screen.setEntries("Maschine", {"W1", "W2", "W3"}, 1);
  ASSERT_EQ(screen.entryKeys().size(), 3U);
  EXPECT_TRUE(screen.entryKeys()[1]->isChecked());
  EXPECT_FALSE(screen.entryKeys()[0]->isChecked());
  screen.entryKeys()[2]->click();
  EXPECT_EQ(chosen, std::vector<int>{2});
  screen.setEntries("Sprache", {"de", "en"}, 0);
  EXPECT_EQ(screen.entryKeys().size(), 2U) << "the entries are replaced";
}

}  // namespace
}  // namespace panel::screens

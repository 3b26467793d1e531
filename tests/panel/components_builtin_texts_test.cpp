// The texts the components bring for keys a project need not define: every
// table complete in German, English and Arabic, with the same values filled
// in each, and the lookup that prefers the project's own texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/family/header.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/family/keypad.h"
#include "panel/family/report_list.h"
#include "panel/host/panel_host.h"
#include "panel/host/row_marks.h"
#include "panel/link/link.h"
#include "panel/link/takeover.h"
#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/languages.h"
#include "panel/screens/row_history.h"
#include "panel/screens/runtime_keys.h"
#include "panel/screens/signature_screen.h"

namespace panel::test {
namespace {

using runtime::BuiltinTexts;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

// A German, English or Arabic panel would show a key, an empty line or a
// text with a value missing or misplaced for any problem found here.
TEST(BuiltinTexts, EveryComponentHasEveryTextInEveryLanguage) {
  struct Table {
    const char* component;
    const BuiltinTexts& texts;
  };
  const std::vector<Table> tables = {
      {"link", link::linkTexts()},
      {"takeover", link::takeoverTexts()},
      {"header", family::headerTexts()},
      {"input mask", family::InputMask::builtinTexts()},
      {"limit dialog", family::iniInputTexts()},
      {"keypad", family::Keypad::builtinTexts()},
      {"report list", family::reportListTexts()},
      {"host", host::hostTexts()},
      {"row marks", host::rowMarkTexts()},
      {"row history", screens::rowHistoryTexts()},
      {"runtime screens", screens::runtimeKeyTexts()},
      {"reason and second signature", screens::signoffTexts()},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.component);
    EXPECT_FALSE(t.texts.rows().empty());
    const std::vector<std::string> problems = t.texts.problems();
    EXPECT_TRUE(problems.empty()) << joined(problems);
  }
}

// What the walk above must catch, one fault a row.
TEST(BuiltinTexts, ProblemsNameTheKeyAndTheLanguage) {
  struct Case {
    const char* name;
    std::vector<runtime::BuiltinText> rows;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"complete", {{"A", "Zeile %1 von %2", "row %2 of %1", "الصف %1 من %2"}}, {}},
      {"the same value twice", {{"A", "%1 und %1", "%1 and %1", "%1 و %1"}}, {}},
      {"no Arabic", {{"A", "Zeile", "Row", ""}}, {"A: no text in ar"}},
      {"no German",
       {{"A", "", "Row %1", "الصف %1"}},
       {"A: no text in de", "A: en fills %1, de fills none", "A: ar fills %1, de fills none"}},
      {"a value left out", {{"A", "%1 seit %2", "%1 lost", "%1 منذ %2"}}, {"A: en fills %1, de fills %1 %2"}},
      {"a value too many",
       {{"A", "Stufe %1", "level %1", "%1 المستوى %2"}},
       {"A: ar fills %1 %2, de fills %1"}},
      {"%10 is not %1", {{"A", "%10", "%1", "%10"}}, {"A: en fills %1, de fills %10"}},
      {"a key twice", {{"A", "a", "a", "a"}, {"B", "b", "b", "b"}, {"A", "c", "c", "c"}}, {"A: given twice"}},
      {"no key", {{"", "a", "a", "a"}}, {"row 1: no key"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuiltinTexts(c.rows).problems(), c.problems);
  }
}

// The project's own text first, then the component's in the panel's
// language, English in a language the components bring nothing for, and the
// key itself where neither has a text.
TEST(BuiltinTexts, TextOrPrefersTheProjectThenTheLanguageColumn) {
  const BuiltinTexts builtin = {{"Greeting", "Hallo %1", "Hello %1", "مرحبا %1"}};
  struct Case {
    const char* language;
    const char* projectText;  // nullptr: the project has none
    const char* key;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"de", nullptr, "Greeting", "Hallo %1"},      {"en", nullptr, "Greeting", "Hello %1"},
      {"ar", nullptr, "Greeting", "مرحبا %1"},      {"fr", nullptr, "Greeting", "Hello %1"},
      {"de", "Servus %1", "Greeting", "Servus %1"}, {"fr", "Bonjour %1", "Greeting", "Bonjour %1"},
      {"de", nullptr, "Unknown", "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.key +
                 (c.projectText != nullptr ? " with the project's text" : ""));
    runtime::Languages languages;
    languages.setLanguage(c.language);
    if (c.projectText != nullptr) languages.setText(c.key, c.projectText);
    EXPECT_EQ(languages.textOr(c.key, builtin), c.shown);
  }
}

}  // namespace
}  // namespace panel::test

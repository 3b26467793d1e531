// The runtime's variable store, subscriptions, write log, audit trail, item
// definitions and language texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "components_support.h"
#include "panel/json/json.h"
#include "panel/runtime/runtime.h"

namespace panel::test {
namespace {

using runtime::ItemStore;
using tarvo::Value;

// Each test gets a runtime on a new, empty folder and fills the store itself. The member order
// matters: `rt` takes the folder's path, and `store` refers into `rt`.
class RuntimeTest : public ::testing::Test, private WithQt {
 protected:
  RuntimeTest() { qtApp(); }

  ScratchFolder folder;
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "", 15, 15}};
  ItemStore& store = rt.store();
};

TEST_F(RuntimeTest, UnknownItemFailsNamingTheItem) {
  // Reading and writing must fail alike. In particular, a write does not create the item.
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "write" : "read");
    try {
      if (writing) {
        store.write("Ch1.W2_T_drehzahl<.mW2_dreh>", Value(std::int16_t{1}));
      } else {
        (void)store.read("Ch1.W2_T_drehzahl<.mW2_dreh>");
      }
      FAIL() << "no failure";
    } catch (const tarvo::Failure& f) {
      EXPECT_EQ(f.number(), tarvo::fehler::UnbekanntesItem);
      EXPECT_EQ(f.description(), "Unknown item 'Ch1.W2_T_drehzahl<.mW2_dreh>'");
      EXPECT_EQ(f.source(), "Runtime");
    }
  }
}

TEST_F(RuntimeTest, MarksMakeReadsAndWritesFailUntilTheItemIsSetAgain) {
  struct Case {
    const char* name;
    ItemStore::Mark mark;
    std::int32_t number;
  };
  const Case cases[] = {{"unknown", ItemStore::Mark::Unknown, tarvo::fehler::UnbekanntesItem},
                        {"failing", ItemStore::Mark::Failing, tarvo::fehler::Geraet}};
  // Set again by name, or through a slot found before any mark (as the
  // controller link sets its items).
  store.define("A", Value(std::int16_t{0}));
  // One slot is taken before the loop and used in every round, so it must stay valid while the
  // item is marked and defined again.
  const ItemStore::Slot slotOfA = store.slot("A");
  ASSERT_TRUE(slotOfA);
  EXPECT_FALSE(store.slot("never defined"));
  for (const auto& c : cases) {
    for (const bool throughSlot : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (throughSlot ? " through a slot" : " by name"));
      // Defining the item also clears the mark that the previous round may have left, so each
      // round starts from a plain 7.
      store.define("A", Value(std::int16_t{7}));
      if (c.mark == ItemStore::Mark::Unknown) {
        store.markUnknown("A");
      } else {
        store.markFailing("A", "no answer");
      }
      EXPECT_EQ(store.mark("A"), c.mark);
      try {
        (void)store.read("A");
        ADD_FAILURE() << "read did not fail";
      } catch (const tarvo::Failure& f) {
        EXPECT_EQ(f.number(), c.number);
      }
      EXPECT_THROW(store.write("A", Value(std::int16_t{8})), tarvo::Failure);
      // items() shows the stored value without regard to marks, so the 7 can be checked although
      // read() throws.
      EXPECT_EQ(store.items().at("A"), Value(std::int16_t{7})) << "a failed write changed the item";
      if (throughSlot) {
        // define() through a slot tells whether the value changed: 7 to 9 is a change, 9 to 9 is
        // none. The mark is cleared in the same step.
        EXPECT_TRUE(store.define(slotOfA, Value(std::int16_t{9})));
        EXPECT_FALSE(store.define(slotOfA, Value(std::int16_t{9}))) << "an equal value counted as a change";
      } else {
        store.define("A", Value(std::int16_t{9}));
      }
      EXPECT_EQ(store.read("A"), Value(std::int16_t{9}));
      EXPECT_EQ(store.mark("A"), ItemStore::Mark::None);
      EXPECT_EQ(store.quality("A"), ItemStore::Quality::Current);
      EXPECT_EQ(store.failReason("A"), "");
    }
  }
  // A name never defined but marked failing exists and fails as failing.
  store.markFailing("B");
  try {
    (void)store.read("B");
    ADD_FAILURE() << "read did not fail";
  } catch (const tarvo::Failure& f) {
    EXPECT_EQ(f.number(), tarvo::fehler::Geraet);
  }
}

TEST_F(RuntimeTest, ChangeEventsArriveQueuedAfterAChangeOnly) {
  store.define("Ch1.W2_T_drehzahl<.mW2_grenze>", Value(std::int16_t{1200}));
  // The subscription only queues its event when the store changes. onChange runs later, when
  // runEvents() turns the event loop, and the test counts before and after that.
  runtime::Subscription sub(rt);
  int events = 0;
  sub.onChange = [&] { ++events; };
  sub.setVarName("Ch1.W2_T_drehzahl<.mW2_grenze>");
  runEvents();
  EXPECT_EQ(events, 0) << "binding raised an event";
  EXPECT_EQ(sub.value(), Value(std::int16_t{1200}));

  // A handler that ran inside the write could write again while the first write is still under
  // way. The count must therefore still be 0 until the loop runs.
  store.write("Ch1.W2_T_drehzahl<.mW2_grenze>", Value(std::int16_t{1500}));
  EXPECT_EQ(events, 0) << "the event came inside the write";
  runEvents();
  EXPECT_EQ(events, 1);

  // Writing and defining the value already held are both tried, as each has to compare before it
  // raises an event.
  store.write("Ch1.W2_T_drehzahl<.mW2_grenze>", Value(std::int16_t{1500}));
  store.define("Ch1.W2_T_drehzahl<.mW2_grenze>", Value(std::int16_t{1500}));
  runEvents();
  EXPECT_EQ(events, 1) << "an equal value counted as a change";

  // A change from the controller side (define) is heard as well, once per change.
  store.define("Ch1.W2_T_drehzahl<.mW2_grenze>", Value(std::int16_t{1600}));
  // Two changes before one turn of the loop are not merged into one event: the count goes from 1
  // to 3.
  store.write("Ch1.W2_T_drehzahl<.mW2_grenze>", Value(std::int16_t{1700}));
  runEvents();
  EXPECT_EQ(events, 3);

  // Rebinding to another item: the old item's changes are not heard.
  store.define("X", Value(std::int16_t{0}));
  // Binding to "X" raises no event either, so the count stays at 3 for both reasons.
  sub.setVarName("X");
  store.write("Ch1.W2_T_drehzahl<.mW2_grenze>", Value(std::int16_t{1800}));
  runEvents();
  EXPECT_EQ(events, 3);
}

TEST_F(RuntimeTest, ItemDefinedAfterBindingIsHeardAsAChange) {
  runtime::Subscription sub(rt);
  int events = 0;
  sub.onChange = [&] { ++events; };
  // Binding to a name that does not exist yet is allowed, and only reading its value throws. The
  // binding waits for the name, so the later define() reaches it.
  sub.setVarName("Ch1.W2_T_zyk_allge<.mW2_drehzahl>");
  EXPECT_THROW((void)sub.value(), tarvo::Failure);
  store.define("Ch1.W2_T_zyk_allge<.mW2_drehzahl>", Value(std::int16_t{250}));
  runEvents();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(sub.value(), Value(std::int16_t{250}));
}

TEST_F(RuntimeTest, EventPendingForADestroyedSubscriptionIsDropped) {
  store.define("A", Value(std::int16_t{0}));
  int events = 0;
  {
    // The inner block destroys the subscription after the write has queued its event but before
    // the loop runs. Delivering the event then would call into a destroyed object.
    auto sub = std::make_unique<runtime::Subscription>(rt);
    sub->onChange = [&] { ++events; };
    sub->setVarName("A");
    store.write("A", Value(std::int16_t{1}));
  }
  runEvents();
  EXPECT_EQ(events, 0);
}

TEST_F(RuntimeTest, WriteLogHoldsTheControlsWritesThatTookEffect) {
  auto vars = rt.variableObject();
  store.define("A", Value(std::int16_t{0}));
  store.markFailing("F");
  vars->write("A", Value(std::int16_t{1}));
  // The write to a failing item and the one to an unknown item throw, and neither may leave an
  // entry in the log.
  EXPECT_THROW(vars->write("F", Value(std::int16_t{1})), tarvo::Failure);
  EXPECT_THROW(vars->write("Nope", Value(std::int16_t{1})), tarvo::Failure);
  // The item already holds 1, yet this write is logged: the log records writes that succeeded, not
  // changes of value. That makes two entries.
  vars->write("A", Value(std::int16_t{1}));
  store.write("A", Value(std::int16_t{5}));  // not the control's write
  ASSERT_EQ(rt.writes().entries().size(), 2u);
  EXPECT_EQ(rt.writes().entries()[0], (std::pair<std::string, Value>{"A", Value(std::int16_t{1})}));
  // The control reads the store's current value, 5, and not the last value it wrote itself.
  EXPECT_EQ(vars->read("A"), Value(std::int16_t{5}));
  rt.writes().clear();
  EXPECT_TRUE(rt.writes().entries().empty());
}

TEST_F(RuntimeTest, AuditLineOfAnArrayWriteListsOnlyTheChangedElements) {
  const std::string item = "Ch1.W2_T_drehzahl<.mW2_dreh>";
  const std::string flag = "Ch1.W2_T_drehzahl<.mW2_drehaender>";
  // The level in each audit line is taken from this item, hence the 5 expected below.
  store.define(runtime::kAccessLevelItem, Value(std::int16_t{5}));
  // Of the three elements only the second will differ, 200 against 250. The others are written
  // again with equal values and must not appear in the line.
  store.define(item, Value(tarvo::Array{Value(std::int16_t{100}), Value(std::int16_t{200}), Value(2.5)}));
  store.define(flag, Value(std::int16_t{0}));
  store.define("Ch-1.intern_v<.i1_01>", Value());
  auto vars = rt.variableObject();
  vars->write(item, Value(tarvo::Array{Value(std::int16_t{100}), Value(std::int16_t{250}), Value(2.5)}));
  // This write goes through the control's object like the audited ones, so it is the item that
  // decides here, not the way of writing.
  vars->write("Ch-1.intern_v<.i1_01>", Value(std::int16_t{3}));  // a panel item: not audited
  store.write(item, Value(tarvo::Array{}));                      // not the control's write
  vars->write(flag, Value(std::int16_t{1}));

  const auto lines = readLines(folder.path() / "Log" / "audit.jsonl");
  // Four writes were made, and only the first and the last are audited.
  ASSERT_EQ(lines.size(), 2u);
  const auto array = json::parse(lines[0]);
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->at("time").is_string());
  EXPECT_EQ(array->at("level"), json::Json(5));
  EXPECT_EQ(array->at("item"), json::Json(item));
  // The index counts from 0, so the second element has index 1.
  EXPECT_EQ(array->at("changes"), *json::parse(R"([{"index":1,"old":200,"new":250}])"));
  // An array write has "changes" in place of the "old" and "new" that the scalar line carries.
  EXPECT_FALSE(array->contains("old"));

  const auto scalar = json::parse(lines[1]);
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->at("item"), json::Json(flag));
  EXPECT_EQ(scalar->at("old"), json::Json(0));
  EXPECT_EQ(scalar->at("new"), json::Json(1));
}

TEST(ItemDefinitions, ValuesTakeTheRuntimeTypes) {
  struct Case {
    const char* line;
    const char* name;
    Value value;
  };
  // A whole number takes 16 bits where it fits and 32 bits otherwise: -32768 is the lowest that
  // still fits, and 40000 exceeds 32767. A number with a point or an exponent becomes a double.
  // Only the first equals sign divides the line, so a quoted text may contain another.
  const Case cases[] = {
      {"A = 5", "A", Value(std::int16_t{5})},
      {"A = -32768", "A", Value(std::int16_t{-32768})},
      {"B = 40000", "B", Value(std::int32_t{40000})},
      {"C = 1.5", "C", Value(1.5)},
      {"C = 1e10", "C", Value(1e10)},
      {"D = \"x = y\"", "D", Value("x = y")},
      {"Ch1.W2_T_drehzahl<.mW2_dreh> = [1, 2.5, \"t\"]", "Ch1.W2_T_drehzahl<.mW2_dreh>",
       Value(tarvo::Array{Value(std::int16_t{1}), Value(2.5), Value("t")})},
      {"E = true", "E", Value(true)},
      {"F = null", "F", Value()},
      {"G = \"\"", "G", Value("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<runtime::ItemFileError> errors;
    const auto defs = runtime::parseItemDefinitions(c.line, &errors);
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(defs[0].name, c.name);
    EXPECT_EQ(defs[0].value, c.value);
    // The type is checked on its own, without relying on what the comparison of values takes into
    // account.
    EXPECT_EQ(defs[0].value.typ(), c.value.typ());
  }
}

TEST(ItemDefinitions, CommentsBlankLinesAndFaultsByLine) {
  std::vector<runtime::ItemFileError> errors;
  const auto defs = runtime::parseItemDefinitions(
      "# items\r\n\r\nA = 1\r\nB 2\r\nC = {\"x\":1}\r\nD = [1,\r\n  # late\r\nE = 2", &errors);
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].name, "A");
  EXPECT_EQ(defs[1].name, "E");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 4);
  EXPECT_EQ(errors[1].line, 5);
  EXPECT_EQ(errors[2].line, 6);
}

TEST_F(RuntimeTest, ProjectFilesDefineItemsTextsAndSettings) {
  folder.write("Runtime/items.txt", "parameter<.aufloesung> = 1280\nCh-1.intern<.passwort> = 5\n");
  // The file starts with a UTF-8 byte order mark directly before the comment sign, which must not
  // turn the comment into a fault.
  folder.write("Runtime/texts_de.txt", "\xEF\xBB\xBF# Deutsch\nTarvo.W2.1 = Drehzahl\n1310 = Übernehmen\n");
  folder.write("Runtime/texts_ar.txt", "Tarvo.W2.1 = سرعة الدوران\n");
  folder.write("Runtime/panel.ini", "[Panel]\r\nLanguage=de\r\nBedienfreigabe=0\r\nTitle=Trockner 2\r\n");
  // A second runtime on the same folder, built once the files exist. Its options name no language,
  // and the German texts are the ones in force after loading.
  runtime::Runtime project(runtime::RuntimeOptions{folder.path(), "", 15, 15});
  project.loadProject();
  EXPECT_TRUE(project.loadErrors().empty());
  EXPECT_EQ(project.store().read("parameter<.aufloesung>"), Value(std::int16_t{1280}));
  // The access level comes from the item Ch-1.intern<.passwort> defined in items.txt.
  EXPECT_EQ(project.accessLevel(), Value(std::int16_t{5}));
  EXPECT_EQ(project.settings().title, "Trockner 2");
  EXPECT_FALSE(project.settings().entryPermitted);
  auto& lang = project.languages();
  EXPECT_EQ(lang.text("1310"), "Übernehmen");
  // The @ marks a text as a key to look up. An unknown key gives an empty text and not the key
  // itself.
  EXPECT_EQ(lang.shown("@Tarvo.W2.1"), "Drehzahl");
  EXPECT_EQ(lang.shown("Tarvo.W2.1"), "Tarvo.W2.1") << "a key without @ is shown as it stands";
  EXPECT_EQ(lang.shown("@Missing"), "");
  EXPECT_FALSE(lang.rightToLeft());
  // Switching at run time changes the writing direction too, and the language selector below then
  // gives the Arabic text.
  lang.setLanguage("ar");
  EXPECT_TRUE(lang.rightToLeft());
  EXPECT_EQ(project.languageSelector().text("Tarvo.W2.1"), "سرعة الدوران");
}

TEST_F(RuntimeTest, ProjectFilesThatAreNoRegularFilesInsideTheFolderAreRefusedAtOnce) {
  // Each case would have hung the start (a FIFO without a writer), read
  // without end (/dev/zero) or read another folder's items.
  namespace fs = std::filesystem;
  ScratchFolder outside;
  // These values serve as a trace: an access level of 5 or the title "Fremd" in a project would
  // show that the outside folder had been read.
  outside.write("items.txt", "Ch-1.intern<.passwort> = 5\n");
  outside.write("panel.ini", "[Panel]\nTitle=Fremd\n");
  const auto fifo = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    // ASSERT_EQ leaves only this lambda, so after a failed mkfifo the case itself goes on.
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> problems;
  };
  // One byte above the limit, the smallest size that has to be refused.
  const std::string big(runtime::kItemsFileLimit + 1, '#');
  // The problems are compared as a whole list, so their order counts: settings, then items, then
  // texts. With Runtime itself a link, the texts give one problem for the folder, as there are no
  // file names to report.
  const Case cases[] = {
      {"items.txt a FIFO",
       [&](const fs::path& p) { fifo(p / "Runtime" / "items.txt"); },
       {"Runtime/items.txt: not read: not a regular file"}},
      {"panel.ini a FIFO",
       [&](const fs::path& p) { fifo(p / "Runtime" / "panel.ini"); },
       {"Runtime/panel.ini: not read: not a regular file"}},
      {"texts_de.txt a link to /dev/zero",
       [](const fs::path& p) {
         fs::create_directories(p / "Runtime");
         fs::create_symlink("/dev/zero", p / "Runtime" / "texts_de.txt");
       },
       {"Runtime/texts_de.txt: not read: leads out of the panel folder"}},
      {"texts_en.txt a folder",
       [](const fs::path& p) { fs::create_directories(p / "Runtime" / "texts_en.txt"); },
       {"Runtime/texts_en.txt: not read: not a regular file"}},
      {"Runtime a link out of the folder",
       [&](const fs::path& p) { fs::create_directory_symlink(outside.path(), p / "Runtime"); },
       {"Runtime/panel.ini: not read: leads out of the panel folder",
        "Runtime/items.txt: not read: leads out of the panel folder",
        "Runtime: not read: leads out of the panel folder"}},
      {"items.txt a link out of the folder",
       [&](const fs::path& p) {
         fs::create_directories(p / "Runtime");
         fs::create_symlink(outside.path() / "items.txt", p / "Runtime" / "items.txt");
       },
       {"Runtime/items.txt: not read: leads out of the panel folder"}},
      {"items.txt above its size limit",
       [&](const fs::path& p) {
         fs::create_directories(p / "Runtime");
         // The temporary stream is closed at the end of this statement, so the file is complete
         // before the project loads.
         std::ofstream(p / "Runtime" / "items.txt") << big;
       },
       {"Runtime/items.txt: not read: larger than 4194304 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that a FIFO or link from one case cannot affect the next. The
    // case is set up before the runtime is built.
    ScratchFolder panelFolder;
    c.make(panelFolder.path());
    runtime::Runtime project(runtime::RuntimeOptions{panelFolder.path(), "", 15, 15});
    // Refusing a file is no reason to throw: loadProject() returns, lists the problem and leaves
    // the runtime usable with its defaults.
    project.loadProject();
    EXPECT_EQ(project.loadErrors(), c.problems);
    // The defaults apply: no items, no texts, the settings' defaults.
    EXPECT_EQ(project.accessLevel(), Value());
    EXPECT_EQ(project.settings().title, "");
    EXPECT_TRUE(project.settings().entryPermitted);
    EXPECT_EQ(project.languages().text("1310"), "");
  }
}

}  // namespace
}  // namespace panel::test

// Rows that no longer show the machine's value: the sample panel with the
// simulated machine, whose setpoint array another panel (or the machine's
// own program) changes after the page read it. Driven through the widgets.
#include <gmock/gmock.h>

#include <QPushButton>
#include <fstream>
#include <sstream>

#include "../link/modbus_server.h"
#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/input_mask.h"
#include "panel/host/row_marks.h"
#include "panel/link/link.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "support/skip.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;
using ::testing::HasSubstr;

class RowMarksTest : public HostTest {
 protected:
  std::unique_ptr<PanelHost> started(Options o) {
    o.language = "en";
    auto h = start(o);
    h->rowMarks()->clock = [] { return QTime(16, 10, 4); };
    return h;
  }
  std::unique_ptr<PanelHost> started() { return started(options()); }
  static runtime::InputField* field(PanelHost& h, int row) {
    return dynamic_cast<runtime::InputField*>(h.component("Sollwert", row));
  }
  // The machine sets element `i` of its first setpoint array, as the
  // simulation writes its items.
  static void machineSets(PanelHost& h, int i, std::int16_t v) {
    tarvo::Value a = h.readItem(n::dreh("W1"));
    a.element(i) = tarvo::Value(v);
    h.writeItem(n::dreh("W1"), a);
    PanelHost::processEvents();
  }
  static void pressKey(PanelHost& h, int key) {
    auto* f = dynamic_cast<family::Footer*>(h.component("Fußzeile"));
    ASSERT_NE(f, nullptr);
    click(h.componentWidget("Fußzeile"), f->keyRect(key).center());
    PanelHost::processEvents();
  }
  static void keypad(PanelHost& h, const std::vector<std::string>& keys) {
    auto* mask = dynamic_cast<family::InputMask*>(h.component("Eingabemaske"));
    ASSERT_NE(mask, nullptr);
    for (const std::string& k : keys) {
      bool pressed = false;
      for (QPushButton* b : mask->keys()) {
        if (b->text().toStdString() == k || (k == "X" && b == mask->keys().back())) {
          click(b);
          pressed = true;
          break;
        }
      }
      ASSERT_TRUE(pressed) << k;
    }
    PanelHost::processEvents();
  }
  // The row is entered through the keypad and the keypad left.
  static void enter(PanelHost& h, int row, const std::string& digits) {
    click(h.componentWidget("Sollwert", row));
    PanelHost::processEvents();
    std::vector<std::string> keys{"C"};
    for (const char c : digits) keys.emplace_back(1, c);
    keys.emplace_back("OK");
    keys.emplace_back("X");
    keypad(h, keys);
  }
  static std::vector<int> marked(PanelHost& h, RowMark kind) {
    std::vector<int> out;
    for (const int r : tarvo::kZeilen)
      if (h.rowMarks()->mark(r) == kind) out.push_back(r);
    return out;
  }
  [[nodiscard]] std::string audit() const {
    std::stringstream s;
    s << std::ifstream(panel_ / "Log" / "audit.jsonl").rdbuf();
    return s.str();
  }
  // The colour at the trailing top corner of a row's field, as drawn.
  static QColor cornerColour(PanelHost& h, int row) {
    const QImage img = h.render();
    const QWidget* w = h.componentWidget("Sollwert", row);
    const QPoint at = w->mapTo(h.panel(), QPoint(w->width() - 2, 1));
    return img.pixelColor(at);
  }
};

TEST_F(RowMarksTest, ARowTheMachineChangedIsMarkedUntilDiscardLoadsIt) {
  auto h = started();
  ASSERT_EQ(tarvo::CInt(field(*h, 2)->value()), 80);
  EXPECT_EQ(marked(*h, RowMark::Differs), std::vector<int>{});
  const QColor unmarked = cornerColour(*h, 2);

  machineSets(*h, 1, 77);
  EXPECT_EQ(tarvo::CInt(field(*h, 2)->value()), 80) << "the control reads the rows on a discard only";
  EXPECT_EQ(marked(*h, RowMark::Differs), std::vector<int>{2});
  EXPECT_EQ(cornerColour(*h, 2), QColor(0x7B, 0x1F, 0xA2));

  // The simulation's own steps (rates, angle) mark nothing more.
  h->simulatedMachine()->step();
  h->tick(2);
  EXPECT_EQ(marked(*h, RowMark::Differs), std::vector<int>{2});

  // A tap says what the machine holds and since when, then the keypad opens.
  click(h->componentWidget("Sollwert", 2));
  PanelHost::processEvents();
  ASSERT_EQ(h->messages().size(), 1U);
  EXPECT_EQ(h->messages()[0], "Main wash: the machine holds 77 since 16:10:04. Discard (key 11) loads it.");
  keypad(*h, {"X"});

  // Key 11 at rest loads the rows again; with every row as the machine
  // holds it, it does nothing more.
  h->runtime().writes().clear();
  pressKey(*h, 11);
  EXPECT_EQ(tarvo::CInt(field(*h, 2)->value()), 77);
  EXPECT_EQ(marked(*h, RowMark::Differs), std::vector<int>{});
  EXPECT_EQ(cornerColour(*h, 2), unmarked);
  EXPECT_TRUE(h->runtime().writes().entries().empty()) << "a reload writes nothing";
  pressKey(*h, 11);
  EXPECT_TRUE(h->runtime().writes().entries().empty());
  EXPECT_TRUE(h->errorReports().empty()) << h->errorReports().front().message;
}

TEST_F(RowMarksTest, AnEditedRowTheMachineChangedIsAConflictAndTheAcceptWritesTheOperatorsValue) {
  auto h = started();
  enter(*h, 5, "270");
  EXPECT_EQ(marked(*h, RowMark::Conflict), std::vector<int>{}) << "the machine still holds what was shown";

  machineSets(*h, 4, 333);
  machineSets(*h, 5, 222);
  EXPECT_EQ(marked(*h, RowMark::Conflict), std::vector<int>{5});
  EXPECT_EQ(marked(*h, RowMark::Differs), std::vector<int>{6});
  EXPECT_EQ(cornerColour(*h, 5), QColor(0xC6, 0x28, 0x28));
  EXPECT_THAT(h->rowMarks()->explanation(5),
              HasSubstr(": the machine holds 333 since 16:10:04; you entered 270. Accept (key 10) writes "
                        "yours over it, discard (key 11) loads the machine's."));

  pressKey(*h, 10);
  const tarvo::Value dreh = h->readItem(n::dreh("W1"));
  EXPECT_EQ(tarvo::CInt(dreh.element(4)), 270);
  EXPECT_EQ(tarvo::CInt(dreh.element(5)), 222) << "the machine's change of row 6 stays";
  EXPECT_EQ(marked(*h, RowMark::Conflict), std::vector<int>{});
  EXPECT_EQ(marked(*h, RowMark::Differs), std::vector<int>{6});
  // The audit names the machine's value as the old one, and no change of row 6.
  EXPECT_THAT(audit(), HasSubstr(R"("changes":[{"index":4,"old":333,"new":270}])"));

  // The machine takes the change over: still only row 6 is marked.
  h->simulatedMachine()->step();
  PanelHost::processEvents();
  EXPECT_EQ(marked(*h, RowMark::Differs), std::vector<int>{6});
  EXPECT_TRUE(h->errorReports().empty()) << h->errorReports().front().message;
}

// The same against a Modbus server nobody here wrote: machine W1's setpoints
// from holding register 1000, so row 2 is register 1001, which another panel
// changes after the page read it.
class RowMarksLinkTest : public RowMarksTest {
 protected:
  void SetUp() override {
    RowMarksTest::SetUp();
    if (const std::string why = link::test::pymodbusMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    std::string why;
    ASSERT_TRUE(server.start(0, why)) << why;
    std::vector<int> regs = {120, 80, 250, 300, 350, 380, 60, 90, 200, 320, 150, 40, 30, 20, 70, 85};
    regs.resize(37, 0);
    regs[33] = 400;  // the limit
    server.set("hr", 1000, regs);
    std::ofstream(link::Link::fileOf(panel_), std::ios::trunc)
        << "[channel machines]\nprotocol = modbus-tcp\nhost = 127.0.0.1\nport = " << server.port()
        << "\nunit = 1\ncycle_ms = 100\ntimeout_ms = 1000\ntakeover_ms = 5000\n"
           "item Ch1.W1_T_drehzahl<.mW1_dreh> = holding 1000 int16[16]\n"
           "item Ch1.W1_T_drehzahl<.mW1_dreh_zs> = holding 1016 int16[8]\n"
           "item Ch1.W1_T_drehzahl<.mW1_dreh_zi> = holding 1024 int16[8]\n"
           "item Ch1.W1_T_drehzahl<.mW1_drehaender> = holding 1032 int16\n"
           "item Ch1.W1_T_drehzahl<.mW1_grenze> = holding 1033 int16\n"
           "item Ch1.W1_T_drehzahl<.mW1_drehstop> = holding 1034 int16\n";
  }
  void TearDown() override { server.kill(); }
  std::unique_ptr<PanelHost> startedOnTheLink() {
    Options o = options();
    o.controller = true;
    o.machine = 1;
    return started(o);
  }

  link::test::ModbusServer server;
};

TEST_F(RowMarksLinkTest, AnAcceptKeepsWhatAnotherPanelWroteAndTheRowSaysSo) {
  auto h = startedOnTheLink();
  ASSERT_EQ(tarvo::CInt(field(*h, 2)->value()), 80);

  server.set("hr", 1001, {77});
  ASSERT_TRUE(waitForEvents([&] { return h->rowMarks()->mark(2) == RowMark::Differs; }));
  EXPECT_EQ(tarvo::CInt(field(*h, 2)->value()), 80);

  enter(*h, 1, "90");
  pressKey(*h, 10);
  EXPECT_EQ(server.get("hr", 1000, 2), (std::vector<int>{90, 77}))
      << "register 1001 keeps the other panel's 77";
  EXPECT_EQ(server.get("hr", 1032, 1), std::vector<int>{1});
  EXPECT_THAT(audit(), HasSubstr(R"("changes":[{"index":0,"old":120,"new":90}])"));
  // Row 2 says so until discard loads it.
  ASSERT_TRUE(
      waitForEvents([&] { return tarvo::CInt(h->readItem(tarvo::namen::dreh("W1")).element(0)) == 90; }));
  EXPECT_EQ(h->rowMarks()->mark(2), RowMark::Differs);
  click(h->componentWidget("Sollwert", 2));
  PanelHost::processEvents();
  ASSERT_EQ(h->messages().size(), 1U);
  EXPECT_EQ(h->messages()[0], "Main wash: the machine holds 77 since 16:10:04. Discard (key 11) loads it.");
  keypad(*h, {"X"});
  pressKey(*h, 11);
  EXPECT_EQ(tarvo::CInt(field(*h, 2)->value()), 77);
  EXPECT_EQ(h->rowMarks()->mark(2), RowMark::None);

  // Now the operator changes row 2 as well, and the other panel sets 66
  // meanwhile: the accept writes the operator's value; the audit names 66.
  enter(*h, 2, "95");
  server.set("hr", 1001, {66});
  ASSERT_TRUE(waitForEvents([&] { return h->rowMarks()->mark(2) == RowMark::Conflict; }));
  pressKey(*h, 10);
  EXPECT_EQ(server.get("hr", 1000, 2), (std::vector<int>{90, 95}));
  EXPECT_THAT(audit(), HasSubstr(R"("changes":[{"index":1,"old":66,"new":95}])"));
  EXPECT_EQ(h->rowMarks()->mark(2), RowMark::None);
  EXPECT_TRUE(h->errorReports().empty()) << h->errorReports().front().message;
}

TEST(RowValues, NumbersCompareByValueAndAFloatAsTheFloatItIs) {
  struct Case {
    const char* name;
    tarvo::Value a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"integer and double", tarvo::Value(std::int16_t{77}), tarvo::Value(77.0), true},
      {"long and integer", tarvo::Value(std::int32_t{80}), tarvo::Value(std::int16_t{80}), true},
      {"an entered 0.1 and the float32 the controller holds", tarvo::Value(0.1), tarvo::Value(0.1F), true},
      {"two doubles a little apart", tarvo::Value(0.1), tarvo::Value(0.1000001), false},
      {"another value", tarvo::Value(std::int16_t{80}), tarvo::Value(std::int16_t{77}), false},
      {"a text and a number", tarvo::Value(std::string("80")), tarvo::Value(std::int16_t{80}), false},
      {"empty and zero", tarvo::Value(), tarvo::Value(std::int16_t{0}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sameRowValue(c.a, c.b), c.same);
    EXPECT_EQ(sameRowValue(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace panel::host::testing

// The variable object as the control sees it (platform::VariableObject): the
// same cases on the recording fake of the control tests and on the panel's
// variables over its item store.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "components_support.h"
#include "fakes.h"
#include "panel/runtime/audit_trail.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/variables.h"
#include "support/contract_sides.h"
#include "support/failure_of.h"

namespace panel::test {
namespace {

using tarvo::Value;

// Both sides offer members of the same names, because the typed tests call them through the
// template parameter without a common base; a member that a test uses must exist in both.
struct FakeSide {
  static constexpr const char* kName = "Fake";
  tarvo::test::FakeVariableObject vars{nullptr};

  tarvo::platform::VariableObject& variables() { return vars; }
  void define(const std::string& item, Value v) { vars.set(item, std::move(v)); }
  void markUnknown(const std::string& item) { vars.unknown.insert(item); }
  void markFailing(const std::string& item) { vars.failingItems.insert(item); }
  [[nodiscard]] std::size_t writesTaken() const { return vars.writes.size(); }
};

// The order of the members matters: the runtime takes its folder's path when it is constructed, so
// the folder is declared first and is destroyed last.
struct PanelSide {
  static constexpr const char* kName = "Panel";
  ScratchFolder folder;
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "de", 15, 15}};

  tarvo::platform::VariableObject& variables() { return *rt.variableObject(); }
  void define(const std::string& item, Value v) { rt.store().define(item, std::move(v)); }
  void markUnknown(const std::string& item) { rt.store().markUnknown(item); }
  void markFailing(const std::string& item) { rt.store().markFailing(item, "no answer"); }
  // Values put in with define() must not count here: the refused-write test defines two items and
  // still expects 0.
  [[nodiscard]] std::size_t writesTaken() { return rt.writes().entries().size(); }
};

// GoogleTest makes a new fixture for each test, so marks, values and counted writes do not carry
// over from one test to the next.
template <class Side>
class VariablesContract : public ::testing::Test {
 protected:
  template <class F>
  static std::int32_t failureOf(F&& f) {
    // The tests compare the result with the numbers in tarvo::fehler and take 0 to mean that
    // nothing was raised.
    return tarvo::test::failureOf(std::forward<F>(f));
  }

  Side side;
};

using Sides = ::testing::Types<FakeSide, PanelSide>;
TYPED_TEST_SUITE(VariablesContract, Sides, tarvo::test::SideName);

TYPED_TEST(VariablesContract, AWrittenValueReadsBackAsWritten) {
  const std::string item = "Ch1.W1_T_drehzahl<.mW1_dreh>";
  // The item has to exist before the first write, since a write to an undefined item is refused.
  this->side.define(item, Value());
  // 70000 does not fit in 16 bits, so narrowing would change it. 2.5 and 1.5F are exact as float
  // and as double, so a mix-up of those two would not show in the number; the check of typ() is
  // there for that.
  const Value values[] = {Value(std::int16_t{-3}),
                          Value(std::int32_t{70000}),
                          Value(2.5),
                          Value(1.5F),
                          Value("W1"),
                          Value(true),
                          Value(tarvo::Array{1.0F, 2.0F})};
  // One item takes all the values in turn, so a store that held on to the type of an earlier write
  // would fail here.
  for (const Value& v : values) {
    SCOPED_TRACE(tarvo::CStr(v.isArray() ? Value("array") : v));
    EXPECT_EQ(this->side.variables().write(item, v), 0);
    const Value back = this->side.variables().read(item);
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.typ(), v.typ()) << "the type stays as written";
  }
}

TYPED_TEST(VariablesContract, AnUnknownOrFailingItemRaisesItsFailure) {
  auto& vars = this->side.variables();
  this->side.define("known", Value(std::int16_t{1}));
  // This item has a value before it is marked, so the mark must win over a stored value and give
  // the same number as an item that was never defined.
  this->side.define("unknown", Value(std::int16_t{2}));
  this->side.define("failing", Value(std::int16_t{3}));
  this->side.markUnknown("unknown");
  this->side.markFailing("failing");
  struct Case {
    const char* item;
    std::int32_t number;
  };
  for (const Case c :
       {Case{"never defined", tarvo::fehler::UnbekanntesItem},
        Case{"unknown", tarvo::fehler::UnbekanntesItem}, Case{"failing", tarvo::fehler::Geraet}}) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(this->failureOf([&] { (void)vars.read(c.item); }), c.number);
    EXPECT_EQ(this->failureOf([&] { vars.write(c.item, Value(std::int16_t{9})); }), c.number);
  }
  EXPECT_EQ(vars.read("known"), Value(std::int16_t{1})) << "the other items are untouched";
}

// A refused write creates nothing and is not one of the control's writes:
// the item the panel does not define stays unknown afterwards.
TYPED_TEST(VariablesContract, ARefusedWriteLeavesNoTrace) {
  auto& vars = this->side.variables();
  this->side.define("failing", Value(std::int16_t{3}));
  this->side.markFailing("failing");
  this->side.define("unknown", Value(std::int16_t{2}));
  this->side.markUnknown("unknown");
  for (const char* item : {"never defined", "unknown", "failing"}) {
    SCOPED_TRACE(item);
    // The failure before the write is the yardstick for the read after it. Had the write created
    // "never defined", the second read would succeed and give 0 instead of this number.
    const std::int32_t refused = this->failureOf([&] { (void)vars.read(item); });
    EXPECT_NE(this->failureOf([&] { vars.write(item, Value(std::int16_t{9})); }), 0);
    EXPECT_EQ(this->failureOf([&] { (void)vars.read(item); }), refused) << "the write changed nothing";
  }
  EXPECT_EQ(this->side.writesTaken(), 0U);
}

// The audit trail cannot be written (Log is a plain file): the control's
// write still takes effect and is logged as the control's, and the trail
// keeps why it failed for the header to show.
TEST(ControlVariables, AWriteWhoseAuditLineCannotBeWrittenStillTakesEffect) {
  ScratchFolder folder;
  // The file is in place before the runtime is constructed, so the runtime never meets a free path
  // where a Log folder could be made.
  folder.write("Log", "not a folder");
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "de", 15, 15}};
  ASSERT_NE(rt.audit(), nullptr);
  std::vector<std::string> notices;
  rt.audit()->setNoticeSink([&](const std::string& t) { notices.push_back(t); });
  const std::string item = "Ch1.W1_T_drehzahl<.mW1_drehaender>";
  // Without this precondition the test would prove nothing: a write to an item that is not audited
  // needs no audit line.
  ASSERT_TRUE(runtime::AuditTrail::audited(item));
  rt.store().define(item, Value(std::int16_t{0}));

  EXPECT_EQ(rt.variableObject()->write(item, Value(std::int16_t{1})), 0);
  // Read from the store directly, so the value is confirmed without going back through the
  // variable object that wrote it.
  EXPECT_EQ(rt.store().read(item), Value(std::int16_t{1}));
  ASSERT_EQ(rt.writes().entries().size(), 1U);
  EXPECT_EQ(rt.writes().entries()[0].first, item);
  EXPECT_NE(rt.audit()->fileError().find("Log/audit.jsonl cannot be written"), std::string::npos)
      << rt.audit()->fileError();
  // One write with one failed audit line gives exactly one notice.
  EXPECT_EQ(notices.size(), 1U);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "Log")) << "the file in its way is kept";
}

}  // namespace
}  // namespace panel::test

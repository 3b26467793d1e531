// The preset database engine as the control sees it (platform::DatabaseEngine):
// the same cases on the in-memory engine of the control tests and on the
// panel's SQLite engine over a real file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "components_support.h"
#include "memory_presets.h"
#include "panel/store/store.h"
#include "support/contract_sides.h"
#include "support/failure_of.h"
#include "tarvo/platform/database.h"

namespace panel::test {
namespace {

using tarvo::Value;
namespace tp = tarvo::platform;
namespace fehler = tarvo::fehler;

// The rows every side starts with: two of W1 around one of W2, the third
// with a NULL Max.
struct Seed {
  const char* type;
  const char* var;
  // Seeded as 0, 1 and 2 and stored by both sides in the column offset_or_bitno.
  std::int32_t element;
  double min;
  // An empty optional is the NULL case: MemorySide leaves the key out of the row, SqliteSide hands
  // the empty optional on.
  std::optional<double> max;
};
const Seed kSeed[] = {
    {"W1", "Ch1.W1_a", 0, 1, 10}, {"W2", "Ch1.W2_b", 1, 2, 20}, {"W1", "Ch1.W1_c", 2, 3, {}}};

// The typed tests use a side through engine, file and missing() alone, so both sides must keep
// these names and seed the same rows in the same order.
struct MemorySide {
  static constexpr const char* kName = "Memory";
  tarvo::test::MemoryPresetEngine engine;
  const std::string file = "Tarvo\\Tarvo.mdb";

  MemorySide() {
    auto& t = engine.files[file];
    for (const Seed& s : kSeed) {
      tarvo::test::MemoryPresetEngine::Row r{
          {"machine_type", Value(s.type)}, {"var_name", Value(s.var)}, {"offset_or_bitno", Value(s.element)},
          {"abs_min", Value(0.0)},         {"abs_max", Value(100.0)},  {"Min", Value(s.min)},
          {"Pass", Value(std::int32_t{0})}};
      // The third seed gets no Max key at all, yet the first test expects Null when reading it. A
      // known column absent from a row is therefore Null, while a column nobody knows fails with
      // FeldFehlt.
      if (s.max) r["Max"] = Value(*s.max);
      t.append(std::move(r));
    }
  }
  std::string missing() const { return file + ".missing"; }
};

// Members are built in the order they are declared: folder has to come before file, whose
// initializer asks it for its path.
struct SqliteSide {
  static constexpr const char* kName = "Sqlite";
  ScratchFolder folder;
  store::SqliteEngine engine{200};
  const std::string file = (folder.path() / "Tarvo.mdb").string();

  SqliteSide() {
    // The database has to exist before the rows are appended to it.
    store::createPresetDatabase(file);
    for (const Seed& s : kSeed) {
      // The fixed limits 0 and 100 match those of MemorySide; the edit test reads abs_max back as
      // 100 on both sides.
      store::appendPreset(file, {.machine_type = s.type,
                                 .var_name = s.var,
                                 .offset_or_bitno = s.element,
                                 .abs_min = 0,
                                 .abs_max = 100,
                                 .Min = s.min,
                                 .Max = s.max,
                                 .Pass = 0});
    }
  }
  std::string missing() const { return file + ".missing"; }
};

// GoogleTest builds a new fixture, and with it a newly seeded side, for each test, so a change
// made in one test is not seen by the next.
template <class Side>
class DatabaseContract : public ::testing::Test {
 protected:
  // Every call opens the same file again, which lets a test check through a second database what
  // it wrote through the first.
  std::unique_ptr<tp::Database> open() { return side.engine.openDatabase(side.file); }
  // The var_name of every row of a walk.
  static std::vector<std::string> walk(tp::Recordset& rs) {
    // Starts at the row the set stands on and leaves it past the last one; a field read after a
    // walk fails with KeinDatensatz.
    std::vector<std::string> out;
    for (; !rs.eof(); rs.moveNext()) out.push_back(tarvo::CStr(rs.field("var_name")));
    return out;
  }
  template <class F>
  static std::int32_t failureOf(F&& f) {
    return tarvo::test::failureOf(std::forward<F>(f));
  }

  Side side;
};

using Sides = ::testing::Types<MemorySide, SqliteSide>;
// Each case below runs once for each side.
TYPED_TEST_SUITE(DatabaseContract, Sides, tarvo::test::SideName);

TYPED_TEST(DatabaseContract, TheQueryWalksEveryRowInTheSameOrderWithItsColumns) {
  auto db = this->open();
  auto rs = db->openRecordset(tp::kPresetAbfrage);
  ASSERT_FALSE(rs->eof());
  EXPECT_EQ(tarvo::CStr(rs->field("machine_type")), "W1");
  EXPECT_EQ(tarvo::CStr(rs->field("VAR_NAME")), "Ch1.W1_a") << "column names without regard to case";
  EXPECT_EQ(tarvo::CInt(rs->field("offset_or_bitno")), 0);
  EXPECT_EQ(tarvo::CDbl(rs->field("max")), 10);
  EXPECT_EQ(this->failureOf([&] { (void)rs->field("no_such_column"); }), fehler::FeldFehlt);
  const std::vector<std::string> all = {"Ch1.W1_a", "Ch1.W2_b", "Ch1.W1_c"};
  // The reads above have not moved the set, so the walk still begins with Ch1.W1_a.
  EXPECT_EQ(this->walk(*rs), all) << "from the current row on";
  EXPECT_EQ(this->failureOf([&] { (void)rs->field("var_name"); }), fehler::KeinDatensatz) << "past the last";
  EXPECT_EQ(this->walk(*db->openRecordset(tp::kPresetAbfrage)), all) << "the same order again";

  // Two moves from the first row lead to Ch1.W1_c, the row seeded without a Max.
  auto third = db->openRecordset(tp::kPresetAbfrage);
  third->moveNext();
  third->moveNext();
  EXPECT_TRUE(third->field("Max").isNull());
}

// The machine type may narrow the query but need not: an engine that returns all three rows passes
// too, since the loop drops Ch1.W2_b. What counts is that no W1 row is lost and their order holds.
TYPED_TEST(DatabaseContract, AMachineTypeLeavesOutNoRowOfThatType) {
  auto db = this->open();
  std::vector<std::string> w1;
  for (const std::string& v : this->walk(*db->openRecordset(tp::kPresetAbfrage, "W1"))) {
    // rfind from position 0 matches at the start of the name only.
    if (v.rfind("Ch1.W1_", 0) == 0) w1.push_back(v);
  }
  EXPECT_EQ(w1, (std::vector<std::string>{"Ch1.W1_a", "Ch1.W1_c"}));
}

TYPED_TEST(DatabaseContract, ABookmarkFindsItsRowInAnotherRowSetAndTheWalkGoesOnAfterIt) {
  auto db = this->open();
  auto first = db->openRecordset(tp::kPresetAbfrage);
  first->moveNext();
  const std::string second = first->bookmark();
  auto other = db->openRecordset(tp::kPresetAbfrage);
  other->moveToBookmark(second);
  EXPECT_EQ(tarvo::CStr(other->field("var_name")), "Ch1.W2_b");
  // The bookmark depends on the row and not on the row set it was taken from, so both sets give
  // the same text.
  EXPECT_EQ(other->bookmark(), second);
  other->moveNext();
  EXPECT_EQ(tarvo::CStr(other->field("var_name")), "Ch1.W1_c");
  // A bookmark of no row fails at the move or at the first read of the row.
  for (const std::string bad : {"", "x", "999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(this->failureOf([&] {
      other->moveToBookmark(bad);
      (void)other->field("var_name");
    }),
              fehler::KeinLesezeichen);
  }
}

TYPED_TEST(DatabaseContract, AChangeNeedsEditAndIsSeenByTheNextRowSet) {
  auto db = this->open();
  auto rs = db->openRecordset(tp::kPresetAbfrage);
  // Both refusals come before edit(), and the edit below must still succeed after them.
  EXPECT_EQ(this->failureOf([&] { rs->setField("Min", Value(5.0)); }), fehler::AktualisierenOhneEdit);
  EXPECT_EQ(this->failureOf([&] { rs->update(); }), fehler::AktualisierenOhneEdit);
  rs->edit();
  rs->setField("min", Value(5.0));
  rs->setField("Max", Value(50.0));
  rs->update();
  EXPECT_EQ(this->failureOf([&] { rs->update(); }), fehler::AktualisierenOhneEdit) << "one update per edit";
  // A new row set is read because rs itself could show its own buffer without anything having
  // reached the database.
  auto again = db->openRecordset(tp::kPresetAbfrage);
  EXPECT_EQ(tarvo::CDbl(again->field("Min")), 5);
  EXPECT_EQ(tarvo::CDbl(again->field("Max")), 50);
  EXPECT_EQ(tarvo::CDbl(again->field("abs_max")), 100) << "the other columns stay";
}

TYPED_TEST(DatabaseContract, ARollbackUndoesTheTransactionAndACommitKeepsIt) {
  // The rollback has to run first: its check expects the seeded Min of 1, which the commit pass
  // replaces with 7 for good.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    auto db = this->open();
    db->beginTrans();
    auto rs = db->openRecordset(tp::kPresetAbfrage);
    rs->edit();
    rs->setField("Min", Value(commit ? 7.0 : 6.0));
    rs->update();
    // Row set and database are closed before the check, so the value read below comes from a newly
    // opened database.
    rs->close();
    if (commit) {
      db->commitTrans();
    } else {
      db->rollback();
    }
    db->close();
    // The database returned by open() is destroyed at the end of this statement, so the row set
    // has to stay readable without it.
    auto check = this->open()->openRecordset(tp::kPresetAbfrage);
    EXPECT_EQ(tarvo::CDbl(check->field("Min")), commit ? 7 : 1);
  }
}

TYPED_TEST(DatabaseContract, AMissingOrEmptyNameIsNoDatabase) {
  // SQLite by default creates a file that is not there; the engine must report the missing name
  // instead of opening an empty database.
  for (const std::string& name : {std::string(), this->side.missing()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(this->failureOf([&] { (void)this->side.engine.openDatabase(name); }),
              fehler::DatenbankDateiFehlt);
  }
}

}  // namespace
}  // namespace panel::test

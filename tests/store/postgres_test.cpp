// The preset engine on a PostgreSQL server that the test starts itself: the
// link file, the walk, bookmarks and guarded updates, one transaction per
// save, the lock wait, a server that goes away, the errors that name the
// server and never a password, and the copy between a SQLite file and the
// server.
#include "panel/store/postgres.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/postgres_server.h"
#include "panel/store/store.h"
#include "support/skip.h"
#include "support/wait_for.h"
#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"

namespace {

namespace fs = std::filesystem;
using panel::store::PostgresEngine;
using panel::store::PresetRow;
using tarvo::Failure;
using tarvo::Value;
using tarvo::test::PostgresServer;
using ::testing::HasSubstr;
using ::testing::Not;

// The text has no WHERE clause. Tests narrow the walk by passing a machine type as the second
// argument of openRecordset, and leave it out to walk the whole table.
constexpr const char* kQuery = "SELECT PRESET_DEFS.* FROM PRESET_DEFS";

// One server for the whole file: starting one takes a second or two.
PostgresServer& server() {
  // Built on the first call and kept until the process ends. Because all tests here share it, a
  // test that halts it must also restart it, or the tests after it have no server to work on.
  static PostgresServer s;
  return s;
}

class Postgres : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server().running()) TARVO_SKIP_MISSING(server().whyNot());
    static int counter = 0;
    database_ = "t_" + std::to_string(++counter);
    ASSERT_TRUE(server().createDatabase(database_));
    conninfo_ = server().conninfo(database_);
    panel::store::initServer(conninfo_);
    folder_ = fs::temp_directory_path() / ("tarvo_pg_" + std::to_string(::getpid()) + "_" + database_);
    fs::create_directories(folder_);
    link_ = (folder_ / "Tarvo.mdb").string();
    std::ofstream(link_) << "[PresetServer]\nConnection=" << conninfo_ << "\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Loads the server by way of a SQLite file and copyPresets, so rows arrive in the order given
  // and take rising ids. The closing false forbids replacing: a target that already holds rows is
  // refused, so a test can fill its database once.
  void fill(const std::vector<PresetRow>& rows) {
    const fs::path sqlite = folder_ / "source.sqlite";
    panel::store::createPresetDatabase(sqlite.string());
    panel::store::appendPresets(sqlite.string(), rows);
    panel::store::copyPresets(panel::store::presetPlace(sqlite.string()), panel::store::presetPlace(link_),
                              false);
  }
  // Runs the statement through psql, outside the engine's connection, so a change made here counts
  // as another session's. A failed statement is recorded with psql's output but does not stop the
  // test.
  std::string sql(const std::string& statement) {
    std::string out;
    EXPECT_TRUE(server().psql(database_, statement, &out)) << out;
    return out;
  }
  // The fixed values are abs_min 0, abs_max 1000, Min 10 and Pass 2; tests vary Max. The deferred
  // save test relies on Min being 10. For example, row("W1", 0) has the name
  // Ch1.W1_T_drehzahl<.mW1_dreh> and Max 500.
  static PresetRow row(const std::string& m, std::int64_t e, double max = 500) {
    return {m, "Ch1." + m + "_T_drehzahl<.m" + m + "_dreh>", e, 0, 1000, 10, max, 2};
  }

  std::string database_;
  std::string conninfo_;
  fs::path folder_;
  std::string link_;
};

// Of the four rows the walk for W1 must give offsets 0 and 1: W2 sits between them and is passed
// over, and w1 with offset 2 is another machine.
TEST_F(Postgres, ALinkFileOpensTheServerAndTheWalkGivesOneMachineInIdOrder) {
  fill({row("W1", 0), row("W2", 0), row("W1", 1), row("w1", 2)});
  panel::store::PresetEngine engine;
  auto db = engine.openDatabase(link_);
  auto rs = db->openRecordset(kQuery, std::string("W1"));
  std::vector<std::pair<std::string, double>> seen;
  std::vector<std::string> bookmarks;
  for (; !rs->eof(); rs->moveNext()) {
    // Column names are written in different letter case on purpose here and below. Unlike machine
    // types, they are matched without regard to case.
    seen.emplace_back(tarvo::CStr(rs->field("machine_type")), tarvo::CDbl(rs->field("OFFSET_OR_BITNO")));
    bookmarks.push_back(rs->bookmark());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>>{{"W1", 0}, {"W1", 1}}))
      << "letter case counts, as in the SQLite store";
  // The walk has ended at eof, and the bookmark brings the recordset back to a readable row, the
  // second one with offset 1.
  rs->moveToBookmark(bookmarks[1]);
  EXPECT_EQ(tarvo::CDbl(rs->field("offset_or_bitno")), 1);
  EXPECT_THROW(rs->field("no_such_column"), Failure);
  // A bookmark of no row: reading it fails, as in the SQLite store.
  rs->moveToBookmark("999999");
  // Moving to a well-formed id that has no row succeeds, so the failure is expected at the read. A
  // text that is no number, such as 12x below, already fails at the move.
  try {
    (void)rs->field("Max");
    ADD_FAILURE() << "a bookmark of no row";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), tarvo::fehler::KeinLesezeichen);
  }
  EXPECT_THROW(rs->moveToBookmark("12x"), Failure);
}

// Shows the guard of an update: expectField names the value the panel read earlier, and update
// fails if the row now holds another. Row 1 still holds 500 and passes. Row 2 holds 650 where 600
// is expected, so the save stops there.
TEST_F(Postgres, AnUpdateWritesOnlyWhileTheRowStillHoldsWhatThePanelRead) {
  fill({row("W1", 0, 500), row("W1", 1, 600)});
  PostgresEngine engine;
  auto db = engine.openDatabase(link_);
  auto rs = db->openRecordset(kQuery, std::string("W1"));
  const std::string first = rs->bookmark();
  rs->moveNext();
  const std::string second = rs->bookmark();

  // Another panel changes row 2 meanwhile.
  sql("UPDATE preset_defs SET max = 650 WHERE id = " + second);

  db->beginTrans();
  rs->moveToBookmark(first);
  rs->edit();
  rs->setField("Max", Value(550.0));
  rs->expectField("Max", Value(500.0));
  rs->update();
  rs->moveToBookmark(second);
  rs->edit();
  rs->setField("Max", Value(700.0));
  rs->expectField("Max", Value(600.0));
  try {
    rs->update();
    ADD_FAILURE() << "row 2 was changed elsewhere";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 3197);
    EXPECT_THAT(f.description(), HasSubstr("changed elsewhere"));
  }
  db->rollback();
  // Had the update of row 1 survived, the output would show 550 and 650, and the search for 500
  // would fail. Finding 500 proves that the rollback also took back the update that had succeeded.
  EXPECT_THAT(sql("SELECT max FROM preset_defs ORDER BY id"), AllOf(HasSubstr("500"), HasSubstr("650")))
      << "nothing of the failed save is kept";
}

// Uses two engines with a connection each, since a row lock holds up only other transactions. The
// other side must update first and keep its transaction open until the save under test has failed.
TEST_F(Postgres, ARowHeldByAnotherPanelIsWaitedForThenTheSaveFailsAsLocked) {
  fill({row("W1", 0)});
  PostgresEngine engine(300);
  auto other = engine.openServer(conninfo_);
  auto otherRows = other->openRecordset(kQuery);
  other->beginTrans();
  otherRows->edit();
  otherRows->setField("Max", Value(1.0));
  otherRows->update();  // holds the row until its transaction ends

  PostgresEngine mine(300);
  auto db = mine.openDatabase(link_);
  // Opening the recordset works although the row is held, because a plain SELECT in PostgreSQL
  // does not wait for row locks. The wait begins at the update.
  auto rs = db->openRecordset(kQuery);
  db->beginTrans();
  rs->edit();
  rs->setField("Max", Value(2.0));
  try {
    rs->update();
    ADD_FAILURE() << "the row is held";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), tarvo::fehler::Gesperrt);
    EXPECT_THAT(f.description(), HasSubstr("locked"));
  }
  db->rollback();
  other->rollback();
}

// With deferUpdateChecks an update is sent without its answer being judged at once, so a conflict
// in row 290 of 300 comes out at the commit. Two kinds of conflict are tried, then a save without
// one on the same engine.
TEST_F(Postgres, ASaveWhoseChecksComeWithTheCommitFailsThereAndKeepsNothing) {
  // More rows than the engine sends before it reads their answers, the
  // troubled one near the end.
  constexpr int kRows = 300;
  constexpr int kTroubled = 290;
  std::vector<PresetRow> rows;
  rows.reserve(kRows);
  for (int e = 0; e < kRows; ++e) rows.push_back(row("W1", e, 500));
  fill(rows);
  struct Case {
    const char* what;
    std::function<void(const std::string& id)> meanwhile;  // done to the troubled row by another panel
    std::int32_t number;
    const char* says;
  };
  // Lives outside the lambda that fills it. If the connection were closed when the lambda returns,
  // its transaction would end and the row would no longer be held during the save.
  std::unique_ptr<tarvo::platform::Database> holder;
  PostgresEngine others(300);
  const std::vector<Case> cases = {
      {"changed elsewhere",
       [&](const std::string& id) { sql("UPDATE preset_defs SET max = 650 WHERE id = " + id); },
       tarvo::fehler::AnderswoGeaendert, "changed elsewhere"},
      {"held by another panel",
       [&](const std::string& id) {
         holder = others.openServer(conninfo_);
         auto rs = holder->openRecordset(kQuery);
         rs->moveToBookmark(id);
         holder->beginTrans();
         rs->edit();
         rs->setField("Min", Value(1.0));
         rs->update();
       },
       tarvo::fehler::Gesperrt, "locked"},
  };
  // Reads through a connection of its own, so it sees committed values and nothing that is still
  // pending in the save under test.
  const auto withMax = [&](double max) {
    int n = 0;
    for (const auto& [id, r] : panel::store::readServerPresets(conninfo_)) n += r.Max == max ? 1 : 0;
    return n;
  };
  PostgresEngine engine(300);
  // The Max that all rows hold when a round starts. The save writes 501, a value no row has
  // otherwise, so counting 501 afterwards tells whether anything was kept.
  const double next = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = engine.openDatabase(link_);
    auto rs = db->openRecordset(kQuery, std::string("W1"));
    std::vector<std::string> ids;
    // The ids are gathered before the conflict is made, so the panel's view of the rows is older
    // than the other panel's change.
    for (; !rs->eof(); rs->moveNext()) ids.push_back(rs->bookmark());
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kRows));
    c.meanwhile(ids[kTroubled]);
    db->beginTrans();
    // Called after beginTrans and before the first update. The updates below stand outside the try
    // block, so one that threw early would fail the test.
    db->deferUpdateChecks();
    for (const std::string& id : ids) {
      rs->moveToBookmark(id);
      rs->edit();
      rs->setField("Max", Value(next + 1));
      rs->expectField("Max", Value(next));
      // Gives the troubled row one more expected value than its neighbours, so its statement
      // differs from the others in the batch. Min is 10 from row().
      if (id == ids[kTroubled]) rs->expectField("Min", Value(10.0));
      rs->update();
    }
    try {
      db->commitTrans();
      ADD_FAILURE() << "committed";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), c.number) << f.description();
      EXPECT_THAT(f.description(), HasSubstr(c.says));
    }
    db->rollback();
    db->close();
    // The holder must let go before the reset below, which updates all rows and would otherwise
    // wait for the held one.
    if (holder) {
      holder->rollback();
      holder.reset();
    }
    EXPECT_EQ(withMax(next + 1), 0) << "nothing of the save is kept";
    // In the first round the troubled row was left at 650. Setting all rows to 500 again gives the
    // next round and the closing save the value they expect.
    sql("UPDATE preset_defs SET max = 500");
  }
  // The same engine's next save goes through, its checks with the commit.
  auto db = engine.openDatabase(link_);
  auto rs = db->openRecordset(kQuery, std::string("W1"));
  db->beginTrans();
  db->deferUpdateChecks();
  // This save edits during the walk instead of going back by bookmark, so moveNext must still work
  // after an update whose answer is outstanding.
  for (; !rs->eof(); rs->moveNext()) {
    rs->edit();
    rs->setField("Max", Value(777.0));
    rs->expectField("Max", Value(500.0));
    rs->update();
  }
  db->commitTrans();
  EXPECT_EQ(withMax(777), kRows);
}

// Opens with a connection text directly, where a password is accepted, unlike in a link file. The
// message must hold the socket folder and the user or database at fault, while the password given
// stays out of it.
TEST_F(Postgres, ErrorsNameTheServerNeverThePassword) {
  ASSERT_TRUE(server().createRole("panel_user", "right-secret-7"));
  struct Case {
    const char* what;
    std::string conninfo;
    const char* names;
  };
  const std::vector<Case> cases = {
      {"wrong password", server().conninfo(database_, "panel_user") + " password=wrong-secret-9",
       "panel_user"},
      {"missing database", server().conninfo("no_such_database"), "no_such_database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PostgresEngine engine;
    try {
      engine.openServer(c.conninfo);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), tarvo::fehler::DatenbankDefekt);
      EXPECT_THAT(f.description(), HasSubstr(server().socketFolder()));
      EXPECT_THAT(f.description(), HasSubstr(c.names));
      EXPECT_THAT(f.description(), Not(HasSubstr("wrong-secret-9")));
    }
  }
}

// A secret in the panel folder, in whatever line or form, refuses the whole
// link file before anything is sent to a server; so does a file that names
// no usable server.
TEST_F(Postgres, ALinkFileWithASecretOrWithoutAServerIsRefused) {
  const std::string inFolder = (folder_ / "pgpass").string();
  std::ofstream(inFolder) << "*:*:*:*:hunter2\n";
  const fs::path outside = fs::temp_directory_path() / ("tarvo_pgpass_link_" + std::to_string(::getpid()));
  fs::remove(outside);
  fs::create_symlink(inFolder, outside);
  const std::string c = "Connection=" + conninfo_;
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"Connection=host=/tmp dbname=x password=hunter2", "a password"},
      {c + " sslpassword=hunter2", "a sslpassword"},
      {"Connection=postgresql://panel:hunter2@localhost/presets", "a password"},
      {c + "\nPassword=hunter2", "a password"},
      {c + "\nConnection=host=/tmp password=hunter2", "a password"},
      {c + "\n[Other]\nsslpassword=hunter2", "a sslpassword"},
      {c + " passfile=" + inFolder, "a passfile in the panel folder"},
      {c + " passfile=" + (folder_ / "sub" / ".." / "pgpass").string(), "a passfile in the panel folder"},
      {c + " passfile=" + outside.string(), "a passfile in the panel folder"},
      {c + "\nPassFile=" + inFolder, "a passfile in the panel folder"},
      {"", "names no server"},
      {"Connection=host=/tmp dbname='unterminated", "no valid connection"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    std::ofstream(link_, std::ios::trunc) << "[PresetServer]\n" << k.text << "\n";
    try {
      panel::store::PresetEngine(2000, folder_).openDatabase(link_);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), tarvo::fehler::DatenbankFormat);
      EXPECT_THAT(f.description(), HasSubstr(k.says));
      EXPECT_THAT(f.description(), Not(HasSubstr("hunter2")));
    }
  }
  fs::remove(outside);
  // A password file outside the panel folder is libpq's to read.
  std::ofstream(link_, std::ios::trunc) << "[PresetServer]\n"
                                        << c << " passfile=" << server().socketFolder() << "/none\n";
  EXPECT_NO_THROW(panel::store::PresetEngine(2000, folder_).openDatabase(link_));
  // A file that is neither a link nor a SQLite database is the SQLite
  // store's to refuse.
  std::ofstream(link_, std::ios::trunc) << "just text\n";
  EXPECT_THROW(panel::store::PresetEngine().openDatabase(link_), Failure);
}

// The first update reaches the server and the second meets a stopped one. Neither may remain, as
// the transaction was never committed: after the restart the first row must read 500, not 1.
TEST_F(Postgres, AServerStoppedDuringASaveKeepsNothingHalfWrittenAndTheNextLoadTriesAgain) {
  fill({row("W1", 0, 500), row("W1", 1, 600)});
  PostgresEngine engine;
  {
    // The inner block drops the connection and recordset of the lost save before the server comes
    // back, so what follows depends on a new connection.
    auto db = engine.openDatabase(link_);
    auto rs = db->openRecordset(kQuery);
    db->beginTrans();
    rs->edit();
    rs->setField("Max", Value(1.0));
    rs->update();
    ASSERT_TRUE(server().halt());
    // Stands outside any expected failure: stepping to the next row still has to work with the
    // server down, and only the update and the commit may throw.
    rs->moveNext();
    rs->edit();
    rs->setField("Max", Value(2.0));
    EXPECT_THROW(rs->update(), Failure);
    EXPECT_THROW(db->commitTrans(), Failure);
  }
  EXPECT_THROW(engine.openDatabase(link_), Failure) << "the server is down";
  ASSERT_TRUE(server().restart());
  // The same engine object has just failed to open, so this also shows that a failure is not
  // remembered.
  auto db = engine.openDatabase(link_);
  auto rs = db->openRecordset(kQuery);
  EXPECT_EQ(tarvo::CDbl(rs->field("Max")), 500) << "the first update of the lost save did not stay";
}

// Takes three rows from SQLite to the server and back. The W3 row has no offset, which would come
// back as 0 if NULL were lost on the way.
TEST_F(Postgres, CopyMovesEveryPresetBetweenSqliteAndTheServerAndRefusesAFullTarget) {
  const std::vector<PresetRow> rows = {row("W1", 0), row("W2", 3), {"W3", std::nullopt, 1, 0, 0, 0, 0, 1}};
  fill(rows);
  const fs::path back = folder_ / "back.sqlite";
  panel::store::createPresetDatabase(back.string());
  // The postgres: prefix names the server by its connection text, without a link file. The result
  // of copyPresets is the number of rows copied, here 3.
  EXPECT_EQ(panel::store::copyPresets(panel::store::presetPlace("postgres:" + conninfo_),
                                      panel::store::presetPlace(back.string()), false),
            rows.size());
  std::vector<PresetRow> copied;
  for (auto& [id, r] : panel::store::readPresets(back.string())) copied.push_back(r);
  EXPECT_EQ(copied, rows) << "NULLs, numbers and texts come back as they went";

  EXPECT_THROW(panel::store::copyPresets(panel::store::presetPlace(back.string()),
                                         panel::store::presetPlace(link_), false),
               Failure);
  // With true the three rows already on the server are replaced. Adding would leave six, which the
  // count below rules out.
  EXPECT_EQ(panel::store::copyPresets(panel::store::presetPlace(back.string()),
                                      panel::store::presetPlace(link_), true),
            rows.size());
  EXPECT_EQ(panel::store::readServerPresets(conninfo_).size(), rows.size()) << "replaced, not added";
}

}  // namespace

namespace {

// Adds five lines while the server is down, then lets a second object with the same panel name and
// outbox file send them. What is waiting must outlive the first object, so it has to be in the
// file.
TEST_F(Postgres, TheAuditCopyCatchesUpAfterTheServerWasAwayWithNothingLostOrTwice) {
  const fs::path outbox = folder_ / "Log" / "audit.server-outbox";
  // Counts rows and distinct numbers side by side; equal counts mean that no number is stored
  // twice. The searched text 6 |     6 follows the column layout of psql.
  auto rows = [&] {
    std::string out;
    server().psql(database_, "SELECT count(*), count(DISTINCT seq) FROM audit_trail WHERE panel = 'p1'",
                  &out);
    return out;
  };
  {
    panel::store::ServerAudit copy(conninfo_, "p1", outbox, std::chrono::milliseconds(50));
    // Halted before the first add, so none of the five lines can reach the server early and the
    // count of waiting lines is certain.
    ASSERT_TRUE(server().halt());
    for (int i = 0; i < 5; ++i) copy.add(R"({"event":"line )" + std::to_string(i) + R"("})");
    EXPECT_FALSE(copy.sendNow()) << "the server is away";
    EXPECT_EQ(copy.waiting(), 5U);
    EXPECT_THAT(copy.lastError(), HasSubstr(server().socketFolder()));
  }
  // A new run of the panel finds what the last one could not send.
  ASSERT_TRUE(server().restart());
  panel::store::ServerAudit copy(conninfo_, "p1", outbox, std::chrono::milliseconds(50));
  copy.add(R"({"event":"line 5"})");
  EXPECT_TRUE(copy.sendNow());
  EXPECT_EQ(copy.waiting(), 0U);
  EXPECT_THAT(rows(), HasSubstr("6 |     6")) << rows();
  // A send that is repeated (a crash after the server took it) stores nothing twice.
  std::ofstream(outbox, std::ios::app) << "1\t{\"event\":\"again\"}\n1\t{\"event\":\"again\"}\n";
  // Both appended lines carry the number 1, so they must become one row: the count goes from 6 to
  // 7, not to 8.
  EXPECT_TRUE(copy.sendNow());
  EXPECT_THAT(rows(), HasSubstr("7 |     7")) << rows();
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;
using Stopped = PostgresServer::Stopped;
using namespace std::chrono_literals;

// How long a failure took, and what it said.
struct Outcome {
  bool failed = false;
  std::string says;
  Clock::duration took{};
};
Outcome timed(const std::function<void()>& step) {
  Outcome o;
  const auto start = Clock::now();
  try {
    step();
  } catch (const Failure& f) {
    o.failed = true;
    o.says = f.description();
  }
  o.took = Clock::now() - start;
  return o;
}

// The server's process of a connection is stopped at one moment of the
// panel's work: what waits on it gives up at the deadline, says so, and
// the next try works (on a new connection, while the stopped one still
// hangs).
TEST_F(Postgres, AServerThatStopsAnsweringFailsWithinTheDeadlineAndTheNextTryWorks) {
  fill({row("W1", 0, 500), row("W1", 1, 600)});
  constexpr auto kDeadline = 1000ms;
  enum class When { BeforeALoad, AfterTheStartUp, DuringASave };
  const struct {
    const char* name;
    When when;
  } cases[] = {
      {"a kept connection before the next load", When::BeforeALoad},
      {"a new connection that completed its start-up", When::AfterTheStartUp},
      {"during a save, before its commit", When::DuringASave},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The link's application_name stands: it finds the connection's process.
    const std::string app = "stall_" + std::to_string(++n);
    std::ofstream(link_, std::ios::trunc)
        << "[PresetServer]\nConnection=" << conninfo_ << " application_name=" << app << "\n";
    PostgresEngine engine(300, kDeadline);
    const auto backends = [&] { return server().backendsOf(app); };
    Outcome o;
    if (c.when == When::BeforeALoad) {
      engine.openDatabase(link_)->openRecordset(kQuery, std::string("W1"));
      ASSERT_EQ(backends().size(), 1U) << "the connection is kept for the next load";
      Stopped stopped(backends());
      o = timed([&] { engine.openDatabase(link_)->openRecordset(kQuery, std::string("W1")); });
    } else if (c.when == When::AfterTheStartUp) {
      auto db = engine.openDatabase(link_);
      Stopped stopped(backends());
      o = timed([&] { db->openRecordset(kQuery, std::string("W1")); });
      EXPECT_THROW(db->openRecordset(kQuery), Failure) << "the given-up connection is not used again";
    } else {
      auto db = engine.openDatabase(link_);
      auto rs = db->openRecordset(kQuery, std::string("W1"));
      db->beginTrans();
      db->deferUpdateChecks();
      rs->edit();
      rs->setField("Max", Value(1.0));
      rs->update();
      Stopped stopped(backends());
      o = timed([&] { db->commitTrans(); });
      db.reset();
      stopped.resume();
    }
    EXPECT_TRUE(o.failed);
    EXPECT_THAT(o.says, HasSubstr("no answer within 1 s"));
    EXPECT_THAT(o.says, HasSubstr(server().socketFolder())) << "the server is named";
    EXPECT_GE(o.took, kDeadline * 9 / 10) << "the panel waited for the server";
    EXPECT_LT(o.took, kDeadline + 3s) << "and no longer";
    // The next load connects anew and works.
    auto db = engine.openDatabase(link_);
    auto rs = db->openRecordset(kQuery, std::string("W1"));
    EXPECT_EQ(tarvo::CDbl(rs->field("Max")), 500) << "nothing of a save that failed is kept";
  }
}

// A link that asks to wait for ever on a server whose main process hangs
// (connections are taken by the system, never answered) gets the panel's
// deadline.
TEST_F(Postgres, AConnectToASilentServerEndsAtTheDeadlineWhateverTheLinkAsks) {
  fill({row("W1", 0, 500)});
  const struct {
    const char* timeout;
    std::chrono::milliseconds waits;
  } cases[] = {
      {"connect_timeout=0", panel::store::kServerDeadline},
      {"connect_timeout=2", 2s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    std::string conninfo = conninfo_;
    conninfo.replace(conninfo.find("connect_timeout=5"), 17, c.timeout);
    std::ofstream(link_, std::ios::trunc) << "[PresetServer]\nConnection=" << conninfo << "\n";
    panel::store::PresetEngine engine;  // the panel's engine, with its own deadline
    Stopped stopped({server().mainProcess()});
    const Outcome o = timed([&] { engine.openDatabase(link_); });
    stopped.resume();
    EXPECT_TRUE(o.failed);
    EXPECT_THAT(o.says, HasSubstr("cannot connect"));
    EXPECT_GE(o.took, c.waits * 9 / 10);
    EXPECT_LT(o.took, c.waits + 3s);
    EXPECT_NO_THROW(engine.openDatabase(link_)) << "the server answers again";
  }
}

}  // namespace

namespace {

// Lines that come while a copy is under way go right after it, not at the
// next retry; the link's application_name names the connection, the
// panel's own only where none is given.
TEST_F(Postgres, TheAuditCopySendsLinesThatCameDuringASendAtOnce) {
  const fs::path outbox = folder_ / "Log" / "audit.server-outbox";
  panel::store::ServerAudit copy(conninfo_ + " application_name=audit_p1", "p1", outbox,
                                 std::chrono::hours(1));
  const auto sentWithin = [&](std::chrono::milliseconds bound) {
    return tarvo::test::waitFor([&] { return copy.waiting() == 0; }, bound);
  };
  copy.add(R"({"event":"first"})");
  ASSERT_TRUE(sentWithin(5s)) << copy.lastError();
  const auto backends = server().backendsOf("audit_p1");
  ASSERT_EQ(backends.size(), 1U) << "the link's application_name stands";
  {
    // The server hangs for a moment while the second line is sent.
    Stopped stopped(backends);
    copy.add(R"({"event":"second"})");
    std::this_thread::sleep_for(200ms);
    copy.add(R"({"event":"third"})");
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(sentWithin(5s)) << "the third line waits for no retry: " << copy.lastError();
  EXPECT_EQ(server().values(database_, "SELECT count(*) FROM audit_trail WHERE panel = 'p1'"),
            std::vector<std::string>{"3"});

  panel::store::ServerAudit plain(conninfo_, "p2", folder_ / "Log" / "p2.outbox");
  plain.add(R"({"event":"first"})");
  ASSERT_TRUE(plain.sendNow()) << plain.lastError();
  EXPECT_FALSE(server().backendsOf("tarvo-panel").empty()) << "the panel's own name where none is given";
}

}  // namespace

// Two panels on one preset database: each save writes only its own edits
// and never a row that changed or moved since the panel read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"
#include "tarvo/config/presets.h"
#include "tarvo/platform/database.h"
#include "tarvo/state/module.h"

namespace tarvo::test {
namespace {

using panel::store::PresetRow;
using panel::store::readPresets;

// One panel: its own process-wide state and engine on the shared file.
struct Panel {
  explicit Panel(StoreFixture& f, std::chrono::milliseconds serverFrist = panel::store::kServerDeadline) {
    f.verbinde(plattform, 2000, serverFrist);
  }
  std::int16_t lade(const std::string& maschine = "W1") {
    return INI_Datenbank_Einlesen(modul, kDb, maschine, "alle");
  }
  void speichere() { INI_Datenbank_Schreiben(modul, kDb, "alle"); }
  // The loaded record of element e of the first column.
  Vorgabe& rec(int e) {
    const std::int16_t p = INI_Daten_Lesen(modul, dreh(maschine), static_cast<std::int16_t>(e));
    EXPECT_GT(p, 0) << "element " << e;
    return modul.VorgabenListe.at(static_cast<std::size_t>(std::max<int>(p, 1) - 1));
  }
  [[nodiscard]] std::vector<std::int32_t> nummern() const {
    std::vector<std::int32_t> n;
    for (const auto& b : plattform.reports) n.push_back(static_cast<std::int32_t>(b.number));
    return n;
  }
  std::string maschine = "W1";
  FakePlattform plattform;
  Module modul{plattform};
};

class SharedPresetsOn : public StoreFixture {
 protected:
  explicit SharedPresetsOn(Engine e) { engine = e; }
  static std::vector<PresetRow> zeilen(const std::string& m, int anzahl, double wert) {
    std::vector<PresetRow> z;
    z.reserve(static_cast<std::size_t>(anzahl));
    for (int e = 0; e < anzahl; ++e) z.push_back(zeile(m, dreh(m), e, wert + e));
    return z;
  }
  // The Max of element e of machine m in the file.
  double maxIn(const std::string& m, int e) {
    for (const auto& [id, r] : lesen()) {
      if (r.machine_type == m && r.offset_or_bitno == e) return r.Max.value_or(-1);
    }
    return -1;
  }
  // A legacy table, as converted files have it: no INTEGER PRIMARY KEY, so
  // VACUUM may give the rows new rowids.
  void anlegenOhneSchluessel(const std::vector<PresetRow>& z) {
    anlegen({});
    {
      Sqlite s(datei);
      s.exec("DROP TABLE PRESET_DEFS");
      s.exec(
          "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER, abs_min "
          "REAL, "
          "abs_max REAL, Min REAL, Max REAL, Pass INTEGER)");
    }
    panel::store::appendPresets(datei, z);
  }
};

class SharedPresets : public ::testing::Test, public SharedPresetsOn {
 protected:
  SharedPresets() : SharedPresetsOn(Engine::Sqlite) {}
};

// Panels that share a plant's server lose no edits either.
class SharedPresetsOnEachEngine : public ::testing::TestWithParam<Engine>, public SharedPresetsOn {
 protected:
  SharedPresetsOnEachEngine() : SharedPresetsOn(GetParam()) {}
  void SetUp() override { TARVO_SKIP_WITHOUT_SERVER(*this); }
};
INSTANTIATE_TEST_SUITE_P(Engines, SharedPresetsOnEachEngine,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), engineName);

TEST_P(SharedPresetsOnEachEngine, EditsOfTwoPanelsSavedInTurnAllSurvive) {
  anlegen(zeilen("W1", 8, 0));
  Panel a(*this);
  Panel b(*this);
  ASSERT_EQ(a.lade(), 8);
  ASSERT_EQ(b.lade(), 8);
  b.rec(3).Max = 333;
  b.speichere();
  a.rec(5).Max = 555;
  a.speichere();  // A loaded before B saved row 3
  b.rec(3).Min = 33;
  b.speichere();
  a.rec(5).Min = 55;
  a.speichere();
  EXPECT_TRUE(a.plattform.reports.empty());
  EXPECT_TRUE(b.plattform.reports.empty());
  EXPECT_EQ(maxIn("W1", 3), 333);
  EXPECT_EQ(maxIn("W1", 5), 555);
  for (const auto& [id, r] : lesen()) {
    if (r.offset_or_bitno == 3) {
      EXPECT_EQ(r.Min, 33);
    }
    if (r.offset_or_bitno == 5) {
      EXPECT_EQ(r.Min, 55);
    }
  }
}

TEST_P(SharedPresetsOnEachEngine, EditsOfTwoPanelsSavedAtOnceAllSurvive) {
  anlegen(zeilen("W1", 16, 0));
  Panel a(*this);
  Panel b(*this);
  ASSERT_EQ(a.lade(), 16);
  ASSERT_EQ(b.lade(), 16);
  constexpr int kRunden = 40;
  // Each panel edits its own rows, round after round, while the other saves.
  const auto arbeite = [](Panel& p, int ersteZeile) {
    for (int i = 1; i <= kRunden; ++i) {
      for (int e = ersteZeile; e < 16; e += 2) p.rec(e).Max = 1000 * i + e;
      p.speichere();
    }
  };
  std::thread ta([&] { arbeite(a, 0); });
  std::thread tb([&] { arbeite(b, 1); });
  ta.join();
  tb.join();
  EXPECT_TRUE(a.plattform.reports.empty()) << a.plattform.reports.front().description;
  EXPECT_TRUE(b.plattform.reports.empty()) << b.plattform.reports.front().description;
  for (int e = 0; e < 16; ++e) {
    SCOPED_TRACE("element " + std::to_string(e));
    EXPECT_EQ(maxIn("W1", e), 1000 * kRunden + e);
  }
}

TEST_P(SharedPresetsOnEachEngine, ARowChangedElsewhereIsNotOverwrittenAndTheSaveSaysSo) {
  anlegen(zeilen("W1", 4, 0));
  Panel a(*this);
  Panel b(*this);
  ASSERT_EQ(a.lade(), 4);
  ASSERT_EQ(b.lade(), 4);
  b.rec(2).Max = 222;
  b.speichere();
  a.rec(1).Max = 111;
  a.rec(2).Max = 999;  // the same column of the same row: B's edit stands
  a.speichere();

  ASSERT_EQ(a.nummern(), std::vector<std::int32_t>{fehler::AnderswoGeaendert});
  EXPECT_NE(a.plattform.reports[0].description.find("changed elsewhere"), std::string::npos);
  EXPECT_NE(a.plattform.reports[0].description.find(ort()), std::string::npos);
  EXPECT_EQ(maxIn("W1", 2), 222);
  EXPECT_EQ(maxIn("W1", 1), 501) << "all or nothing: A's other edit is not kept either";
  EXPECT_EQ(a.rec(2).Max, 222) << "the presets were loaded again";
  EXPECT_EQ(a.rec(1).Max, 501);

  // After the new load the operator's next save goes through.
  a.rec(2).Max = 999;
  a.speichere();
  EXPECT_EQ(a.nummern().size(), 1U);
  EXPECT_EQ(maxIn("W1", 2), 999);
}

// Two saves of different columns of one row: the second panel's save holds
// only while the row still has every column it loaded, so the row never
// ends as a mix that neither operator entered.
TEST_P(SharedPresetsOnEachEngine, SavesOfDifferentColumnsOfOneRowNeverMerge) {
  const struct {
    const char* was;
    void (*b)(Vorgabe&);  // B's edit, saved first
    void (*a)(Vorgabe&);  // A's edit of another column
  } cases[] = {
      {"B the lower limit, A the upper", [](Vorgabe& v) { v.Min = 300; }, [](Vorgabe& v) { v.Max = 100; }},
      {"B the level, A the lower limit", [](Vorgabe& v) { v.Pass = 4; }, [](Vorgabe& v) { v.Min = 50; }},
      {"B the absolute limit, A the upper", [](Vorgabe& v) { v.abs_max = 350; },
       [](Vorgabe& v) { v.Max = 390; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.was);
    std::filesystem::remove(datei);
    std::filesystem::remove(ordner / "quelle.sqlite");
    std::vector<PresetRow> z = zeilen("W1", 3, 0);
    z.push_back({"W1", dreh("W1"), 3, 0, 400, 0, 380, 1});
    anlegen(z);
    Panel a(*this);
    Panel b(*this);
    ASSERT_EQ(a.lade(), 4);
    ASSERT_EQ(b.lade(), 4);
    c.b(b.rec(3));
    b.speichere();
    ASSERT_TRUE(b.plattform.reports.empty());
    const auto nachB = lesen();

    c.a(a.rec(3));
    a.speichere();
    ASSERT_EQ(a.nummern(), std::vector<std::int32_t>{fehler::AnderswoGeaendert}) << "A is told";
    EXPECT_NE(a.plattform.reports[0].description.find("changed elsewhere"), std::string::npos);
    EXPECT_EQ(lesen(), nachB) << "A's save is taken back whole";
    // A loaded the presets again: it shows B's row.
    Vorgabe erwartet = b.rec(3);
    EXPECT_EQ(a.rec(3).Min, erwartet.Min);
    EXPECT_EQ(a.rec(3).Max, erwartet.Max);
    EXPECT_EQ(a.rec(3).Pass, erwartet.Pass);
    EXPECT_EQ(a.rec(3).abs_max, erwartet.abs_max);

    // On what it now shows, A's edit goes through, and B's stays.
    c.a(a.rec(3));
    a.speichere();
    EXPECT_EQ(a.nummern().size(), 1U);
    c.b(erwartet);
    c.a(erwartet);
    for (const auto& [id, r] : lesen()) {
      if (r.offset_or_bitno != 3) continue;
      EXPECT_EQ(r.Min, erwartet.Min);
      EXPECT_EQ(r.Max, erwartet.Max);
      EXPECT_EQ(r.Pass, erwartet.Pass);
      EXPECT_EQ(r.abs_max, erwartet.abs_max);
    }
  }
}

// What a save changed, as the database held it before and after, for the
// audit trail; a save that was refused changed nothing.
TEST_P(SharedPresetsOnEachEngine, ASaveTellsWhatTheDatabaseHeldBeforeAndAfter) {
  anlegen({zeile("W1", dreh("W1"), 0, 0), {"W1", dreh("W1"), 1, 0, 400, 0, 450, 1}});
  Panel a(*this);
  Panel b(*this);
  const auto gespeichert = [](Panel& p) {
    auto& engine = *p.plattform.database;
    if (auto* e = dynamic_cast<panel::store::PresetEngine*>(&engine)) return e->takeSaved();
    return dynamic_cast<panel::store::SqliteEngine&>(engine).takeSaved();
  };
  ASSERT_EQ(a.lade(), 2);
  ASSERT_EQ(b.lade(), 2);
  a.rec(1).Min = 5;
  a.speichere();
  ASSERT_TRUE(a.plattform.reports.empty());
  const auto saved = gespeichert(a);
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(saved[0].bookmark, a.rec(1).Bookmark);
  const struct {
    const char* column;
    double before, after;
  } spalten[] = {{"Min", 0, 5}, {"Max", 450, 450}, {"abs_max", 400, 400}, {"Pass", 1, 1}};
  for (const auto& c : spalten) {
    SCOPED_TRACE(c.column);
    const panel::store::SavedColumn* s = saved[0].column(c.column);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CDbl(s->before), c.before);
    EXPECT_EQ(CDbl(s->after), c.after);
  }
  EXPECT_TRUE(gespeichert(a).empty()) << "taken once";

  b.rec(1).Max = 300;
  b.speichere();
  ASSERT_EQ(b.nummern(), std::vector<std::int32_t>{fehler::AnderswoGeaendert});
  EXPECT_TRUE(gespeichert(b).empty());
}

// Saves whose rows nobody takes keep only the newest rows, oldest first; a
// row taken is not handed out again, and a later save's rows come alone.
TEST_P(SharedPresetsOnEachEngine, RowsSavedButNotTakenKeepOnlyTheNewest) {
  anlegen(zeilen("W1", 200, 0));
  Panel a(*this);
  const auto gespeichert = [&a] {
    auto& engine = *a.plattform.database;
    if (auto* e = dynamic_cast<panel::store::PresetEngine*>(&engine)) return e->takeSaved();
    return dynamic_cast<panel::store::SqliteEngine&>(engine).takeSaved();
  };
  const auto maxNachher = [](const panel::store::SavedRow& r) {
    const panel::store::SavedColumn* c = r.column("Max");
    return c != nullptr ? CDbl(c->after) : -1;
  };
  ASSERT_EQ(a.lade(), 200);
  const auto aendere = [&a](int von, int bis, double wert) {
    for (int e = von; e < bis; ++e) a.rec(e).Max = wert + e;
  };
  aendere(0, 200, 1000);
  a.speichere();
  aendere(0, 100, 2000);
  a.speichere();
  ASSERT_TRUE(a.plattform.reports.empty());
  constexpr auto kKept = panel::store::LoadedRows::kSavedKept;
  const auto saved = gespeichert();
  ASSERT_EQ(saved.size(), kKept);
  // The newest kKept of the 300 rows: the last 156 of the first save, then
  // the 100 of the second, each with what its save wrote.
  const std::size_t ausDerErsten = 300 - kKept;
  for (std::size_t k = 0; k < saved.size(); ++k) {
    SCOPED_TRACE(k);
    const int e = k < 200 - ausDerErsten ? static_cast<int>(k + ausDerErsten)
                                         : static_cast<int>(k - (200 - ausDerErsten));
    const bool zweite = k >= 200 - ausDerErsten;
    EXPECT_EQ(saved[k].bookmark, a.rec(e).Bookmark);
    EXPECT_EQ(maxNachher(saved[k]), (zweite ? 2000 : 1000) + e);
    const panel::store::SavedColumn* c = saved[k].column("Max");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CDbl(c->before), zweite ? 1000 + e : e + 500);
    ASSERT_NE(saved[k].column("var_name"), nullptr);
    EXPECT_EQ(saved[k].column("var_name")->after, Value(dreh("W1")));
  }
  EXPECT_TRUE(gespeichert().empty()) << "taken once";

  aendere(7, 10, 3000);
  a.speichere();
  const auto danach = gespeichert();
  ASSERT_EQ(danach.size(), 3U);
  for (int e = 7; e < 10; ++e) {
    EXPECT_EQ(danach[static_cast<std::size_t>(e - 7)].bookmark, a.rec(e).Bookmark);
    EXPECT_EQ(maxNachher(danach[static_cast<std::size_t>(e - 7)]), 3000 + e);
  }
}

TEST_P(SharedPresetsOnEachEngine, TwoPanelsSavingTheSameRowAtOnceOverwriteNothingSilently) {
  anlegen(zeilen("W1", 2, 0));
  Panel a(*this);
  Panel b(*this);
  ASSERT_EQ(a.lade(), 2);
  ASSERT_EQ(b.lade(), 2);
  constexpr int kRunden = 30;
  struct Ergebnis {
    std::vector<double> gespeichert;  // the values whose save went through
    std::size_t berichte = 0;
  };
  const auto arbeite = [](Panel& p, double basis, Ergebnis& e) {
    for (int i = 1; i <= kRunden; ++i) {
      const double wert = basis + i;
      p.rec(0).Max = wert;
      const std::size_t vorher = p.plattform.reports.size();
      p.speichere();
      if (p.plattform.reports.size() == vorher) e.gespeichert.push_back(wert);
    }
    e.berichte = p.plattform.reports.size();
  };
  Ergebnis ea;
  Ergebnis eb;
  std::thread ta([&] { arbeite(a, 1000, ea); });
  std::thread tb([&] { arbeite(b, 2000, eb); });
  ta.join();
  tb.join();
  // Whatever the file holds is what one of the panels saved and was told it
  // saved; every other try was reported to its operator.
  const double ende = maxIn("W1", 0);
  const bool vonA = std::find(ea.gespeichert.begin(), ea.gespeichert.end(), ende) != ea.gespeichert.end();
  const bool vonB = std::find(eb.gespeichert.begin(), eb.gespeichert.end(), ende) != eb.gespeichert.end();
  EXPECT_TRUE(vonA || vonB) << ende;
  EXPECT_EQ(ea.gespeichert.size() + ea.berichte, static_cast<std::size_t>(kRunden));
  EXPECT_EQ(eb.gespeichert.size() + eb.berichte, static_cast<std::size_t>(kRunden));
  for (const Panel* p : {&a, &b}) {
    for (const std::int32_t n : p->nummern()) {
      EXPECT_TRUE(n == fehler::AnderswoGeaendert || n == fehler::Gesperrt) << n;
    }
  }
}

TEST_F(SharedPresets, ARenumberedDatabaseChangesNoRowOfAnotherMachine) {
  struct Fall {
    const char* was;
    bool legacy;  // a table without an INTEGER PRIMARY KEY
    bool rebuild;
  };
  for (const Fall& f : {Fall{"a legacy table vacuumed after a delete", true, false},
                        Fall{"a database rebuilt in another order", false, true},
                        Fall{"a legacy table rebuilt in another order", true, true}}) {
    SCOPED_TRACE(f.was);
    std::filesystem::remove(datei);
    // W0's rows first, so that removing one moves every W1 row.
    std::vector<PresetRow> z = zeilen("W0", 1, 0);
    for (int i = 0; i < 4; ++i) {
      z.push_back(zeile("W1", dreh("W1"), i, 10 + i));
      z.push_back(zeile("W2", dreh("W2"), i, 20 + i));
    }
    if (f.legacy) {
      anlegenOhneSchluessel(z);
    } else {
      anlegen(z);
    }
    Panel a(*this);
    ASSERT_EQ(a.lade(), 4);
    if (f.rebuild) {
      // As a build over the running panel's file: a new file moved into place.
      const std::string neu = datei + ".new";
      std::filesystem::remove(neu);
      std::vector<PresetRow> umgekehrt(z.rbegin(), z.rend());
      panel::store::createPresetDatabase(neu);
      panel::store::appendPresets(neu, umgekehrt);
      std::filesystem::rename(neu, datei);
    } else {
      Sqlite s(datei);
      s.exec("DELETE FROM PRESET_DEFS WHERE machine_type = 'W0'");
      // Without an index on the table SQLite's VACUUM numbers the rows anew.
      s.exec(std::string("DROP INDEX ") + panel::store::kMachineTypeIndex);
      s.exec("VACUUM");
    }
    const auto vorher = readPresets(datei);
    for (int e = 0; e < 4; ++e) a.rec(e).Max = 7000 + e;
    a.speichere();

    EXPECT_EQ(a.nummern(), std::vector<std::int32_t>{fehler::AnderswoGeaendert});
    EXPECT_EQ(readPresets(datei), vorher) << "nothing written";
    // Loaded again, the same edit lands in W1's rows only.
    for (int e = 0; e < 4; ++e) a.rec(e).Max = 7000 + e;
    a.speichere();
    EXPECT_EQ(a.nummern().size(), 1U);
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(maxIn("W1", e), 7000 + e);
      EXPECT_EQ(maxIn("W2", e), 520 + e);
    }
  }
}

TEST_F(SharedPresets, NewDatabasesKeepTheirRowIdsThroughVacuum) {
  std::vector<PresetRow> z = zeilen("W0", 2, 0);
  for (const PresetRow& r : zeilen("W1", 4, 10)) z.push_back(r);
  anlegen(z);
  Panel a(*this);
  ASSERT_EQ(a.lade(), 4);
  {
    Sqlite s(datei);
    s.exec("DELETE FROM PRESET_DEFS WHERE machine_type = 'W0'");
    s.exec(std::string("DROP INDEX ") + panel::store::kMachineTypeIndex);
    s.exec("VACUUM");
  }
  a.rec(3).Max = 4444;
  a.speichere();
  EXPECT_TRUE(a.plattform.reports.empty());
  EXPECT_EQ(maxIn("W1", 3), 4444);
}

}  // namespace
}  // namespace tarvo::test

namespace tarvo::test {
namespace {

// The panel on a server whose process hangs: the load and the save it does
// fail within the deadline and are reported like a server that cannot be
// reached, the presets stay as they were, and the next try works.
class HangingServer : public ::testing::Test, public StoreFixture {
 protected:
  HangingServer() { engine = Engine::Postgres; }
  void SetUp() override { TARVO_SKIP_WITHOUT_SERVER(*this); }
};

TEST_F(HangingServer, TheLoadAndTheSaveFailAtTheDeadlineAndTheNextTryWorks) {
  using namespace std::chrono_literals;
  anlegen({zeile("W1", dreh("W1"), 0, 0), zeile("W1", dreh("W1"), 1, 1)});
  std::ofstream(datei, std::ios::trunc)
      << "[PresetServer]\nConnection=" << conninfo << " application_name=hanging_panel\n";
  Panel a(*this, 1000ms);
  ASSERT_EQ(a.lade(), 2);
  const auto maxIn = [&](int e) {
    for (const auto& [id, r] : lesen()) {
      if (r.offset_or_bitno == e) return r.Max.value_or(-1);
    }
    return -1.0;
  };
  const auto dauer = [](const std::function<void()>& schritt) {
    const auto start = std::chrono::steady_clock::now();
    schritt();
    return std::chrono::steady_clock::now() - start;
  };
  const auto einBericht = [&](const char* was) {
    SCOPED_TRACE(was);
    ASSERT_EQ(a.nummern(), std::vector<std::int32_t>{fehler::DatenbankDefekt});
    EXPECT_NE(a.plattform.reports[0].description.find("no answer within 1 s"), std::string::npos)
        << a.plattform.reports[0].description;
    a.plattform.reports.clear();
  };
  {
    PostgresServer::Stopped haengt(postgresServer().backendsOf("hanging_panel"));
    a.rec(1).Max = 111;
    EXPECT_LT(dauer([&] { a.speichere(); }), 4s);
    einBericht("the save");
  }
  EXPECT_EQ(maxIn(1), 501) << "nothing of the save was kept";
  {
    // The engine connects anew for the next load; that one hangs too.
    ASSERT_EQ(a.lade(), 2);
    PostgresServer::Stopped haengt(postgresServer().backendsOf("hanging_panel"));
    EXPECT_LT(dauer([&] { a.lade(); }), 4s);
    einBericht("the load");
    EXPECT_TRUE(a.modul.VorgabenNichtGeladen);
  }
  ASSERT_EQ(a.lade(), 2) << "the next load works";
  a.rec(1).Max = 111;
  a.speichere();
  EXPECT_TRUE(a.plattform.reports.empty());
  EXPECT_EQ(maxIn(1), 111);
}

}  // namespace
}  // namespace tarvo::test

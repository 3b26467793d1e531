#include "tarvo/config/presets.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "tarvo/config/ini.h"
#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/preset_table.h"
#include "tarvo/services/files.h"
#include "tarvo/services/procedure.h"
#include "tarvo/state/module.h"

namespace tarvo {

namespace {

constexpr const char* kAlle = "alle";

// The database and its row set, closed and released on every way out.
struct Offen {
  std::unique_ptr<platform::Database> db;
  std::unique_ptr<platform::Recordset> rs;

  void schliessen(Procedure& p) {
    if (rs) p.step([&] { rs->close(); });
    rs.reset();
    if (db) p.step([&] { db->close(); });
    db.reset();
  }
};

// Opens the database named as the control knows it and the row set of the
// fixed query, optionally narrowed to one machine. Each failure is reported;
// afterwards rs is set only when both opened.
void oeffne(Procedure& p, Offen& o, const std::string& DatenbankName,
            const std::optional<std::string>& maschine) {
  Module& m = p.module();
  p.step([&] {
    platform::DatabaseEngine& engine = m.datenbankEngine();
    o.db = engine.openDatabase(HoleDateiNamen(m, DatenbankName));
  });
  if (o.db) p.step([&] { o.rs = o.db->openRecordset(platform::kPresetAbfrage, maschine); });
}

// The text of a column, or nothing when it is NULL, not text, or cannot be
// read: such a row names no machine and no variable.
std::optional<std::string> textSpalte(platform::Recordset& rs, std::string_view spalte) {
  try {
    Value v = rs.field(std::string(spalte));
    if (v.isString()) return v.asString();
  } catch (const Failure&) {
  }
  return std::nullopt;
}

bool gleichOhneFall(const std::string& a, const std::string& grossB) {
  return a.size() == grossB.size() && UCase(a) == grossB;
}

}  // namespace

std::int16_t INI_Datenbank_Einlesen(Module& m, const std::string& DatenbankName,
                                    const std::string& Maschinentyp, const std::string& VarFilter) {
  Procedure p{m, "INI_Datenbank_Einlesen", kQuelleModul};
  Offen o;
  // The engine may read only this machine's rows; the test below still
  // decides which rows are taken, exactly as over the whole table.
  oeffne(p, o, DatenbankName, Maschinentyp);
  m.VorgabenNichtGeladen = !o.rs;
  if (!o.rs) {
    // Nothing to walk: no record is taken or changed.
    o.schliessen(p);
    p.step([&] { m.VorgabenAnzahl = 0; });
    return 0;
  }

  platform::Recordset& rs = *o.rs;
  const bool alle = VarFilter == kAlle;
  std::int16_t n = 0;
  // A failing end test or move would repeat forever: it ends the walk.
  while (!p.value<bool>([&] { return rs.eof(); }, true)) {
    const std::optional<std::string> typ = textSpalte(rs, vorgabetabelle::machine_type);
    bool genommen = typ && *typ == Maschinentyp;
    if (genommen && !alle) {
      const std::optional<std::string> var = textSpalte(rs, vorgabetabelle::var_name);
      genommen = var && *var == VarFilter;
    }
    if (genommen) {
      if (n == kVorgabenMax) {
        p.step([&] {
          throw Failure(fehler::Index,
                        "More than " + std::to_string(kVorgabenMax) + " presets of machine '" + Maschinentyp +
                            "': the rows after the " + std::to_string(kVorgabenMax) + "th were left out",
                        kQuelleModul);
        });
        break;
      }
      ++n;
      Vorgabe& v = m.VorgabenListe[static_cast<std::size_t>(n - 1)];
      VorgabeStand& stand = m.VorgabenStand[static_cast<std::size_t>(n - 1)];
      v = Vorgabe{};
      stand = VorgabeStand{};
      stand.roh[VorgabeStand::machine_type] = Value(*typ);
      p.step([&] { v.Bookmark = rs.bookmark(); });
      // One step per column, in the legacy order; a column that converts is
      // marked as loaded, so that a save writes back only what came from the
      // file. The value as the file holds it is kept for the save's check.
      const auto lade = [&](std::string_view spalte, VorgabeStand::Spalte s, std::uint8_t bit, auto&& setze) {
        p.step([&] {
          stand.roh[s] = rs.field(std::string(spalte));
          setze(stand.roh[s]);
          v.Geladen |= bit;
        });
      };
      lade(vorgabetabelle::abs_max, VorgabeStand::abs_max, spalte::abs_max,
           [&](const Value& w) { v.abs_max = CDbl(w); });
      lade(vorgabetabelle::abs_min, VorgabeStand::abs_min, spalte::abs_min,
           [&](const Value& w) { v.abs_min = CDbl(w); });
      lade(vorgabetabelle::offset_or_bitno, VorgabeStand::offset_or_bitno, spalte::offset_or_bitno,
           [&](const Value& w) { v.offset_or_bitno = CInt(w); });
      lade(vorgabetabelle::Max, VorgabeStand::Max, spalte::Max, [&](const Value& w) { v.Max = CDbl(w); });
      lade(vorgabetabelle::Min, VorgabeStand::Min, spalte::Min, [&](const Value& w) { v.Min = CDbl(w); });
      lade(vorgabetabelle::Pass, VorgabeStand::Pass, spalte::Pass, [&](const Value& w) { v.Pass = CInt(w); });
      p.step([&] {
        stand.roh[VorgabeStand::var_name] = rs.field(std::string(vorgabetabelle::var_name));
        v.var_name = CStr(stand.roh[VorgabeStand::var_name]);
      });
      stand.satz = v;
    }
    if (!p.value<bool>(
            [&] {
              rs.moveNext();
              return true;
            },
            false)) {
      break;
    }
  }
  m.VorgabenAnzahl = n;
  m.VorgabenMaschine = Maschinentyp;
  m.VorgabenFilter = VarFilter;
  o.schliessen(p);
  return n;
}

std::int16_t INI_Daten_Lesen(Module& m, const std::string& VarName, std::int16_t ElementNr) {
  Procedure p{m, "INI_Daten_Lesen", kQuelleModul};
  std::int16_t ergebnis = -1;
  const std::string gross = UCase(VarName);
  const int anzahl = std::min<int>(m.VorgabenAnzahl, kVorgabenMax);
  for (int k = 1; k <= anzahl; ++k) {
    const Vorgabe& v = m.VorgabenListe[static_cast<std::size_t>(k - 1)];
    // No early end: the last matching record wins.
    if (v.offset_or_bitno == ElementNr && gleichOhneFall(v.var_name, gross)) {
      ergebnis = static_cast<std::int16_t>(k);
    }
  }
  return ergebnis;
}

namespace {

// One value column of a record: its name, its place among the kept values,
// the record's value as it is written, and whether two records hold the
// same value in it (the field itself compared: no value made to compare).
struct WertSpalte {
  std::string_view name;
  VorgabeStand::Spalte stand;
  Value (*wert)(const Vorgabe&);
  bool (*gleich)(const Vorgabe&, const Vorgabe&);
};
constexpr WertSpalte kWertSpalten[] = {
    {vorgabetabelle::abs_max, VorgabeStand::abs_max, [](const Vorgabe& v) { return Value(v.abs_max); },
     [](const Vorgabe& a, const Vorgabe& b) { return a.abs_max == b.abs_max; }},
    {vorgabetabelle::abs_min, VorgabeStand::abs_min, [](const Vorgabe& v) { return Value(v.abs_min); },
     [](const Vorgabe& a, const Vorgabe& b) { return a.abs_min == b.abs_min; }},
    {vorgabetabelle::offset_or_bitno, VorgabeStand::offset_or_bitno,
     [](const Vorgabe& v) { return Value(v.offset_or_bitno); },
     [](const Vorgabe& a, const Vorgabe& b) { return a.offset_or_bitno == b.offset_or_bitno; }},
    {vorgabetabelle::Max, VorgabeStand::Max, [](const Vorgabe& v) { return Value(v.Max); },
     [](const Vorgabe& a, const Vorgabe& b) { return a.Max == b.Max; }},
    {vorgabetabelle::Min, VorgabeStand::Min, [](const Vorgabe& v) { return Value(v.Min); },
     [](const Vorgabe& a, const Vorgabe& b) { return a.Min == b.Min; }},
    {vorgabetabelle::Pass, VorgabeStand::Pass, [](const Vorgabe& v) { return Value(v.Pass); },
     [](const Vorgabe& a, const Vorgabe& b) { return a.Pass == b.Pass; }},
};

// The machine the held records were loaded from, when they all name the
// same one. The save's row set is then narrowed to it as the load's is: the
// walk before the bookmarks are used passes that machine's rows, not the
// whole table. The rows written are the same: each is found by its
// bookmark, which names its row in every row set of the database, and its
// update still holds only while the row belongs to that machine.
std::optional<std::string> maschineDerSpeicherung(const Module& m) {
  std::optional<std::string> maschine;
  const int anzahl = std::min<int>(m.VorgabenAnzahl, kVorgabenMax);
  for (int k = 1; k <= anzahl; ++k) {
    const Value& typ = m.VorgabenStand[static_cast<std::size_t>(k - 1)].roh[VorgabeStand::machine_type];
    if (!typ.isString() || (maschine && *maschine != typ.asString())) return std::nullopt;
    if (!maschine) maschine = typ.asString();
  }
  return maschine;
}

}  // namespace

Speicherung INI_Datenbank_Schreiben(Module& m, const std::string& DatenbankName,
                                    const std::string& VarFilter) {
  Procedure p{m, "INI_Datenbank_Schreiben", kQuelleModul};
  Speicherung ergebnis;
  const auto nichtGespeichert = [&] {
    ergebnis.nummer = p.ersteNummer();
    ergebnis.beschreibung = p.ersteBeschreibung();
    return ergebnis;
  };
  Offen o;
  oeffne(p, o, DatenbankName, maschineDerSpeicherung(m));
  if (!o.rs) {
    o.schliessen(p);
    return nichtGespeichert();
  }
  platform::Recordset& rs = *o.rs;
  platform::Database& db = *o.db;

  // The whole row set is run through before any bookmark is used.
  while (!p.value<bool>([&] { return rs.eof(); }, true)) {
    if (!p.value<bool>(
            [&] {
              rs.moveNext();
              return true;
            },
            false)) {
      break;
    }
  }

  // Only what the operator changed is written: of each record only the
  // columns that differ from the row as it was loaded (or last saved), and
  // only while the row still holds that and still belongs to the same
  // machine, variable and element. A row that another panel changed or
  // removed since is not written: the save stops with AnderswoGeaendert and
  // the presets are loaded again, so the panel shows what the file holds.
  //
  // All records or none: the first failure ends the save and nothing of it
  // stays in the file. A database held by another process fails here,
  // after the engine's bounded wait.
  bool gut = p.value<bool>(
      [&] {
        db.beginTrans();
        // What each row's update finds may come with the commit.
        db.deferUpdateChecks();
        return true;
      },
      false);
  bool anderswo = false;
  std::vector<int> geschrieben;
  if (gut) {
    const bool alle = VarFilter == kAlle;
    const std::string filter = UCase(VarFilter);
    const int anzahl = std::min<int>(m.VorgabenAnzahl, kVorgabenMax);
    for (int k = 1; k <= anzahl && gut; ++k) {
      const Vorgabe& v = m.VorgabenListe[static_cast<std::size_t>(k - 1)];
      const VorgabeStand& stand = m.VorgabenStand[static_cast<std::size_t>(k - 1)];
      if (!alle && !gleichOhneFall(v.var_name, filter)) continue;
      // A column that did not load was cleared to 0: it is written only when
      // it has been given a value since.
      std::array<const WertSpalte*, std::size(kWertSpalten)> geaendert{};
      std::size_t anzahlGeaendert = 0;
      for (const WertSpalte& s : kWertSpalten) {
        if (!s.gleich(v, stand.satz)) geaendert[anzahlGeaendert++] = &s;
      }
      if (anzahlGeaendert == 0) continue;
      gut = p.value<bool>(
          [&] {
            if (v.Bookmark != stand.satz.Bookmark) {
              // The record was copied from another load than the one it
              // stands in: what it replaces is not known.
              anderswo = true;
              throw Failure(fehler::AnderswoGeaendert,
                            "The presets were changed elsewhere: the preset of " + v.var_name + " element " +
                                std::to_string(v.offset_or_bitno) + " was loaded again since it was edited",
                            kQuelleModul);
            }
            try {
              rs.moveToBookmark(stand.satz.Bookmark);
            } catch (const Failure& f) {
              if (f.number() != fehler::KeinLesezeichen) throw;
              anderswo = true;
              throw Failure(fehler::AnderswoGeaendert,
                            "The presets were changed elsewhere: the row of " + v.var_name + " element " +
                                std::to_string(v.offset_or_bitno) + " was removed (" + f.description() + ")",
                            kQuelleModul);
            }
            rs.edit();
            rs.expectField(std::string(vorgabetabelle::machine_type), stand.roh[VorgabeStand::machine_type]);
            rs.expectField(std::string(vorgabetabelle::var_name), stand.roh[VorgabeStand::var_name]);
            rs.expectField(std::string(vorgabetabelle::offset_or_bitno),
                           stand.roh[VorgabeStand::offset_or_bitno]);
            for (std::size_t g = 0; g < anzahlGeaendert; ++g) {
              const WertSpalte* s = geaendert[g];
              rs.setField(std::string(s->name), s->wert(v));
              rs.expectField(std::string(s->name), stand.roh[s->stand]);
            }
            try {
              rs.update();
            } catch (const Failure& f) {
              anderswo = f.number() == fehler::AnderswoGeaendert;
              throw;
            }
            geschrieben.push_back(k);
            return true;
          },
          false);
    }
    if (gut) {
      gut = p.value<bool>(
          [&] {
            try {
              db.commitTrans();
            } catch (const Failure& f) {
              // The rows' updates may have been checked only now.
              anderswo = f.number() == fehler::AnderswoGeaendert;
              throw;
            }
            return true;
          },
          false);
    }
    if (!gut) p.step([&] { db.rollback(); });
  }
  ergebnis.gespeichert = gut;
  o.schliessen(p);
  if (gut) {
    // The rows now hold the saved records, with the var_name they were
    // loaded with (a save never writes it). The name is set aside while the
    // record is copied, in a text whose room serves every row.
    std::string name;
    for (const int k : geschrieben) {
      const Vorgabe& v = m.VorgabenListe[static_cast<std::size_t>(k - 1)];
      VorgabeStand& stand = m.VorgabenStand[static_cast<std::size_t>(k - 1)];
      for (const WertSpalte& s : kWertSpalten) {
        if (!s.gleich(v, stand.satz)) stand.roh[s.stand] = s.wert(v);
      }
      name.swap(stand.satz.var_name);
      stand.satz = v;
      name.swap(stand.satz.var_name);
    }
  } else if (anderswo) {
    INI_Datenbank_Einlesen(m, DatenbankName, m.VorgabenMaschine, m.VorgabenFilter);
  }
  return gut ? ergebnis : nichtGespeichert();
}

}  // namespace tarvo

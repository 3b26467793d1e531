#include "tarvo/config/presets.h"

#include <algorithm>
#include <memory>
#include <optional>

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
      v = Vorgabe{};
      p.step([&] { v.Bookmark = rs.bookmark(); });
      // One step per column, in the legacy order; a column that converts is
      // marked as loaded, so that a save writes back only what came from the file.
      const auto lade = [&](std::string_view spalte, std::uint8_t bit, auto&& setze) {
        p.step([&] {
          setze(rs.field(std::string(spalte)));
          v.Geladen |= bit;
        });
      };
      lade(vorgabetabelle::abs_max, spalte::abs_max, [&](const Value& w) { v.abs_max = CDbl(w); });
      lade(vorgabetabelle::abs_min, spalte::abs_min, [&](const Value& w) { v.abs_min = CDbl(w); });
      lade(vorgabetabelle::offset_or_bitno, spalte::offset_or_bitno,
           [&](const Value& w) { v.offset_or_bitno = CInt(w); });
      lade(vorgabetabelle::Max, spalte::Max, [&](const Value& w) { v.Max = CDbl(w); });
      lade(vorgabetabelle::Min, spalte::Min, [&](const Value& w) { v.Min = CDbl(w); });
      lade(vorgabetabelle::Pass, spalte::Pass, [&](const Value& w) { v.Pass = CInt(w); });
      p.step([&] { v.var_name = CStr(rs.field(std::string(vorgabetabelle::var_name))); });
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
  oeffne(p, o, DatenbankName, std::nullopt);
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

  // All records or none: the first failure ends the save and nothing of it
  // stays in the file. A database held by another process fails here,
  // after the engine's bounded wait.
  bool gut = p.value<bool>(
      [&] {
        db.beginTrans();
        return true;
      },
      false);
  if (gut) {
    const bool alle = VarFilter == kAlle;
    const std::string filter = UCase(VarFilter);
    const int anzahl = std::min<int>(m.VorgabenAnzahl, kVorgabenMax);
    for (int k = 1; k <= anzahl && gut; ++k) {
      const Vorgabe& v = m.VorgabenListe[static_cast<std::size_t>(k - 1)];
      if (!alle && !gleichOhneFall(v.var_name, filter)) continue;
      gut = p.value<bool>(
          [&] {
            rs.moveToBookmark(v.Bookmark);
            rs.edit();
            // A column that did not load keeps what the file holds, unless
            // the field has been given a value since (it was cleared to 0).
            const auto schreibe = [&](std::uint8_t bit, std::string_view spalte, const Value& wert,
                                      bool gesetzt) {
              if ((v.Geladen & bit) != 0 || gesetzt) rs.setField(std::string(spalte), wert);
            };
            schreibe(spalte::abs_max, vorgabetabelle::abs_max, v.abs_max, v.abs_max != 0);
            schreibe(spalte::abs_min, vorgabetabelle::abs_min, v.abs_min, v.abs_min != 0);
            schreibe(spalte::offset_or_bitno, vorgabetabelle::offset_or_bitno, v.offset_or_bitno,
                     v.offset_or_bitno != 0);
            schreibe(spalte::Max, vorgabetabelle::Max, v.Max, v.Max != 0);
            schreibe(spalte::Min, vorgabetabelle::Min, v.Min, v.Min != 0);
            schreibe(spalte::Pass, vorgabetabelle::Pass, v.Pass, v.Pass != 0);
            rs.update();
            return true;
          },
          false);
    }
    if (gut) {
      gut = p.value<bool>(
          [&] {
            db.commitTrans();
            return true;
          },
          false);
    }
    if (!gut) p.step([&] { db.rollback(); });
  }
  ergebnis.gespeichert = gut;
  o.schliessen(p);
  return gut ? ergebnis : nichtGespeichert();
}

}  // namespace tarvo

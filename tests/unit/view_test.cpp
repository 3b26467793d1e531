// The views the host reads: each member and each datum of the module lands
// in its own field, and a view asked for again shows what changed since.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "tarvo/control/api.h"

namespace tarvo::test {
namespace {

class View : public TarvoFixture {
 protected:
  // The control as a host sees it.
  const platform::ControlView& view() { return static_cast<const ITarvo&>(*control).view(); }
};

TEST_F(View, EveryMemberLandsInItsOwnField) {
  Mitglieder& m = erzeuge();
  // Distinct values everywhere, so that a field filled from its neighbour
  // shows.
  for (int r = 1; r <= 28; ++r) {
    m.Vorgaben(r) = Vorgabe{"bm" + std::to_string(r),
                            "el" + std::to_string(r),
                            static_cast<std::int16_t>(r),
                            r + 0.1,
                            r + 0.2,
                            r + 0.3,
                            r + 0.4,
                            static_cast<std::int16_t>(r % 7),
                            static_cast<std::uint8_t>(r)};
    m.EinAusgang(r) = static_cast<std::int16_t>(r > 20 ? r % 3 + 1 : 0);
  }
  for (int k = 1; k <= 10; ++k) m.FTasten(k) = FTaste{"F" + std::to_string(k) + ".bmp", k % 2 == 0};
  for (int k = 1; k <= 11; ++k) m.TastenFarbe(k) = 1000 + k;
  m.Geaendert = true;
  m.IniModus = true;
  m.OkEscAktiv = true;
  m.AktSollwert = 22;
  m.AktMaschine = 3;
  m.MaschinenBez = "W3";
  m.Passwort = 5;
  m.EingabeErlaubt = true;
  m.ZweiteAnzeige = true;
  m.MaschinenBez2 = "W3b";
  m.Faktor2 = 4;
  m.AnzahlProzent = 6;
  m.OcxName = "Tarvo";
  m.MitEinAusgang = true;
  m.SollwertStil = 7;
  m.Zeilenabstand = 8;

  const platform::ControlView& v = view();
  for (int r = 1; r <= 28; ++r) {
    SCOPED_TRACE(r);
    const Vorgabe& p = m.Vorgaben(r);
    EXPECT_EQ(v.Vorgaben(r), (platform::PresetView{p.Bookmark, p.var_name, p.offset_or_bitno, p.abs_min,
                                                   p.abs_max, p.Min, p.Max, p.Pass, p.Geladen}));
    EXPECT_EQ(v.EinAusgang(r), m.EinAusgang(r));
  }
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(v.FTasten(k).Bild, m.FTasten(k).Bild) << k;
    EXPECT_EQ(v.FTasten(k).Aktiv, m.FTasten(k).Aktiv) << k;
  }
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(v.TastenFarbe(k), 1000 + k) << k;
  EXPECT_TRUE(v.Geaendert && v.IniModus && v.OkEscAktiv && v.EingabeErlaubt && v.ZweiteAnzeige &&
              v.MitEinAusgang);
  EXPECT_EQ(v.AktSollwert, 22);
  EXPECT_EQ(v.AktMaschine, 3);
  EXPECT_EQ(v.MaschinenBez, "W3");
  EXPECT_EQ(v.Passwort, 5);
  EXPECT_EQ(v.MaschinenBez2, "W3b");
  EXPECT_EQ(v.Faktor2, 4);
  EXPECT_EQ(v.AnzahlProzent, 6);
  EXPECT_EQ(v.OcxName, "Tarvo");
  EXPECT_EQ(v.SollwertStil, 7);
  EXPECT_EQ(v.Zeilenabstand, 8);

  // Asked again, the view shows the control as it is now.
  m.Geaendert = false;
  m.Vorgaben(5).Min = -1;
  EXPECT_FALSE(view().Geaendert);
  EXPECT_EQ(view().Vorgaben(5).Min, -1);
}

TEST_F(View, TheModuleViewHoldsTheLoadedPresetsOnly) {
  for (std::size_t k = 0; k < 5; ++k) modul.VorgabenListe[k].var_name = "el" + std::to_string(k);
  modul.Aufloesung = 800;
  modul.Arabisch = true;
  modul.ErrAnzahl = 2;
  struct Case {
    std::int16_t anzahl;
    std::size_t held;
  };
  // A count beyond the list holds the whole list; a count below zero none.
  const Case cases[] = {{0, 0}, {3, 3}, {5, 5}, {kVorgabenMax + 5, kVorgabenMax}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anzahl);
    modul.VorgabenAnzahl = c.anzahl;
    const platform::ModuleView& v = *tarvo_modul_ansicht(&modul);
    EXPECT_EQ(v.VorgabenAnzahl, c.anzahl);
    ASSERT_EQ(v.VorgabenListe.size(), c.held);
    for (std::size_t k = 0; k < c.held && k < 5; ++k)
      EXPECT_EQ(v.VorgabenListe[k].var_name, "el" + std::to_string(k));
    EXPECT_EQ(v.Aufloesung, 800);
    EXPECT_TRUE(v.Arabisch);
    EXPECT_EQ(v.ErrAnzahl, 2);
  }
  EXPECT_EQ(tarvo_modul_ansicht(nullptr), nullptr);
}

}  // namespace
}  // namespace tarvo::test

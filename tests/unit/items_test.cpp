// The control meets the runtime's items under the names the project gives
// them: every item here is set and expected by its literal name, as a
// project's item list spells it, so that a name the control composed wrong
// reads nothing and writes elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "support/scratch_folder.h"

namespace tarvo::test {
namespace {

// An array of `n` 16-bit values basis, basis + 1, ...
Value reihe(int n, int basis) {
  Array a;
  for (int i = 0; i < n; ++i) a.emplace_back(static_cast<std::int16_t>(basis + i));
  return a;
}

class Items : public TarvoFixture {
 protected:
  Items() { plattform.environment->base = panel.base(); }

  // The panel items of the start-up, for machine `maschine` named `bez`.
  void panelItems(std::int16_t maschine, const std::string& bezItem, const std::string& bez) {
    vars().set("Ch-1.intern<.ocxname>", "");
    vars().set("Ch-1.intern<.aktuelle_maschine>", maschine);
    vars().set(bezItem, bez);
    vars().set("Ch-1.intern<.passwort>", std::int16_t{5});
    vars().set("parameter<.aufloesung>", std::int16_t{1024});
    vars().set("Ch-1.param_client<.arabisch>", true);
  }

  ScratchFolder panel;
};

// The start-up reads the machine and its designation, the access level, the
// panel width and the writing direction from the panel items, writes its
// name, and binds the machine's subscriptions. The designation goes into
// the machine items exactly as delivered, blanks, dots and umlauts too.
TEST_F(Items, TheStartUpReadsThePanelItemsAndBindsTheMachinesOwnItems) {
  struct Fall {
    std::int16_t maschine;
    const char* bezItem;
    const char* bez;
    const char* grenze;
    const char* drehzahl;
    const char* drehstop;
    const char* trodreh;
  };
  const Fall faelle[] = {
      {2, "parameter<.maschinenbez_2>", "W2", "Ch1.W2_T_drehzahl<.mW2_grenze>",
       "Ch1.W2_T_zyk_allge<.mW2_drehzahl>", "Ch1.W2_T_drehzahl<.mW2_drehstop>",
       "Ch1.W2_T_drehzahl<.mW2_trodreh"},
      {12, "parameter<.maschinenbez_12>", " a.B ", "Ch1. a.B _T_drehzahl<.m a.B _grenze>",
       "Ch1. a.B _T_zyk_allge<.m a.B _drehzahl>", "Ch1. a.B _T_drehzahl<.m a.B _drehstop>",
       "Ch1. a.B _T_drehzahl<.m a.B _trodreh"},
      {-1, "parameter<.maschinenbez_-1>", "W\xC3\xA4", "Ch1.W\xC3\xA4_T_drehzahl<.mW\xC3\xA4_grenze>",
       "Ch1.W\xC3\xA4_T_zyk_allge<.mW\xC3\xA4_drehzahl>", "Ch1.W\xC3\xA4_T_drehzahl<.mW\xC3\xA4_drehstop>",
       "Ch1.W\xC3\xA4_T_drehzahl<.mW\xC3\xA4_trodreh"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.bezItem);
    control.reset();
    plattform.reports.clear();
    vars().items.clear();
    vars().writes.clear();
    panelItems(f.maschine, f.bezItem, f.bez);
    // Gauge 2 shows this machine's drying drum.
    panel.write("Parameter\\Program.ini",
                "[Machine" + std::to_string(f.maschine) + "]\r\nTarvoFactorDryingDrum=4\r\n");
    erzeuge().UserControl_Initialize();
    const Mitglieder& mit = control->mitglieder();
    EXPECT_EQ(mit.AktMaschine, f.maschine);
    EXPECT_EQ(mit.MaschinenBez, f.bez);
    EXPECT_EQ(mit.Passwort, 5);
    EXPECT_EQ(modul.Aufloesung, 1024);
    EXPECT_TRUE(modul.Arabisch);
    ASSERT_FALSE(vars().writes.empty());
    EXPECT_EQ(vars().writes[0], (std::pair<std::string, Value>{"Ch-1.intern<.ocxname>", Value("Tarvo")}));
    EXPECT_EQ(container.varServer("Grenze").varName(), f.grenze);
    EXPECT_EQ(container.varServer("DrehzahlEmpfang").varName(), f.drehzahl);
    EXPECT_EQ(container.varServer("DrehwinkelEmpfang").varName(), f.drehstop);
    EXPECT_EQ(container.varServer("DrehzahlEmpfang2").varName(), f.trodreh)
        << "the drum's item has no bracket";
    EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
  }
}

// Gauge 2 of a machine that shows another machine's rate takes that
// machine's designation from its own panel item.
TEST_F(Items, ASecondMachineIsNamedByItsOwnDesignationItem) {
  panelItems(1, "parameter<.maschinenbez_1>", "W1");
  vars().set("parameter<.maschinenbez_3>", "W3");
  panel.write("Parameter\\Program.ini", "[Machine1]\r\nTarvo2ndMachineNr=3\r\n");
  erzeuge().UserControl_Initialize();
  EXPECT_EQ(control->mitglieder().MaschinenBez2, "W3");
  EXPECT_EQ(container.varServer("DrehzahlEmpfang2").varName(), "Ch1.W3_T_zyk_allge<.mW3_drehzahl>");
  EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
}

// A control for machine `bez` as the start-up leaves it, the machine's
// arrays in the store under their literal names.
class MachineArrays : public TarvoFixture {
 protected:
  void starte(const std::string& bez) {
    Tarvo& t = erzeugeFuer(bez);
    // Rows 21 and 22 input rows, 23 an output row.
    t.EinAusgang(21) = kEingabeZeile;
    t.EinAusgang(22) = kEingabeZeile;
    t.EinAusgang(23) = kAusgangsZeile;
    for (int r = 21; r <= 23; ++r) feld(r).visible_ = true;
    vars().set("parameter<.maschinenanzahl>", std::int16_t{1});
    plattform.log.clear();
  }
  void arrays(const std::string& dreh, const std::string& zs, const std::string& zi,
              const std::string& aender) {
    vars().set(dreh, reihe(16, 100));
    vars().set(zs, reihe(8, 200));
    vars().set(zi, reihe(8, 300));
    vars().set(aender, std::int16_t{0});
  }
  FakeVarIn& feld(int r) { return container.setpoint(r); }
  [[nodiscard]] std::vector<std::string> geschriebenIn() const {
    std::vector<std::string> out;
    for (const auto& [item, wert] : plattform.vars->writes) out.push_back(item);
    return out;
  }
};

// Rows 1..16 read and write the machine's setpoint array, the input rows
// its second setpoint array, the output rows its value array on every
// cycle; an accept writes both setpoint arrays and then the change flag.
TEST_F(MachineArrays, RowsReadAndWriteTheArraysTheProjectNamesForTheMachine) {
  struct Fall {
    const char* bez;
    const char* dreh;
    const char* zs;
    const char* zi;
    const char* aender;
  };
  const Fall faelle[] = {
      {"W2", "Ch1.W2_T_drehzahl<.mW2_dreh>", "Ch1.W2_T_drehzahl<.mW2_dreh_zs>",
       "Ch1.W2_T_drehzahl<.mW2_dreh_zi>", "Ch1.W2_T_drehzahl<.mW2_drehaender>"},
      {"", "Ch1._T_drehzahl<.m_dreh>", "Ch1._T_drehzahl<.m_dreh_zs>", "Ch1._T_drehzahl<.m_dreh_zi>",
       "Ch1._T_drehzahl<.m_drehaender>"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.dreh);
    control.reset();
    vars().items.clear();
    vars().writes.clear();
    plattform.reports.clear();
    starte(f.bez);
    arrays(f.dreh, f.zs, f.zi, f.aender);

    control->WerteLesen();
    EXPECT_EQ(feld(1).value_, Value(std::int16_t{100}));
    EXPECT_EQ(feld(16).value_, Value(std::int16_t{115}));
    EXPECT_EQ(feld(21).value_, Value(std::int16_t{200}));
    EXPECT_EQ(feld(22).value_, Value(std::int16_t{201}));
    control->WerteZykLesen();
    EXPECT_EQ(feld(23).value_, Value(std::int16_t{302}));

    // The operator enters 777 on row 1 and 888 on row 22, and accepts.
    for (const auto& [r, v] : {std::pair{1, 777}, std::pair{22, 888}}) {
      ASSERT_TRUE(feld(r).press()) << r;
      ASSERT_TRUE(container.mask->type(Value(static_cast<std::int16_t>(v)))) << r;
      container.mask->finish();
    }
    control->WerteSchreiben();
    EXPECT_EQ(geschriebenIn(), (std::vector<std::string>{f.dreh, f.zs, f.aender}));
    ASSERT_EQ(vars().writes.size(), 3U);
    EXPECT_EQ(vars().writes[0].second.array().at(0), Value(std::int16_t{777}));
    EXPECT_EQ(vars().writes[1].second.array().at(1), Value(std::int16_t{888}));
    EXPECT_EQ(vars().writes[2].second, Value(std::int16_t{1}));
    EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
  }
}

// The machine key is offered when the panel's machine count says more
// than one.
TEST_F(MachineArrays, TheMachineKeyFollowsThePanelsMachineCount) {
  starte("W2");
  for (const std::int16_t anzahl : {2, 1}) {
    SCOPED_TRACE(anzahl);
    vars().set("parameter<.maschinenanzahl>", anzahl);
    container.footer->keys[9].enabled = false;
    bool freigabe = true;
    control->FußzeileFreigabe(freigabe);
    EXPECT_EQ(container.footer->keys[9].enabled, anzahl > 1);
  }
  EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
}

}  // namespace
}  // namespace tarvo::test

// Start-up: identity, options from Program.ini, subscriptions, text keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/scratch_folder.h"
#include "tarvo/platform/items.h"

namespace tarvo::test {
namespace {

// Each test puts the panel items and Program.ini in place and then calls starte(), because the
// start-up reads them while it runs. Expectations read the result through mit(), the fakes in the
// container and the platform's lists of reports, reads and writes.
class Initialize : public TarvoFixture {
 protected:
  // The members are constructed before this body runs, so the scratch folder already has its path.
  // The base has to be set before starte(), which looks for Parameter\Program.ini below it.
  Initialize() { plattform.environment->base = panel.base(); }

  // A panel showing machine `maschine` ("W" + number) at 1024 pixels.
  void panelItems(std::int16_t maschine = 1) {
    // The name item has to be known to the store, since the start-up writes to it. Setting it here
    // does not count as a write: the first entry in writes is still the control's own.
    vars().set(namen::kOcxName, "");
    vars().set(namen::kAktuelleMaschine, maschine);
    // Designations 0 to 6 all exist, so a second machine number that is refused, such as 6, is
    // refused for its value and not for want of an item.
    for (int n = 0; n <= 6; ++n) vars().set(namen::maschinenBez(n), "W" + std::to_string(n));
    vars().set(namen::kPasswort, std::int16_t{5});
    vars().set(namen::kAufloesung, std::int16_t{1024});
    vars().set(namen::kArabisch, false);
  }
  void programmIni(const std::string& inhalt) { panel.write("Parameter\\Program.ini", inhalt); }
  // The returned reference belongs to the instance held in control and ends with control.reset().
  Tarvo& starte() {
    Tarvo& t = erzeuge();
    t.UserControl_Initialize();
    return t;
  }
  // Dereferences control, so it needs an instance, from starte() or erzeuge(), and must not be
  // used after a reset.
  const Mitglieder& mit() const { return control->mitglieder(); }
  // Searches the fake's record of reads. Failed reads are recorded too, and the record grows until
  // a test clears it.
  [[nodiscard]] bool gelesen(const std::string& item) const {
    const auto& r = plattform.vars->reads;
    return std::find(r.begin(), r.end(), item) != r.end();
  }

  ScratchFolder panel;
};

// Machine 3 is used so that number, designation and section differ from the helper's default of
// machine 1.
TEST_F(Initialize, IdentitySubscriptionsAndHeadingKeys) {
  panelItems(3);
  programmIni("[Machine3]\r\nTarvoNumberOfProcent=4\r\n");
  plattform.environment->released = true;
  starte();

  EXPECT_EQ(mit().OcxName, "Tarvo");
  ASSERT_FALSE(vars().writes.empty());
  // The name must be the first write of the start-up, ahead of whatever else it writes.
  EXPECT_EQ(vars().writes[0], (std::pair<std::string, Value>{"Ch-1.intern<.ocxname>", Value("Tarvo")}));
  EXPECT_EQ(mit().AktMaschine, 3);
  EXPECT_EQ(mit().MaschinenBez, "W3");
  EXPECT_EQ(mit().Passwort, 5);
  EXPECT_TRUE(mit().EingabeErlaubt);
  EXPECT_EQ(mit().AnzahlProzent, 4);
  // The designation goes in twice, before _T_ and after the m: W3 gives
  // Ch1.W3_T_drehzahl<.mW3_grenze>. The limit and the angle stop share one block, while the rate
  // comes from T_zyk_allge.
  EXPECT_EQ(container.varServer("Grenze").varName(), "Ch1.W3_T_drehzahl<.mW3_grenze>");
  EXPECT_EQ(container.varServer("DrehzahlEmpfang").varName(), "Ch1.W3_T_zyk_allge<.mW3_drehzahl>");
  EXPECT_EQ(container.varServer("DrehwinkelEmpfang").varName(), "Ch1.W3_T_drehzahl<.mW3_drehstop>");
  // A text key is @Tarvo, the designation and a text number joined by dots: 0 for the heading, 23
  // for the caption of gauge 1.
  EXPECT_EQ(container.text("Überschrift").key, "@Tarvo.W3.0");
  EXPECT_EQ(container.text("BeschriftungAktuelleDrehzahl", 1).key, "@Tarvo.W3.23");
  EXPECT_FALSE(mit().Geaendert);
  EXPECT_FALSE(mit().IniModus);
  EXPECT_FALSE(mit().OkEscAktiv);
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(mit().TastenFarbe(i), 12632256) << i;
  EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
}

TEST_F(Initialize, EntryControlsAreClosedAndHiddenAndTheTimerStaysOff) {
  panelItems();
  starte();
  EXPECT_FALSE(container.mask->open_);
  EXPECT_FALSE(container.mask->visible_);
  EXPECT_FALSE(container.iniEntry->open_);
  EXPECT_FALSE(container.iniEntry->visible_);
  EXPECT_FALSE(container.timer->enabled_);
  EXPECT_FALSE(container.tacho(1).visible_);
  EXPECT_FALSE(container.tacho(2).visible_);
  EXPECT_FALSE(container.text("BeschriftungAktuelleDrehzahl", 2).visible_);
  // A row of the first column stays shown, so the start-up has not simply hidden the page.
  EXPECT_TRUE(container.setpoint(16).visible_);
  // The open flag is cleared before the control is hidden.
  std::vector<std::string> z;
  // The log holds what happened to the mask in order. Keeping just the Open and Visible entries
  // pins their order without tying the test to other properties; rfind with position 0 matches at
  // the start of the string only.
  for (const auto& zeile : plattform.log.startingWith("Eingabemaske.")) {
    if (zeile.rfind("Eingabemaske.Open", 0) == 0 || zeile.rfind("Eingabemaske.Visible", 0) == 0)
      z.push_back(zeile);
  }
  EXPECT_EQ(z, (std::vector<std::string>{"Eingabemaske.Visible(true)", "Eingabemaske.Open(false)",
                                         "Eingabemaske.Visible(false)"}));
}

// One Program.ini for machine 1 and what gauge 2 must become. machine1 holds the keys below
// [Machine1]; faktor2 is the drum factor of machine 1 or the TarvoFactor of the second machine.
struct ZweiteFall {
  const char* name;
  std::string machine1;
  bool zweite;
  std::int16_t faktor2;
  const char* item2;  // "" stays unbound
  const char* bez2;
  const char* key2;
};

// The drum factor is decided first: 5 and 999 are taken, while 0, 1000, -3 and a missing key fall
// through to the second machine number. There 2 and 5 are taken, and 0, 6 or nothing leaves the
// gauge unused.
TEST_F(Initialize, GaugeTwoShowsTheDryingDrumASecondMachineOrNothing) {
  // There is no [Machine5], so the case with second machine 5 gets -1 as its factor. [Machine6]
  // does exist, and its 9 must not turn up when number 6 is refused.
  const std::string machine2 = "[Machine2]\r\nTarvoFactor=7\r\n[Machine6]\r\nTarvoFactor=9\r\n";
  const std::vector<ZweiteFall> faelle = {
      {"drying drum 5", "TarvoFactorDryingDrum=5\r\nTarvo2ndMachineNr=2\r\n", true, 5,
       "Ch1.W1_T_drehzahl<.mW1_trodreh", "W1", "@Tarvo.W1.30"},
      {"drying drum 999", "TarvoFactorDryingDrum=999\r\n", true, 999, "Ch1.W1_T_drehzahl<.mW1_trodreh", "W1",
       "@Tarvo.W1.30"},
      {"factor 0, second machine 2", "TarvoFactorDryingDrum=0\r\nTarvo2ndMachineNr=2\r\n", true, 7,
       "Ch1.W2_T_zyk_allge<.mW2_drehzahl>", "W2", "@Tarvo.W2.23"},
      {"factor 1000, second machine 2", "TarvoFactorDryingDrum=1000\r\nTarvo2ndMachineNr=2\r\n", true, 7,
       "Ch1.W2_T_zyk_allge<.mW2_drehzahl>", "W2", "@Tarvo.W2.23"},
      {"factor missing, second machine 2", "Tarvo2ndMachineNr=2\r\n", true, 7,
       "Ch1.W2_T_zyk_allge<.mW2_drehzahl>", "W2", "@Tarvo.W2.23"},
      {"negative factor, second machine 5", "TarvoFactorDryingDrum=-3\r\nTarvo2ndMachineNr=5\r\n", true, -1,
       "Ch1.W5_T_zyk_allge<.mW5_drehzahl>", "W5", "@Tarvo.W5.23"},
      {"second machine 6", "Tarvo2ndMachineNr=6\r\n", false, 0, "", "", "@Tarvo..23"},
      {"second machine 0", "Tarvo2ndMachineNr=0\r\n", false, 0, "", "", "@Tarvo..23"},
      {"second machine missing", "", false, 0, "", "", "@Tarvo..23"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Ends the previous case's instance, so that the expectations below see a new start-up.
    control.reset();
    // Without this, a read of designation 2 in an earlier case would fail the drum check below.
    plattform.vars->reads.clear();
    panelItems();
    programmIni("[Machine1]\r\n" + f.machine1 + machine2);
    starte();
    EXPECT_EQ(mit().ZweiteAnzeige, f.zweite);
    EXPECT_EQ(mit().Faktor2, f.faktor2);
    EXPECT_EQ(container.varServer("DrehzahlEmpfang2").varName(), f.item2);
    EXPECT_EQ(mit().MaschinenBez2, f.bez2);
    EXPECT_EQ(container.text("BeschriftungAktuelleDrehzahl", 2).key, f.key2);
    // Holds in every case: the start-up gives caption 2 its key but leaves it hidden, even when
    // the gauge is in use.
    EXPECT_FALSE(container.text("BeschriftungAktuelleDrehzahl", 2).visible_);
    // Text number 30 marks the drum cases. The first of them also names second machine 2, which
    // shows that the drum wins before that designation is looked up.
    if (std::string(f.key2).find(".30") != std::string::npos) {
      EXPECT_FALSE(gelesen(namen::maschinenBez(2))) << "the second machine is not read with a drying drum";
    }
    EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
  }
}

// One set of TarvoInOrOutput keys and the kinds they give. arten[0] belongs to row 21, and
// mitEinAusgang says whether the second column is in use.
struct ZeilenartFall {
  const char* name;
  std::string eintraege;
  std::vector<std::int16_t> arten;  // rows 21..28
  bool mitEinAusgang;
};

// Key TarvoInOrOutput1 sets row 21 and key 8 sets row 28. A missing key, 0, -7 and 65536, which
// does not fit in 16 bits, all end as kind 1; a single row of kind 2 or more brings the column
// into use.
TEST_F(Initialize, RowKindsOfTheSecondColumn) {
  const std::vector<ZeilenartFall> faelle = {
      {"all missing", "", {1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"below 1 counts as 1",
       "TarvoInOrOutput3=0\r\nTarvoInOrOutput4=-7\r\nTarvoInOrOutput5=65536\r\n",
       {1, 1, 1, 1, 1, 1, 1, 1},
       false},
      {"only kind 1", "TarvoInOrOutput1=1\r\nTarvoInOrOutput8=1\r\n", {1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"kind 4 is in use", "TarvoInOrOutput1=4\r\n", {4, 1, 1, 1, 1, 1, 1, 1}, true},
      {"inputs and outputs",
       "TarvoInOrOutput2=2\r\nTarvoInOrOutput3=0\r\nTarvoInOrOutput8=3\r\n",
       {1, 2, 1, 1, 1, 1, 1, 3},
       true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    control.reset();
    panelItems();
    programmIni("[Machine1]\r\n" + f.eintraege);
    starte();
    for (int k = 1; k <= 8; ++k) {
      SCOPED_TRACE(20 + k);
      const std::int16_t art = f.arten[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(mit().EinAusgang(20 + k), art);
      // A row of kind 1 stays hidden even while the column is in use, such as row 23 in the last
      // case.
      const bool sichtbar = f.mitEinAusgang && art >= 2;
      EXPECT_EQ(container.setpoint(20 + k).visible_, sichtbar);
      EXPECT_EQ(container.caption(20 + k).visible_, sichtbar);
      EXPECT_EQ(container.unit(20 + k).visible_, sichtbar);
    }
    // Kinds are addressed by row number, so the rows outside the second column must keep 0.
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(mit().EinAusgang(r), 0) << r;
    EXPECT_EQ(mit().MitEinAusgang, f.mitEinAusgang);
    EXPECT_EQ(container.frame->visible_, f.mitEinAusgang);
  }
}

// 800 and 1024 have their own pitch; the other widths here take the design pitch of 660. At 1024
// it is 660 x 0.75 = 495. At 800 the factor would give 386.7, yet 390 is expected, 26 pixels of 15
// twips.
TEST_F(Initialize, PitchAndFieldVariantFollowTheResolution) {
  struct Fall {
    std::int16_t px;
    std::int16_t abstand;
    std::int16_t stil;
  };
  for (const Fall& f :
       {Fall{800, 390, 1}, Fall{1024, 495, 2}, Fall{1280, 660, 2}, Fall{640, 660, 2}, Fall{1100, 660, 2}}) {
    SCOPED_TRACE(f.px);
    control.reset();
    panelItems();
    // Has to follow panelItems(), which puts 1024 into the same item.
    vars().set(namen::kAufloesung, f.px);
    starte();
    EXPECT_EQ(mit().Zeilenabstand, f.abstand);
    EXPECT_EQ(mit().SollwertStil, f.stil);
  }
}

// A missing file reads as -1 for each key. The percent count keeps that -1, the row kinds are
// raised to 1, and as a drum factor or second machine number it selects nothing, so Faktor2 stays
// 0.
TEST_F(Initialize, AMissingProgramIniGivesMinusOneEverywhereWithoutMessages) {
  panelItems();
  starte();
  EXPECT_EQ(mit().AnzahlProzent, -1);
  EXPECT_FALSE(mit().ZweiteAnzeige);
  EXPECT_EQ(mit().Faktor2, 0);
  for (int r = 21; r <= 28; ++r) EXPECT_EQ(mit().EinAusgang(r), 1);
  EXPECT_FALSE(mit().MitEinAusgang);
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_TRUE(plattform.reports.empty());
}

// The file mixes LF and CR line ends, writes section and key in lower case and puts blanks around
// the equals sign. Reading 3 and not 1 shows that the section of machine 2 was chosen.
TEST_F(Initialize, ProgramIniIsFoundWithBackslashesOnAnyLineEnds) {
  panelItems(2);
  programmIni("[Machine1]\nTarvoNumberOfProcent=1\n[machine2]\rtarvonumberofprocent = 3\r");
  starte();
  EXPECT_EQ(mit().AnzahlProzent, 3);
}

TEST_F(Initialize, WithoutAnyItemsItGoesOnWithMachineZero) {
  // The runtime knows no item but the one the control writes its name to:
  // every read fails and is reported.
  vars().set(namen::kOcxName, "");
  // The keys stand in section 0, so finding them proves that the failed machine read really ended
  // as number 0.
  programmIni("[Machine0]\r\nTarvoInOrOutput1=2\r\nTarvoNumberOfProcent=2\r\n");
  ASSERT_NO_THROW(starte());
  EXPECT_EQ(mit().AktMaschine, 0);
  EXPECT_EQ(mit().MaschinenBez, "");
  // The designation is still asked for after the machine number failed, with 0 in its item name.
  EXPECT_TRUE(gelesen("parameter<.maschinenbez_0>"));
  EXPECT_EQ(mit().AnzahlProzent, 2) << "section Machine0 is used";
  EXPECT_EQ(mit().EinAusgang(21), 2);
  EXPECT_EQ(container.varServer("Grenze").varName(), "Ch1._T_drehzahl<.m_grenze>");
  EXPECT_EQ(container.text("Überschrift").key, "@Tarvo..0");
  EXPECT_EQ(modul.Aufloesung, 1280) << "an unreadable width gives the design width";
  EXPECT_EQ(mit().Zeilenabstand, 660);
  const auto namen = plattform.reportNames();
  EXPECT_EQ(std::count(namen.begin(), namen.end(), "UserControl_Initialize"), 3)
      << "machine, designation, access level: " << testing::PrintToString(namen);
  // The two are the panel width and the right-to-left flag.
  EXPECT_EQ(std::count(namen.begin(), namen.end(), "HoleAufloesung"), 2);
  // Row 21 is kind 2 from [Machine0], so its showing means that the layout pass ran on after the
  // failed reads.
  EXPECT_TRUE(container.setpoint(21).visible_);
}

// Both sources are cut off before the start-up. Its failures must end up as reports, neither
// thrown to the caller nor shown as messages.
TEST_F(Initialize, WithoutVariablesOrEnvironmentNothingEscapes) {
  plattform.variablesUnavailable = true;
  plattform.environmentUnavailable = true;
  ASSERT_NO_THROW(starte());
  EXPECT_FALSE(mit().EingabeErlaubt);
  EXPECT_EQ(mit().AnzahlProzent, 0) << "a read that cannot resolve its file gives 0";
  EXPECT_EQ(modul.Aufloesung, 1280);
  EXPECT_EQ(container.width_, 19200);
  const auto namen = plattform.reportNames();
  // One report for each key asked for: the percent count, the drum factor, the second machine
  // number and the eight row kinds. With 0 for a second machine, no TarvoFactor is read.
  EXPECT_EQ(std::count(namen.begin(), namen.end(), "LoadIniInteger"), 11);
  EXPECT_TRUE(plattform.messages.texts.empty());
}

TEST_F(Initialize, UnknownDesignationItemOfTheSecondMachineLeavesItEmpty) {
  panelItems();
  // The item was set by panelItems(), but listing it here makes its read fail.
  vars().unknown.insert(namen::maschinenBez(2));
  programmIni("[Machine1]\r\nTarvo2ndMachineNr=2\r\n[Machine2]\r\nTarvoFactor=7\r\n");
  starte();
  EXPECT_TRUE(mit().ZweiteAnzeige);
  EXPECT_EQ(mit().MaschinenBez2, "");
  EXPECT_EQ(container.varServer("DrehzahlEmpfang2").varName(), "Ch1._T_zyk_allge<.m_drehzahl>");
  // The factor is found by machine number, [Machine2], so it survives the lost designation; the
  // item name and text key above and below are built from the designation and lose it.
  EXPECT_EQ(mit().Faktor2, 7);
  EXPECT_EQ(container.text("BeschriftungAktuelleDrehzahl", 2).key, "@Tarvo..23");
  EXPECT_EQ(plattform.reportNames(), std::vector<std::string>{"UserControl_Initialize"});
}

TEST_F(Initialize, ANonNumericMachineNumberIsReportedAndMachineZeroIsUsed) {
  panelItems();
  // Two different conversion failures: a text that is no number, and 40000, which is above the
  // 16-bit maximum of 32767. Both values end as 0.
  vars().set(namen::kAktuelleMaschine, "eins");
  vars().set(namen::kPasswort, std::int32_t{40000});
  starte();
  EXPECT_EQ(mit().AktMaschine, 0);
  EXPECT_EQ(mit().MaschinenBez, "W0");
  EXPECT_EQ(mit().Passwort, 0);
  ASSERT_EQ(plattform.reports.size(), 2U);
  // The reports come in the order of the reads, machine number before access level.
  EXPECT_EQ(plattform.reports[0].number, fehler::Typ);
  EXPECT_EQ(plattform.reports[1].number, fehler::Ueberlauf);
}

TEST_F(Initialize, TheControlTakesItsScaledSize) {
  panelItems();
  starte();
  // 1024 pixels of 15 twips are 15360, and the design height of 15360 x 0.75 is 11520.
  EXPECT_EQ(container.width_, 15360);
  EXPECT_EQ(container.height_, 11520);
}

// The control as created, before the start-up: what it leaves for the
// start-up to take over, and what nobody may reach yet or any longer.
class AsCreated : public TarvoFixture {
 protected:
  AsCreated() { erzeuge(); }
};

// Before the layout pass the first column's rows stand at the 660 pitch
// down from row 1, except row 10: it stands level with the second column's
// first row (the layout pass restacks them; the second column it leaves
// where it stands while that column is not in use). The
// faces are the design's; the heading shows its own key; the keypad is
// visible until the start-up hides it.
TEST_F(AsCreated, TheRowsAndFacesAreTheDesignsUntilTheStartUp) {
  for (int r = 2; r <= 16; ++r) {
    SCOPED_TRACE(r);
    if (r == 10) continue;
    // Row 10 is out of line, so row 11 is measured from row 9 over two pitches.
    const int above = r == 11 ? 9 : r - 1;
    const float pitch = r == 11 ? 2 * 660.0F : 660.0F;
    EXPECT_EQ(container.setpoint(r).top_, container.setpoint(above).top_ + pitch);
  }
  EXPECT_EQ(container.setpoint(10).top_, container.setpoint(21).top_);
  // The offset is 645 and not 660, which puts row 10 15 twips above the even pitch.
  EXPECT_EQ(container.setpoint(9).top_ + 645, container.setpoint(10).top_);
  for (const int r : kZeilen) {
    SCOPED_TRACE(r);
    EXPECT_EQ(container.caption(r).top_, container.setpoint(r).top_);
    EXPECT_EQ(container.unit(r).top_, container.setpoint(r).top_);
    EXPECT_EQ(container.setpoint(r).fontSize_, 15.75);
    EXPECT_EQ(container.caption(r).fontSize_, 18);
    EXPECT_EQ(container.unit(r).fontSize_, 18);
  }
  EXPECT_EQ(container.text("Überschrift").fontSize_, 26.25);
  // The start-up replaces this with a key built from the designation.
  EXPECT_EQ(container.text("Überschrift").key, "Überschrift");
  EXPECT_EQ(container.text("DrehwinkelBeschriftung").fontSize_, 18);
  EXPECT_EQ(container.label("Drehwinkel").fontSize_, 15.75);
  EXPECT_EQ(container.label("DrehwinkelEinheit").fontSize_, 20.25);
  EXPECT_EQ(container.text("BeschriftungAktuelleDrehzahl", 1).fontSize_, 18);
  EXPECT_TRUE(container.mask->visible_) << "visible until Initialize hides it";
}

TEST_F(AsCreated, SubscriptionsAreUnboundAndRaiseNothing) {
  int aenderungen = 0;
  for (const char* name : {"DrehzahlEmpfang", "DrehzahlEmpfang2", "DrehwinkelEmpfang", "Grenze"}) {
    SCOPED_TRACE(name);
    auto& s = container.varServer(name);
    EXPECT_EQ(s.varName(), "");
    // The handler is attached and the change raised by hand, so a count of 0 means that an unbound
    // subscription holds the event back.
    s.onChange = [&] { ++aenderungen; };
    s.change();
  }
  EXPECT_EQ(aenderungen, 0);
}

TEST_F(AsCreated, ElementsThatDoNotExistRaiseTheControlArrayFailure) {
  const Kinder& k = control->kinder();
  // Both outer ends, 0 and 29, and the gap 17 to 20 between the two columns.
  for (int i : {0, 17, 18, 19, 20, 29}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(k.Sollwert.exists(i));
    // A plain EXPECT_THROW would not check the failure number, so the exception is caught here;
    // ADD_FAILURE is reached only if nothing was thrown.
    try {
      (void)k.Beschriftung(i);
      ADD_FAILURE() << "element exists";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), fehler::Steuerelementfeld);
    }
  }
  EXPECT_THROW((void)k.Feld(1), Failure);
  EXPECT_THROW((void)k.Tacho(3), Failure);
  EXPECT_TRUE(k.Feld.exists(2));
  // Compares addresses: the control array must hand out the container's own element and not a
  // copy.
  EXPECT_EQ(&k.Sollwert(28), &container.setpoint(28));
}

TEST_F(AsCreated, EventsAfterTheInstanceEndedReachNobody) {
  // The container keeps the children a little longer than the instance: a
  // focus change while the panel is torn down must not call into it.
  control.reset();
  container.iniEntry->blur();
  container.setpoint(5).press();
  // Key and timer are enabled first, so that a disabled sender cannot be the reason why nothing
  // arrives.
  container.footer->keys[10].enabled = true;
  container.footer->press(10);
  container.timer->enabled_ = true;
  container.timer->tick();
  container.mask->finish();
  EXPECT_TRUE(plattform.reports.empty());
}

}  // namespace
}  // namespace tarvo::test

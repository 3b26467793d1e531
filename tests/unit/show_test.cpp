// The display start. The INI and preset tests run the real INI buffer and
// preset store on files in a temporary panel folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "maschine_fixture.h"
#include "memory_presets.h"
#include "support/scratch_folder.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

using Zeile = MemoryPresetEngine::Row;

// Every preset starts with abs_min -1 and abs_max 9999. A test can therefore tell an absolute
// limit taken from the record from one that the show put in its place, such as 1500 or 110.
Zeile preset(const std::string& var, std::int16_t element, double min, double max, std::int16_t pass = 0) {
  return {{"machine_type", Value(kM)}, {"var_name", Value(var)},   {"offset_or_bitno", Value(element)},
          {"abs_min", Value(-1.0)},    {"abs_max", Value(9999.0)}, {"Min", Value(min)},
          {"Max", Value(max)},         {"Pass", Value(pass)}};
}

// Each test sets fields of the control, variables or files first, calls zeigen() once or more, and
// then looks at what arrived in the fake container, the messages and the log. Values that a test
// expects but does not set come from the base fixture.
class Show : public MaschinenFixture {
 protected:
  // The base set-up goes first so that the values assigned here have the last word. The panel
  // folder holds no INI file, bitmap or preset database at this point; a test that needs one
  // writes it before zeigen().
  void SetUp() override {
    MaschinenFixture::SetUp();
    panel.folder("Tarvo");
    plattform.environment->base = panel.base();
    control->OcxName = "Tarvo";
    control->Zeilenabstand = 660;
    // Only the unit text of machine W2 is filled in. A second machine looks its unit up under its
    // own name and needs its own entry.
    container.language->texts["Tarvo.W2.20"] = "U/min";
  }
  void datei(const std::string& relativ, const std::string& inhalt) { panel.write(relativ, inhalt); }
  void zeigen() { control->UserControl_Show(); }
  // Returned by reference, so that a test can also empty the list between two shows.
  std::vector<Stroke>& zeichnung() { return container.drawingSurface().drawing; }

  ScratchFolder panel;
  // A reference into panel, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const fs::path& ordner = panel.path();
};

TEST_F(Show, TextKeysOfTheLabels) {
  // The percent rows are the last ones of the 16: with 4 of them, rows 1 to 12 take the unit text
  // 20 and rows 13 to 16 the unit text 21.
  control->AnzahlProzent = 4;
  control->MitEinAusgang = true;
  zeigen();
  for (int i = 1; i <= 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(container.caption(i).key, "@Tarvo.W2." + std::to_string(i));
    EXPECT_EQ(container.unit(i).key, i <= 12 ? "@Tarvo.W2.20" : "@Tarvo.W2.21");
  }
  // Rows 21 to 28 take their texts in pairs, caption before unit: row 21 has 31 and 32, row 28 has
  // 45 and 46.
  for (int j = 1; j <= 8; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(container.caption(20 + j).key, "@Tarvo.W2." + std::to_string(2 * j + 29));
    EXPECT_EQ(container.unit(20 + j).key, "@Tarvo.W2." + std::to_string(2 * j + 30));
  }
  EXPECT_EQ(container.text("DrehwinkelBeschriftung").key, "@Tarvo.W2.22");
}

TEST_F(Show, WithoutTheSecondColumnNoSeparatorsAndItsLabelsKeepTheirKeys) {
  // A marker no show would write; if it is still there afterwards, the labels of the second column
  // were not touched.
  container.caption(21).key = "alt";
  zeigen();
  EXPECT_TRUE(zeichnung().empty());
  EXPECT_EQ(container.caption(21).key, "alt");
  EXPECT_EQ(container.unit(16).key, "@Tarvo.W2.20") << "no percent rows";
}

TEST_F(Show, SeparatorsOfTheSecondColumnByResolution) {
  struct Fall {
    std::int16_t aufloesung, abstand;
    float von, bis, y0;
    float faktorX, faktorY;
  };
  // At 1024 the lines are scaled to whole pixels like the rows they separate
  // (9795 x 0.8 = 522.4 px, 19170 x 0.8 = 1022.4 px, 8925 x 0.75 = 446.25 px).
  for (const Fall f :
       {Fall{800, 390, 6105, 11985, 5250, 0.625F, 0.5859375F},
        Fall{1024, 495, 7830, 15330, 6690, 0.8F, 0.75F}, Fall{1280, 660, 9795, 19170, 8925, 1, 1}}) {
    SCOPED_TRACE(f.aufloesung);
    // The surface is shared by all three passes, and each pass counts its own strokes only.
    zeichnung().clear();
    modul.Aufloesung = f.aufloesung;
    // The 800 case cannot be derived from the 1280 one: 9795 x 0.625 is 6121.875 twips, about 408
    // pixels, while its lines start at 6105, which is 407. Only the 1024 case follows from the
    // factors.
    modul.FaktorX = f.faktorX;
    modul.FaktorY = f.faktorY;
    // At 15 twips a pixel the 1024 case drops its fractions of a pixel: 522 x 15 = 7830, 1022 x 15
    // = 15330 and 446 x 15 = 6690.
    modul.TwipsProPixelX = 15;
    modul.TwipsProPixelY = 15;
    modul.AufloesungText = std::to_string(f.aufloesung);
    control->Zeilenabstand = f.abstand;
    control->MitEinAusgang = true;
    zeigen();
    // Must stop the test on a wrong count, because the loop below indexes the strokes 0 to 6.
    ASSERT_EQ(zeichnung().size(), 7U);
    for (int r = 0; r <= 6; ++r) {
      // The lines are one row apart: at 1280 they run from 8925 to 8925 + 6 * 660 = 12885. All
      // coordinates are whole numbers, so the floats can be compared exactly.
      const float y = f.y0 + static_cast<float>(r * f.abstand);
      EXPECT_EQ(zeichnung()[r], (Stroke{"line", f.von, y, f.bis, y, 0xD4D4D4, true})) << r;
    }
    EXPECT_FALSE(container.drawingSurface().autoRedraw_);
  }
}

TEST_F(Show, ASeparatorBeyond16BitsIsSkippedWithOneReport) {
  control->MitEinAusgang = true;
  control->Zeilenabstand = 5000;  // 8925 + 5 * 5000 leaves the 16-bit range
  zeigen();
  EXPECT_EQ(zeichnung().size(), 5U);
  int berichteShow = 0;
  for (const auto& b : berichte()) berichteShow += b == "UserControl_Show" ? 1 : 0;
  EXPECT_EQ(berichteShow, 2);
}

TEST_F(Show, GaugesGetUnitValueAndLimit) {
  zeigen();
  FakeTacho& t = container.tacho(1);
  EXPECT_EQ(t.unit, "U/min");
  EXPECT_EQ(t.value_, 1234);
  EXPECT_EQ(t.limit, 1500);
  EXPECT_TRUE(t.visible_);
  // Gauge 2 stays hidden because ZweiteAnzeige was not switched on.
  EXPECT_FALSE(container.tacho(2).visible_);
}

TEST_F(Show, Gauge2IsScaledDownByTheFactor) {
  control->ZweiteAnzeige = true;
  control->MaschinenBez2 = "W3";
  control->Faktor2 = 3;
  container.language->texts["Tarvo.W3.20"] = "1/min";
  container.varServer("DrehzahlEmpfang2").item = namen::drehzahl("W3");
  // The reading reaches gauge 2 through the item set on DrehzahlEmpfang2, so both must name the
  // same machine. It is rounded to 78 but, unlike scale and limit, not divided by the factor.
  vars().set(namen::drehzahl("W3"), 77.5);
  // Gauge 2 takes its scale from the one in use on gauge 1: 1000.4 / 3 is 333.47, shown as 333.
  // The limit follows the same factor: 1500 / 3 = 500.
  container.tacho(1).scaleEndInUse_ = 1000.4;
  zeigen();
  FakeTacho& t = container.tacho(2);
  EXPECT_EQ(t.unit, "1/min");
  EXPECT_EQ(t.value_, 78);
  EXPECT_TRUE(t.scaleSwitch);
  EXPECT_EQ(t.scaleEnd, 333);
  EXPECT_EQ(t.limit, 500);
  EXPECT_TRUE(t.visible_);
  EXPECT_TRUE(container.text("BeschriftungAktuelleDrehzahl", 2).visible_);
}

TEST_F(Show, AFactorOfZeroSkipsOnlyTheScaledSteps) {
  control->ZweiteAnzeige = true;
  control->Faktor2 = 0;
  zeigen();
  // Without a usable quotient neither property is assigned at all, which an empty optional tells
  // apart from an assigned 0.
  EXPECT_FALSE(container.tacho(2).scaleEnd.has_value());
  EXPECT_FALSE(container.tacho(2).limit.has_value());
  EXPECT_TRUE(container.tacho(2).visible_);
  EXPECT_TRUE(container.timer->enabled_);
}

TEST_F(Show, FooterKeysWithoutConfiguration) {
  // Level 5 and two machines together bring up keys 4 and 9; the next test has neither and both
  // keys stay off. The two tests do not tell which condition belongs to which key.
  control->Passwort = 5;
  vars().set(namen::kMaschinenAnzahl, std::int16_t{2});
  zeigen();
  // FTasten holds what the configuration offers, key(k) what the footer shows. The two can differ:
  // keys 4 and 9 are enabled below although their Aktiv is false.
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(control->FTasten(k).Aktiv, false) << k;
  EXPECT_EQ(control->FTasten(1).Bild, "Standard\\empty_1280.gif");
  EXPECT_EQ(control->FTasten(3).Bild, "5_1280.gif") << "no F3 entry: only the level and resolution";
  EXPECT_EQ(key(4).picture, "Standard\\F_engine_1280.gif");
  EXPECT_TRUE(key(4).enabled);
  EXPECT_EQ(key(9).picture, "Standard\\Machinesymbol_W2_1280.gif");
  EXPECT_TRUE(key(9).enabled);
  EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
  EXPECT_TRUE(key(11).enabled);
  for (const int k : {1, 2, 3, 5, 6, 7, 8, 10}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(key(k).enabled);
    EXPECT_EQ(key(k).picture, k == 10 ? "Standard\\empty_1280.gif" : "");
  }
  // The text numbers are 1000 + 100 * machine + key, so machine 1 gives 1101 for key 1.
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(key(k).text, 1100 + k) << k;
  EXPECT_EQ(key(10).text, 1110);
  EXPECT_EQ(key(11).text, 1111);
}

TEST_F(Show, OneMachineAndALowerLevelLeaveKeys4And9Alone) {
  control->Passwort = 4;
  zeigen();
  EXPECT_EQ(key(4).picture, "");
  EXPECT_FALSE(key(4).enabled);
  EXPECT_EQ(key(9).picture, "");
  EXPECT_FALSE(key(9).enabled);
}

TEST_F(Show, TextNumbersBeyond16BitsAreReportedPerKey) {
  // 100 * 318 = 31800 still fits 16 bits, but adding 1000 gives 32800 and overflows before the key
  // number is added.
  control->AktMaschine = 318;
  zeigen();
  int show = 0;
  for (const auto& b : berichte()) show += b == "UserControl_Show" ? 1 : 0;
  // Ten reports instead of one: a failed text number gives up that text only, not the rest of the
  // loop.
  EXPECT_EQ(show, 10);
  EXPECT_EQ(key(1).text, 0);
  EXPECT_TRUE(key(11).enabled) << "the other steps still run";
}

TEST_F(Show, BackgroundPictureForTheResolution) {
  // The path is built from OcxName, once as folder and once as file name, and the resolution. The
  // content is a mere stub, as the test checks only which file was loaded.
  datei("Tarvo/Tarvo_1280.bmp", "BM");
  zeigen();
  ASSERT_TRUE(container.drawingSurface().picture);
  EXPECT_EQ(fs::path(container.drawingSurface().picture->fileName()), ordner / "Tarvo" / "Tarvo_1280.bmp");
}

TEST_F(Show, AMissingBackgroundShowsItsMessageAndTheSeparatorsAreStillDrawn) {
  control->MitEinAusgang = true;
  container.drawingSurface().picture = std::make_shared<FakePicture>("alt");
  zeigen();
  EXPECT_FALSE(container.drawingSurface().picture) << "no picture clears the former one";
  const std::string erwartet =
      "Picture '" + (ordner / "Tarvo" / "Tarvo_1280.bmp").string() + "' can not be loaded !";
  // The message is searched for in the whole list, since other missing files may add messages of
  // their own.
  EXPECT_NE(std::find(plattform.messages.texts.begin(), plattform.messages.texts.end(), erwartet),
            plattform.messages.texts.end());
  EXPECT_EQ(zeichnung().size(), 7U);
}

TEST_F(Show, SetpointsAreReadTheTimerStartsAndTheFirstCyclicReadFollows) {
  // The list gives the kinds of rows 21 to 28. Row 21 with kind 3 reads 300 and row 22 with kind 2
  // reads 201, each kind having its own array.
  zeilenArten({3, 2, 1, 1, 1, 1, 1, 1});
  feld(5).value_ = Value("getippt");
  control->Geaendert = true;
  zeigen();
  // Row r of the first column shows element r - 1, so row 5 gets element 4, here 104.
  EXPECT_EQ(feld(5).value_, Value(std::int16_t{104})) << "a typed value is overwritten";
  EXPECT_EQ(feld(22).value_, Value(std::int16_t{201}));
  EXPECT_EQ(feld(21).value_, Value(std::int16_t{300}));
  EXPECT_FALSE(control->Geaendert);
  EXPECT_TRUE(container.timer->enabled_);

  const auto& log = plattform.log.lines;
  const auto timer = std::find(log.begin(), log.end(), "TimerZyklus.Enabled(true)");
  ASSERT_NE(timer, log.end());
  // The entry straight after the timer start is already a read of the cyclic pass: the show does
  // not wait for the first tick.
  EXPECT_EQ(*(timer + 1), "read " + namen::drehZi(kM));
  EXPECT_EQ(log.back(), "Sollwert21.Value(300)");
}

TEST_F(Show, EveryShowRepeatsTheWholeSetUp) {
  zeigen();
  feld(3).value_ = Value("getippt");
  container.tacho(1).visible_ = false;
  container.timer->enabled_ = false;
  zeigen();
  EXPECT_EQ(feld(3).value_, Value(std::int16_t{102}));
  EXPECT_TRUE(container.tacho(1).visible_);
  EXPECT_TRUE(container.timer->enabled_);
}

// These run the real INI buffer on a file in the panel folder.
TEST_F(Show, TheIniFileOffersKeysPerMachine) {
  // [Machine1] says which keys are offered, [Footer] which pictures they have. F3 is only a prefix
  // there: level 4 and the resolution complete it to F3_4_1280.gif. That name is stored although
  // F3 is not offered, so key 3 itself stays without picture.
  datei("Tarvo/Tarvo.ini",
        "[Machine1]\r\nF2=TRUE\r\nF4=TRUE\r\nF9=TRUE\r\n"
        "[Footer]\r\nF2=  Standard\\F2_1280.gif  \r\nF3=Standard\\F3_\r\nF4=Standard\\F4.gif\r\n"
        "F9=Standard\\F9.gif\r\n");
  control->Passwort = 4;
  zeigen();
  EXPECT_TRUE(control->FTasten(2).Aktiv);
  EXPECT_EQ(key(2).picture, "Standard\\F2_1280.gif") << "trimmed";
  EXPECT_TRUE(key(2).enabled);
  EXPECT_EQ(control->FTasten(3).Bild, "Standard\\F3_4_1280.gif");
  for (const int k : {1, 3, 5, 6, 7, 8, 10}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(key(k).enabled);
    EXPECT_EQ(key(k).picture, k == 10 ? "Standard\\empty_1280.gif" : "");
  }
  EXPECT_EQ(key(4).picture, "") << "the INI picture of key 4 is never shown";
  EXPECT_FALSE(key(4).enabled);
  EXPECT_EQ(key(9).picture, "") << "key 9 shows only the machine symbol";
  // Keys that are not offered and have no footer entry, such as F1, cause no message. Only an
  // offered key does, as the next test shows.
  EXPECT_TRUE(plattform.messages.texts.size() <= 1U) << "at most the background's message";
}

TEST_F(Show, AnOfferedKeyWithoutFooterEntryGetsNoPictureButIsEnabled) {
  datei("Tarvo/Tarvo.ini", "[Machine1]\nF5=true\n[Footer]\nF3=Standard\\F3_\n");
  zeigen();
  EXPECT_TRUE(control->FTasten(5).Aktiv);
  EXPECT_EQ(key(5).picture, "");
  EXPECT_TRUE(key(5).enabled) << "the unlock enables an offered key";
  const std::string fehlt =
      "Section [Footer] or Entry 'F5' in file '" + (ordner / "Tarvo" / "Tarvo.ini").string() + "' not found";
  EXPECT_NE(std::find(plattform.messages.texts.begin(), plattform.messages.texts.end(), fehlt),
            plattform.messages.texts.end());
}

// These load the presets through the real preset procedures from a
// database in memory. The engine hands over the rows of every machine type,
// so that the control's own choice of rows is what counts.
class ShowVorgaben : public Show {
 protected:
  void SetUp() override {
    Show::SetUp();
    // An empty file is enough: it only has to exist, while the rows come from the engine in
    // memory.
    datei("Tarvo/Tarvo.mdb", "");
    engine->leavesOutOtherTypes = false;
    // The platform and the fixture share one engine, so rows that vorgaben() adds later are seen
    // by the show.
    plattform.database = engine;
  }
  // The rows of the panel's preset database, in this order.
  void vorgaben(const std::vector<Zeile>& zeilen) {
    // The rows are filed under the full path of the database, which must match the one the control
    // opens.
    auto& tabelle = engine->files[(ordner / "Tarvo" / "Tarvo.mdb").string()];
    for (const Zeile& z : zeilen) tabelle.append(z);
  }
  std::shared_ptr<MemoryPresetEngine> engine = std::make_shared<MemoryPresetEngine>();
};

TEST_F(ShowVorgaben, PercentRowsAndTheCapByTheLimit) {
  control->AnzahlProzent = 4;
  const std::string dreh = namen::dreh(kM);
  // Element e belongs to row e + 1: elements 2 and 3 set rows 3 and 4, elements 12 and 13 the
  // percent rows 13 and 14. Element 1 of drehZs sets row 22 in the second column.
  std::vector<Zeile> zeilen = {preset(dreh, 2, 0, 1800, 3), preset(dreh, 3, 10, 1200),
                               preset(dreh, 13, 0, 100),    preset(dreh, 12, 0, 2000),
                               preset("andere", 4, 0, 1),   preset(namen::drehZs(kM), 1, -5, 1800),
                               preset(dreh, 6, 0, 50),      preset(dreh, 6, 0, 60)};
  // Index 4 is the preset "andere"; with a foreign machine as well it must not reach row 5, which
  // is used below as the row without preset.
  zeilen[4]["machine_type"] = Value("W3");
  zeilen[6]["var_name"] = Value("CH1.w2_t_DREHZAHL<.MW2_DREH>");
  vorgaben(zeilen);
  // Row 5 gets limits of its own before the show, to prove that they survive and that the cap of
  // 1500 still applies to them.
  control->Vorgaben(5).Min = 1;
  control->Vorgaben(5).Max = 2000;
  zeigen();

  const Vorgabe& r3 = control->Vorgaben(3);
  EXPECT_EQ(r3.Pass, 3) << "the whole record is copied";
  EXPECT_EQ(r3.abs_min, -1);
  // The record brought 9999; the limit of the machine replaces it after the copy.
  EXPECT_EQ(r3.abs_max, 1500);
  EXPECT_EQ(r3.Max, 1500) << "capped by the limit";
  // Limits are shown with a leading blank where a negative number has its minus sign, hence " 0"
  // here and "-5" in row 22.
  EXPECT_EQ(feld(3).lower_, " 0");
  EXPECT_EQ(feld(3).upper_, " 1500");

  EXPECT_EQ(control->Vorgaben(4).Max, 1200) << "below the limit: kept";
  EXPECT_EQ(control->Vorgaben(4).abs_max, 1500);
  EXPECT_EQ(feld(4).lower_, " 10");

  // Percent rows get 110 as absolute maximum in place of the machine's limit.
  EXPECT_EQ(control->Vorgaben(14).abs_max, 110) << "a percent row";
  EXPECT_EQ(control->Vorgaben(14).Max, 100);
  EXPECT_EQ(control->Vorgaben(13).abs_max, 110);
  EXPECT_EQ(control->Vorgaben(13).Max, 2000) << "percent rows are not capped";
  // Row 12 is the last one before the percent rows and has no preset, yet gets the limit.
  EXPECT_EQ(control->Vorgaben(12).abs_max, 1500);

  EXPECT_EQ(control->Vorgaben(5).Max, 1500) << "a row without preset keeps its own, still capped";
  EXPECT_EQ(feld(5).lower_, " 1");
  EXPECT_EQ(control->Vorgaben(7).Max, 60) << "the last matching preset wins, letter case ignored";

  EXPECT_EQ(control->Vorgaben(22).Max, 1800) << "no cap in the second column";
  EXPECT_EQ(control->Vorgaben(22).abs_max, 9999);
  EXPECT_EQ(feld(22).lower_, "-5");
  EXPECT_EQ(feld(22).upper_, " 1800");
  EXPECT_EQ(feld(21).upper_, " 0") << "limits are set for every row";
}

TEST_F(ShowVorgaben, NoPresetOfThisMachineLeavesEveryRowAsItWas) {
  Zeile zeile = preset(namen::dreh(kM), 2, 0, 1800);
  // Machine types are compared with regard to letter case, unlike variable names, so "w2" is a
  // foreign machine.
  zeile["machine_type"] = Value("w2");
  vorgaben({zeile});
  control->Vorgaben(3).Max = 2000;
  zeigen();
  // With no preset left for the machine the whole step is passed over, including the cap: 2000
  // stays. In the test above one matching preset was enough to have row 5 capped too.
  EXPECT_EQ(control->Vorgaben(3).Max, 2000);
  EXPECT_EQ(control->Vorgaben(3).abs_max, 0);
  EXPECT_EQ(feld(3).upper_, "40.0") << "the design limit stays";
  EXPECT_EQ(container.caption(3).key, "@Tarvo.W2.3") << "the rest is set up as usual";
  EXPECT_TRUE(container.tacho(1).visible_);
}

}  // namespace
}  // namespace tarvo::test

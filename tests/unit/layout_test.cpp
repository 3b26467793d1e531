/*
 * Checks how a page designed for 1280 pixels is carried over to the panel's real width.
 * HoleAufloesung turns the width item into factors kept in modul, PosObjekt applies them to one
 * control, and the start-up's layout pass places the whole page; the fixtures follow these three
 * steps. Because the factors are shared state, a width has to be fetched before anything is
 * placed. Expected places are written in pixels or in twips, 15 to the pixel unless a test changes
 * that, and scaled places are cut down to whole pixels. Failures are read from the platform's list
 * of reports.
 */
#include "tarvo/control/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "support/scratch_folder.h"
#include "tarvo/platform/items.h"

namespace tarvo::test {
namespace {

// A placed control in whole pixels of the given twips per pixel.
struct Pixel {
  // Float and not integer because one expected height is no whole pixel: the heading at 1280 is
  // 680 twips, or 45.33 pixels.
  float left, top, width, height;
};

// A template because the fakes passed in have different types and just share the field names. The
// comparison is exact, and the message gives the actual place in pixels.
template <class S>
void erwartePixel(const S& s, Pixel p, float twips = 15) {
  EXPECT_EQ(s.left_, p.left * twips) << "left " << s.left_ / twips << " px";
  EXPECT_EQ(s.top_, p.top * twips) << "top " << s.top_ / twips << " px";
  EXPECT_EQ(s.width_, p.width * twips) << "width " << s.width_ / twips << " px";
  EXPECT_EQ(s.height_, p.height * twips) << "height " << s.height_ / twips << " px";
}

class Aufloesung : public TarvoFixture {
 protected:
  // Runs the width lookup alone on modul and the container; no control is created.
  void hole(std::int16_t basis = 1280) { HoleAufloesung(modul, container, basis); }
};

// faktorYVorher is put into modul before the call, because one outcome under test is that the
// vertical factor is left as it was.
struct AufloesungFall {
  Value item;
  float faktorYVorher;
  std::int16_t aufloesung;
  const char* text;
  float faktorX;
  float faktorY;
};

// The horizontal factor is width / 1280: 1024 gives 0.8, 800 gives 0.625 and 900 gives 0.703125.
// The vertical one compares page heights, 768 / 1024 = 0.75 and 600 / 1024 = 0.5859375, and is
// known for the widths 800, 1024 and 1280.
TEST_F(Aufloesung, PanelWidthAndScaleFactors) {
  vars().set(namen::kArabisch, false);
  // Widths outside 800 to 1280 fall back to 1280, as 799, 1300 and -800 show, without a report.
  // The item may be 16-bit, 32-bit or text as long as its value converts.
  const std::vector<AufloesungFall> faelle = {
      {std::int16_t{1280}, 0, 1280, "1280", 1, 1},
      {std::int16_t{1024}, 0, 1024, "1024", 0.8F, 0.75F},
      {std::int16_t{800}, 0, 800, "800", 0.625F, 0.5859375F},
      {std::int16_t{1300}, 0, 1280, "1280", 1, 1},
      {std::int16_t{799}, 0, 1280, "1280", 1, 1},
      {std::int16_t{-800}, 0, 1280, "1280", 1, 1},
      {std::int32_t{1024}, 0, 1024, "1024", 0.8F, 0.75F},
      {"800", 0, 800, "800", 0.625F, 0.5859375F},
      // A width the control does not know keeps the vertical factor.
      {std::int16_t{900}, 0, 900, "900", 0.703125F, 0},
      {std::int16_t{900}, 0.75F, 900, "900", 0.703125F, 0.75F},
  };
  for (const auto& f : faelle) {
    // The type is part of the trace because 1024 and 800 each occur in two types.
    SCOPED_TRACE(brief(f.item) + " " + typName(f.item.typ()).data());
    // Cleared so that a width left by the case before cannot pass for this one's result.
    modul.Aufloesung = 0;
    modul.FaktorY = f.faktorYVorher;
    vars().set(namen::kAufloesung, f.item);
    hole();
    EXPECT_EQ(modul.Aufloesung, f.aufloesung);
    EXPECT_EQ(modul.AufloesungText, f.text);
    EXPECT_EQ(modul.FaktorX, f.faktorX);
    EXPECT_EQ(modul.FaktorY, f.faktorY);
  }
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Aufloesung, AnUnreadableWidthKeepsThePreviousOne) {
  hole();  // no item: the first instance gets the design width
  EXPECT_EQ(modul.Aufloesung, 1280);
  EXPECT_EQ(modul.FaktorX, 1);
  // Stands for a width that an earlier instance left behind. The item is still missing, so the
  // next run must keep it and work out the factors from it: 1024 gives 0.75.
  modul.Aufloesung = 1024;
  hole();
  EXPECT_EQ(modul.Aufloesung, 1024);
  EXPECT_EQ(modul.FaktorY, 0.75F);
  vars().set(namen::kAufloesung, std::int32_t{70000});  // overflow
  hole();
  EXPECT_EQ(modul.Aufloesung, 1024);
  // Each run: the width and the right-to-left flag cannot be read.
  EXPECT_EQ(plattform.reportNames(), std::vector<std::string>(6, "HoleAufloesung"));
  // Three runs with two reports each make six. Index 4 is the first of the third run, so the width
  // is read before the flag, and 70000 does not fit in 16 bits.
  EXPECT_EQ(plattform.reports[4].number, fehler::Ueberlauf);
}

TEST_F(Aufloesung, TwipsPerPixelAndRightToLeftComeFromScreenAndPanel) {
  vars().set(namen::kAufloesung, std::int16_t{1024});
  vars().set(namen::kArabisch, true);
  // Two different values, so that swapped axes would show.
  container.twipsX = 12;
  container.twipsY = 13;
  hole();
  EXPECT_EQ(modul.TwipsProPixelX, 12);
  EXPECT_EQ(modul.TwipsProPixelY, 13);
  EXPECT_TRUE(modul.Arabisch);
  // A number is accepted for the flag: 0 reads as false and gives no report.
  vars().set(namen::kArabisch, std::int16_t{0});
  hole();
  EXPECT_FALSE(modul.Arabisch);
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Aufloesung, AnUnknownDesignWidthFailsTheVerticalFactorOnly) {
  vars().set(namen::kAufloesung, std::int16_t{800});
  vars().set(namen::kArabisch, false);
  // A value that none of the known widths produces, so finding it afterwards means that the factor
  // was not touched.
  modul.FaktorY = 0.25F;
  // The horizontal factor needs just the two widths, 800 / 1000 = 0.8. The vertical one fails with
  // a division by zero for a design width of 1000, and the failure is reported without stopping
  // the rest.
  hole(1000);
  EXPECT_EQ(modul.Aufloesung, 800);
  EXPECT_EQ(modul.FaktorX, 0.8F);
  EXPECT_EQ(modul.FaktorY, 0.25F);
  ASSERT_EQ(plattform.reportNames(), std::vector<std::string>{"HoleAufloesung"});
  EXPECT_EQ(plattform.reports[0].number, fehler::DivisionDurchNull);
}

// PosObjekt on single fakes, after HoleAufloesung for a panel width.
class Platzieren : public TarvoFixture {
 protected:
  // Leaves the factors for this width in modul. A test calls it before pos(), which scales by
  // whatever modul holds.
  void panel(std::int16_t px, bool arabisch = false) {
    vars().set(namen::kAufloesung, px);
    vars().set(namen::kArabisch, arabisch);
    std::int16_t basis = 1280;
    HoleAufloesung(modul, container, basis);
  }
  // The order is height, left, top, width, unlike lage(), which takes left, top, width, height. A
  // 0 means that the control's present value is scaled; another number is set as it is.
  void pos(platform::Steuerelement& o, float h, float l, float t, float w, bool schrift, std::int16_t min,
           bool ohneSpiegeln = false) {
    // The design page: 1280 pixels wide at 15 twips per pixel in both directions.
    std::int16_t basis = 1280, tx = 15, ty = 15;
    PosObjekt(modul, o, h, l, t, w, schrift, min, basis, tx, ty, ohneSpiegeln);
  }
  static void lage(FakeStd<platform::TextField>& s, float l, float t, float w, float h) {
    s.left_ = l, s.top_ = t, s.width_ = w, s.height_ = h;
  }
  FakeTextField text{"Text", nullptr};
  FakeLabel label{"Label", nullptr};
};

// At factor 1 the size is rounded, halves to the even number: 15.75 gives 16 and 18.5 gives 18.
// Otherwise the scaled size is cut: 18 x 0.75 = 13.5 gives 13. The minimum counts only when
// scaling: 15.75 x 0.5859375 = 9.2 gives 9, raised to 10 if min is 10 and kept if min is 8, while
// 6 at 1280 stays 6.
TEST_F(Platzieren, FontSizesAndFontClassesFollowTheVerticalFactor) {
  struct Fall {
    std::int16_t px;
    double design;
    std::int16_t min;
    std::int16_t erwartet;
  };
  const std::vector<Fall> faelle = {
      {1280, 15.75, 10, 16}, {1280, 18, 10, 18},    {1280, 26.25, 10, 26}, {1280, 20.25, 10, 20},
      {1280, 18.5, 10, 18},  {1280, 6, 10, 6},      {1024, 15.75, 10, 11}, {1024, 18, 10, 13},
      {1024, 26.25, 10, 19}, {1024, 20.25, 10, 15}, {800, 15.75, 10, 10},  {800, 18, 10, 10},
      {800, 26.25, 10, 15},  {800, 20.25, 10, 11},  {800, 18, 8, 10},      {800, 15.75, 8, 9},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::to_string(f.px) + " px, " + std::to_string(f.design) + " pt");
    panel(f.px);
    // Set again for each case, because the call before has overwritten the label's size.
    label.fontSize_ = f.design;
    pos(label, 0, 0, 0, 0, true, f.min);
    EXPECT_EQ(label.fontSize_, f.erwartet);
    text.fontSize_ = f.design;
    // Cleared so that the class of the case before cannot satisfy the check.
    text.fontClass_.clear();
    pos(text, 0, 0, 0, 0, true, f.min);
    EXPECT_EQ(text.fontClass_, "LSU" + std::to_string(f.erwartet));
    EXPECT_EQ(text.fontSize_, f.design) << "a text field keeps its font, it gets a class";
  }
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Platzieren, WithoutFontScalingTheFontIsLeftAlone) {
  // At 800 the size would change, so an untouched 18 shows that the switch was respected.
  panel(800);
  text.fontSize_ = 18;
  pos(text, 0, 0, 0, 0, false, 10);
  EXPECT_EQ(text.fontClass_, "");
  EXPECT_EQ(text.fontSize_, 18);
}

TEST_F(Platzieren, RightToLeftMirrorsTheAlignmentOfTextFieldsOnly) {
  struct Fall {
    std::int16_t vorher;
    bool arabisch;
    bool ohneSpiegeln;
    std::int16_t nachher;
  };
  // Mirroring adds 3 to the alignments 0, 1 and 2. 3, 5 and -1 stay as they are, so a field that
  // is already mirrored is not shifted again by another pass. Left-to-right panels and
  // ohneSpiegeln leave the value alone.
  for (const Fall& f : {Fall{0, true, false, 3}, Fall{1, true, false, 4}, Fall{2, true, false, 5},
                        Fall{3, true, false, 3}, Fall{5, true, false, 5}, Fall{-1, true, false, -1},
                        Fall{1, false, false, 1}, Fall{1, true, true, 1}}) {
    SCOPED_TRACE(std::to_string(f.vorher) + (f.arabisch ? " rtl" : " ltr") +
                 (f.ohneSpiegeln ? " no mirror" : ""));
    panel(1024, f.arabisch);
    text.alignment_ = f.vorher;
    text.fontSize_ = 18;
    pos(text, 0, 0, 0, 0, true, 10, f.ohneSpiegeln);
    EXPECT_EQ(text.alignment_, f.nachher);
  }
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Platzieren, ExplicitValuesAreSetAsTheyAreAndZeroScales) {
  panel(1280);
  lage(text, 7185, 2400, 1125, 525);
  // Only left is given. The zeros scale by 1 at this width, so the other three values come back
  // unchanged.
  pos(text, 0, 100, 0, 0, false, 8);
  EXPECT_EQ(text.left_, 100);
  EXPECT_EQ(text.top_, 2400);
  EXPECT_EQ(text.width_, 1125);
  EXPECT_EQ(text.height_, 525);
  panel(1024);
  lage(text, 7185, 2400, 1125, 525);
  // Height and top are given, left and width are scaled: 7185 x 0.8 = 5748 twips is 383.2 pixels,
  // cut to 383, and 1125 x 0.8 = 900 is exactly 60. The given height keeps its fraction.
  pos(text, 949.21875F, 0, 1785, 0, false, 8);
  EXPECT_EQ(text.height_, 949.21875F);
  EXPECT_EQ(text.top_, 1785);
  EXPECT_EQ(text.left_, 383 * 15);
  EXPECT_EQ(text.width_, 60 * 15);
}

TEST_F(Platzieren, AControlWithoutFontIsReportedAndStillPlaced) {
  panel(1024);
  // Makes the font step fail, while the position steps after it must still run.
  label.hasFont = false;
  label.left_ = 7185, label.top_ = 2400, label.width_ = 1125, label.height_ = 525;
  pos(label, 0, 0, 0, 0, true, 10);
  // The height shows the cut: 525 x 0.75 = 393.75 twips is 26.25 pixels, so 26.
  erwartePixel(label, {383, 120, 60, 26});
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(plattform.reports.empty());
  for (const auto& name : plattform.reportNames()) EXPECT_EQ(name, "PosObjekt");
}

TEST_F(Platzieren, ADesignTwipsOfZeroIsReportedWithoutCrash) {
  panel(1024);
  lage(text, 7185, 2400, 1125, 525);
  // PosObjekt is called directly because pos() fixes the design twips at 15. Here the horizontal
  // value is 0 and the vertical one stays valid.
  std::int16_t basis = 1280, tx = 0, ty = 15;
  float h = 0, l = 0, t = 0, w = 0;
  bool schrift = false, ohne = false;
  std::int16_t min = 8;
  PosObjekt(modul, text, h, l, t, w, schrift, min, basis, tx, ty, ohne);
  EXPECT_EQ(text.top_, 120 * 15) << "the vertical steps still run";
  EXPECT_EQ(text.left_, 7185) << "the horizontal steps fail";
  // Left and width both depend on the horizontal twips, hence at least two reports.
  EXPECT_GE(plattform.reports.size(), 2U);
  EXPECT_EQ(plattform.reports[0].number, fehler::DivisionDurchNull);
}

// The layout pass of the start-up, run through Initialize.
class LayoutPass : public TarvoFixture {
 protected:
  LayoutPass() { plattform.environment->base = panel.base(); }
  // Runs a whole start-up for machine 1. The section line is added here, so machine1 holds keys
  // alone; left empty, it keeps the second column out of use.
  void starte(std::int16_t px, const std::string& machine1 = "", bool arabisch = false) {
    // File and items have to be in place before the last line, where the start-up reads them.
    panel.write("Parameter\\Program.ini", "[Machine1]\r\n" + machine1);
    vars().set(namen::kOcxName, "");
    vars().set(namen::kAktuelleMaschine, std::int16_t{1});
    vars().set(namen::maschinenBez(1), "W1");
    vars().set(namen::kPasswort, std::int16_t{0});
    vars().set(namen::kAufloesung, px);
    vars().set(namen::kArabisch, arabisch);
    erzeuge().UserControl_Initialize();
  }
  ScratchFolder panel;
};

// Rows 21 and 28 become kind 2, row 22 kind 3, the output row, and row 23 kind 1. The keys for
// rows 24 to 27 are missing, which counts as kind 1.
constexpr const char* kZweiteSpalte =
    "TarvoInOrOutput1=2\r\nTarvoInOrOutput2=3\r\nTarvoInOrOutput3=1\r\nTarvoInOrOutput8=2\r\n";

TEST_F(LayoutPass, At1280NothingMovesButTheExplicitValues) {
  starte(1280, kZweiteSpalte);
  erwartePixel(container.setpoint(1), {479, 160, 75, 35});
  erwartePixel(container.text("Überschrift"), {0, 104, 1280, 680.0F / 15});
  // Row 10 is created at 8325 and moves to 2400 + 9 x 660 = 8340.
  EXPECT_EQ(container.setpoint(10).top_, 2400 + 9 * 660) << "rows are restacked at the even pitch";
  // With the column in use, row 21 follows row 10 to its new height.
  EXPECT_EQ(container.setpoint(21).top_, container.setpoint(10).top_);
  erwartePixel(*container.frame, {651, 538, 629, 9});
  // 15.75 rounded. The label takes the number as its size, while captions and units get a class
  // named after it.
  EXPECT_EQ(container.setpoint(1).fontSize_, 16);
  EXPECT_EQ(container.label("Drehwinkel").fontSize_, 16);
  EXPECT_EQ(container.label("DrehwinkelEinheit").fontSize_, 20);
  EXPECT_EQ(container.caption(1).fontClass_, "LSU18");
  EXPECT_EQ(container.unit(16).fontClass_, "LSU18");
  EXPECT_EQ(container.text("BeschriftungAktuelleDrehzahl", 2).fontClass_, "LSU18");
  EXPECT_EQ(container.text("Überschrift").fontClass_, "LSU26");
  EXPECT_EQ(container.width_, 19200);
  EXPECT_EQ(container.height_, 15360);
  EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
}

// The page the start-up lays out at the design width, in twips: every
// component at its design place (nothing is scaled at 1280), the first
// column's rows stacked at the 660 pitch from row 1, and a second column
// not in use left where the design put it, hidden. The entry controls,
// the footer and the cycle as the page uses them.
struct Lage {
  // Twips as the fakes store them, so no conversion stands between expectation and field.
  float left, top, width, height;
};

template <class S>
void erwarteLage(const S& s, Lage l) {
  EXPECT_EQ(s.left_, l.left);
  EXPECT_EQ(s.top_, l.top);
  EXPECT_EQ(s.width_, l.width);
  EXPECT_EQ(s.height_, l.height);
}

TEST_F(LayoutPass, AtTheDesignWidthEveryComponentStandsAtItsDesignPlace) {
  // Without keys for machine 1 the second column is not in use, and the pass leaves its rows
  // alone.
  starte(1280);
  {
    SCOPED_TRACE("header, heading and footer span the page, top and bottom");
    erwarteLage(*container.header, {0, 0, 19200, 1560});
    EXPECT_TRUE(container.header->visible_);
    erwarteLage(container.text("Überschrift"), {0, 1560, 19200, 680});
    EXPECT_TRUE(container.text("Überschrift").visible_);
    erwarteLage(*container.footer, {0, 13740, 19200, 1620});
    EXPECT_EQ(container.footer->top_ + container.footer->height_, container.height_)
        << "the footer ends the page";
    EXPECT_FALSE(container.footer->help);
  }
  {
    SCOPED_TRACE("the rotation-angle row");
    erwarteLage(container.text("DrehwinkelBeschriftung"), {165, 13095, 6900, 540});
    erwarteLage(container.label("Drehwinkel"), {7020, 13095, 1125, 525});
    EXPECT_EQ(container.label("Drehwinkel").caption_, "Wink.");
    erwarteLage(container.label("DrehwinkelEinheit"), {8415, 13050, 1350, 540});
    EXPECT_EQ(container.label("DrehwinkelEinheit").caption_, "\xC2\xB0");
  }
  {
    SCOPED_TRACE("the entry controls over the right of the page");
    erwarteLage(*container.mask, {18000, 2235, 4200, 9315});
    erwarteLage(*container.iniEntry, {18000, 2235, 7530, 4920});
    EXPECT_TRUE(container.iniEntry->password) << "the limits entry takes the level";
    EXPECT_TRUE(container.iniEntry->limits) << "and holds the bounds";
  }
  {
    SCOPED_TRACE("gauges, their captions and the frame");
    erwarteLage(container.tacho(1), {11430, 3135, 6300, 4465});
    erwarteLage(container.tacho(2), {11430, 8880, 6300, 4465});
    erwarteLage(container.text("BeschriftungAktuelleDrehzahl", 1), {11400, 2385, 6360, 555});
    erwarteLage(container.text("BeschriftungAktuelleDrehzahl", 2), {11400, 8205, 6360, 555});
    EXPECT_TRUE(container.text("BeschriftungAktuelleDrehzahl", 1).visible_);
    erwarteLage(*container.frame, {9765, 8070, 9435, 135});
    EXPECT_FALSE(container.frame->visible_);
    // The frame is a pair of lines: just its top and bottom sides are drawn.
    EXPECT_FALSE(container.frame->leftSide);
    EXPECT_FALSE(container.frame->rightSide);
    EXPECT_TRUE(container.frame->topSide);
    EXPECT_TRUE(container.frame->bottomSide);
  }
  EXPECT_EQ(container.timer->interval_, 500) << "the cycle, twice a second";
  // The limits are compared as text, so the decimal place of 40.0 in row 3 counts.
  struct Zeile {
    int zeile;
    float top;
    const char* item;
    const char* unten;
    const char* oben;
  };
  // Rows 1 to 16 stand at 2400 + (n - 1) x 660. Rows 21 to 28 keep their created places, so row 21
  // at 8325 is 15 twips above row 10 at 8340, and its first step is 675 instead of 660.
  const Zeile zeilen[] = {
      {1, 2400, "Ch-1.intern_v<.i1_01>", "0", "100"},   {2, 3060, "Ch-1.intern_v<.i1_02>", "-50", "500"},
      {3, 3720, "Ch-1.intern_v<.i1_03>", "0", "40.0"},  {4, 4380, "Ch-1.intern_v<.i1_04>", "0", "500"},
      {5, 5040, "Ch-1.intern_v<.i1_05>", "0", "500"},   {6, 5700, "Ch-1.intern_v<.i1_06>", "0", "500"},
      {7, 6360, "Ch-1.intern_v<.i1_07>", "0", "500"},   {8, 7020, "Ch-1.intern_v<.i1_08>", "0", "500"},
      {9, 7680, "Ch-1.intern_v<.i1_09>", "0", "500"},   {10, 8340, "Ch-1.intern_v<.i1_10>", "0", "500"},
      {11, 9000, "Ch-1.intern_v<.i1_11>", "0", "500"},  {12, 9660, "Ch-1.intern_v<.i1_12>", "0", "500"},
      {13, 10320, "Ch-1.intern_v<.i1_13>", "0", "100"}, {14, 10980, "Ch-1.intern_v<.i1_14>", "0", "100"},
      {15, 11640, "Ch-1.intern_v<.i1_15>", "0", "100"}, {16, 12300, "Ch-1.intern_v<.i1_16>", "-100", "100"},
      {21, 8325, "Ch-1.intern_v<.i2_01>", "0", "500"},  {22, 9000, "Ch-1.intern_v<.i2_02>", "0", "500"},
      {23, 9660, "Ch-1.intern_v<.i2_03>", "0", "500"},  {24, 10320, "Ch-1.intern_v<.i2_04>", "0", "500"},
      {25, 10980, "Ch-1.intern_v<.i2_05>", "0", "100"}, {26, 11640, "Ch-1.intern_v<.i2_06>", "0", "100"},
      {27, 12300, "Ch-1.intern_v<.i2_07>", "0", "100"}, {28, 12960, "Ch-1.intern_v<.i2_08>", "-100", "100"},
  };
  for (const Zeile& z : zeilen) {
    SCOPED_TRACE("row " + std::to_string(z.zeile));
    const bool erste = z.zeile <= 16;
    const auto& b = container.caption(z.zeile);
    const auto& s = container.setpoint(z.zeile);
    const auto& e = container.unit(z.zeile);
    // Caption, field and unit on one line, left to right.
    erwarteLage(b, {erste ? 165.0F : 9825.0F, z.top, 6900, 540});
    // The field is 15 twips lower than caption and unit, and the units of the two columns differ
    // by 5 twips in width.
    erwarteLage(s, {erste ? 7185.0F : 16725.0F, z.top, 1125, 525});
    erwarteLage(e, {erste ? 8415.0F : 17880.0F, z.top, erste ? 1250.0F : 1245.0F, 540});
    // Until the presets apply, the entry offers the design limits.
    EXPECT_EQ(s.boundItem, z.item);
    EXPECT_EQ(s.lower_, z.unten);
    EXPECT_EQ(s.upper_, z.oben);
    EXPECT_EQ(s.visible_, erste);
    EXPECT_EQ(b.visible_, erste);
    EXPECT_EQ(e.visible_, erste);
  }
  EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
}

TEST_F(LayoutPass, At1024RowsAreScaledToWholePixelsAndSoIsThePitch) {
  starte(1024, kZweiteSpalte);
  erwartePixel(container.setpoint(1), {383, 120, 60, 26});
  // 1560 x 0.75 = 1170 twips is 78 pixels, and 680 x 0.75 = 510 is 34, both without a remainder.
  erwartePixel(container.text("Überschrift"), {0, 78, 1024, 34});
  EXPECT_EQ(container.caption(1).top_, 1800);
  EXPECT_EQ(container.unit(1).top_, 1800);
  // 660 x 0.75 = 495 twips, 33 pixels: the stripes of the 1024 background.
  EXPECT_EQ(control->Zeilenabstand, 495);
  for (int i = 2; i <= 16; ++i) {
    SCOPED_TRACE(i);
    // Rows are stacked from row 1 by the scaled pitch and not scaled one by one, so no rounding
    // differences build up between them.
    EXPECT_EQ(container.setpoint(i).top_, 1800 + (i - 1) * 495);
    EXPECT_EQ(container.caption(i).top_, 1800 + (i - 1) * 495);
    EXPECT_EQ(container.unit(i).top_, 1800 + (i - 1) * 495);
  }
  // Row 16 ends above the footer, which starts at 13740 x 0.75 twips.
  EXPECT_LT(container.setpoint(16).top_ + container.setpoint(16).height_, 13740 * 0.75F);
  EXPECT_EQ(container.setpoint(21).top_, 1800 + 9 * 495) << "the second column starts level with row 10";
  // Row 28 is seven rows below row 21, which stands nine pitches down: 9 + 7 = 16.
  EXPECT_EQ(container.setpoint(28).top_, 1800 + 16 * 495);
  // 16725 x 0.8 = 13380 twips, exactly 892 pixels.
  EXPECT_EQ(container.setpoint(21).left_, 892 * 15);
  EXPECT_EQ(container.setpoint(22).left_, 892 * 15 - 30) << "an output row sits two pixels further left";
  // Each side is cut on its own: left 520.8 to 520, top 403.5 to 403, width 503.2 to 503 and
  // height 6.75 to 6.
  erwartePixel(*container.frame, {520, 403, 503, 6});
  EXPECT_EQ(container.setpoint(1).fontSize_, 11);
  EXPECT_EQ(container.label("Drehwinkel").fontSize_, 11);
  EXPECT_EQ(container.label("DrehwinkelEinheit").fontSize_, 15);
  EXPECT_EQ(container.caption(1).fontClass_, "LSU13");
  EXPECT_EQ(container.text("DrehwinkelBeschriftung").fontClass_, "LSU13");
  EXPECT_EQ(container.text("Überschrift").fontClass_, "LSU19");
  EXPECT_EQ(container.width_, 15360);
  EXPECT_EQ(container.height_, 11520);
  EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
}

TEST_F(LayoutPass, At800TheRowsAreCloserAndTheFrameIsFixed) {
  starte(800, kZweiteSpalte);
  // 7185 x 0.625 is 299.4 pixels, 2400 x 0.5859375 is 93.75, and width and height come to 46.9 and
  // 20.5; all four are cut.
  erwartePixel(container.setpoint(1), {299, 93, 46, 20});
  erwartePixel(container.text("Überschrift"), {0, 60, 800, 26});
  EXPECT_EQ(container.setpoint(2).top_, 93 * 15 + 390);
  EXPECT_EQ(container.setpoint(16).top_, 93 * 15 + 15 * 390);
  EXPECT_EQ(container.setpoint(21).top_, 93 * 15 + 9 * 390);
  // Left and width are set values: scaling would give 406 and 393 pixels, not 405 and 396. Top and
  // height are still scaled, 315.2 and 5.3 pixels before the cut.
  EXPECT_EQ(container.frame->left_, 6075);
  EXPECT_EQ(container.frame->width_, 5940);
  EXPECT_EQ(container.frame->top_, 315 * 15);
  EXPECT_EQ(container.frame->height_, 5 * 15);
  EXPECT_TRUE(container.frame->visible_);
  // The footer takes its explicit, unrounded values.
  EXPECT_EQ(container.footer->height_, 949.21875F);
  // 13740 x 0.5859375. With the height above, 1620 x 0.5859375, the footer ends at exactly 9000,
  // the height of the page.
  EXPECT_EQ(container.footer->top_, 8050.78125F);
  EXPECT_EQ(container.footer->width_, 12000);
  EXPECT_EQ(container.setpoint(1).fontSize_, 10) << "9 pt raised to the minimum";
  EXPECT_EQ(container.caption(1).fontClass_, "LSU10");
  EXPECT_EQ(container.text("Überschrift").fontClass_, "LSU15");
  EXPECT_EQ(container.label("DrehwinkelEinheit").fontSize_, 11);
  EXPECT_EQ(container.text("BeschriftungAktuelleDrehzahl", 1).fontClass_, "LSU10");
  EXPECT_EQ(container.width_, 12000);
  EXPECT_EQ(container.height_, 9000);
  EXPECT_TRUE(plattform.reports.empty()) << testing::PrintToString(plattform.reportNames());
}

TEST_F(LayoutPass, DisplayVariantOfEverySetpointField) {
  for (const std::int16_t px : {800, 1024, 1280}) {
    SCOPED_TRACE(px);
    control.reset();
    // The second column has to be in use, because its fields get no variant otherwise.
    starte(px, kZweiteSpalte);
    const std::int16_t stil = px == 800 ? 1 : 2;
    for (const int r : kZeilen) {
      SCOPED_TRACE(r);
      // Row 23 and the other hidden rows are included. An optional that was never set would not
      // compare equal.
      EXPECT_EQ(container.setpoint(r).displayVariant, std::optional<std::int16_t>(stil));
    }
  }
}

TEST_F(LayoutPass, TwelveTwipsPerPixelScaleThroughTheCorrection) {
  // Set before the start-up, which takes the twips per pixel from the container.
  container.twipsX = 12;
  container.twipsY = 12;
  starte(1024, kZweiteSpalte);
  // The divisor is 12 x 12 / 15 = 9.6: 7185 x 0.8 = 5748 gives 598.75, cut to 598, and 2400 x 0.75
  // = 1800 gives 187.5, cut to 187.
  erwartePixel(container.setpoint(1), {598, 187, 93, 41}, 12);
  // 19200 x 0.8 / 9.6 in 32-bit float falls just below 1600.
  erwartePixel(container.text("Überschrift"), {0, 121, 1599, 53}, 12);
  // The offset of an output row is two pixels, here 24 twips instead of 30.
  EXPECT_EQ(container.setpoint(22).left_, container.setpoint(21).left_ - 24);
  // 660 x 0.75 / 9.6 = 51.56 pixels, cut to 51 of 12 twips.
  EXPECT_EQ(control->Zeilenabstand, 612);
  EXPECT_EQ(container.setpoint(2).top_, container.setpoint(1).top_ + 612);
  control.reset();
  starte(800, kZweiteSpalte);
  erwartePixel(container.setpoint(1), {467, 146, 73, 32}, 12);
  // The factor 0.625 is exact in binary, so 19200 x 0.625 / 9.6 reaches the full 1250 and loses no
  // pixel.
  erwartePixel(container.text("Überschrift"), {0, 95, 1250, 41}, 12);
}

TEST_F(LayoutPass, WithoutTheSecondColumnThePassEndsAfterRow16) {
  starte(1024);
  for (int r = 21; r <= 28; ++r) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(container.setpoint(r).visible_);
    EXPECT_FALSE(container.caption(r).visible_);
    EXPECT_EQ(container.setpoint(r).displayVariant, std::nullopt);
    // Scaled for 1024 it would be 13380; the design value shows that the pass did not reach these
    // rows.
    EXPECT_EQ(container.setpoint(r).left_, 16725) << "not placed";
  }
  EXPECT_FALSE(container.frame->visible_);
  EXPECT_EQ(container.frame->left_, 9765);
  EXPECT_EQ(container.setpoint(16).top_, 1800 + 15 * 495);
}

TEST_F(LayoutPass, RowsInUseAreShownAndOutputRowsPresentedAsOutputs) {
  starte(1024, kZweiteSpalte);
  struct Fall {
    int zeile;
    bool sichtbar;
    bool ausgabe;
  };
  // Row 21 is an input row and row 22 an output row. Row 23 is kind 1 by its key and row 24 by its
  // missing key; both stay hidden.
  for (const Fall& f : {Fall{21, true, false}, Fall{22, true, true}, Fall{23, false, false},
                        Fall{24, false, false}, Fall{28, true, false}}) {
    SCOPED_TRACE(f.zeile);
    EXPECT_EQ(container.setpoint(f.zeile).visible_, f.sichtbar);
    EXPECT_EQ(container.caption(f.zeile).visible_, f.sichtbar);
    EXPECT_EQ(container.unit(f.zeile).visible_, f.sichtbar);
    EXPECT_EQ(container.setpoint(f.zeile).presentation.has_value(), f.ausgabe);
    // Reading an optional that holds no value is undefined, so the value is looked at for output
    // rows only.
    if (f.ausgabe) {
      EXPECT_EQ(*container.setpoint(f.zeile).presentation, 0);
    }
  }
}

TEST_F(LayoutPass, RightToLeftMirrorsEveryScaledTextField) {
  // The second column is switched on so that unit 28 is placed at all; a field the pass skips is
  // not mirrored.
  starte(1024, kZweiteSpalte, true);
  // 3 is what alignment 0 becomes when mirrored.
  EXPECT_EQ(container.text("Überschrift").alignment_, 3);
  EXPECT_EQ(container.caption(1).alignment_, 3);
  EXPECT_EQ(container.unit(28).alignment_, 3);
  EXPECT_EQ(container.text("BeschriftungAktuelleDrehzahl", 2).alignment_, 3);
  EXPECT_EQ(container.text("DrehwinkelBeschriftung").alignment_, 3);
}

TEST_F(LayoutPass, ResizeKeepsTheScaledDesignSize) {
  starte(800);
  // Stands for a size forced from outside, which the resize handler must undo: 19200 x 0.625 =
  // 12000 and 15360 x 0.5859375 = 9000.
  container.setWidth(1234);
  container.setHeight(5678);
  control->UserControl_Resize();
  EXPECT_EQ(container.width_, 12000);
  EXPECT_EQ(container.height_, 9000);
  // The factors are changed behind the control's back. The new size shows that the handler works
  // from modul's present factors and not from a size it remembered.
  modul.FaktorX = 0.8F;
  modul.FaktorY = 0.75F;
  control->UserControl_Resize();
  EXPECT_EQ(container.width_, 15360);
  EXPECT_EQ(container.height_, 11520);
  EXPECT_TRUE(plattform.reports.empty());
}

}  // namespace
}  // namespace tarvo::test

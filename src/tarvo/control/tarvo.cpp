/*
 * Builds the child controls of the panel at their design positions, connects their events to the
 * methods of the instance and cuts those connections again at its end. The pointers and index
 * tables in k_ are the shared state: filled once during construction, then used by start-up,
 * layout and display. Positions are twips of the 19200 x 15360 design panel; the layout pass
 * scales them later. The cycle timer starts disabled, drives the cyclic read once the display
 * start enables it, and is stopped on termination.
 */
#include "tarvo/control/tarvo.h"

#include <array>

#include "tarvo/platform/items.h"
#include "tarvo/services/procedure.h"
#include "tarvo/services/reporting.h"

namespace tarvo {

namespace {

// Braced lists fill this by position, so the field order left, top, width, height must stay as it
// is.
struct Position {
  float left;
  float top;
  float width;
  float height;
};

// PosObjekt reads these lengths back from the control and scales them wherever it is passed 0, so
// they must be set before the layout pass.
void platziere(platform::Steuerelement& s, Position p) {
  s.setLeft(p.left);
  s.setTop(p.top);
  s.setWidth(p.width);
  s.setHeight(p.height);
}

// Design values of a setpoint row.
struct ZeilenDesign {
  // Row number, used as the index into the control tables: 1 to 16 in the first column, 21 to 28
  // in the second.
  int zeile;
  float top;
  // Start limits as text; VorgabenAnwenden replaces them once presets were loaded.
  const char* unten;
  const char* oben;
};

// Of the tops only that of row 1 lasts: Layout places each later row one pitch below the row
// above, and row 21 level with row 10. At 1280 pixels row 10 thus moves from 8325 to 2400 + 9 *
// 660 = 8340.
constexpr std::array<ZeilenDesign, 24> kZeilenDesign = {{
    {1, 2400, "0", "100"},   {2, 3060, "-50", "500"}, {3, 3720, "0", "40.0"},  {4, 4380, "0", "500"},
    {5, 5040, "0", "500"},   {6, 5700, "0", "500"},   {7, 6360, "0", "500"},   {8, 7020, "0", "500"},
    {9, 7680, "0", "500"},   {10, 8325, "0", "500"},  {11, 9000, "0", "500"},  {12, 9660, "0", "500"},
    {13, 10320, "0", "100"}, {14, 10980, "0", "100"}, {15, 11640, "0", "100"}, {16, 12300, "-100", "100"},
    {21, 8325, "0", "500"},  {22, 9000, "0", "500"},  {23, 9660, "0", "500"},  {24, 10320, "0", "500"},
    {25, 10980, "0", "100"}, {26, 11640, "0", "100"}, {27, 12300, "0", "100"}, {28, 12960, "-100", "100"},
}};

// PosObjekt rounds these sizes to whole points, so 15.75 becomes 16 at the design width. On an
// 800-pixel panel 15.75 * 600 / 1024 is cut down to 9 and then raised to the minimum of 10.
constexpr double kSchriftFeld = 15.75;
constexpr double kSchriftText = 18;
constexpr double kSchriftUeberschrift = 26.25;
constexpr double kSchriftEinheit = 20.25;

}  // namespace

// The children must exist before the events are connected, since connecting goes through the
// pointers in k_. Module and container are kept as plain pointers and must outlive the instance;
// the destructor still reaches the children.
Tarvo::Tarvo(Module& m, platform::Container& container) : m_(&m), container_(&container) {
  erzeugeKinder();
  verbindeEreignisse();
}

// The children outlive the instance in their container; an event they raise
// afterwards (a focus change while the panel is torn down) must reach nobody.
Tarvo::~Tarvo() {
  trenneEreignisse();
}

void Tarvo::erzeugeKinder() {
  platform::Container& c = *container_;

  k_.Header = &c.createHeader("Header");
  platziere(*k_.Header, {0, 0, 19200, 1560});
  k_.Header->setVisible(true);

  k_.Überschrift = &c.createTextField("Überschrift", 0);
  platziere(*k_.Überschrift, {0, 1560, 19200, 680});
  k_.Überschrift->setFontSize(kSchriftUeberschrift);
  k_.Überschrift->setTextKey("Überschrift");
  k_.Überschrift->setVisible(true);

  k_.DrehwinkelBeschriftung = &c.createTextField("DrehwinkelBeschriftung", 0);
  platziere(*k_.DrehwinkelBeschriftung, {165, 13095, 6900, 540});
  k_.DrehwinkelBeschriftung->setFontSize(kSchriftText);
  k_.DrehwinkelBeschriftung->setVisible(true);

  k_.Drehwinkel = &c.createLabel("Drehwinkel");
  platziere(*k_.Drehwinkel, {7020, 13095, 1125, 525});
  k_.Drehwinkel->setCaption("Wink.");
  k_.Drehwinkel->setFontSize(kSchriftFeld);
  k_.Drehwinkel->setVisible(true);

  k_.DrehwinkelEinheit = &c.createLabel("DrehwinkelEinheit");
  platziere(*k_.DrehwinkelEinheit, {8415, 13050, 1350, 540});
  // The degree sign as its two UTF-8 bytes.
  k_.DrehwinkelEinheit->setCaption("\xC2\xB0");
  k_.DrehwinkelEinheit->setFontSize(kSchriftEinheit);
  k_.DrehwinkelEinheit->setVisible(true);

  k_.Fußzeile = &c.createFußzeile("Fußzeile");
  platziere(*k_.Fußzeile, {0, 13740, 19200, 1620});
  k_.Fußzeile->setMithilfe(false);
  k_.Fußzeile->setVisible(true);

  // Created visible like IniEingabe below; UserControl_Initialize closes and hides both.
  k_.Eingabemaske = &c.createEingabemaske("Eingabemaske");
  platziere(*k_.Eingabemaske, {18000, 2235, 4200, 9315});
  k_.Eingabemaske->setVisible(true);

  k_.IniEingabe = &c.createIniEingabe("IniEingabe");
  platziere(*k_.IniEingabe, {18000, 2235, 7530, 4920});
  k_.IniEingabe->setDesignFlags(true, true);
  k_.IniEingabe->setVisible(true);

  k_.TimerZyklus = &c.createTimer("TimerZyklus");
  k_.TimerZyklus->setInterval(500);
  // UserControl_Show enables the timer as one of its last steps, so no tick reads values before
  // the rows and gauges are prepared.
  k_.TimerZyklus->setEnabled(false);

  k_.VWLanguage = &c.createLangSelect("VWLanguage");
  k_.DrehzahlEmpfang = &c.createVarServer("DrehzahlEmpfang");
  k_.DrehzahlEmpfang2 = &c.createVarServer("DrehzahlEmpfang2");
  k_.DrehwinkelEmpfang = &c.createVarServer("DrehwinkelEmpfang");
  k_.Grenze = &c.createVarServer("Grenze");

  for (const ZeilenDesign& z : kZeilenDesign) {
    // Second-column rows start hidden; Layout shows just those whose EinAusgang marks them as in
    // use.
    const bool ersteSpalte = z.zeile <= 16;
    platform::TextField& b = c.createTextField("Beschriftung", z.zeile);
    platform::VarIn& s = c.createVarIn("Sollwert", z.zeile);
    platform::TextField& e = c.createTextField("Einheit", z.zeile);
    // Layout, the display start and the event wiring find the controls by this row number.
    k_.Beschriftung.set(z.zeile, b);
    k_.Sollwert.set(z.zeile, s);
    k_.Einheit.set(z.zeile, e);
    if (ersteSpalte) {
      platziere(b, {165, z.top, 6900, 540});
      platziere(s, {7185, z.top, 1125, 525});
      platziere(e, {8415, z.top, 1250, 540});
    } else {
      platziere(b, {9825, z.top, 6900, 540});
      platziere(s, {16725, z.top, 1125, 525});
      platziere(e, {17880, z.top, 1245, 540});
    }
    b.setFontSize(kSchriftText);
    e.setFontSize(kSchriftText);
    s.setFontSize(kSchriftFeld);
    s.bind(namen::sollwertItem(z.zeile));
    s.setLowerLimit(z.unten);
    s.setUpperLimit(z.oben);
    b.setVisible(ersteSpalte);
    s.setVisible(ersteSpalte);
    e.setVisible(ersteSpalte);
  }

  constexpr std::array<Position, 2> kTacho = {{{11430, 3135, 6300, 4465}, {11430, 8880, 6300, 4465}}};
  constexpr std::array<Position, 2> kTachoText = {{{11400, 2385, 6360, 555}, {11400, 8205, 6360, 555}}};
  for (int i = 1; i <= 2; ++i) {
    platform::Tacho& t = c.createTacho("Tacho", i);
    k_.Tacho.set(i, t);
    platziere(t, kTacho.at(static_cast<std::size_t>(i - 1)));
    // Gauges stay hidden until UserControl_Show has set their value and limit; the second one
    // appears only with ZweiteAnzeige.
    t.setVisible(false);
    platform::TextField& b = c.createTextField("BeschriftungAktuelleDrehzahl", i);
    k_.BeschriftungAktuelleDrehzahl.set(i, b);
    platziere(b, kTachoText.at(static_cast<std::size_t>(i - 1)));
    b.setFontSize(kSchriftText);
    b.setVisible(i == 1);
  }

  // The frame ends at 8070 + 135 = 8205, 120 twips above row 21, and reaches the right panel edge
  // at 9765 + 9435 = 19200. Layout shows it only if the second column is in use.
  platform::Feld& f = c.createFeld("Feld", 2);
  k_.Feld.set(2, f);
  platziere(f, {9765, 8070, 9435, 135});
  f.setSides(false, false, true, true);
  f.setVisible(false);
}

// The handlers capture the bare this pointer, so each one set here needs its counterpart in
// trenneEreignisse. Every row in kZeilen must have been registered by erzeugeKinder.
void Tarvo::verbindeEreignisse() {
  k_.TimerZyklus->onTimer = [this] { TimerZyklus_Timer(); };
  k_.DrehzahlEmpfang->onChange = [this] { DrehzahlEmpfang_Change(); };
  k_.DrehzahlEmpfang2->onChange = [this] { DrehzahlEmpfang2_Change(); };
  k_.DrehwinkelEmpfang->onChange = [this] { DrehwinkelEmpfang_Change(); };
  k_.Grenze->onChange = [this] { Grenze_Change(); };
  for (const int zeile : kZeilen) {
    // Captured by value, so each handler keeps the number of its own row after the loop has ended.
    const auto i = static_cast<std::int16_t>(zeile);
    k_.Sollwert(zeile).onMouseDown = [this, i](std::int16_t b, std::int16_t s, float x, float y) {
      Sollwert_MouseDown(i, b, s, x, y);
    };
    k_.Beschriftung(zeile).onClick = [this, i] { Beschriftung_Click(i); };
    k_.Einheit(zeile).onClick = [this, i] { Einheit_Click(i); };
  }
  k_.Eingabemaske->onEingabeAenderung = [this] { MaskeGeaendert(); };
  k_.Eingabemaske->onEingabefertig = [this] { Eingabemaske_Eingabefertig(); };
  k_.Fußzeile->onTasteClick = [this](std::int16_t taste) { Fußzeile_TasteClick(taste); };
  k_.IniEingabe->onEingabeFertig = [this] { IniEingabe_EingabeFertig(); };
  k_.IniEingabe->onLostFocus = [this] { IniEingabe_LostFocus(); };
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the children.
void Tarvo::trenneEreignisse() {
  // Must mirror verbindeEreignisse: a handler left connected would call into the destroyed
  // instance, because the children live on in the container.
  k_.TimerZyklus->onTimer = nullptr;
  k_.DrehzahlEmpfang->onChange = nullptr;
  k_.DrehzahlEmpfang2->onChange = nullptr;
  k_.DrehwinkelEmpfang->onChange = nullptr;
  k_.Grenze->onChange = nullptr;
  for (const int zeile : kZeilen) {
    k_.Sollwert(zeile).onMouseDown = nullptr;
    k_.Beschriftung(zeile).onClick = nullptr;
    k_.Einheit(zeile).onClick = nullptr;
  }
  k_.Eingabemaske->onEingabeAenderung = nullptr;
  k_.Eingabemaske->onEingabefertig = nullptr;
  k_.Fußzeile->onTasteClick = nullptr;
  k_.IniEingabe->onEingabeFertig = nullptr;
  k_.IniEingabe->onLostFocus = nullptr;
}

// UserControl_Show runs the same read once itself, so the first values need not wait for a tick.
void Tarvo::TimerZyklus_Timer() {
  Procedure p{*m_, "TimerZyklus_Timer"};
  p.step([&] { WerteZykLesen(); });
}

void Tarvo::UserControl_Terminate() {
  Procedure p{*m_, "UserControl_Terminate"};
  // Stopped first, so that no further tick starts a cyclic read once ErrServerSchliessen has run.
  // The other events stay connected until the destructor.
  p.step([&] { k_.TimerZyklus->setEnabled(false); });
  p.step([&] { ErrServerSchliessen(*m_); });
}

}  // namespace tarvo

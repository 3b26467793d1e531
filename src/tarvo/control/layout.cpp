#include "tarvo/control/layout.h"

#include <cmath>
#include <string>

#include "tarvo/control/tarvo.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/runtime.h"
#include "tarvo/platform/value.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

namespace {

// The design panel: 1280 x 1024 pixels at 15 twips per pixel.
constexpr float kDesignBreiteTwips = 19200;
constexpr float kDesignHoeheTwips = 15360;
constexpr std::int16_t kDesignBreite = 1280;
constexpr std::int16_t kDesignTwips = 15;

// The panel height that belongs to a panel width; 0 for widths the control
// does not know.
std::int16_t hoeheZu(std::int32_t breite) {
  switch (breite) {
    case 800: return 600;
    case 1024: return 768;
    case 1280: return 1024;
    default: return 0;
  }
}

// 32-bit float division that fails as the legacy runtime did: a zero divisor
// is a division by zero (0 / 0 an overflow), a result out of range an overflow.
float teile(float a, float b) {
  if (b == 0.0F) throw Failure(a == 0.0F ? fehler::Ueberlauf : fehler::DivisionDurchNull);
  const float q = a / b;
  if (!std::isfinite(q)) throw Failure(fehler::Ueberlauf);
  return q;
}

// A design length scaled to whole screen pixels, back in twips: the length is
// scaled, converted to pixels, cut down toward minus infinity and converted
// back, all in 32-bit float.
float aufPixel(float laenge, float faktor, float korr, float twipsProPixel) {
  const float skaliert = laenge * faktor;
  const float pixel = std::floor(teile(skaliert, korr));
  return pixel * twipsProPixel;
}

std::string gross(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

float SkaliertY(const Module& m, float laenge) {
  const float korr = teile(m.TwipsProPixelY * m.TwipsProPixelY, static_cast<float>(kDesignTwips));
  return aufPixel(laenge, m.FaktorY, korr, m.TwipsProPixelY);
}

float SkaliertX(const Module& m, float laenge) {
  const float korr = teile(m.TwipsProPixelX * m.TwipsProPixelX, static_cast<float>(kDesignTwips));
  return aufPixel(laenge, m.FaktorX, korr, m.TwipsProPixelX);
}

void HoleAufloesung(Module& m, const platform::Container& screen, std::int16_t& BasisBreite) {
  Procedure p{m, "HoleAufloesung", kQuelleModul};
  std::int16_t basisHoehe = 0;
  p.step([&] { basisHoehe = hoeheZu(BasisBreite); });
  p.step([&] { m.Aufloesung = CInt(m.variablen().read(namen::kAufloesung)); });
  if (p.holds([&] { return m.Aufloesung > BasisBreite || m.Aufloesung < 800; })) {
    p.step([&] { m.Aufloesung = BasisBreite; });
  }
  p.step([&] { m.AufloesungText = std::to_string(m.Aufloesung); });
  p.step([&] { m.TwipsProPixelX = screen.twipsPerPixelX(); });
  p.step([&] { m.TwipsProPixelY = screen.twipsPerPixelY(); });
  p.step([&] { m.FaktorX = teile(static_cast<float>(m.Aufloesung), static_cast<float>(BasisBreite)); });
  // Only the known panel widths have a height; for any other width the
  // vertical factor stays as it was.
  p.step([&] {
    const std::int16_t hoehe = hoeheZu(m.Aufloesung);
    if (hoehe != 0) m.FaktorY = teile(static_cast<float>(hoehe), static_cast<float>(basisHoehe));
  });
  p.step([&] { m.Arabisch = CBool(m.variablen().read(namen::kArabisch)); });
}

void PosObjekt(Module& m, platform::Steuerelement& Objekt, float& NeuHoehe, float& NeuLinks, float& NeuOben,
               float& NeuBreite, bool& MitSchrift, std::int16_t& MinSchrift, std::int16_t& BasisBreite,
               std::int16_t& BasisTwipsX, std::int16_t& BasisTwipsY, bool& OhneSpiegeln) {
  Procedure p{m, "PosObjekt", kQuelleModul};
  float KorrX = 0;
  float KorrY = 0;
  p.step([&] { KorrX = teile(m.TwipsProPixelX * m.TwipsProPixelX, static_cast<float>(BasisTwipsX)); });
  p.step([&] { KorrY = teile(m.TwipsProPixelY * m.TwipsProPixelY, static_cast<float>(BasisTwipsY)); });

  if (MitSchrift) {
    std::int16_t SchriftGroesse = 0;
    p.step([&] { SchriftGroesse = rundeInt16(Objekt.fontSize()); });
    // At the design width the size stays whole points and the minimum does
    // not apply.
    if (p.holds([&] { return m.Aufloesung != BasisBreite; })) {
      p.step([&] {
        const float groesse = m.FaktorY * static_cast<float>(Objekt.fontSize());
        SchriftGroesse = rundeInt16(std::floor(groesse));
      });
      if (p.holds([&] { return SchriftGroesse < MinSchrift; })) p.step([&] { SchriftGroesse = MinSchrift; });
    }
    if (p.holds([&] { return gross(Objekt.className()) == "VWSINDEX"; })) {
      // A language text field takes its size as a font class of the runtime.
      auto textFeld = [&]() -> platform::TextField& {
        auto* t = dynamic_cast<platform::TextField*>(&Objekt);
        if (t == nullptr) keineEigenschaft(Objekt.className(), "FontClass");
        return *t;
      };
      p.step([&] { textFeld().setFontClass("LSU" + std::to_string(SchriftGroesse)); });
      // A right-to-left language mirrors the left, centred and right forms.
      if (p.holds([&] {
            if (OhneSpiegeln || !m.Arabisch) return false;
            const std::int16_t ausrichtung = textFeld().alignment();
            return ausrichtung >= 0 && ausrichtung <= 2;
          })) {
        p.step([&] { textFeld().setAlignment(addInt16(textFeld().alignment(), 3)); });
      }
    } else {
      p.step([&] { Objekt.setFontSize(SchriftGroesse); });
    }
  }

  const bool skalieren = m.Aufloesung != BasisBreite;
  if (p.holds([&] { return NeuHoehe != 0; })) {
    p.step([&] { Objekt.setHeight(NeuHoehe); });
  } else if (skalieren) {
    p.step([&] { Objekt.setHeight(aufPixel(Objekt.height(), m.FaktorY, KorrY, m.TwipsProPixelY)); });
  }
  if (p.holds([&] { return NeuLinks != 0; })) {
    p.step([&] { Objekt.setLeft(NeuLinks); });
  } else if (skalieren) {
    p.step([&] { Objekt.setLeft(aufPixel(Objekt.left(), m.FaktorX, KorrX, m.TwipsProPixelX)); });
  }
  if (p.holds([&] { return NeuOben != 0; })) {
    p.step([&] { Objekt.setTop(NeuOben); });
  } else if (skalieren) {
    p.step([&] { Objekt.setTop(aufPixel(Objekt.top(), m.FaktorY, KorrY, m.TwipsProPixelY)); });
  }
  if (p.holds([&] { return NeuBreite != 0; })) {
    p.step([&] { Objekt.setWidth(NeuBreite); });
  } else if (skalieren) {
    p.step([&] { Objekt.setWidth(aufPixel(Objekt.width(), m.FaktorX, KorrX, m.TwipsProPixelX)); });
  }
}

void Tarvo::UserControl_Resize() {
  Procedure p{*m_, "UserControl_Resize"};
  // The control keeps the scaled design size, whatever size the host gives it.
  p.step([&] { container_->setHeight(m_->FaktorY * kDesignHoeheTwips); });
  p.step([&] { container_->setWidth(m_->FaktorX * kDesignBreiteTwips); });
}

void Tarvo::Layout(Procedure& p) {
  Module& m = *m_;
  // One call of the pass: design width 1280, 15 twips per pixel, the
  // right-to-left switch allowed; 0 scales the design value.
  auto pos = [&](platform::Steuerelement& o, float hoehe, float links, float oben, float breite, bool schrift,
                 std::int16_t minSchrift) {
    std::int16_t basisBreite = kDesignBreite;
    std::int16_t basisTwipsX = kDesignTwips;
    std::int16_t basisTwipsY = kDesignTwips;
    bool ohneSpiegeln = false;
    PosObjekt(m, o, hoehe, links, oben, breite, schrift, minSchrift, basisBreite, basisTwipsX, basisTwipsY,
              ohneSpiegeln);
  };
  // A setpoint row: its three controls, each at `oben` (0: scaled), the
  // field with its display variant right after it is placed.
  auto zeile = [&](int i, auto oben) {
    p.step([&] { pos(k_.Sollwert(i), 0, 0, oben(k_.Sollwert), 0, true, 10); });
    p.step([&] { k_.Sollwert(i).setDisplayVariant(SollwertStil); });
    p.step([&] { pos(k_.Beschriftung(i), 0, 0, oben(k_.Beschriftung), 0, true, 10); });
    p.step([&] { pos(k_.Einheit(i), 0, 0, oben(k_.Einheit), 0, true, 10); });
  };
  auto skaliert = [](const auto& /*feld*/) { return 0.0F; };

  // L1 to L4: header, footer and the two entry controls.
  p.step([&] { pos(*k_.Header, 0, 0, 0, 0, false, 8); });
  p.step([&] {
    pos(*k_.Fußzeile, 1620 * m.FaktorY, 0, 13740 * m.FaktorY, kDesignBreiteTwips * m.FaktorX, false, 8);
  });
  p.step([&] { pos(*k_.IniEingabe, 0, 0, 0, 0, false, 8); });
  p.step([&] { pos(*k_.Eingabemaske, 0, 0, 0, 0, false, 8); });
  // L5: the heading.
  p.step([&] { pos(*k_.Überschrift, 0, 0, 0, 0, true, 10); });
  // L6: the gauges with their captions.
  for (int i = 1; i <= 2; ++i) {
    p.step([&] { pos(k_.Tacho(i), 0, 0, 0, 0, false, 8); });
    p.step([&] { pos(k_.BeschriftungAktuelleDrehzahl(i), 0, 0, 0, 0, true, 8); });
  }
  // L7: the rotation-angle row.
  p.step([&] { pos(*k_.Drehwinkel, 0, 0, 0, 0, true, 10); });
  p.step([&] { pos(*k_.DrehwinkelBeschriftung, 0, 0, 0, 0, true, 10); });
  p.step([&] { pos(*k_.DrehwinkelEinheit, 0, 0, 0, 0, true, 10); });
  // L8, L9: the first column, row 1 scaled, rows 2 to 16 at an even pitch
  // below the scaled row above.
  zeile(1, skaliert);
  for (int i = 2; i <= 16; ++i) {
    zeile(i, [&](const auto& feld) { return feld(i - 1).top() + static_cast<float>(Zeilenabstand); });
  }
  // L10: without rows in use in the second column the pass ends here.
  if (!p.holds([&] { return MitEinAusgang; })) return;
  // L11, L12: the second column starts level with row 10.
  zeile(21, [&](const auto& feld) { return feld(10).top(); });
  for (int i = 22; i <= 28; ++i) {
    zeile(i, [&](const auto& feld) { return feld(i - 1).top() + static_cast<float>(Zeilenabstand); });
  }
  // L13: rows in use are shown; output rows get the output presentation,
  // two pixels further left.
  for (int i = 21; i <= 28; ++i) {
    if (p.holds([&] { return EinAusgang(i) >= kEingabeZeile; })) {
      p.step([&] { k_.Sollwert(i).setVisible(true); });
      p.step([&] { k_.Beschriftung(i).setVisible(true); });
      p.step([&] { k_.Einheit(i).setVisible(true); });
    }
    if (p.holds([&] { return EinAusgang(i) == kAusgangsZeile; })) {
      p.step([&] { k_.Sollwert(i).setOutputPresentation(0); });
      p.step([&] {
        platform::VarIn& s = k_.Sollwert(i);
        s.setLeft(s.left() - 2 * m.TwipsProPixelX);
      });
    }
  }
  // L14: the frame above the second column, narrower on 800-pixel panels.
  if (p.holds([&] { return m.Aufloesung == 800; })) {
    p.step([&] { pos(k_.Feld(2), 0, 6075, 0, 5940, false, 8); });
  } else {
    p.step([&] { pos(k_.Feld(2), 0, 0, 0, 0, false, 8); });
  }
  p.step([&] { k_.Feld(2).setVisible(true); });
}

}  // namespace tarvo

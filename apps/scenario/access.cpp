#include "access.h"

#include <QApplication>
#include <QWidget>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "panel/family/environment.h"
#include "panel/family/footer.h"
#include "panel/family/frame.h"
#include "panel/family/gauge.h"
#include "panel/family/header.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/host/container.h"
#include "panel/host/panel_host.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/items.h"
#include "panel/runtime/runtime.h"
#include "panel/store/store.h"
#include "tarvo/control/api.h"
#include "tarvo/platform/children.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/preset_table.h"

namespace panel::scenario::access {

using json::Json;
using json::JsonArray;
using json::JsonObject;
namespace kinder = tarvo::kinder;

namespace {

// --- what the host gives us --------------------------------------------------

runtime::Runtime& rt(host::PanelHost& h) {
  return h.runtime();
}
// The container of the current instance; null when there is none.
host::PanelContainer* container(host::PanelHost& h) {
  return h.container();
}

template <class T>
T* part(host::PanelHost& h, const std::string& name, int index = 0) {
  return dynamic_cast<T*>(h.component(name, index));
}

runtime::InputField* field(host::PanelHost& h, int row) {
  return part<runtime::InputField>(h, kinder::Sollwert, row);
}

Json num(double d) {
  return {d};
}
Json optNum(const auto& o) {
  return o ? Json(static_cast<double>(*o)) : Json();
}

void geometry(JsonObject& o, const tarvo::platform::Steuerelement& s) {
  o.emplace_back("left", num(s.left()));
  o.emplace_back("top", num(s.top()));
  o.emplace_back("width", num(s.width()));
  o.emplace_back("height", num(s.height()));
}

Json box(const tarvo::platform::Steuerelement* s) {
  if (s == nullptr) return {};
  JsonObject o;
  o.emplace_back("visible", s->visible());
  geometry(o, *s);
  return o;
}

Json textField(const runtime::TextFieldWidget* t) {
  if (t == nullptr) return {};
  JsonObject o;
  o.emplace_back("key", t->textKey());
  o.emplace_back("text", t->text());
  o.emplace_back("color", num(t->foreColor()));
  o.emplace_back("visible", t->visible());
  geometry(o, *t);
  o.emplace_back("fontClass", t->fontClass());
  o.emplace_back("alignment", num(t->alignment()));
  return o;
}

// The row a field belongs to, or null.
Json rowOf(host::PanelHost& h, const tarvo::platform::VarIn* target) {
  if (target == nullptr) return {};
  for (int r : tarvo::kZeilen)
    if (static_cast<const tarvo::platform::VarIn*>(field(h, r)) == target) return num(r);
  return {};
}

// A field bound to an item that cannot be read shows nothing.
Json fieldValue(const runtime::InputField& f) {
  try {
    return runtime::valueToJson(f.value());
  } catch (const tarvo::Failure&) {
    return {};
  }
}

Json vorgabe(const tarvo::Vorgabe& v) {
  namespace col = tarvo::vorgabetabelle;
  JsonObject o;
  o.emplace_back(col::var_name, v.var_name);
  o.emplace_back(col::offset_or_bitno, num(v.offset_or_bitno));
  o.emplace_back(col::abs_min, num(v.abs_min));
  o.emplace_back(col::abs_max, num(v.abs_max));
  o.emplace_back(col::Min, num(v.Min));
  o.emplace_back(col::Max, num(v.Max));
  o.emplace_back(col::Pass, num(v.Pass));
  o.emplace_back("loaded", !v.Bookmark.empty());
  return o;
}

Json control(host::PanelHost& h) {
  tarvo::ITarvo* c = h.control();
  if (c == nullptr) return {};
  const tarvo::Mitglieder& m = c->mitglieder();
  JsonObject o;
  o.emplace_back("Geaendert", m.Geaendert);
  o.emplace_back("IniModus", m.IniModus);
  o.emplace_back("OkEscAktiv", m.OkEscAktiv);
  o.emplace_back("AktSollwert", num(m.AktSollwert));
  o.emplace_back("AktMaschine", num(m.AktMaschine));
  o.emplace_back("MaschinenBez", m.MaschinenBez);
  o.emplace_back("Passwort", num(m.Passwort));
  o.emplace_back("EingabeErlaubt", m.EingabeErlaubt);
  o.emplace_back("ZweiteAnzeige", m.ZweiteAnzeige);
  o.emplace_back("MaschinenBez2", m.MaschinenBez2);
  o.emplace_back("Faktor2", num(m.Faktor2));
  o.emplace_back("AnzahlProzent", num(m.AnzahlProzent));
  o.emplace_back("OcxName", m.OcxName);
  o.emplace_back("MitEinAusgang", m.MitEinAusgang);
  o.emplace_back("SollwertStil", num(m.SollwertStil));
  o.emplace_back("Zeilenabstand", num(m.Zeilenabstand));
  JsonObject farben;
  JsonObject einAus;
  JsonObject ftasten;
  JsonObject vorgaben;
  for (int i = 1; i <= 11; ++i) farben.emplace_back(std::to_string(i), num(m.TastenFarbe(i)));
  for (int i = 21; i <= 28; ++i) einAus.emplace_back(std::to_string(i), num(m.EinAusgang(i)));
  for (int i = 1; i <= 10; ++i) {
    JsonObject t;
    t.emplace_back("Bild", m.FTasten(i).Bild);
    t.emplace_back("Aktiv", m.FTasten(i).Aktiv);
    ftasten.emplace_back(std::to_string(i), std::move(t));
  }
  for (int r : tarvo::kZeilen) vorgaben.emplace_back(std::to_string(r), vorgabe(m.Vorgaben(r)));
  o.emplace_back("TastenFarbe", std::move(farben));
  o.emplace_back("EinAusgang", std::move(einAus));
  o.emplace_back("FTasten", std::move(ftasten));
  o.emplace_back("Vorgaben", std::move(vorgaben));

  host::PanelContainer* cont = container(h);
  o.emplace_back("width", cont != nullptr ? num(cont->width()) : Json());
  o.emplace_back("height", cont != nullptr ? num(cont->height()) : Json());
  JsonObject timer;
  const tarvo::platform::Timer* t = cont != nullptr ? cont->timer(kinder::TimerZyklus) : nullptr;
  timer.emplace_back("enabled", t != nullptr && t->enabled());
  timer.emplace_back("interval", t != nullptr ? num(t->interval()) : Json());
  o.emplace_back("timer", std::move(timer));
  const auto* picture = cont != nullptr ? cont->picture().get() : nullptr;
  o.emplace_back("background", picture != nullptr ? Json(picture->fileName()) : Json());
  JsonArray drawing;
  for (const host::Drawing& d : h.drawings()) {
    JsonObject p;
    p.emplace_back("shape", d.shape);
    p.emplace_back("x1", num(d.x1));
    p.emplace_back("y1", num(d.y1));
    p.emplace_back("x2", num(d.x2));
    p.emplace_back("y2", num(d.y2));
    p.emplace_back("color", num(d.color));
    p.emplace_back("persistent", d.persistent);
    drawing.emplace_back(std::move(p));
  }
  o.emplace_back("drawing", std::move(drawing));
  return o;
}

Json module(host::PanelHost& h) {
  const tarvo::ModulDaten& d = h.moduleData();
  JsonObject o;
  o.emplace_back("Aufloesung", num(d.Aufloesung));
  o.emplace_back("AufloesungText", d.AufloesungText);
  o.emplace_back("FaktorX", num(d.FaktorX));
  o.emplace_back("FaktorY", num(d.FaktorY));
  o.emplace_back("TwipsProPixelX", num(d.TwipsProPixelX));
  o.emplace_back("TwipsProPixelY", num(d.TwipsProPixelY));
  o.emplace_back("Arabisch", d.Arabisch);
  o.emplace_back("ErrAnzahl", num(d.ErrAnzahl));
  o.emplace_back("IniZeilenAnzahl", num(d.IniZeilenAnzahl));
  o.emplace_back("IniGeladen", d.IniGeladen);
  o.emplace_back("VorgabenAnzahl", num(d.VorgabenAnzahl));
  return o;
}

Json rows(host::PanelHost& h) {
  JsonObject o;
  for (int r : tarvo::kZeilen) {
    const runtime::InputField* f = field(h, r);
    if (f == nullptr) {
      o.emplace_back(std::to_string(r), Json());
      continue;
    }
    JsonObject row;
    row.emplace_back("value", fieldValue(*f));
    row.emplace_back("enabled", f->enabled());
    row.emplace_back("visible", f->visible());
    row.emplace_back("foreColor", num(f->foreColor()));
    row.emplace_back("lower", f->lowerLimit());
    row.emplace_back("upper", f->upperLimit());
    row.emplace_back("style", optNum(f->displayVariant()));
    row.emplace_back("presentation", optNum(f->outputPresentation()));
    geometry(row, *f);
    row.emplace_back("fontSize", num(f->fontSize()));
    row.emplace_back("label", textField(part<runtime::TextFieldWidget>(h, kinder::Beschriftung, r)));
    row.emplace_back("unit", textField(part<runtime::TextFieldWidget>(h, kinder::Einheit, r)));
    o.emplace_back(std::to_string(r), std::move(row));
  }
  return o;
}

Json texts(host::PanelHost& h) {
  JsonObject o;
  o.emplace_back("Überschrift", textField(part<runtime::TextFieldWidget>(h, kinder::Überschrift)));
  o.emplace_back("DrehwinkelBeschriftung",
                 textField(part<runtime::TextFieldWidget>(h, kinder::DrehwinkelBeschriftung)));
  for (int i = 1; i <= 2; ++i)
    o.emplace_back("BeschriftungAktuelleDrehzahl" + std::to_string(i),
                   textField(part<runtime::TextFieldWidget>(h, kinder::BeschriftungAktuelleDrehzahl, i)));
  return o;
}

Json labels(host::PanelHost& h) {
  JsonObject o;
  for (const char* name : {kinder::Drehwinkel, kinder::DrehwinkelEinheit}) {
    const auto* l = part<tarvo::platform::Label>(h, name);
    if (l == nullptr) {
      o.emplace_back(name, Json());
      continue;
    }
    JsonObject j;
    j.emplace_back("caption", l->caption());
    j.emplace_back("visible", l->visible());
    geometry(j, *l);
    j.emplace_back("fontSize", num(l->fontSize()));
    o.emplace_back(name, std::move(j));
  }
  return o;
}

Json gauges(host::PanelHost& h) {
  JsonObject o;
  for (int i = 1; i <= 2; ++i) {
    const auto* g = part<family::Gauge>(h, kinder::Tacho, i);
    if (g == nullptr) {
      o.emplace_back(std::to_string(i), Json());
      continue;
    }
    JsonObject j;
    j.emplace_back("unit", g->unitText());
    j.emplace_back("value", optNum(g->value()));
    j.emplace_back("limit", optNum(g->limit()));
    j.emplace_back("scaleSwitch", g->scaleSwitch());
    j.emplace_back("scaleEnd", optNum(g->scaleEnd()));
    j.emplace_back("scaleEndInUse", runtime::valueToJson(g->scaleEndInUse()));
    j.emplace_back("visible", g->visible());
    geometry(j, *g);
    o.emplace_back(std::to_string(i), std::move(j));
  }
  return o;
}

Json subscriptions(host::PanelHost& h) {
  JsonObject o;
  for (const char* name :
       {kinder::Grenze, kinder::DrehzahlEmpfang, kinder::DrehzahlEmpfang2, kinder::DrehwinkelEmpfang}) {
    const host::PanelContainer* cont = container(h);
    const tarvo::platform::VarServer* s = cont != nullptr ? cont->varServer(name) : nullptr;
    o.emplace_back(name, s != nullptr && !s->varName().empty() ? Json(s->varName()) : Json());
  }
  return o;
}

Json mask(host::PanelHost& h) {
  const auto* m = part<family::InputMask>(h, kinder::Eingabemaske);
  if (m == nullptr) return {};
  JsonObject o;
  o.emplace_back("open", m->open());
  o.emplace_back("visible", m->visible());
  o.emplace_back("left", num(m->left()));
  o.emplace_back("top", num(m->top()));
  o.emplace_back("target", rowOf(h, m->target()));
  return o;
}

Json iniEntry(host::PanelHost& h) {
  const auto* e = part<family::IniInput>(h, kinder::IniEingabe);
  if (e == nullptr) return {};
  JsonObject o;
  o.emplace_back("open", e->open());
  o.emplace_back("visible", e->visible());
  o.emplace_back("left", num(e->left()));
  o.emplace_back("top", num(e->top()));
  o.emplace_back("target", rowOf(h, e->target()));
  o.emplace_back("absMin", num(e->absLower()));
  o.emplace_back("absMax", num(e->absUpper()));
  o.emplace_back("min", runtime::valueToJson(e->lower()));
  o.emplace_back("max", runtime::valueToJson(e->upper()));
  o.emplace_back("level", runtime::valueToJson(e->level()));
  o.emplace_back("text1", e->text1());
  o.emplace_back("text2", e->text2());
  return o;
}

Json footer(host::PanelHost& h) {
  const auto* f = part<family::Footer>(h, kinder::Fußzeile);
  if (f == nullptr) return {};
  JsonObject o;
  for (int k = 1; k <= family::Footer::kKeys; ++k) {
    const family::Footer::Key& key = f->key(k);
    JsonObject j;
    j.emplace_back("enabled", key.enabled);
    j.emplace_back("color", num(key.color));
    j.emplace_back("picture", key.picture);
    j.emplace_back("text", num(key.textNumber));
    j.emplace_back("caption", f->caption(k));
    o.emplace_back(std::to_string(k), std::move(j));
  }
  geometry(o, *f);
  return o;
}

// The name of the child that has the input focus: its name, followed by its
// index for the children of a control array ("Tacho1", "Sollwert5").
Json focus(host::PanelHost& h) {
  QWidget* panel = h.panel();
  if (panel == nullptr) return {};
  QWidget* w = QApplication::focusWidget();
  if (w == nullptr || !panel->isAncestorOf(w)) w = panel->window()->focusWidget();
  for (; w != nullptr && w != panel; w = w->parentWidget()) {
    for (const kinder::Sichtbar& n : kinder::kSichtbare) {
      if (!n.feld) {
        if (h.componentWidget(n.name, 0) == w) return {n.name};
        continue;
      }
      for (int i = 1; i <= 28; ++i)
        if (h.componentWidget(n.name, i) == w) return {std::string(n.name) + std::to_string(i)};
    }
  }
  return {};
}

}  // namespace

// --- store, languages, environment -----------------------------------------

void seedRowItems(host::PanelHost& h) {
  runtime::ItemStore& s = rt(h).store();
  for (int r : tarvo::kZeilen)
    if (!s.contains(tarvo::namen::sollwertItem(r))) s.define(tarvo::namen::sollwertItem(r), tarvo::Value());
}

void defineItem(host::PanelHost& h, const std::string& name, tarvo::Value value) {
  rt(h).store().define(name, std::move(value));
}
void markUnknown(host::PanelHost& h, const std::string& name) {
  rt(h).store().markUnknown(name);
}
void markFailing(host::PanelHost& h, const std::string& name) {
  rt(h).store().markFailing(name);
}
void setText(host::PanelHost& h, const std::string& key, const std::string& text) {
  rt(h).languages().setText(key, text);
}
void setPermit(host::PanelHost& h, bool permitted) {
  h.environment().setBedienfreigabe(permitted);
}
bool setErrorServerMode(host::PanelHost& h, const std::string& mode) {
  h.setErrorServerMode(mode);
  return h.options().errorServerMode == mode;
}

void appendPreset(const std::filesystem::path& database, const Json& row) {
  std::error_code ec;
  if (!std::filesystem::exists(database, ec)) {
    std::filesystem::create_directories(database.parent_path());
    store::createPresetDatabase(database.string());
  }
  namespace col = tarvo::vorgabetabelle;
  store::PresetRow p;
  auto text = [&](std::string_view k, std::optional<std::string>& out) {
    if (const Json* v = row.find(k); v != nullptr && v->isString()) out = v->asString();
  };
  auto whole = [&](std::string_view k, std::optional<std::int64_t>& out) {
    if (const Json* v = row.find(k); v != nullptr && v->isNumber())
      out = static_cast<std::int64_t>(v->asNumber());
  };
  auto real = [&](std::string_view k, std::optional<double>& out) {
    if (const Json* v = row.find(k); v != nullptr && v->isNumber()) out = v->asNumber();
  };
  text(col::machine_type, p.machine_type);
  text(col::var_name, p.var_name);
  whole(col::offset_or_bitno, p.offset_or_bitno);
  real(col::abs_min, p.abs_min);
  real(col::abs_max, p.abs_max);
  real(col::Min, p.Min);
  real(col::Max, p.Max);
  whole(col::Pass, p.Pass);
  store::appendPreset(database.string(), p);
}

// --- host events and operator actions ----------------------------------------

void resizeTwips(host::PanelHost& h, double width, double height) {
  const double tpp = h.options().twipsPerPixel;
  h.resize(static_cast<int>(std::lround(width / tpp)), static_cast<int>(std::lround(height / tpp)));
}

void touch(host::PanelHost& h, int row) {
  if (runtime::InputField* f = field(h, row)) f->press();
}

void clickRowText(host::PanelHost& h, const std::string& array, int row) {
  // What is not shown cannot be clicked.
  auto* t = part<runtime::TextFieldWidget>(h, array, row);
  if (t != nullptr && t->visible()) t->click();
}

void typeIntoMask(host::PanelHost& h, const std::string& text) {
  auto* m = part<family::InputMask>(h, kinder::Eingabemaske);
  if (m != nullptr && m->open()) m->type(text);
}

void finishMask(host::PanelHost& h) {
  auto* m = part<family::InputMask>(h, kinder::Eingabemaske);
  if (m != nullptr && m->open()) m->finish();
}

void enterLimits(host::PanelHost& h, double min, double max, int level) {
  auto* e = part<family::IniInput>(h, kinder::IniEingabe);
  if (e != nullptr && e->open()) e->enter(min, max, static_cast<std::int16_t>(level));
}

void blurIniEntry(host::PanelHost& h) {
  if (auto* e = part<family::IniInput>(h, kinder::IniEingabe)) e->blur();
}

void pressKey(host::PanelHost& h, int key) {
  auto* f = part<family::Footer>(h, kinder::Fußzeile);
  if (f != nullptr && f->visible()) f->press(key);
}

// --- the state -----------------------------------------------------------------

Json state(host::PanelHost& h) {
  const bool instance = h.control() != nullptr;
  JsonObject o;
  o.emplace_back("control", control(h));
  o.emplace_back("module", module(h));
  o.emplace_back("rows", instance ? rows(h) : Json());
  o.emplace_back("texts", instance ? texts(h) : Json());
  o.emplace_back("labels", instance ? labels(h) : Json());
  o.emplace_back("gauges", instance ? gauges(h) : Json());
  o.emplace_back("subscriptions", instance ? subscriptions(h) : Json());
  o.emplace_back("mask", instance ? mask(h) : Json());
  o.emplace_back("iniEntry", instance ? iniEntry(h) : Json());
  o.emplace_back("footer", instance ? footer(h) : Json());
  o.emplace_back("header", instance ? box(h.component(kinder::Header)) : Json());
  o.emplace_back("frame", instance ? box(h.component(kinder::Feld, 2)) : Json());
  o.emplace_back("focus", instance ? focus(h) : Json());

  JsonObject items;
  const runtime::ItemStore& store = rt(h).store();
  for (const auto& [name, value] : store.items()) {
    // A name the runtime does not know is no item, whatever it held before.
    if (store.mark(name) == runtime::ItemStore::Mark::Unknown) continue;
    items.emplace_back(name, runtime::valueToJson(value));
  }
  o.emplace_back("items", std::move(items));
  JsonArray writes;
  for (const auto& [name, value] : rt(h).writes().entries())
    writes.emplace_back(JsonArray{name, runtime::valueToJson(value)});
  o.emplace_back("writes", std::move(writes));
  JsonArray reports;
  for (const host::ErrorReport& r : h.errorReports()) {
    JsonObject j;
    j.emplace_back("number", num(r.number));
    j.emplace_back("description", r.description);
    j.emplace_back("source", r.source);
    j.emplace_back("message", r.message);
    j.emplace_back("first", r.first);
    reports.emplace_back(std::move(j));
  }
  o.emplace_back("reports", std::move(reports));
  o.emplace_back("closed", num(h.closeMeCount()));
  JsonArray messages;
  for (const std::string& m : h.messages()) messages.emplace_back(m);
  o.emplace_back("messages", std::move(messages));
  return o;
}

}  // namespace panel::scenario::access

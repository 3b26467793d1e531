/*
 * Sets up a hosted panel, works it as an operator would and reads back what it shows and holds as
 * one JSON object. The setters define items, texts, the permit and the error mode, while
 * appendPreset writes straight to a database file. The actions reach their target through the
 * PanelHost and do nothing when it is absent. state() gathers the sections built by the helpers,
 * in which a missing field, gauge, mask or footer reads as null. No panel object is kept between
 * calls, so each call looks its target up afresh.
 */
#include "access.h"

#include <QApplication>
#include <QWidget>
#include <array>
#include <cmath>
#include <fstream>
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
#include "panel/host/row_marks.h"
#include "panel/link/takeover.h"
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

// Null for a row without a field, so callers test the result before they use it.
runtime::InputField* field(host::PanelHost& h, int row) {
  return h.setpointField(row);
}

// Index 0 stands for a text that is not part of an array; the row texts pass their row number
// instead. Without a container the answer is null, just as textField() and the row actions expect.
runtime::TextFieldWidget* text(host::PanelHost& h, const std::string& name, int index = 0) {
  const host::PanelContainer* c = container(h);
  return c != nullptr ? c->textField(name, index) : nullptr;
}

host::PlainLabel* label(host::PanelHost& h, const std::string& name) {
  const host::PanelContainer* c = container(h);
  return c != nullptr ? c->label(name) : nullptr;
}

// Every number goes through double, so a reader meets one kind of JSON number whether the source
// was a colour, a count or a limit. Whole numbers stay exact up to 2^53.
Json num(double d) {
  return Json(d);
}
// Takes whatever can be tested and dereferenced like a std::optional. An empty one becomes null,
// which keeps "no value" apart from a real 0.
Json optNum(const auto& o) {
  return o ? Json(static_cast<double>(*o)) : Json();
}

// Adds its four keys to an object the caller has already made, so position and size sit beside the
// other properties and not in an object of their own. The numbers are passed on in the unit the
// control itself uses.
void geometry(Json& o, const tarvo::platform::Steuerelement& s) {
  o["left"] = num(s.left());
  o["top"] = num(s.top());
  o["width"] = num(s.width());
  o["height"] = num(s.height());
}

// For parts of which only presence, visibility and place matter; state() uses it for the header
// and the frame.
Json box(const tarvo::platform::Steuerelement* s) {
  if (s == nullptr) return {};
  Json o = Json::object();
  o["visible"] = s->visible();
  geometry(o, *s);
  return o;
}

Json textField(const runtime::TextFieldWidget* t) {
  if (t == nullptr) return {};
  Json o = Json::object();
  o["key"] = t->textKey();
  o["text"] = t->text();
  o["color"] = num(t->foreColor());
  o["visible"] = t->visible();
  geometry(o, *t);
  o["fontClass"] = t->fontClass();
  o["alignment"] = num(t->alignment());
  return o;
}

// The row a field belongs to, or null.
Json rowOf(host::PanelHost& h, const tarvo::platform::VarIn* target) {
  // This test must come before the loop: field() gives null for a row that has no field, so a null
  // target would compare equal to it and report that row as the owner.
  if (target == nullptr) return {};
  // Fields are matched by address, not by value or name. The cast to VarIn makes both sides
  // pointers to the same base, as target() hands out the base and field() the derived type.
  for (int r : tarvo::kZeilen)
    if (static_cast<const tarvo::platform::VarIn*>(field(h, r)) == target) return num(r);
  return {};
}

// A field bound to an item that cannot be read shows nothing.
Json fieldValue(const runtime::InputField& f) {
  // Only a tarvo::Failure is turned into null; any other exception leaves through state(). The
  // row's other properties are still reported when its value cannot be read.
  try {
    return runtime::valueToJson(f.value());
  } catch (const tarvo::Failure&) {
    return {};
  }
}

// One row's preset as the control holds it.
Json preset(const tarvo::platform::PresetView& v) {
  namespace col = tarvo::vorgabetabelle;
  // The keys are the column names of the preset table, the same constants appendPreset reads, so a
  // preset can be compared with the row that was written for it.
  Json o = Json::object();
  o[col::var_name] = v.var_name;
  o[col::offset_or_bitno] = num(v.offset_or_bitno);
  o[col::abs_min] = num(v.abs_min);
  o[col::abs_max] = num(v.abs_max);
  o[col::Min] = num(v.Min);
  o[col::Max] = num(v.Max);
  o[col::Pass] = num(v.Pass);
  // True as soon as the preset carries a non-empty Bookmark. It tells a row whose limits are all 0
  // in the database from one for which nothing was found.
  o["loaded"] = !v.Bookmark.empty();
  return o;
}

// Null when the host has no control. The view's properties keep their own names as keys, and its
// indexed properties become objects keyed by the index as text.
Json control(host::PanelHost& h) {
  tarvo::ITarvo* c = h.control();
  if (c == nullptr) return {};
  const tarvo::platform::ControlView& m = c->view();
  Json o = Json::object();
  o["Geaendert"] = m.Geaendert;
  o["IniModus"] = m.IniModus;
  o["OkEscAktiv"] = m.OkEscAktiv;
  o["AktSollwert"] = num(m.AktSollwert);
  o["AktMaschine"] = num(m.AktMaschine);
  o["MaschinenBez"] = m.MaschinenBez;
  o["Passwort"] = num(m.Passwort);
  o["EingabeErlaubt"] = m.EingabeErlaubt;
  o["ZweiteAnzeige"] = m.ZweiteAnzeige;
  o["MaschinenBez2"] = m.MaschinenBez2;
  o["Faktor2"] = num(m.Faktor2);
  o["AnzahlProzent"] = num(m.AnzahlProzent);
  o["OcxName"] = m.OcxName;
  o["MitEinAusgang"] = m.MitEinAusgang;
  o["SollwertStil"] = num(m.SollwertStil);
  o["Zeilenabstand"] = num(m.Zeilenabstand);
  Json keyColours = Json::object();
  Json inOut = Json::object();
  Json footerKeys = Json::object();
  Json presets = Json::object();
  // The index ranges differ and are kept as they are: colours run from 1 to 11, inputs and outputs
  // from 21 to 28, footer keys from 1 to 10. The first input is therefore found under "21", not
  // under "1" or "0".
  for (int i = 1; i <= 11; ++i) keyColours[std::to_string(i)] = num(m.TastenFarbe(i));
  for (int i = 21; i <= 28; ++i) inOut[std::to_string(i)] = num(m.EinAusgang(i));
  for (int i = 1; i <= 10; ++i) {
    Json t = Json::object();
    t["Bild"] = m.FTasten(i).Bild;
    t["Aktiv"] = m.FTasten(i).Aktiv;
    footerKeys[std::to_string(i)] = std::move(t);
  }
  for (int r : tarvo::kZeilen) presets[std::to_string(r)] = preset(m.Vorgaben(r));
  o["TastenFarbe"] = std::move(keyColours);
  o["EinAusgang"] = std::move(inOut);
  o["FTasten"] = std::move(footerKeys);
  o["Vorgaben"] = std::move(presets);

  // The container is tested apart from the control, since each is fetched from the host on its
  // own. Without it the size and the background are null.
  host::PanelContainer* cont = container(h);
  o["width"] = cont != nullptr ? num(cont->width()) : Json();
  o["height"] = cont != nullptr ? num(cont->height()) : Json();
  Json timer = Json::object();
  // A missing timer reads as enabled false with a null interval, so the null interval is what
  // tells it from a timer that is merely stopped.
  const tarvo::platform::Timer* t = cont != nullptr ? cont->timer(kinder::TimerZyklus) : nullptr;
  timer["enabled"] = t != nullptr && t->enabled();
  timer["interval"] = t != nullptr ? num(t->interval()) : Json();
  o["timer"] = std::move(timer);
  const auto* picture = cont != nullptr ? cont->picture().get() : nullptr;
  o["background"] = picture != nullptr ? Json(picture->fileName()) : Json();
  Json drawing = Json::array();
  // An array, not an object, because the order of the drawings is part of the result: the entries
  // stand as drawings() returns them.
  for (const host::Drawing& d : h.drawings()) {
    Json p = Json::object();
    p["shape"] = d.shape;
    p["x1"] = num(d.x1);
    p["y1"] = num(d.y1);
    p["x2"] = num(d.x2);
    p["y2"] = num(d.y2);
    p["color"] = num(d.color);
    p["persistent"] = d.persistent;
    drawing.push_back(std::move(p));
  }
  o["drawing"] = std::move(drawing);
  return o;
}

// Needs no control or container, which is why state() calls it even when there is no instance.
Json module(host::PanelHost& h) {
  const tarvo::platform::ModuleView& d = h.moduleData();
  Json o = Json::object();
  o["Aufloesung"] = num(d.Aufloesung);
  o["AufloesungText"] = d.AufloesungText;
  o["FaktorX"] = num(d.FaktorX);
  o["FaktorY"] = num(d.FaktorY);
  o["TwipsProPixelX"] = num(d.TwipsProPixelX);
  o["TwipsProPixelY"] = num(d.TwipsProPixelY);
  o["Arabisch"] = d.Arabisch;
  o["ErrAnzahl"] = num(d.ErrAnzahl);
  o["IniZeilenAnzahl"] = num(d.IniZeilenAnzahl);
  o["IniGeladen"] = d.IniGeladen;
  o["VorgabenAnzahl"] = num(d.VorgabenAnzahl);
  return o;
}

// The row's mark when it no longer shows the machine's value, or null.
Json machineMark(host::PanelHost& h, int row) {
  // Without marks the row counts as unmarked. The early return below also guards the later uses of
  // marks: it can only be passed when marks is not null.
  const host::RowMarks* marks = h.rowMarks();
  const host::RowMark m = marks != nullptr ? marks->mark(row) : host::RowMark::None;
  if (m == host::RowMark::None) return {};
  Json o = Json::object();
  // Two words cover all marks that get this far: Conflict has its own, and whatever else is not
  // None reads "differs".
  o["kind"] = m == host::RowMark::Conflict ? "conflict" : "differs";
  o["machine"] = runtime::valueToJson(marks->machineValue(row));
  // Only the time of day is given, without a date, for example "07:05:09".
  o["since"] = marks->since(row).toString(QStringLiteral("HH:mm:ss")).toStdString();
  return o;
}

// Each row number in kZeilen gets a key. A row without a field is null there, so it can be told
// from a row that is present but invisible.
Json rows(host::PanelHost& h) {
  Json o = Json::object();
  for (int r : tarvo::kZeilen) {
    const runtime::InputField* f = field(h, r);
    if (f == nullptr) {
      o[std::to_string(r)] = Json();
      continue;
    }
    Json row = Json::object();
    row["value"] = fieldValue(*f);
    row["enabled"] = f->enabled();
    row["visible"] = f->visible();
    row["foreColor"] = num(f->foreColor());
    row["lower"] = f->lowerLimit();
    row["upper"] = f->upperLimit();
    row["style"] = optNum(f->displayVariant());
    row["presentation"] = optNum(f->outputPresentation());
    geometry(row, *f);
    row["fontSize"] = num(f->fontSize());
    // Label and unit are looked up by the same row number as the field, and each may be null on
    // its own.
    row["label"] = textField(text(h, kinder::Beschriftung, r));
    row["unit"] = textField(text(h, kinder::Einheit, r));
    row["machineMark"] = machineMark(h, r);
    o[std::to_string(r)] = std::move(row);
  }
  return o;
}

Json texts(host::PanelHost& h) {
  Json o = Json::object();
  o["Überschrift"] = textField(text(h, kinder::Überschrift));
  o["DrehwinkelBeschriftung"] = textField(text(h, kinder::DrehwinkelBeschriftung));
  for (int i = 1; i <= 2; ++i)
    o["BeschriftungAktuelleDrehzahl" + std::to_string(i)] =
        textField(text(h, kinder::BeschriftungAktuelleDrehzahl, i));
  return o;
}

Json labels(host::PanelHost& h) {
  Json o = Json::object();
  for (const char* name : {kinder::Drehwinkel, kinder::DrehwinkelEinheit}) {
    const auto* l = label(h, name);
    if (l == nullptr) {
      o[name] = Json();
      continue;
    }
    Json j = Json::object();
    j["caption"] = l->caption();
    j["visible"] = l->visible();
    geometry(j, *l);
    j["fontSize"] = num(l->fontSize());
    o[name] = std::move(j);
  }
  return o;
}

Json gauges(host::PanelHost& h) {
  Json o = Json::object();
  for (int i = 1; i <= 2; ++i) {
    // Both gauge numbers appear in the result, with null for one the panel does not have.
    const auto* g = h.gauge(i);
    if (g == nullptr) {
      o[std::to_string(i)] = Json();
      continue;
    }
    Json j = Json::object();
    j["unit"] = g->unitText();
    j["value"] = optNum(g->value());
    j["limit"] = optNum(g->limit());
    j["scaleSwitch"] = g->scaleSwitch();
    // The end that was set and the end in use are reported side by side; the first is null when
    // none was set.
    j["scaleEnd"] = optNum(g->scaleEnd());
    j["scaleEndInUse"] = runtime::valueToJson(g->scaleEndInUse());
    j["visible"] = g->visible();
    geometry(j, *g);
    o[std::to_string(i)] = std::move(j);
  }
  return o;
}

Json subscriptions(host::PanelHost& h) {
  Json o = Json::object();
  for (const char* name :
       {kinder::Grenze, kinder::DrehzahlEmpfang, kinder::DrehzahlEmpfang2, kinder::DrehwinkelEmpfang}) {
    const host::PanelContainer* cont = container(h);
    const tarvo::platform::VarServer* s = cont != nullptr ? cont->varServer(name) : nullptr;
    // A server that is missing and one that is bound to no variable both read as null; otherwise
    // the value is the variable's name.
    o[name] = s != nullptr && !s->varName().empty() ? Json(s->varName()) : Json();
  }
  return o;
}

Json mask(host::PanelHost& h) {
  const auto* m = h.inputMask();
  if (m == nullptr) return {};
  Json o = Json::object();
  o["open"] = m->open();
  o["visible"] = m->visible();
  o["left"] = num(m->left());
  o["top"] = num(m->top());
  // The row number whose field the mask is bound to, or null when it has no target or one outside
  // the setpoint rows.
  o["target"] = rowOf(h, m->target());
  return o;
}

// Has the same shape as mask(), plus the limits. The absolute limits are plain numbers, while min,
// max and level go through valueToJson and keep whatever kind of value they hold.
Json iniEntry(host::PanelHost& h) {
  const auto* e = h.iniInput();
  if (e == nullptr) return {};
  Json o = Json::object();
  o["open"] = e->open();
  o["visible"] = e->visible();
  o["left"] = num(e->left());
  o["top"] = num(e->top());
  o["target"] = rowOf(h, e->target());
  o["absMin"] = num(e->absLower());
  o["absMax"] = num(e->absUpper());
  o["min"] = runtime::valueToJson(e->lower());
  o["max"] = runtime::valueToJson(e->upper());
  o["level"] = runtime::valueToJson(e->level());
  o["text1"] = e->text1();
  o["text2"] = e->text2();
  return o;
}

Json footer(host::PanelHost& h) {
  const auto* f = h.footer();
  if (f == nullptr) return {};
  Json o = Json::object();
  // Footer keys count from 1 to kKeys inclusive, the same numbering pressKey takes.
  for (int k = 1; k <= family::Footer::kKeys; ++k) {
    const family::Footer::Key& key = f->key(k);
    Json j = Json::object();
    j["enabled"] = key.enabled;
    j["color"] = num(key.color);
    j["picture"] = key.picture;
    j["text"] = num(key.textNumber);
    j["caption"] = f->caption(k);
    o[std::to_string(k)] = std::move(j);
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
  // QApplication names no focus widget while none of its windows is active, and may name one
  // outside this panel. The window's own focusWidget() still remembers the child that was given
  // the focus last, so the answer does not depend on the desktop activating the window.
  if (w == nullptr || !panel->isAncestorOf(w)) w = panel->window()->focusWidget();
  // Focus may rest on a widget nested inside a component, so the parents are tried one after
  // another. The climb ends at the panel itself, which is not a child and gives null.
  for (; w != nullptr && w != panel; w = w->parentWidget()) {
    for (const kinder::Sichtbar& n : kinder::kSichtbare) {
      if (!n.feld) {
        if (h.componentWidget(n.name, 0) == w) return Json(n.name);
        continue;
      }
      // Covers the highest index in use, the 28 of the inputs and outputs. An index without a
      // widget cannot match, since w is not null here.
      for (int i = 1; i <= 28; ++i)
        if (h.componentWidget(n.name, i) == w) return Json(std::string(n.name) + std::to_string(i));
    }
  }
  return {};
}

}  // namespace

// --- store, languages, environment -----------------------------------------

void seedRowItems(host::PanelHost& h) {
  // Defines only the row items that are still missing, with an empty value. Items defined earlier
  // keep theirs, so it can be called before or after defineItem and more than once.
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
  // Read back from the options, so false means that the host did not take over the mode as it was
  // given.
  return h.options().errorServerMode == mode;
}

void appendPreset(const std::filesystem::path& database, const Json& row) {
  std::error_code ec;
  // The database and its directories are made on first use; later calls add to the same file. With
  // the error code, a failing check counts as "not there" instead of throwing.
  if (!std::filesystem::exists(database, ec)) {
    std::filesystem::create_directories(database.parent_path());
    store::createPresetDatabase(database.string());
  }
  namespace col = tarvo::vorgabetabelle;
  store::PresetRow p;
  // The three helpers fill a column only when the key is present with the right JSON type.
  // Otherwise the optional stays empty: a Min given as the text "5" is not converted, it is left
  // out.
  auto text = [&](std::string_view k, std::optional<std::string>& out) {
    if (const Json* v = json::member(row, k); v != nullptr && v->is_string()) out = v->get<std::string>();
  };
  // Read as a double and then cut towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
  auto whole = [&](std::string_view k, std::optional<std::int64_t>& out) {
    if (const Json* v = json::member(row, k); v != nullptr && v->is_number())
      out = static_cast<std::int64_t>(v->get<double>());
  };
  auto real = [&](std::string_view k, std::optional<double>& out) {
    if (const Json* v = json::member(row, k); v != nullptr && v->is_number()) out = v->get<double>();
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
  // The host is sized in whole pixels, so twips are divided and rounded to the nearest. At 15
  // twips per pixel a width of 4810 gives 320.67 and so 321 pixels.
  const double tpp = h.options().twipsPerPixel;
  h.resize(static_cast<int>(std::lround(width / tpp)), static_cast<int>(std::lround(height / tpp)));
}

void touch(host::PanelHost& h, int row) {
  if (runtime::InputField* f = field(h, row)) f->press();
}

void clickRowText(host::PanelHost& h, const std::string& array, int row) {
  // What is not shown cannot be clicked.
  auto* t = text(h, array, row);
  if (t != nullptr && t->visible()) t->click();
}

void typeIntoMask(host::PanelHost& h, const std::string& text) {
  auto* m = h.inputMask();
  // Text for a closed mask is dropped without a sign, so the mask has to be open before this is
  // called; the "mask" section of state() tells whether it is.
  if (m != nullptr && m->open()) m->type(text);
}

void finishMask(host::PanelHost& h) {
  auto* m = h.inputMask();
  if (m != nullptr && m->open()) m->finish();
}

void enterLimits(host::PanelHost& h, double min, double max, int level) {
  auto* e = h.iniInput();
  // The level is narrowed to 16 bits, so callers keep it between -32768 and 32767. Like the mask,
  // the entry must be open already.
  if (e != nullptr && e->open()) e->enter(min, max, static_cast<std::int16_t>(level));
}

void blurIniEntry(host::PanelHost& h) {
  // Unlike enterLimits, this does not ask whether the entry is open; blur() is passed on whenever
  // the entry exists.
  if (auto* e = h.iniInput()) e->blur();
}

void pressKey(host::PanelHost& h, int key) {
  auto* f = h.footer();
  // A hidden footer takes no key, as a hidden text takes no click. The key number is handed on
  // unchanged.
  if (f != nullptr && f->visible()) f->press(key);
}

// --- the state -----------------------------------------------------------------

namespace {

// The lines of the panel's audit trail (its current file), each as the
// object it is; a line that is no JSON shows as its text.
Json audit(host::PanelHost& h) {
  // No trail, a file that cannot be opened and an empty file all give an empty array, never null.
  // The file is read anew on each call, so the result holds what has reached the file by then.
  Json lines = Json::array();
  const runtime::AuditTrail* trail = rt(h).audit();
  if (trail == nullptr) return lines;
  std::ifstream in(trail->file(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::optional<Json> j = json::parse(line);
    lines.push_back(j ? std::move(*j) : Json(line));
  }
  return lines;
}

}  // namespace

Json state(host::PanelHost& h) {
  // Decides for the sections that describe the panel's surface: without a control they are null,
  // but their keys remain. Module data, items, writes, reports and messages belong to the host or
  // its runtime and are reported either way.
  const bool instance = h.control() != nullptr;
  Json o = Json::object();
  o["control"] = control(h);
  o["module"] = module(h);
  o["rows"] = instance ? rows(h) : Json();
  o["texts"] = instance ? texts(h) : Json();
  o["labels"] = instance ? labels(h) : Json();
  o["gauges"] = instance ? gauges(h) : Json();
  o["subscriptions"] = instance ? subscriptions(h) : Json();
  o["mask"] = instance ? mask(h) : Json();
  o["iniEntry"] = instance ? iniEntry(h) : Json();
  o["footer"] = instance ? footer(h) : Json();
  o["header"] = instance ? box(h.component(kinder::Header)) : Json();
  o["frame"] = instance ? box(h.component(kinder::Feld, 2)) : Json();
  o["focus"] = instance ? focus(h) : Json();
  // What the controller made of the last change flag set, read back.
  Json takeover = Json::object();
  const link::Takeover* t = h.takeover();
  // Without a takeover both texts are empty strings, not null, so a reader can compare them
  // without testing the type first.
  takeover["state"] = t != nullptr ? t->state() : std::string();
  takeover["text"] = t != nullptr ? t->text() : std::string();
  o["takeover"] = std::move(takeover);

  Json items = Json::object();
  const runtime::ItemStore& store = rt(h).store();
  for (const auto& [name, value] : store.items()) {
    // A name the runtime does not know is no item, whatever it held before.
    if (store.mark(name) == runtime::ItemStore::Mark::Unknown) continue;
    items[name] = runtime::valueToJson(value);
  }
  o["items"] = std::move(items);
  Json writes = Json::array();
  // Each write is a pair of name and value in an array, so repeated writes to one item all stay
  // visible and in order; an object keyed by name would keep just one of them.
  for (const auto& [name, value] : rt(h).writes().entries())
    writes.push_back(Json::array({name, runtime::valueToJson(value)}));
  o["writes"] = std::move(writes);
  Json reports = Json::array();
  for (const host::ErrorReport& r : h.errorReports()) {
    Json j = Json::object();
    j["number"] = num(r.number);
    j["description"] = r.description;
    j["source"] = r.source;
    j["message"] = r.message;
    j["first"] = r.first;
    reports.push_back(std::move(j));
  }
  o["reports"] = std::move(reports);
  o["closed"] = num(h.closeMeCount());
  Json messages = Json::array();
  for (const std::string& m : h.messages()) messages.push_back(m);
  o["messages"] = std::move(messages);
  o["audit"] = audit(h);
  return o;
}

}  // namespace panel::scenario::access

// Recording fakes of every platform interface the control uses. Each fake
// keeps its state in plain public members a test can set and inspect, and
// appends one line per call to a shared CallLog, so a test can check what
// the control did, in order. Any member can be made to fail: put its name
// (or "*") into `failing`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/family.h"
#include "tarvo/platform/host.h"
#include "tarvo/platform/runtime.h"
#include "tarvo/platform/value.h"

namespace tarvo::test {

// A value in a short readable form for the call log.
std::string brief(const Value& v);

// The shared call log.
struct CallLog {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  void clear() { lines.clear(); }
  // The lines that begin with `prefix`, in order.
  [[nodiscard]] std::vector<std::string> startingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : lines) {
      // Searching backwards from position 0 can match only there, so this tests the beginning
      // without scanning the line; an empty prefix matches every line.
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
};

// Failing members of a fake.
struct FailingMembers {
  // Names are the strings the members pass to failIfSet, such as Visible or ErrMessage, not the
  // C++ method names; a name no member passes has no effect.
  std::set<std::string> failing;
  std::int32_t number = 438;
  // Const, so that getters can call it too. The set is looked up at each call, so a test can
  // switch a failure on and off while it runs.
  void failIfSet(const std::string& source, const std::string& member) const {
    if (failing.contains(member) || failing.contains("*")) {
      throw Failure(number, "fake failure of " + member, source);
    }
  }
};

// The standard members of every control, recorded.
template <class Base>
class FakeStd : public Base, public FailingMembers {
 public:
  // log may be null, in which case calls still take effect but leave no line.
  FakeStd(std::string name, CallLog* log) : name(std::move(name)), log(log) {}

  std::string name;
  CallLog* log;
  bool visible_ = false;
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  double fontSize_ = 0;
  // When false, reading or setting the font size goes through keineEigenschaft before the failure
  // check and the stored size.
  bool hasFont = true;
  int focusCount = 0;

  // The comma runs the failure check first and then yields the field. Getters leave no line in the
  // log; setters do. The getter and its setter share one failure name, so Visible in failing stops
  // both.
  [[nodiscard]] bool visible() const override { return failIfSet(this->className(), "Visible"), visible_; }
  // rec comes first because it may throw: a failing setter then neither logs nor changes the
  // stored value.
  void setVisible(bool v) override { rec("Visible", v), visible_ = v; }
  [[nodiscard]] float left() const override { return failIfSet(this->className(), "Left"), left_; }
  void setLeft(float v) override { rec("Left", v), left_ = v; }
  [[nodiscard]] float top() const override { return failIfSet(this->className(), "Top"), top_; }
  void setTop(float v) override { rec("Top", v), top_ = v; }
  [[nodiscard]] float width() const override { return failIfSet(this->className(), "Width"), width_; }
  void setWidth(float v) override { rec("Width", v), width_ = v; }
  [[nodiscard]] float height() const override { return failIfSet(this->className(), "Height"), height_; }
  void setHeight(float v) override { rec("Height", v), height_ = v; }
  [[nodiscard]] double fontSize() const override {
    if (!hasFont) keineEigenschaft(this->className(), "Font");
    return failIfSet(this->className(), "Font"), fontSize_;
  }
  void setFontSize(double v) override {
    if (!hasFont) keineEigenschaft(this->className(), "Font");
    // The setter's failure name is FontSize while the getter's is Font, so a test that wants both
    // to fail names both or uses *.
    rec("FontSize", v), fontSize_ = v;
  }
  void setFocus() override { rec("SetFocus", std::string()), ++focusCount; }

 protected:
  // Checks `member` for a failure, then logs "name.member(args)".
  template <class... A>
  void rec(const std::string& member, const A&... args) const {
    failIfSet(this->className(), member);
    std::ostringstream s;
    s << name << "." << member << "(";
    // Puts a comma before each argument but the first: a footer named Fuss gives
    // Fuss.Enabled(3,true) for key 3 switched on. Each argument becomes a Value first, so brief
    // decides its text form.
    bool first = true;
    ((s << (first ? "" : ",") << brief(Value(args)), first = false), ...);
    s << ")";
    if (log != nullptr) log->add(s.str());
  }
};

// The panel's variable store. An item listed in both unknown and failingItems fails with
// fehler::UnbekanntesItem on a write but with fehler::Geraet on a read, because the two methods
// check the sets in a different order.
class FakeVariableObject : public platform::VariableObject, public FailingMembers {
 public:
  explicit FakeVariableObject(CallLog* log) : log(log) {}
  CallLog* log;
  std::map<std::string, Value> items;                 // what the panel defines; any other item is unknown
  std::set<std::string> unknown;                      // reads and writes fail: not known
  std::set<std::string> failingItems;                 // reads and writes fail
  std::vector<std::pair<std::string, Value>> writes;  // writes that took effect
  std::vector<std::string> reads;

  std::int32_t write(const std::string& item, const Value& value) override;
  Value read(const std::string& item) override;
  // Sets an item without recording it as the control's write.
  void set(const std::string& item, Value v) { items[item] = std::move(v); }
};

// Binds one item name and reads it through vars at each value() call, so it keeps no copy of the
// value. With no item bound, or vars null, the value is Empty.
class FakeVarServer : public platform::VarServer, public FailingMembers {
 public:
  FakeVarServer(std::string name, CallLog* log, FakeVariableObject* vars)
      : name(std::move(name)), log(log), vars(vars) {}
  std::string name;
  CallLog* log;
  FakeVariableObject* vars;
  std::string item;

  [[nodiscard]] std::string varName() const override { return item; }
  void setVarName(const std::string& i) override;
  [[nodiscard]] Value value() override;
  // The bound item changed: raises the change event when bound.
  void change() {
    // Set the new value in vars before calling this: the event carries none, and a handler that
    // asks value() reads the store at that moment.
    if (!item.empty() && onChange) onChange();
  }
};

class FakeVarIn : public FakeStd<platform::VarIn> {
 public:
  using FakeStd::FakeStd;
  // Binding is only noted: value_ does not follow the item, so a test sets it itself.
  std::string boundItem;
  Value value_;
  // Empty until the setter first succeeds, which tells never set apart from set to 0.
  std::optional<std::int16_t> displayVariant;
  std::optional<std::int32_t> presentation;
  std::string upper_, lower_;
  bool enabled_ = true;
  platform::Farbe foreColor_ = 0;

  void bind(const std::string& item) override { boundItem = item; }
  [[nodiscard]] Value value() const override { return failIfSet(className(), "Value"), value_; }
  void setValue(const Value& v) override { rec("Value", v), value_ = v; }
  void setDisplayVariant(std::int16_t v) override { rec("DisplayVariant", v), displayVariant = v; }
  void setOutputPresentation(std::int32_t v) override { rec("OutputPresentation", v), presentation = v; }
  [[nodiscard]] std::string upperLimit() const override { return upper_; }
  void setUpperLimit(const std::string& l) override { rec("UpperLimit", l), upper_ = l; }
  [[nodiscard]] std::string lowerLimit() const override { return lower_; }
  void setLowerLimit(const std::string& l) override { rec("LowerLimit", l), lower_ = l; }
  [[nodiscard]] bool enabled() const override { return failIfSet(className(), "Enabled"), enabled_; }
  void setEnabled(bool e) override { rec("Enabled", e), enabled_ = e; }
  [[nodiscard]] platform::Farbe foreColor() const override {
    return failIfSet(className(), "ForeColor"), foreColor_;
  }
  void setForeColor(platform::Farbe c) override { rec("ForeColor", c), foreColor_ = c; }

  // The operator presses the field: nothing when it is disabled or hidden.
  bool press() {
    // visible_ starts false, so a field must be shown before a press reaches the handler. True
    // means the handler was called, not that it accepted the press.
    if (!enabled_ || !visible_ || !onMouseDown) return false;
    onMouseDown(1, 0, 0, 0);
    return true;
  }
};

class FakeTextField : public FakeStd<platform::TextField> {
 public:
  using FakeStd::FakeStd;
  std::string key;
  platform::Farbe foreColor_ = 0;
  std::string fontClass_;
  std::int16_t alignment_ = 0;

  [[nodiscard]] std::string textKey() const override { return key; }
  void setTextKey(const std::string& k) override { rec("TextKey", k), key = k; }
  [[nodiscard]] platform::Farbe foreColor() const override {
    return failIfSet(className(), "ForeColor"), foreColor_;
  }
  void setForeColor(platform::Farbe c) override { rec("ForeColor", c), foreColor_ = c; }
  [[nodiscard]] std::string fontClass() const override { return fontClass_; }
  void setFontClass(const std::string& f) override { rec("FontClass", f), fontClass_ = f; }
  [[nodiscard]] std::int16_t alignment() const override {
    return failIfSet(className(), "Alignment"), alignment_;
  }
  void setAlignment(std::int16_t a) override { rec("Alignment", a), alignment_ = a; }
  // Unlike FakeVarIn::press, this does not look at visible_, so a hidden field can be clicked as
  // well.
  void click() {
    if (onClick) onClick();
  }
};

class FakeLangSelect : public platform::LangSelect, public FailingMembers {
 public:
  explicit FakeLangSelect(CallLog* log) : log(log) {}
  CallLog* log;
  std::map<std::string, std::string> texts;
  // A key without an entry in texts gives an empty text rather than a failure. The log line begins
  // with VWLanguage whatever name the container was given.
  [[nodiscard]] std::string text(const std::string& key) override {
    failIfSet("VWSLangSelect", "Text");
    if (log != nullptr) log->add("VWLanguage.Text(" + key + ")");
    const auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
  }
};

class FakeLabel : public FakeStd<platform::Label> {
 public:
  using FakeStd::FakeStd;
  std::string caption_;
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(const std::string& c) override { rec("Caption", c), caption_ = c; }
};

class FakeTacho : public FakeStd<platform::Tacho> {
 public:
  using FakeStd::FakeStd;
  std::string unit;
  // Unset until the control first writes them, so a test can tell an untouched Tacho from one set
  // to 0.
  std::optional<std::int16_t> value_, scaleEnd, limit;
  bool scaleSwitch = false;
  // Independent of scaleEnd: setScaleEnd does not change it, so a test sets what the control is to
  // read back. As a Value it can also hold a text or Null, to try the control with other types.
  Value scaleEndInUse_ = std::int16_t{1000};
  void setUnitText(const std::string& u) override { rec("UnitText", u), unit = u; }
  void setValue(std::int16_t v) override { rec("Value", v), value_ = v; }
  void setScaleEnd(std::int16_t e) override { rec("ScaleEnd", e), scaleEnd = e; }
  void setScaleSwitch(bool on) override { rec("ScaleSwitch", on), scaleSwitch = on; }
  [[nodiscard]] Value scaleEndInUse() const override {
    return failIfSet(className(), "ScaleEndInUse"), scaleEndInUse_;
  }
  void setLimit(std::int16_t l) override { rec("Limit", l), limit = l; }
};

class FakeEingabemaske : public FakeStd<platform::Eingabemaske> {
 public:
  using FakeStd::FakeStd;
  bool open_ = false;
  // Not owned. The field must live until another target or null is set, since type() calls through
  // it.
  platform::VarIn* target = nullptr;
  [[nodiscard]] bool open() const override { return failIfSet(className(), "Open"), open_; }
  void setOpen(bool o) override { rec("Open", o), open_ = o; }
  void setTarget(platform::VarIn* f) override { rec("Target", f != nullptr), target = f; }
  // The operator types a value and confirms it: the target takes it and the
  // change event follows. As the panel's mask, a closed mask or one without
  // a target takes nothing (false, no event).
  bool type(const Value& v) {
    if (!open_ || target == nullptr) return false;
    // The value is stored before the event, so the handler finds the new one in the target. If the
    // target's Value is set to fail, the exception leaves here and no event follows.
    target->setValue(v);
    if (onEingabeAenderung) onEingabeAenderung();
    return true;
  }
  // The operator leaves the mask; nothing while it is closed.
  void finish() {
    // open_ is left as it is: closing the mask is up to the handler.
    if (open_ && onEingabefertig) onEingabefertig();
  }
};

class FakeIniEingabe : public FakeStd<platform::IniEingabe> {
 public:
  using FakeStd::FakeStd;
  std::string text1, text2;
  // Values rather than numbers, so finish can return a text, Empty or Null for a field the setters
  // fill with an Integer or a Double.
  Value level_, upper_, lower_;
  double absUpper = 0, absLower = 0;
  bool open_ = false;
  platform::VarIn* target = nullptr;
  bool password = false, limits = false;
  void setText1(const std::string& t) override { rec("Text1", t), text1 = t; }
  void setText2(const std::string& t) override { rec("Text2", t), text2 = t; }
  [[nodiscard]] Value level() const override { return failIfSet(className(), "Level"), level_; }
  void setLevel(std::int16_t l) override { rec("Level", l), level_ = l; }
  [[nodiscard]] Value upper() const override { return failIfSet(className(), "Upper"), upper_; }
  void setUpper(double v) override { rec("Upper", v), upper_ = v; }
  [[nodiscard]] Value lower() const override { return failIfSet(className(), "Lower"), lower_; }
  void setLower(double v) override { rec("Lower", v), lower_ = v; }
  void setAbsUpper(double v) override { rec("AbsUpper", v), absUpper = v; }
  void setAbsLower(double v) override { rec("AbsLower", v), absLower = v; }
  [[nodiscard]] bool open() const override { return failIfSet(className(), "Open"), open_; }
  void setOpen(bool o) override { rec("Open", o), open_ = o; }
  void setTarget(platform::VarIn* f) override { rec("Target", f != nullptr), target = f; }
  void setDesignFlags(bool p, bool g) override { password = p, limits = g; }
  // Plays the operator confirming the entry: stores the three results, then raises the event, so a
  // handler reads them through lower(), upper() and level(). It does not check open_, unlike
  // FakeEingabemaske::finish. Mind the order: lower comes before upper.
  void finish(const Value& lower, const Value& upper, const Value& level) {
    lower_ = lower, upper_ = upper, level_ = level;
    if (onEingabeFertig) onEingabeFertig();
  }
  void blur() {
    if (onLostFocus) onLostFocus();
  }
};

class FakeFußzeile : public FakeStd<platform::Fußzeile> {
 public:
  using FakeStd::FakeStd;
  struct Key {
    bool enabled = false;
    std::int16_t text = 0;
    platform::Farbe color = 0;
    std::string picture;
  };
  // An entry appears when a setter for the key succeeds or press looks it up, so its presence does
  // not prove that the control set it.
  std::map<int, Key> keys;  // 1..11
  bool help = true;
  void setKeyEnabled(std::uint8_t k, bool e) override { rec("Enabled", int{k}, e), keys[k].enabled = e; }
  void setKeyTextNumber(std::uint8_t k, std::int16_t n) override { rec("Text", int{k}, n), keys[k].text = n; }
  void setKeyColor(std::uint8_t k, platform::Farbe c) override { rec("Color", int{k}, c), keys[k].color = c; }
  void setKeyPicture(std::uint8_t k, const std::string& p) override {
    rec("Picture", int{k}, p), keys[k].picture = p;
  }
  [[nodiscard]] Value keyColorShown(std::int16_t k) const override {
    failIfSet(className(), "ColorShown");
    // find instead of [] because the method is const and must not add the key. An untouched key
    // shows colour 0 as a Long.
    const auto it = keys.find(k);
    return it == keys.end() ? Value(std::int32_t{0}) : Value(it->second.color);
  }
  void setMithilfe(bool m) override { help = m; }
  // The operator presses key k: nothing when it is disabled.
  bool press(int k) {
    if (!keys[k].enabled || !onTasteClick) return false;
    onTasteClick(static_cast<std::int16_t>(k));
    return true;
  }
};

class FakeFeld : public FakeStd<platform::Feld> {
 public:
  using FakeStd::FakeStd;
  // All four sides are on until setSides is called, which is neither logged nor can be made to
  // fail.
  bool leftSide = true, rightSide = true, topSide = true, bottomSide = true;
  void setSides(bool l, bool r, bool t, bool b) override {
    leftSide = l, rightSide = r, topSide = t, bottomSide = b;
  }
};

class FakeHeader : public FakeStd<platform::Header> {
 public:
  using FakeStd::FakeStd;
};

class FakeTimer : public platform::Timer, public FailingMembers {
 public:
  explicit FakeTimer(CallLog* log) : log(log) {}
  CallLog* log;
  bool enabled_ = false;
  // Only stored: no time passes here, and tick() alone raises onTimer.
  std::int32_t interval_ = 0;
  [[nodiscard]] bool enabled() const override { return enabled_; }
  void setEnabled(bool e) override {
    failIfSet("Timer", "Enabled");
    // The line begins with TimerZyklus whatever name createTimer was given.
    if (log != nullptr) log->add(std::string("TimerZyklus.Enabled(") + (e ? "true" : "false") + ")");
    enabled_ = e;
  }
  [[nodiscard]] std::int32_t interval() const override { return interval_; }
  void setInterval(std::int32_t ms) override { interval_ = ms; }
  // One tick by hand; nothing while disabled.
  bool tick() {
    if (!enabled_ || !onTimer) return false;
    onTimer();
    return true;
  }
};

class FakePicture : public platform::Picture {
 public:
  // Holds the file name and no image data, enough to check which picture was chosen.
  explicit FakePicture(std::string f) : file(std::move(f)) {}
  std::string file;
  [[nodiscard]] std::string fileName() const override { return file; }
};

// One recorded drawing call. persistent is the autoRedraw state at the time of the call, so
// switching it later leaves earlier strokes as they were. Equality compares coordinates exactly,
// without tolerance.
struct Stroke {
  std::string shape;  // "line" or "box"
  float x1, y1, x2, y2;
  platform::Farbe color;
  bool persistent;
  bool operator==(const Stroke&) const = default;
};

class FakeSurface : public platform::Zeichenflaeche, public FailingMembers {
 public:
  explicit FakeSurface(CallLog* log) : log(log) {}
  CallLog* log;
  std::shared_ptr<platform::Picture> picture;
  // Counts each successful setPicture, also with null or the picture already held, so a test can
  // notice needless repeats.
  int pictureSets = 0;
  bool autoRedraw_ = false;
  // Grows until a test clears it; strokes go here and not to the call log.
  std::vector<Stroke> drawing;
  void setPicture(std::shared_ptr<platform::Picture> p) override {
    failIfSet("Surface", "Picture");
    ++pictureSets;
    picture = std::move(p);
  }
  [[nodiscard]] bool autoRedraw() const override { return autoRedraw_; }
  void setAutoRedraw(bool on) override { failIfSet("Surface", "AutoRedraw"), autoRedraw_ = on; }
  void line(float x1, float y1, float x2, float y2, platform::Farbe c) override {
    failIfSet("Surface", "Line");
    drawing.push_back({"line", x1, y1, x2, y2, c, autoRedraw_});
  }
  void box(float x1, float y1, float x2, float y2, platform::Farbe c) override {
    failIfSet("Surface", "Box");
    drawing.push_back({"box", x1, y1, x2, y2, c, autoRedraw_});
  }
};

// Builds the controls and owns them; callers get references. Creating the same slot again destroys
// the earlier fake and leaves references to it dangling, so a slot is to be created once per
// container.
class FakeContainer : public platform::Container {
 public:
  FakeContainer(CallLog* log, FakeVariableObject* vars) : log(log), vars(vars), surface_(log) {}
  CallLog* log;
  FakeVariableObject* vars;
  float twipsX = 15, twipsY = 15;
  float width_ = 0, height_ = 0;

  platform::VarIn& createVarIn(const std::string& name, int index) override {
    // Kept by index alone: the name goes into the log name only, so a second array with the same
    // indexes would replace the first.
    return make(setpoints, index, name + std::to_string(index));
  }
  platform::TextField& createTextField(const std::string& name, int index) override {
    // Index 0 stands for a single field and keeps the bare name: Einheit with 3 is logged as
    // Einheit3, with 0 as Einheit. VarIn and Tacho append the 0 too.
    return make(texts[name], index, index == 0 ? name : name + std::to_string(index));
  }
  platform::VarServer& createVarServer(const std::string& name) override {
    auto& p = server[name];
    p = std::make_unique<FakeVarServer>(name, log, vars);
    return *p;
  }
  platform::LangSelect& createLangSelect(const std::string& /*name*/) override {
    language = std::make_unique<FakeLangSelect>(log);
    return *language;
  }
  platform::Tacho& createTacho(const std::string& name, int index) override {
    return make(tachos, index, name + std::to_string(index));
  }
  platform::Eingabemaske& createEingabemaske(const std::string& name) override {
    mask = std::make_unique<FakeEingabemaske>(name, log);
    return *mask;
  }
  platform::IniEingabe& createIniEingabe(const std::string& name) override {
    iniEntry = std::make_unique<FakeIniEingabe>(name, log);
    return *iniEntry;
  }
  platform::Fußzeile& createFußzeile(const std::string& name) override {
    footer = std::make_unique<FakeFußzeile>(name, log);
    return *footer;
  }
  platform::Header& createHeader(const std::string& name) override {
    header = std::make_unique<FakeHeader>(name, log);
    return *header;
  }
  platform::Feld& createFeld(const std::string& name, int index) override {
    frame = std::make_unique<FakeFeld>(name + std::to_string(index), log);
    return *frame;
  }
  platform::Label& createLabel(const std::string& name) override { return make(labels[name], 0, name); }
  platform::Timer& createTimer(const std::string& /*name*/) override {
    timer = std::make_unique<FakeTimer>(log);
    return *timer;
  }
  platform::Zeichenflaeche& surface() override { return surface_; }
  [[nodiscard]] float width() const override { return width_; }
  [[nodiscard]] float height() const override { return height_; }
  void setWidth(float t) override { width_ = t; }
  void setHeight(float t) override { height_ = t; }
  [[nodiscard]] float twipsPerPixelX() const override { return twipsX; }
  [[nodiscard]] float twipsPerPixelY() const override { return twipsY; }

  // Access for tests.
  FakeVarIn& setpoint(int i) { return *setpoints.at(i); }
  // at() throws std::out_of_range for a name or index the control has not created, where [] would
  // add an empty pointer and dereferencing it would be undefined.
  FakeTextField& caption(int i) { return *texts.at("Beschriftung").at(i); }
  FakeTextField& unit(int i) { return *texts.at("Einheit").at(i); }
  FakeTextField& text(const std::string& name, int i = 0) { return *texts.at(name).at(i); }
  FakeTacho& tacho(int i) { return *tachos.at(i); }
  FakeLabel& label(const std::string& name) { return *labels.at(name).at(0); }
  FakeVarServer& varServer(const std::string& name) { return *server.at(name); }
  FakeSurface& drawingSurface() { return surface_; }

  std::map<int, std::unique_ptr<FakeVarIn>> setpoints;
  std::map<std::string, std::map<int, std::unique_ptr<FakeTextField>>> texts;
  std::map<std::string, std::unique_ptr<FakeVarServer>> server;
  std::map<int, std::unique_ptr<FakeTacho>> tachos;
  std::map<std::string, std::map<int, std::unique_ptr<FakeLabel>>> labels;
  std::unique_ptr<FakeLangSelect> language;
  std::unique_ptr<FakeEingabemaske> mask;
  std::unique_ptr<FakeIniEingabe> iniEntry;
  std::unique_ptr<FakeFußzeile> footer;
  std::unique_ptr<FakeHeader> header;
  std::unique_ptr<FakeFeld> frame;
  std::unique_ptr<FakeTimer> timer;

 private:
  template <class T>
  T& make(std::map<int, std::unique_ptr<T>>& m, int index, const std::string& name) {
    // The slot is created empty if it is new, then filled. Each object is allocated on its own, so
    // references to one fake stay valid as others are added.
    auto& p = m[index];
    p = std::make_unique<T>(name, log);
    return *p;
  }
  FakeSurface surface_;
};

class FakeUmgebung : public platform::Umgebung, public FailingMembers {
 public:
  explicit FakeUmgebung(std::string base) : base(std::move(base)) {}
  std::string base;  // the panel folder, without a trailing "/"
  // The answer of Bedienfreigabe; a test clears it to withhold the release.
  bool released = true;
  // Maps "A\B" to base + "/A/B".
  [[nodiscard]] std::string VollerPfad(const std::string& name) override;
  [[nodiscard]] bool Bedienfreigabe() override { return failIfSet("Umgebung", "Bedienfreigabe"), released; }
};

// The arguments of one ErrMessage call as they arrived. first is true for the report that made
// ErrMessage in reporting.cpp create the server.
struct Report {
  double number;
  std::string description, source, message;
  bool first;
};

class FakeErrorServer : public platform::ErrorServer, public FailingMembers {
 public:
  explicit FakeErrorServer(std::vector<Report>* reports, int* closed) : reports(reports), closed(closed) {}
  // Both pointers lead into the platform that made the server, so the reports and the close count
  // can still be read after the control released it. The platform must outlive the server.
  std::vector<Report>* reports;
  int* closed;
  void ErrMessage(double& number, std::string& description, std::string& source, std::string message,
                  bool first) override {
    // A failing call records nothing. number, description and source are left as given, although
    // the interface would let a server change them.
    failIfSet("ErrServer", "ErrMessage");
    reports->push_back({number, description, source, std::move(message), first});
  }
  void CloseMe() override {
    failIfSet("ErrServer", "CloseMe");
    ++*closed;
  }
};

class FakeMessageBox : public platform::MessageBox {
 public:
  std::vector<std::string> texts;
  void show(const std::string& text) override { texts.push_back(text); }
};

// Loads any existing ordinary file as a picture.
class FakePictureLoader : public platform::PictureLoader {
 public:
  std::vector<std::string> loads;
  std::shared_ptr<platform::Picture> load(const std::string& fullName) override;
};

class FakePlattform : public platform::Plattform {
 public:
  FakePlattform();
  // vars keeps the address of this log, so the platform must outlive it and not be moved.
  CallLog log;
  std::shared_ptr<FakeVariableObject> vars;
  std::shared_ptr<FakeUmgebung> environment;
  std::shared_ptr<platform::DatabaseEngine> database;  // set by a test; null: creation fails
  FakeMessageBox messages;
  FakePictureLoader pictures;

  // Error server: "ok", "unavailable" (cannot be created) or "failing".
  std::string errorServerMode = "ok";
  std::vector<Report> reports;
  // Counts the CloseMe calls that succeeded, over all servers of this platform.
  int closed = 0;
  int errorServersCreated = 0;
  // Looked at when the object is created. Module keeps an object once it has it, so setting either
  // flag after the first use changes nothing for that module.
  bool variablesUnavailable = false;
  bool environmentUnavailable = false;

  std::shared_ptr<platform::VariableObject> createVariableObject() override;
  std::shared_ptr<platform::Umgebung> createUmgebung() override;
  std::shared_ptr<platform::ErrorServer> createErrorServer() override;
  std::shared_ptr<platform::DatabaseEngine> createDatabaseEngine() override;
  platform::MessageBox& messageBox() override { return messages; }
  platform::PictureLoader& pictureLoader() override { return pictures; }

  // The report names, in order (the part of each message after its last "###").
  [[nodiscard]] std::vector<std::string> reportNames() const;
};

}  // namespace tarvo::test

#include "panel/family/ini_input.h"

namespace panel::family {

IniInput::IniInput(runtime::Runtime& rt, QWidget* parent) : Component(rt, parent) {}
IniInput::~IniInput() = default;
void IniInput::setText1(const std::string& t) {
  text1_ = t;
}
void IniInput::setText2(const std::string& t) {
  text2_ = t;
}
void IniInput::setLevel(std::int16_t level) {
  level_ = level;
}
void IniInput::setUpper(double v) {
  upper_ = v;
}
void IniInput::setLower(double v) {
  lower_ = v;
}
void IniInput::setAbsUpper(double v) {
  absUpper_ = v;
}
void IniInput::setAbsLower(double v) {
  absLower_ = v;
}
void IniInput::setOpen(bool o) {
  open_ = o;
}
void IniInput::setTarget(tarvo::platform::VarIn* field) {
  target_ = field;
}
void IniInput::setDesignFlags(bool passwort, bool grenzen) {
  passwort_ = passwort, grenzen_ = grenzen;
}
bool IniInput::enter(double lower, double upper, std::int16_t level) {
  lower_ = lower, upper_ = upper, level_ = level;
  if (onEingabeFertig) onEingabeFertig();
  return true;
}
bool IniInput::finish() {
  return false;
}
void IniInput::blur() {
  if (onLostFocus) onLostFocus();
}
void IniInput::paintEvent(QPaintEvent* /*e*/) {}
void IniInput::resizeEvent(QResizeEvent* /*e*/) {}
void IniInput::fontChanged() {}
void IniInput::build() {}
void IniInput::refresh() {}
void IniInput::focusMoved(QWidget* /*from*/, QWidget* /*to*/) {}
std::string IniInput::tr(const char* key) const {
  return key;
}

}  // namespace panel::family

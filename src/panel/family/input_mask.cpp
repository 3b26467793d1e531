#include "panel/family/input_mask.h"

#include <QLabel>
#include <QPushButton>

namespace panel::family {

InputMask::InputMask(runtime::Runtime& rt, QWidget* parent) : Component(rt, parent) {}
void InputMask::setOpen(bool o) {
  open_ = o;
}
void InputMask::setTarget(tarvo::platform::VarIn* field) {
  target_ = field;
}
void InputMask::setEntry(const std::string& text) {
  entry_ = text;
}
bool InputMask::pressKey(const std::string& /*key*/) {
  return false;
}
bool InputMask::okEnabled() const {
  return false;
}
bool InputMask::entryRed() const {
  return false;
}
bool InputMask::confirm() {
  return false;
}
bool InputMask::type(const std::string& text) {
  setEntry(text);
  return confirm();
}
void InputMask::finish() {
  if (onEingabefertig) onEingabefertig();
}
std::string InputMask::shownLabel() const {
  return {};
}
std::string InputMask::shownUnit() const {
  return {};
}
std::string InputMask::shownValue() const {
  return {};
}
std::string InputMask::shownLimits() const {
  return {};
}
std::vector<QPushButton*> InputMask::keys() const {
  return {};
}
void InputMask::resizeEvent(QResizeEvent* /*e*/) {}
void InputMask::paintEvent(QPaintEvent* /*e*/) {}
void InputMask::fontChanged() {}
void InputMask::build() {}
void InputMask::layoutKeys() {}
void InputMask::refresh() {}
std::string InputMask::tr(const char* key) const {
  return key;
}

}  // namespace panel::family

#include "panel/family/footer.h"

namespace panel::family {

Footer::Footer(runtime::Runtime& rt, tarvo::platform::Umgebung& environment, QWidget* parent)
    : Component(rt, parent), env_(environment) {}
Footer::Key& Footer::at(int number, const char* member) {
  if (number < 1 || number > kKeys) {
    throw tarvo::Failure(tarvo::fehler::Index, std::string("Key number out of range in ") + member,
                         "Fusszeile");
  }
  return keys_[number - 1];
}
const Footer::Key& Footer::key(int number) const {
  return const_cast<Footer*>(this)->at(number, "Key");
}
void Footer::setKeyEnabled(std::uint8_t key, bool enabled) {
  at(key, "KeyEnabled").enabled = enabled;
}
void Footer::setKeyTextNumber(std::uint8_t key, std::int16_t number) {
  at(key, "KeyTextNumber").textNumber = number;
}
void Footer::setKeyColor(std::uint8_t key, tarvo::platform::Farbe color) {
  at(key, "KeyColor").color = color;
}
void Footer::setKeyPicture(std::uint8_t key, const std::string& picture) {
  at(key, "KeyPicture").picture = picture;
}
tarvo::Value Footer::keyColorShown(std::int16_t key) const {
  return this->key(key).color;
}
std::string Footer::caption(int /*number*/) const {
  return {};
}
std::string Footer::keyText(int /*number*/) const {
  return {};
}
bool Footer::press(int number) {
  if (!key(number).enabled || !onTasteClick) return false;
  onTasteClick(static_cast<std::int16_t>(number));
  return true;
}
QRect Footer::keyRect(int /*number*/) const {
  return {};
}
void Footer::paintEvent(QPaintEvent* /*e*/) {}
void Footer::mousePressEvent(QMouseEvent* /*e*/) {}
void Footer::mouseReleaseEvent(QMouseEvent* /*e*/) {}
void Footer::loadPicture(Key& /*k*/) {}

}  // namespace panel::family

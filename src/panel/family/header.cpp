#include "panel/family/header.h"

namespace panel::family {

PanelHeader::PanelHeader(runtime::Runtime& rt, errors::ErrorServer* errors, QWidget* parent)
    : Component(rt, parent), errors_(errors) {}
PanelHeader::~PanelHeader() = default;
void PanelHeader::setTitle(const std::string& title) {
  title_ = title;
}
void PanelHeader::setMachine(const std::string& designation) {
  machine_ = designation;
}
void PanelHeader::setErrorServer(errors::ErrorServer* errors) {
  errors_ = errors;
}
std::string PanelHeader::clockText() const {
  return {};
}
bool PanelHeader::warningShown() const {
  return errors_ != nullptr && errors_->countSinceStart() > 0;
}
std::string PanelHeader::warningText() const {
  return {};
}
bool PanelHeader::touchWarning() {
  return false;
}
bool PanelHeader::reportListOpen() const {
  return false;
}
std::vector<std::string> PanelHeader::reportLines() const {
  return {};
}
QRect PanelHeader::warningRect() const {
  return {};
}
void PanelHeader::paintEvent(QPaintEvent* /*e*/) {}
void PanelHeader::mousePressEvent(QMouseEvent* /*e*/) {}
void PanelHeader::reportsChanged() {}

}  // namespace panel::family

/*
 * Builds the state one panel works on and fills it from the project files. The constructor already
 * reads the settings, so the audit trail has its panel name and the texts their language before
 * loadProject() runs. loadProject() reads the settings again, this time keeping their problems,
 * then defines the items and loads the texts. Without a panel folder no audit trail is made and
 * loadProject() reads nothing.
 */
#include "panel/runtime/runtime.h"

#include <unistd.h>

namespace panel::runtime {

std::string panelName(const PanelSettings& settings) {
  if (!settings.name.empty()) return settings.name;
  char host[256] = {};
  // One byte less than the buffer is offered, so a host name cut to fit still ends in a zero.
  return ::gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
}

float twipsPerPixelX(const Runtime& rt) {
  // A factor of zero or below counts as not set and gives 15, the default of RuntimeOptions.
  return rt.twipsPerPixelX() > 0 ? rt.twipsPerPixelX() : 15;
}
float twipsPerPixelY(const Runtime& rt) {
  return rt.twipsPerPixelY() > 0 ? rt.twipsPerPixelY() : 15;
}

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
  if (!options_.panelFolder.empty()) {
    audit_ = std::make_unique<AuditTrail>(AuditTrail::fileOf(options_.panelFolder));
    settings_ = PanelSettings::load(options_.panelFolder);
    audit_->setPanel(panelName(settings_));
  }
  languages_.setLanguage(options_.language.empty() ? settings_.language : options_.language);
}

Runtime::~Runtime() = default;

void Runtime::loadProject() {
  // Starting afresh keeps a second load from repeating old problems; it also drops those added
  // through addLoadError() before.
  loadErrors_.clear();
  if (options_.panelFolder.empty()) return;
  settings_ = PanelSettings::load(options_.panelFolder, &loadErrors_);
  if (audit_) audit_->setPanel(panelName(settings_));
  if (options_.language.empty()) languages_.setLanguage(settings_.language);
  std::string text;
  std::string problem;
  const ReadResult items =
      readProjectFile(options_.panelFolder, "Runtime/items.txt", kItemsFileLimit, text, problem);
  if (items == ReadResult::Read) {
    std::vector<ItemFileError> errors;
    // What the parser returns is defined even when it reports errors too, so a bad line does not
    // hold back the items that were read.
    for (auto& d : parseItemDefinitions(text, &errors)) store_.define(d.name, std::move(d.value));
    for (const auto& e : errors) {
      loadErrors_.push_back("Runtime/items.txt:" + std::to_string(e.line) + ": " + e.message);
    }
  } else if (items != ReadResult::Missing) {
    loadErrors_.push_back(problem);
  }
  languages_.load(options_.panelFolder, &loadErrors_);
}

std::shared_ptr<ControlVariables> Runtime::variableObject() {
  if (!variables_) variables_ = std::make_shared<ControlVariables>(*this);
  return variables_;
}

tarvo::Value Runtime::accessLevel() const {
  try {
    return store_.read(kAccessLevelItem);
  } catch (const tarvo::Failure&) {
    return {};
  }
}

void Runtime::setTwipsPerPixel(float x, float y) {
  options_.twipsPerPixelX = x;
  options_.twipsPerPixelY = y;
}

}  // namespace panel::runtime

// Runtime: our HMI runtime for one panel project. It owns the variable store,
// the control's write log, the audit trail, the language texts and the panel
// settings, and gives the control its variable object and language selector.
// Widgets made over it (fields, text fields, the panel family) hold a
// reference to it: it must outlive them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "panel/runtime/audit_trail.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/items.h"
#include "panel/runtime/languages.h"
#include "panel/runtime/panel_settings.h"
#include "panel/runtime/variables.h"

namespace panel::runtime {

// The panel's name: Runtime/panel.ini's Name, else the computer's.
std::string panelName(const PanelSettings& settings);

struct RuntimeOptions {
  // The panel project; an empty path: no project files are read and no logs
  // are written.
  std::filesystem::path panelFolder;
  // Overrides Runtime/panel.ini's Language when not empty.
  std::string language;
  float twipsPerPixelX = 15;
  float twipsPerPixelY = 15;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // Reads the project: Runtime/panel.ini, Runtime/items.txt (each definition
  // defines its item) and every Runtime/texts_<lang>.txt. Problems are kept
  // in loadErrors(); a missing file is none.
  void loadProject();
  [[nodiscard]] const std::vector<std::string>& loadErrors() const { return loadErrors_; }
  // A problem of the project found by a part of the panel around the runtime.
  void addLoadError(std::string problem) { loadErrors_.push_back(std::move(problem)); }

  [[nodiscard]] const std::filesystem::path& panelFolder() const { return options_.panelFolder; }
  [[nodiscard]] ItemStore& store() { return store_; }
  [[nodiscard]] WriteLog& writes() { return writes_; }
  [[nodiscard]] Languages& languages() { return languages_; }
  [[nodiscard]] const Languages& languages() const { return languages_; }
  [[nodiscard]] const PanelSettings& settings() const { return settings_; }
  // Null when there is no panel folder.
  [[nodiscard]] AuditTrail* audit() { return audit_.get(); }

  // The control's variable object (one per runtime, shared).
  [[nodiscard]] std::shared_ptr<ControlVariables> variableObject();
  [[nodiscard]] LanguageSelector& languageSelector() { return langSelect_; }

  // The panel's access level now: the value of kAccessLevelItem, or Empty
  // when it cannot be read.
  [[nodiscard]] tarvo::Value accessLevel() const;

  [[nodiscard]] float twipsPerPixelX() const { return options_.twipsPerPixelX; }
  [[nodiscard]] float twipsPerPixelY() const { return options_.twipsPerPixelY; }
  void setTwipsPerPixel(float x, float y);

 private:
  RuntimeOptions options_;
  ItemStore store_;
  WriteLog writes_;
  Languages languages_;
  PanelSettings settings_;
  std::unique_ptr<AuditTrail> audit_;
  std::shared_ptr<ControlVariables> variables_;
  LanguageSelector langSelect_{*this};
  std::vector<std::string> loadErrors_;
};

}  // namespace panel::runtime

// The environment object (Umgebung): maps the control's relative file names
// ("Parameter\Program.ini", "Standard\OK.wmf") onto the panel folder, and
// tells whether setpoint entry is permitted on this panel.
//
// Names: backslashes and slashes separate folders; each part is matched
// exactly, else without regard to letter case against what is on disk (the
// first match in name order). No name leaves the panel folder: an absolute
// name, a drive letter, a ".." part, or a symbolic link that points outside
// (or to nothing) is refused and gives an empty full name, which names no
// file. The cost of a name grows with its length: one step per part.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tarvo/platform/family.h"

namespace panel::family {

class Environment : public tarvo::platform::Umgebung {
 public:
  // Bedienfreigabe comes from Runtime/panel.ini of the folder (default: permitted).
  explicit Environment(std::filesystem::path panelFolder);

  [[nodiscard]] std::string VollerPfad(const std::string& name) override;
  [[nodiscard]] bool Bedienfreigabe() override;

  // The entry permission, overriding the panel setting.
  void setBedienfreigabe(bool permitted) { permit_ = permitted; }
  [[nodiscard]] const std::filesystem::path& panelFolder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::optional<bool> permit_;
};

}  // namespace panel::family

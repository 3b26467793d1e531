// The panel's settings: Runtime/panel.ini of the panel folder, section
// [Panel] with Language (de, en, ar), Bedienfreigabe (0/1), Title,
// IdleLogout, AuditServer and Name, and section [Audit]; read as the
// platform's profile read reads an INI file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace panel::runtime {

// The reason offered when [Audit] requires one and lists none.
inline constexpr const char* kOtherReason = "Sonstiges";

struct PanelSettings {
  std::string language = "de";
  // Bedienfreigabe: setpoint entry is permitted on this panel.
  bool entryPermitted = true;
  std::string title;
  // A logged-in user who has not touched the panel for so long is logged
  // out; 0: never.
  std::chrono::minutes idleLogout{10};
  // A link file of the panel folder (as Tarvo/Tarvo.mdb may be one) whose
  // server also keeps the audit trail; empty: the file only.
  std::string auditServer;
  // The panel's name on that server; empty: the computer's name.
  std::string name;
  // [Audit]: what an accept asks for before it writes. A reason chosen
  // from `reasons` (each shown as the language text "Audit.Reason.<it>",
  // else as it stands); a second user's signature when a changed row's
  // access level is at least `secondSignatureLevel`.
  struct Audit {
    bool reasonRequired = false;
    std::vector<std::string> reasons;
    std::optional<int> secondSignatureLevel;
  } audit;
  // Reads Runtime/panel.ini of a panel folder; missing file or entries keep
  // the defaults above, and so does a file that is refused (no regular
  // file, a link out of the folder, larger than kPanelIniLimit), which is
  // named in `problems`.
  static PanelSettings load(const std::filesystem::path& panelFolder,
                            std::vector<std::string>* problems = nullptr);
};

}  // namespace panel::runtime

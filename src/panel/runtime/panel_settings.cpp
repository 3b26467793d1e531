/*
 * Reads the panel's settings from one ini text: load() fetches the file once, takes the [Panel]
 * entries itself and passes the same text to readAudit() for the [Audit] ones. A file that cannot
 * be read leaves the defaults standing. In the audit section an unreadable switch or level falls
 * to the stricter setting instead of the default. Messages are collected only when the caller
 * passes a list.
 */
#include "panel/runtime/panel_settings.h"

#include <algorithm>
#include <cstdlib>

#include "panel/runtime/text_case.h"
#include "panel/runtime/texts.h"
#include "tarvo/platform/profile_read.h"

namespace panel::runtime {

namespace {

void readAudit(const std::string& text, PanelSettings::Audit& a, std::vector<std::string>* problems) {
  const auto entry = [&](const char* key) { return tarvo::platform::profilText(text, "Audit", key); };
  const auto problem = [&](const std::string& p) {
    if (problems != nullptr) problems->push_back("Runtime/panel.ini: [Audit] " + p);
  };
  if (const auto v = entry("ReasonRequired"); v && !v->empty()) {
    const std::string l = lower(*v);
    if (l == "1" || l == "true" || l == "yes" || l == "ja") {
      a.reasonRequired = true;
    } else if (!(l == "0" || l == "false" || l == "no" || l == "nein")) {
      // A plant that asks for reasons is not let down by a typing error.
      a.reasonRequired = true;
      problem("ReasonRequired must be 1 or 0, not '" + *v + "': reasons are asked for");
    }
  }
  if (const auto v = entry("Reasons")) {
    std::size_t start = 0;
    // The bound includes size() so that an empty value or one ending in "|" still ends cleanly:
    // its last piece is empty and is dropped below. After the last piece start is size() + 1,
    // which stops the loop.
    while (start <= v->size()) {
      std::size_t end = v->find('|', start);
      if (end == std::string::npos) end = v->size();
      std::string r = v->substr(start, end - start);
      const auto first = r.find_first_not_of(" \t");
      r = first == std::string::npos ? std::string() : r.substr(first, r.find_last_not_of(" \t") - first + 1);
      // Compared after trimming, so "Wear | Test|Wear" gives the two reasons "Wear" and "Test", in
      // the order written.
      if (!r.empty() && std::find(a.reasons.begin(), a.reasons.end(), r) == a.reasons.end())
        a.reasons.push_back(r);
      start = end + 1;
    }
  }
  // Has to follow both entries above: an operator who must give a reason needs at least one to
  // choose from.
  if (a.reasonRequired && a.reasons.empty()) {
    a.reasons.emplace_back(kOtherReason);
    problem("ReasonRequired=1 without Reasons: the only reason offered is '" + std::string(kOtherReason) +
            "'");
  }
  if (const auto v = entry("SecondSignatureLevel"); v && !v->empty()) {
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    // strtol() stops at the first character it cannot use, so "4x" leaves end on the "x" and is
    // refused, as is "12" for its range. An empty entry never gets here; it would otherwise pass
    // as level 0.
    if (*end == '\0' && n >= 0 && n <= 9) {
      a.secondSignatureLevel = static_cast<int>(n);
    } else {
      // Unreadable: every change is signed twice rather than none.
      a.secondSignatureLevel = 0;
      problem("SecondSignatureLevel must be a level from 0 to 9, not '" + *v +
              "': every accept asks for a second signature");
    }
  }
}

}  // namespace

PanelSettings PanelSettings::load(const std::filesystem::path& panelFolder,
                                  std::vector<std::string>* problems) {
  PanelSettings s;
  std::string text;
  std::string problem;
  // A failed read that brings no message is not reported; the caller just gets the defaults.
  if (readProjectFile(panelFolder, "Runtime/panel.ini", kPanelIniLimit, text, problem) != ReadResult::Read) {
    if (!problem.empty() && problems != nullptr) problems->push_back(problem);
    return s;
  }
  // The entries are found as the platform's profile read finds them.
  auto entry = [&](const char* key) { return tarvo::platform::profilText(text, "Panel", key); };
  if (const auto v = entry("Language"); v && !v->empty()) s.language = lower(*v);
  if (const auto v = entry("Bedienfreigabe")) {
    const std::string l = lower(*v);
    s.entryPermitted = !(l == "0" || l == "false" || l == "no" || l == "nein");
  }
  if (const auto v = entry("Title")) s.title = *v;
  if (const auto v = entry("AuditServer")) s.auditServer = *v;
  if (const auto v = entry("Name")) s.name = *v;
  if (const auto v = entry("IdleLogout")) {
    // Whole minutes up to a day; anything else keeps the default and is named.
    char* end = nullptr;
    const long m = std::strtol(v->c_str(), &end, 10);
    // The empty check is needed because strtol() reads an empty text as 0 with end at the
    // terminator. "1440" is taken, "1441" and "15 min" are not.
    if (!v->empty() && *end == '\0' && m >= 0 && m <= 24L * 60) {
      s.idleLogout = std::chrono::minutes(m);
    } else if (problems != nullptr) {
      problems->push_back("Runtime/panel.ini: IdleLogout must be whole minutes from 0 to 1440, not '" + *v +
                          "'");
    }
  }
  readAudit(text, s.audit, problems);
  return s;
}

}  // namespace panel::runtime

#include "panel/runtime/languages.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tarvo/platform/beneath.h"
#include "tarvo/platform/profile_read.h"

namespace panel::runtime {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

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
    while (start <= v->size()) {
      std::size_t end = v->find('|', start);
      if (end == std::string::npos) end = v->size();
      std::string r = v->substr(start, end - start);
      const auto first = r.find_first_not_of(" \t");
      r = first == std::string::npos ? std::string() : r.substr(first, r.find_last_not_of(" \t") - first + 1);
      if (!r.empty() && std::find(a.reasons.begin(), a.reasons.end(), r) == a.reasons.end())
        a.reasons.push_back(r);
      start = end + 1;
    }
  }
  if (a.reasonRequired && a.reasons.empty()) {
    a.reasons.emplace_back(kOtherReason);
    problem("ReasonRequired=1 without Reasons: the only reason offered is '" + std::string(kOtherReason) +
            "'");
  }
  if (const auto v = entry("SecondSignatureLevel"); v && !v->empty()) {
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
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
  if (readProjectFile(panelFolder, "Runtime/panel.ini", kPanelIniLimit, text, problem) != ReadResult::Read) {
    if (!problem.empty() && problems != nullptr) problems->push_back(problem);
    return s;
  }
  // The entries are found as the platform's profile read finds them.
  auto entry = [&](const char* key) { return tarvo::platform::profilText(text, "Panel", key); };
  if (const auto v = entry("Language"); v && !v->empty()) s.language = lower(*v);
  if (const auto v = entry("Bedienfreigabe")) {
    const std::string l = lower(*v);
    s.bedienfreigabe = !(l == "0" || l == "false" || l == "no" || l == "nein");
  }
  if (const auto v = entry("Title")) s.title = *v;
  if (const auto v = entry("AuditServer")) s.auditServer = *v;
  if (const auto v = entry("Name")) s.name = *v;
  if (const auto v = entry("IdleLogout")) {
    // Whole minutes up to a day; anything else keeps the default and is named.
    char* end = nullptr;
    const long m = std::strtol(v->c_str(), &end, 10);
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

Languages::Languages() = default;

void Languages::load(const std::filesystem::path& panelFolder, std::vector<std::string>* problems) {
  texts_.clear();
  // The folder is listed through a descriptor opened beneath the panel
  // folder: a Runtime that is a link out of it lists nothing.
  tarvo::platform::Opened dir = tarvo::platform::openFolderBeneath(panelFolder, "Runtime", false);
  std::vector<std::string> names;
  if (dir) {
    const int fd = ::openat(dir.file.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (d == nullptr && fd >= 0) ::close(fd);
    if (d != nullptr) {
      while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
      ::closedir(d);
    }
  } else if (!dir.missing() && problems != nullptr && !panelFolder.empty()) {
    problems->push_back("Runtime: not read: " + dir.error);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string l = lower(name);
    if (l.rfind("texts_", 0) != 0 || l.size() <= 10 || l.substr(l.size() - 4) != ".txt") continue;
    std::string text;
    std::string problem;
    if (readProjectFile(panelFolder, "Runtime/" + name, kTextsFileLimit, text, problem) != ReadResult::Read) {
      if (!problem.empty() && problems != nullptr) problems->push_back(problem);
      continue;
    }
    texts_[l.substr(6, l.size() - 10)] = parseTexts(text);
  }
  emit changed();
}

void Languages::setLanguage(const std::string& lang) {
  const std::string l = lower(lang);
  if (l == language_) return;
  language_ = l;
  emit changed();
}

std::optional<std::string> Languages::find(const std::string& key) const {
  const auto lang = texts_.find(language_);
  if (lang == texts_.end()) return std::nullopt;
  const auto it = lang->second.find(key);
  if (it == lang->second.end()) return std::nullopt;
  return it->second;
}

std::string Languages::text(const std::string& key) const {
  return find(key).value_or(std::string());
}

void Languages::setText(const std::string& key, const std::string& text) {
  setText(language_, key, text);
}

void Languages::setText(const std::string& lang, const std::string& key, const std::string& text) {
  texts_[lower(lang)][key] = text;
  if (lower(lang) == language_) emit changed();
}

std::string Languages::shown(const std::string& textKey) const {
  if (!textKey.empty() && textKey.front() == '@') return text(textKey.substr(1));
  return textKey;
}

std::string Languages::textOr(const std::string& key, const BuiltinTexts& builtin) const {
  if (auto t = find(key)) return *t;
  auto lang = builtin.find(language_);
  if (lang == builtin.end()) lang = builtin.find("en");
  if (lang == builtin.end()) return key;
  const auto it = lang->second.find(key);
  return it == lang->second.end() ? key : it->second;
}

std::vector<std::string> Languages::available() const {
  std::vector<std::string> out;
  out.reserve(texts_.size());
  for (const auto& [lang, texts] : texts_) out.push_back(lang);
  return out;
}

}  // namespace panel::runtime

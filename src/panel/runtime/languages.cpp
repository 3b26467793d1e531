/*
 * Keeps the panel's texts in a table by language and key and answers lookups in the current
 * language. load() rebuilds the table from the project folder, and text(), shown() and textOr()
 * all reach it through find(). Language codes are lower-cased on the way in, so lookups can
 * compare them exactly.
 */
#include "panel/runtime/languages.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "panel/runtime/text_case.h"
#include "tarvo/platform/beneath.h"

namespace panel::runtime {

Languages::Languages() = default;

void Languages::load(const std::filesystem::path& panelFolder, std::vector<std::string>* problems) {
  texts_.clear();
  // The folder is listed through a descriptor opened beneath the panel
  // folder: a Runtime that is a link out of it lists nothing.
  tarvo::platform::Opened dir = tarvo::platform::openFolderBeneath(panelFolder, "Runtime", false);
  std::vector<std::string> names;
  if (dir) {
    // closedir() also closes the descriptor its stream was made from, so the stream gets one of
    // its own and dir.file keeps its descriptor.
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
  // readdir() promises no order. Sorted, texts_DE.txt comes before texts_de.txt, so the latter's
  // table replaces the former's under their shared code "de".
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
    // "texts_de.txt" has 12 characters; without the 6 of the prefix and the 4 of the ending, 2 are
    // left: "de".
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

// A missing key gives nullopt, a key defined with an empty text gives that empty text. textOr()
// relies on the difference: an empty project text still wins over the built-in one.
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

// A language not yet in the table is created here, and available() lists it from then on.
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
  const BuiltinText* row = builtin.find(key);
  return row == nullptr ? key : row->in(language_);
}

std::vector<std::string> Languages::available() const {
  std::vector<std::string> out;
  out.reserve(texts_.size());
  for (const auto& [lang, texts] : texts_) out.push_back(lang);
  return out;
}

}  // namespace panel::runtime

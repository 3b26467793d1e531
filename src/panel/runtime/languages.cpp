#include "panel/runtime/languages.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace panel::runtime {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

template <class F>
void forEachLine(std::string_view text, F&& f) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
  }
}

bool readFile(const std::filesystem::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

std::map<std::string, std::string> parseTexts(std::string_view text) {
  std::map<std::string, std::string> out;
  forEachLine(text, [&](std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') return;
    const auto eq = line.find(" = ");
    if (eq == std::string_view::npos) {
      // "KEY =" with nothing after it: an empty text.
      if (t.size() >= 2 && t.substr(t.size() - 2) == " =")
        out[std::string(trim(t.substr(0, t.size() - 2)))] = "";
      return;
    }
    out[std::string(trim(line.substr(0, eq)))] = std::string(line.substr(eq + 3));
  });
  return out;
}

std::map<std::string, std::string> iniSection(std::string_view text, std::string_view section) {
  std::map<std::string, std::string> out;
  const std::string wanted = lower(section);
  bool in = false;
  forEachLine(text, [&](std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#') return;
    if (t.front() == '[') {
      const auto close = t.find(']');
      in = close != std::string_view::npos && lower(trim(t.substr(1, close - 1))) == wanted;
      return;
    }
    if (!in) return;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return;
    out[lower(trim(t.substr(0, eq)))] = std::string(trim(t.substr(eq + 1)));
  });
  return out;
}

PanelSettings PanelSettings::load(const std::filesystem::path& panelFolder) {
  PanelSettings s;
  std::string text;
  if (panelFolder.empty() || !readFile(panelFolder / "Runtime" / "panel.ini", text)) return s;
  const auto e = iniSection(text, "Panel");
  if (auto it = e.find("language"); it != e.end() && !it->second.empty()) s.language = lower(it->second);
  if (auto it = e.find("bedienfreigabe"); it != e.end()) {
    const std::string v = lower(it->second);
    s.bedienfreigabe = !(v == "0" || v == "false" || v == "no" || v == "nein");
  }
  if (auto it = e.find("title"); it != e.end()) s.title = it->second;
  return s;
}

Languages::Languages() = default;

void Languages::load(const std::filesystem::path& panelFolder) {
  texts_.clear();
  std::error_code ec;
  const auto dir = panelFolder / "Runtime";
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string l = lower(name);
    if (l.rfind("texts_", 0) != 0 || l.size() <= 10 || l.substr(l.size() - 4) != ".txt") continue;
    std::string text;
    if (!readFile(it->path(), text)) continue;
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

}  // namespace panel::runtime

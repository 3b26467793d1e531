/*
 * Folds repeated findings into one and renders a finding as a text line or a JSON object; both
 * renderings print the count as it stands, so repeats must be folded first to show as one.
 */
#include "findings.h"

#include <algorithm>

#include "panel/json/json.h"

namespace panel::app {

std::vector<Finding> folded(const std::vector<Finding>& found) {
  std::vector<Finding> out;
  for (const Finding& f : found) {
    // The `instead` text is not compared: findings that differ only there merge, and the first
    // one's text stays.
    const auto same = std::find_if(out.begin(), out.end(), [&](const Finding& o) {
      return o.kind == f.kind && o.file == f.file && o.line == f.line && o.what == f.what;
    });
    if (same != out.end()) {
      same->count += f.count;
    } else {
      out.push_back(f);
    }
  }
  return out;
}

std::string asText(const Finding& f) {
  std::string s = f.file.empty() ? std::string("(page)") : f.file;
  if (f.line > 0) s += (f.file.ends_with(".mdb") ? ":id " : ":") + std::to_string(f.line);
  s += ": " + f.kind + ": " + f.what;
  if (!f.instead.empty()) s += "; " + f.instead;
  if (f.count > 1) s += " (" + std::to_string(f.count) + " times)";
  return s;
}

std::string asJson(const Finding& f) {
  json::Json j = json::Json::object();
  j["file"] = f.file;
  j["line"] = f.line;
  j["kind"] = f.kind;
  j["what"] = f.what;
  j["instead"] = f.instead;
  j["count"] = f.count;
  return json::write(j);
}

}  // namespace panel::app

/*
 * Turns KEY = TEXT lines into a map and reads files of the panel project whole, up to a size
 * limit. parseTexts runs over the lines with forEachLine and trims the keys but not the texts.
 * readPanelFile turns a full name into one below the panel folder and hands it to readProjectFile;
 * without a panel folder it opens the full name itself. Both readers empty their output strings
 * first, so nothing of an earlier read is left in them when they return early.
 */
#include "panel/runtime/texts.h"

#include <optional>

#include "tarvo/platform/beneath.h"

namespace panel::runtime {

namespace {

template <class F>
void forEachLine(std::string_view text, F&& f) {
  // A UTF-8 byte order mark would otherwise become part of the first key.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // What follows the last line feed counts only if it is not empty: "a\nb\n" gives the two lines
    // "a" and "b".
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
  }
}

}  // namespace

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::map<std::string, std::string> parseTexts(std::string_view text) {
  std::map<std::string, std::string> out;
  forEachLine(text, [&](std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') return;
    // Searched in the untrimmed line, so that further blanks stay in the text: "A =  x " gives " x
    // ". The first separator counts: "A = b = c" has the text "b = c".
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

ReadResult readProjectFile(const std::filesystem::path& panelFolder, const std::string& relative,
                           std::size_t limit, std::string& text, std::string& problem) {
  text.clear();
  problem.clear();
  if (panelFolder.empty()) return ReadResult::Missing;
  using tarvo::platform::Access;
  tarvo::platform::Opened f = tarvo::platform::openBeneath(panelFolder, relative, Access::Read);
  if (!f) {
    if (f.missing()) return ReadResult::Missing;
    problem = relative + ": not read: " + f.error;
    return ReadResult::Refused;
  }
  std::string error;
  if (!tarvo::platform::readWhole(f.file.get(), limit, text, error)) {
    problem = relative + ": not read: " + error;
    return ReadResult::Unreadable;
  }
  return ReadResult::Read;
}

ReadResult readPanelFile(const std::filesystem::path& panelFolder, const std::string& fullName,
                         std::size_t limit, std::string& bytes, std::string& problem) {
  bytes.clear();
  problem.clear();
  if (fullName.empty()) return ReadResult::Missing;
  if (panelFolder.empty()) {
    tarvo::platform::Opened f = tarvo::platform::openRegular(fullName, tarvo::platform::Access::Read);
    if (!f) {
      if (f.missing()) return ReadResult::Missing;
      problem = fullName + ": not read: " + f.error;
      return ReadResult::Refused;
    }
    std::string error;
    if (!tarvo::platform::readWhole(f.file.get(), limit, bytes, error)) {
      problem = fullName + ": not read: " + error;
      return ReadResult::Unreadable;
    }
    return ReadResult::Read;
  }
  const std::optional<std::string> below = tarvo::platform::nameBelow(panelFolder, fullName);
  if (!below) {
    problem = fullName + ": not read: leads out of the panel folder";
    return ReadResult::Refused;
  }
  const ReadResult r = readProjectFile(panelFolder, *below, limit, bytes, problem);
  // readProjectFile began the problem with the relative name; that prefix is exchanged for the
  // full name and the reason behind it kept.
  if (!problem.empty()) problem = fullName + problem.substr(below->size());
  return r;
}

}  // namespace panel::runtime

/*
 * Checks the files of a panel project without starting the page and turns each mistake into a
 * finding that also says what the panel does instead. checkProjectFiles() sets up one Reader,
 * whose methods take a file or a group of files each and append to the same list, so findings come
 * in the order of the calls. INI files are split by iniLines(), which keeps line numbers and raw
 * text, and are then held against lists of the keys that are read. Where the runtime has its own
 * reader for a file, that reader is used, so the check judges as the panel does.
 */
#include "project_check.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "panel/link/channels.h"
#include "panel/runtime/items.h"
#include "panel/runtime/languages.h"
#include "panel/runtime/panel_settings.h"
#include "panel/runtime/texts.h"
#include "panel/runtime/users.h"
#include "panel/store/postgres.h"
#include "panel/store/store.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/profile_read.h"

namespace panel::app {

namespace {

// Works byte by byte through the C library, so in the usual locale letters outside ASCII keep
// their case. The cast to unsigned char is needed: toupper() is undefined for negative values.
std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  return upper(a) == upper(b);
}

// Returns a view into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

// One line of an INI file as written, with its number.
struct IniLine {
  // Counted from 1; findings use 0 for a mistake that belongs to no line.
  int number = 0;
  // Kept untrimmed, because tarvoIni() and bufferValue() must see the blanks that the trimmed
  // fields hide.
  std::string raw;
  bool header = false;
  std::string section;  // a header: its name; an entry: the section it is in
  std::string name;     // an entry: the text before "=", trimmed
  std::string value;    // an entry: the text after "=", trimmed
  bool hasEquals = false;
};

// Blank lines and comments are counted but not returned, so the numbers match what an editor
// shows. Entries before the first header get an empty section name.
std::vector<IniLine> iniLines(std::string_view text) {
  // A UTF-8 byte order mark would otherwise stick to the first line and hide a header there.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<IniLine> out;
  std::string section;
  int number = 0;
  while (!text.empty() || number == 0) {
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    IniLine l;
    l.number = ++number;
    l.raw = std::string(text.substr(0, end));
    // A CR LF pair is one line end, and a lone CR or LF is one too: in "a\r\nb" the line ends at 1
    // and 3 characters are dropped.
    if (end < text.size())
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    text.remove_prefix(end);
    const std::string_view t = trimmed(l.raw);
    if (t.empty() || t.front() == ';' || t.front() == '#') {
      if (text.empty()) break;
      continue;
    }
    // A line that opens with "[" but has no "]" is not a header; it falls through and is kept as
    // an entry, where keys() can name it.
    if (t.front() == '[' && t.find(']') != std::string_view::npos) {
      l.header = true;
      // The last "]" closes the name and what follows it is dropped: "[Panel] x" gives Panel.
      section = std::string(trimmed(t.substr(1, t.rfind(']') - 1)));
      l.section = section;
    } else {
      l.section = section;
      const std::size_t eq = t.find('=');
      l.hasEquals = eq != std::string_view::npos;
      // Without "=" the position is npos and the whole line becomes the name, with an empty value.
      l.name = std::string(trimmed(t.substr(0, eq)));
      if (l.hasEquals) l.value = std::string(trimmed(t.substr(eq + 1)));
    }
    out.push_back(std::move(l));
    if (text.empty()) break;
  }
  return out;
}

// Levenshtein distance in a single row: before its update row[j] still holds the value of the
// previous letter of a, row[j - 1] already the new one, and diagonal the old value to the left.
// "LANGAGE" to "LANGUAGE" is 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Two letters swapped ("Idel" for "Idle") is one mistake, not two.
bool swappedOnce(const std::string& a, const std::string& b) {
  // The comparison is exact, so nearestName() passes both names in capitals.
  if (a.size() != b.size()) return false;
  std::vector<std::size_t> diff;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) diff.push_back(i);
  }
  // Exactly two places may differ, side by side and crosswise equal: IDEL and IDLE differ at 2 and
  // 3, with E and L exchanged.
  return diff.size() == 2 && diff[1] == diff[0] + 1 && a[diff[0]] == b[diff[1]] && a[diff[1]] == b[diff[0]];
}

// Empty when no name is near, so callers can append the result to their message without a test.
std::string suggestion(const std::string& name, const std::vector<std::string>& known) {
  const std::string near = nearestName(name, known);
  return near.empty() ? std::string() : " (did you mean " + near + "?)";
}

// Holds references to the facts and to the list of findings; both must outlive the reader. Methods
// hand over data by argument and share nothing but that list.
struct Reader {
  const ProjectFacts& facts;
  std::vector<Finding>& out;

  void add(const std::string& file, int line, const std::string& kind, const std::string& what,
           const std::string& instead) {
    out.push_back({file, line, kind, what, instead, 1});
  }

  // A project file as the panel reads it; nothing when it is missing. A file
  // the panel refuses is a finding.
  std::optional<std::string> read(const std::string& relative, std::size_t limit,
                                  const std::string& instead) {
    std::string text;
    std::string problem;
    switch (runtime::readProjectFile(facts.panelDir, relative, limit, text, problem)) {
      case runtime::ReadResult::Read: return text;
      case runtime::ReadResult::Missing: return std::nullopt;
      case runtime::ReadResult::Refused:
      case runtime::ReadResult::Unreadable:
        add(relative, 0, "file-refused", problem, instead);
        return std::nullopt;
    }
    return std::nullopt;
  }

  // Entries of the sections that are read: an unknown key, a key given twice.
  // `known(section)` lists the keys read from a section; empty: not read.
  template <typename Known>
  void keys(const std::string& file, const std::vector<IniLine>& lines, Known known, bool firstSectionOnly) {
    // Section and key names are stored in capitals, because the names are matched without regard
    // to case.
    std::set<std::string> sectionsSeen;
    std::map<std::string, int> firstOfKey;
    bool skip = false;
    std::string current;
    for (const IniLine& l : lines) {
      if (l.header) {
        current = upper(l.section);
        // With firstSectionOnly the entries of a repeated section are passed over whole, so its
        // keys are not reported as duplicates. Without it the entries of all sections of one name
        // are judged as one section.
        skip = firstSectionOnly && sectionsSeen.contains(current);
        if (skip) {
          add(file, l.number, "duplicate-section", "[" + l.section + "] a second time",
              "only the first [" + l.section + "] is read, this one is ignored");
        }
        sectionsSeen.insert(current);
        continue;
      }
      if (skip) continue;
      const std::vector<std::string> names = known(l.section);
      // An empty list marks a section that is not read; its entries are no mistake here, and
      // sectionTypos() looks at the header instead.
      if (names.empty()) continue;
      const auto it =
          std::find_if(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, l.name); });
      if (it == names.end()) {
        // A line without "=" has no key to name and is quoted whole.
        add(file, l.number, "unknown-key",
            "[" + l.section + "] " + (l.hasEquals ? l.name : "'" + l.raw + "'") +
                " is no key of this section" + suggestion(l.name, names),
            "the line is ignored");
        continue;
      }
      // Section and key together, such as PANEL|TITLE, so the same key in two sections is no
      // duplicate.
      const std::string id = current + "|" + upper(l.name);
      if (const auto first = firstOfKey.find(id); first != firstOfKey.end()) {
        add(file, l.number, "duplicate-key", "[" + l.section + "] " + *it + " a second time",
            "only the first, on line " + std::to_string(first->second) + ", counts");
        continue;
      }
      firstOfKey[id] = l.number;
    }
  }

  // Sections not read whose name is near one that is: a typo of a header.
  void sectionTypos(const std::string& file, const std::vector<IniLine>& lines,
                    const std::vector<std::string>& read) {
    for (const IniLine& l : lines) {
      if (!l.header) continue;
      // A name that matches apart from case is read, so it must be ruled out before the search for
      // a near one.
      if (std::any_of(read.begin(), read.end(), [&](const std::string& r) { return sameName(r, l.section); }))
        continue;
      const std::string near = nearestName(l.section, read);
      // A section that resembles none of the names is passed over in silence.
      if (near.empty()) continue;
      add(file, l.number, "unknown-section",
          "[" + l.section + "] is no section that is read (did you mean [" + near + "]?)",
          "its entries are ignored");
    }
  }

  // Names run from Machine1 to the number of machines; with no machines the list is empty.
  [[nodiscard]] std::vector<std::string> machineSections() const {
    std::vector<std::string> s;
    for (int m = 1; m <= facts.machines; ++m) s.push_back("Machine" + std::to_string(m));
    return s;
  }

  // Looks in the first section of that name alone, like keys() with firstSectionOnly. It returns 0
  // when the key is not there, which a finding takes as the whole file.
  static int lineOf(const std::vector<IniLine>& lines, const std::string& section, const std::string& key) {
    bool in = false;
    bool seen = false;
    for (const IniLine& l : lines) {
      if (l.header) {
        in = !seen && sameName(l.section, section);
        seen = seen || in;
        continue;
      }
      if (in && sameName(l.name, key)) return l.number;
    }
    return 0;
  }

  // Checks three things in turn: the keys as written, the values as the panel itself takes them,
  // and whether the start language has texts. The last two also run when the file is missing, with
  // no lines to point at.
  void panelIni() {
    const std::string file = "Runtime/panel.ini";
    const auto text = read(file, runtime::kPanelIniLimit, "the panel's defaults apply");
    // A key missing from this list or from the one for [Audit] is reported as unknown even if the
    // panel reads it, so a new setting must be added here too.
    const std::vector<std::string> known = {"Language",   "Bedienfreigabe", "Title",
                                            "IdleLogout", "AuditServer",    "Name"};
    std::vector<IniLine> lines;
    if (text) {
      lines = iniLines(*text);
      keys(
          file, lines,
          [&](const std::string& s) {
            if (sameName(s, "Audit"))
              return std::vector<std::string>{"ReasonRequired", "Reasons", "SecondSignatureLevel"};
            return sameName(s, "Panel") ? known : std::vector<std::string>{};
          },
          true);
      sectionTypos(file, lines, {"Panel", "Audit"});
    }
    // The panel's own reading of the file: what it refuses (IdleLogout).
    std::vector<std::string> problems;
    // The problems come as plain text and are sorted below by their wording; a change of wording
    // in the settings moves a finding to another kind or line.
    const runtime::PanelSettings settings = runtime::PanelSettings::load(facts.panelDir, &problems);
    for (const std::string& p : problems) {
      if (p.find("IdleLogout") != std::string::npos) {
        // Cuts off what stands before the key, such as the file name, which the finding carries
        // already.
        add(file, lineOf(lines, "Panel", "IdleLogout"), "not-a-number", p.substr(p.find("IdleLogout")),
            "the panel logs out after " + std::to_string(settings.idleLogout.count()) + " minutes");
      } else if (p.starts_with(file + ": [Audit]")) {
        // "[Audit] Key must ...": the line of that key.
        const std::string what = p.substr(file.size() + 2);
        // "[Audit] " is 8 characters long, so the key starts there and ends at the next blank or
        // "=": "[Audit] Reasons must ..." gives Reasons, the characters from 8 up to 15.
        const std::string key = what.substr(8, what.find_first_of(" =", 8) - 8);
        add(file, lineOf(lines, "Audit", key), "audit-setting", what, "the stricter reading applies");
      } else if (!p.starts_with(file + ": not read")) {
        // Problems that say the file was not read are left out, as read() has reported a refused
        // file.
        add(file, 0, "file-refused", p, "the panel's defaults apply");
      }
    }
    // The language the page starts in needs its texts.
    runtime::Languages languages;
    languages.load(facts.panelDir, nullptr);
    const std::vector<std::string> available = languages.available();
    textsAlike(available);
    // A language given from outside wins over the one in the file. The finding then points at the
    // missing texts file and not at a line of panel.ini, where nothing would need changing.
    const std::string lang = facts.language.empty() ? settings.language : facts.language;
    if (std::find(available.begin(), available.end(), lang) == available.end()) {
      std::string have;
      for (const std::string& a : available) have += (have.empty() ? "" : ", ") + a;
      const int line = facts.language.empty() ? lineOf(lines, "Panel", "Language") : 0;
      add(facts.language.empty() ? file : "Runtime/texts_" + lang + ".txt", line, "language-without-texts",
          "the language '" + lang + "' has no texts (no Runtime/texts_" + lang + ".txt; the project has " +
              (have.empty() ? std::string("none") : have) + ")",
          "the page shows no row names, units, title or key texts");
    }
  }

  // A text one language has and another lacks leaves that field empty in
  // the other.
  void textsAlike(const std::vector<std::string>& available) {
    // First the keys of all languages are collected, then each language is held against that sum.
    // No language is the model: a key that de has and en lacks is reported for en, and the other
    // way round. With one language nothing can be missing.
    std::map<std::string, std::map<std::string, std::string>> texts;
    std::set<std::string> keysOfAll;
    for (const std::string& lang : available) {
      std::string text;
      std::string problem;
      if (runtime::readProjectFile(facts.panelDir, "Runtime/texts_" + lang + ".txt", runtime::kTextsFileLimit,
                                   text, problem) != runtime::ReadResult::Read) {
        // A file that cannot be read stays out of the comparison; otherwise it would seem to lack
        // every key.
        continue;
      }
      texts[lang] = runtime::parseTexts(text);
      for (const auto& [key, value] : texts[lang]) keysOfAll.insert(key);
    }
    for (const auto& [lang, own] : texts) {
      std::vector<std::string> missing;
      for (const std::string& key : keysOfAll) {
        if (!own.contains(key)) missing.push_back(key);
      }
      // One finding per language, however many keys it lacks; for seven keys the text gives the
      // count 7, five names and then "...".
      if (missing.empty()) continue;
      std::string names;
      constexpr std::size_t kNamed = 5;
      for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i)
        names += (i == 0 ? "" : ", ") + missing[i];
      if (missing.size() > kNamed) names += ", ...";
      add("Runtime/texts_" + lang + ".txt", 0, "text-missing",
          "no text for " + std::to_string(missing.size()) + (missing.size() == 1 ? " key" : " keys") +
              " that other languages have (" + names + ")",
          "in '" + lang + "' those fields and keys are empty");
    }
  }

  void programIni() {
    const std::string file = "Parameter/Program.ini";
    std::string text;
    std::string problem;
    // Read through the same lookup of Windows-style names as the panel's files, so a difference in
    // spelling is judged by that lookup and not here.
    const auto result = runtime::readPanelFile(facts.panelDir, facts.fullName("Parameter\\Program.ini"),
                                               tarvo::platform::LegacyProfileRead::kFileLimit, text, problem);
    if (result == runtime::ReadResult::Missing) {
      add(file, 0, "missing-file", "there is no " + file, "every machine option reads as missing (-1)");
      return;
    }
    if (result != runtime::ReadResult::Read) {
      add(file, 0, "file-refused", problem, "every machine option reads as missing (-1)");
      return;
    }
    // The keys that are allowed in a machine's section and also the ones whose values are tested
    // below. TarvoInOrOutput1 to TarvoInOrOutput8 are added in the loop.
    std::vector<std::string> known = {"TarvoNumberOfProcent", "TarvoFactorDryingDrum", "Tarvo2ndMachineNr",
                                      "TarvoFactor"};
    for (int k = 1; k <= 8; ++k) known.push_back("TarvoInOrOutput" + std::to_string(k));
    const std::vector<std::string> sections = machineSections();
    const std::vector<IniLine> lines = iniLines(text);
    keys(
        file, lines,
        [&](const std::string& s) {
          const bool read =
              std::any_of(sections.begin(), sections.end(), [&](const auto& n) { return sameName(n, s); });
          return read ? known : std::vector<std::string>{};
        },
        true);
    sectionTypos(file, lines, sections);
    for (const std::string& s : sections) {
      const bool there = std::any_of(lines.begin(), lines.end(),
                                     [&](const IniLine& l) { return l.header && sameName(l.section, s); });
      if (!there)
        add(file, 0, "missing-section", "no section [" + s + "]",
            "every option of " + s + " reads as missing (-1)");
      for (const std::string& key : known) {
        // Nothing comes back for an entry that is not there. That is no finding: the option reads
        // as -1.
        const std::optional<std::string> value = tarvo::platform::profilText(text, s, key);
        if (!value) continue;
        // What the control takes: the low 16 bits of the profile read.
        const auto taken = static_cast<std::int16_t>(tarvo::platform::profilInt(text, s, key, -1));
        const std::string where = "[" + s + "] " + key;
        const int line = lineOf(lines, s, key);
        std::string_view v = *value;
        bool number = !v.empty();
        // Steps over one sign and then a lower-case 0x, so that what is left must be digits. A
        // value of just "-" or "0x" has nothing left and is no number.
        std::size_t i = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
        const bool hex = v.substr(i, 2) == "0x";
        if (hex) i += 2;
        number = number && i < v.size();
        for (; i < v.size(); ++i) {
          if (std::isdigit(static_cast<unsigned char>(v[i])) == 0 &&
              !(hex && std::isxdigit(static_cast<unsigned char>(v[i])) != 0)) {
            number = false;
          }
        }
        // A result of -1 cannot be told from a missing entry, so the message says so.
        const std::string takes = taken == -1 ? "the control takes -1, as for a missing entry"
                                              : "the control takes " + std::to_string(taken);
        if (!number) {
          add(file, line, "not-a-number", where + " = '" + *value + "' is not a whole number", takes);
        } else if (const long long n = std::strtoll(value->c_str(), nullptr, 10);
                   !hex && (n < -32768 || n > 32767)) {
          add(file, line, "not-a-number", where + " = " + *value + " is outside -32768 ... 32767", takes);
        }
      }
    }
  }

  // Tests this file more strictly than iniLines() splits it: that function trims blanks, while the
  // control matches the raw line. A line can therefore look right in the trimmed fields and still
  // not be found.
  void tarvoIni(const std::vector<IniLine>& lines, const std::string& file) {
    std::vector<std::string> keysRead;
    for (int k = 1; k <= 10; ++k) keysRead.push_back("F" + std::to_string(k));
    const std::vector<std::string> sections = machineSections();
    auto isMachine = [&](const std::string& s) {
      return std::any_of(sections.begin(), sections.end(), [&](const auto& n) { return sameName(n, s); });
    };
    // The control's INI buffer finds "[SECTION]" as the whole line and
    // "KEY=" at the start of a line: blanks there hide a header or an entry.
    for (const IniLine& l : lines) {
      const bool read = sameName(l.section, "Footer") || isMachine(l.section);
      if (!read) continue;
      // The raw line must be the bare header, so "[ Machine1 ]" and " [Machine1]" are both named
      // here.
      if (l.header && l.raw != "[" + l.section + "]") {
        add(file, l.number, "unknown-section", "'" + l.raw + "' has blanks around the section name",
            "the control does not find [" + l.section + "]");
      } else if (!l.header && l.hasEquals && !upper(l.raw).starts_with(upper(l.name) + "=")) {
        // Applies to "F1 =TRUE" and to an indented "F1=TRUE". Blanks after the "=" belong to the
        // value and are judged further down.
        add(file, l.number, "unknown-key", "'" + l.raw + "' has blanks around " + l.name,
            "the control does not find " + l.name + (isMachine(l.section) ? ": the key is off" : ""));
      }
    }
    // Sections that occur twice are not skipped here, in line with bufferValue(), which takes the
    // first matching line from any section of that name.
    keys(
        file, lines,
        [&](const std::string& s) {
          return sameName(s, "Footer") || isMachine(s) ? keysRead : std::vector<std::string>{};
        },
        false);
    sectionTypos(file, lines, [&] {
      std::vector<std::string> all = sections;
      all.emplace_back("Footer");
      return all;
    }());
    for (const std::string& s : sections) {
      if (std::none_of(lines.begin(), lines.end(),
                       [&](const IniLine& l) { return l.header && sameName(l.section, s); })) {
        // "Machine" has 7 letters, so the rest of the name is the number: Machine3 gives 3.
        add(file, 0, "missing-section", "no section [" + s + "]",
            "machine " + s.substr(7) + " offers no footer keys");
      }
    }
    for (const IniLine& l : lines) {
      // A line the control does not find as an entry is named above.
      if (l.header || !isMachine(l.section) || !l.hasEquals || !upper(l.raw).starts_with(upper(l.name) + "="))
        continue;
      // An unknown key has been reported by keys() already, and its value does not matter.
      if (std::none_of(keysRead.begin(), keysRead.end(), [&](const auto& k) { return sameName(k, l.name); }))
        continue;
      // Taken from the raw line and not trimmed: "F1= TRUE" has the value " TRUE", with its blank,
      // and is no flag.
      const std::string value = l.raw.substr(l.raw.find('=') + 1);
      if (upper(value) != "TRUE" && upper(value) != "FALSE") {
        add(file, l.number, "not-a-flag",
            "[" + l.section + "] " + l.name + " = '" + value + "' is neither TRUE nor FALSE",
            "the control takes FALSE: key " + l.name.substr(1) + " is off");
      }
    }
  }

  // The control's value of an entry of its INI buffer: the text after
  // "KEY=" of the first such line of the section.
  static std::optional<std::string> bufferValue(const std::vector<IniLine>& lines, const std::string& section,
                                                const std::string& key, int* line) {
    // Compares the raw line, like the control, and returns the value with its blanks. The line
    // number is written only on a hit, so a caller must set its own start value.
    for (const IniLine& l : lines) {
      if (l.header || !sameName(l.section, section)) continue;
      if (upper(l.raw).starts_with(upper(key) + "=")) {
        if (line != nullptr) *line = l.number;
        return l.raw.substr(key.size() + 1);
      }
    }
    return std::nullopt;
  }

  // Every picture the page shows, of every machine at every resolution
  // checked, named as the control names them.
  void pictures(const std::vector<IniLine>& lines, const std::string& iniFile) {
    // A name that cannot be resolved to a path counts as missing, and so does a file whose state
    // cannot be read.
    auto missing = [&](const std::string& name) {
      const std::string full = facts.fullName(name);
      std::error_code ec;
      return full.empty() || !std::filesystem::is_regular_file(full, ec);
    };
    // Walks all widths, machines and ten keys. A missing picture that several pages share is added
    // once for each of them, so the list can hold equal findings.
    for (const int width : facts.resolutions) {
      const std::string w = std::to_string(width);
      const std::string background = facts.ocx + "\\" + facts.ocx + "_" + w + ".bmp";
      if (missing(background)) {
        // Takes the folder of the INI file, up to and including its slash, so the finding names
        // the picture with forward slashes like the other files.
        add(iniFile.substr(0, iniFile.find('/') + 1) + facts.ocx + "_" + w + ".bmp", 0, "missing-picture",
            "the background picture " + background + " of the " + w + " pixel page does not exist",
            "the page shows no background (and a message box)");
      }
      for (int m = 1; m <= facts.machines; ++m) {
        const std::string section = "Machine" + std::to_string(m);
        for (int k = 1; k <= 10; ++k) {
          const std::string key = "F" + std::to_string(k);
          const auto on = bufferValue(lines, section, key, nullptr);
          int line = 0;
          std::vector<std::string> names;
          // F3 has one picture for each access level and is looked at whatever the machine's flag
          // says. A Footer entry of "Key" with level 5 at width 800 gives Key5_800.gif.
          if (k == 3) {
            const std::string base = bufferValue(lines, "Footer", key, &line).value_or("");
            for (const int level : facts.levels)
              names.push_back(base + std::to_string(level) + "_" + w + ".gif");
          } else if (on && upper(*on) == "TRUE") {
            const auto picture = bufferValue(lines, "Footer", key, &line);
            if (!picture) continue;  // the control says so in a message box
            names.push_back(*picture);
          } else {
            // A key that is off or has no entry still shows a picture, the empty one of that
            // width, which must exist too.
            names.push_back("Standard\\empty_" + w + ".gif");
          }
          for (const std::string& name : names) {
            if (!missing(name)) continue;
            // The line is still 0 when no Footer entry named the picture; the finding then points
            // at the Standard folder.
            add(line > 0 ? iniFile : "Standard", line, "missing-picture",
                "the picture " + name + " of key " + key + " does not exist",
                "the key shows no picture (and a message box)");
          }
        }
      }
    }
  }

  void itemsTxt() {
    const std::string file = "Runtime/items.txt";
    const auto text = read(file, runtime::kItemsFileLimit, "the panel starts without the project's items");
    if (!text) return;
    std::vector<runtime::ItemFileError> errors;
    // The items themselves are thrown away; the parser is run for its list of bad lines.
    static_cast<void>(runtime::parseItemDefinitions(*text, &errors));
    for (const auto& e : errors)
      add(file, e.line, "items-line", e.message, "the line is skipped: its item is missing");
  }

  // The user file refuses itself at its first bad line: it is read again
  // with each bad line blanked out, so every bad line is found once.
  void usersTxt() {
    // Each round writes the lines to a scratch copy, loads it, reports the one error that comes
    // back and blanks that line. The loop ends when the copy loads or an error names no usable
    // line. The project's own file is read and not changed.
    const std::string file = "Runtime/users.txt";
    std::string text;
    std::string problem;
    const auto result = runtime::readProjectFile(facts.panelDir, file, std::size_t{1} << 20, text, problem);
    if (result == runtime::ReadResult::Missing) return;
    if (result != runtime::ReadResult::Read) {
      add(file, 0, "file-refused", problem, "nobody can log in at this panel");
      return;
    }
    std::vector<std::string> lines;
    // Splits so that line n of the file is lines[n - 1], empty lines included; the index below
    // depends on it.
    for (std::size_t from = 0; from <= text.size();) {
      const std::size_t end = text.find('\n', from);
      lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
      if (end == std::string::npos) break;
      from = end + 1;
    }
    std::error_code ec;
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path(ec) / ("tarvo-check-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch / "Runtime", ec);
    const std::filesystem::path copy = scratch / "Runtime" / "users.txt";
    // Errors of the user file are expected to start with its path and a colon. The prefix is cut
    // off so that the scratch path does not show in a finding.
    const std::string prefix = copy.string() + ":";
    // Bounds the work on a file full of bad lines, as every round writes and reads the whole copy
    // again, and ends the loop should blanking a line not cure its error.
    constexpr int kMostErrors = 200;
    for (int tries = 0; tries < kMostErrors; ++tries) {
      std::string body;
      for (const std::string& l : lines) body += l + "\n";
      {
        std::FILE* f = std::fopen(copy.c_str(), "wb");
        if (f == nullptr) break;
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
      }
      try {
        const runtime::UserFile users = runtime::UserFile::load(copy);
        break;
      } catch (const std::exception& e) {
        std::string why = e.what();
        // An error without the path belongs to no line. There is nothing to blank, so a further
        // round would only meet it again.
        if (!why.starts_with(prefix)) {
          add(file, 0, "users-line", why, "nobody can log in at this panel");
          break;
        }
        why = why.substr(prefix.size());
        // atoi() stops at the colon, so "12: text" gives 12. The range test guards the index into
        // lines.
        const int line = std::atoi(why.c_str());
        if (line < 1 || line > static_cast<int>(lines.size())) break;
        add(file, line, "users-line", why.substr(why.find(": ") + 2), "nobody can log in at this panel");
        // Emptied and not erased, so the lines after it keep their numbers for the next round.
        lines[static_cast<std::size_t>(line - 1)].clear();
      }
    }
    std::filesystem::remove_all(scratch, ec);
  }

  void channelsTxt() {
    const std::string file = "Runtime/channels.txt";
    const auto text = read(file, runtime::kChannelsFileLimit, "with --controller the link is refused");
    if (!text) return;
    const link::ChannelFile channels = link::parseChannelFile(*text);
    // A missing file is no finding, and every bad line is reported, although one is enough for the
    // link to refuse the file.
    for (const auto& e : channels.errors) {
      add(file, e.line, "channels-line", e.message,
          "with --controller the whole file is refused: the link does not start and the page shows no "
          "machine values");
    }
  }

  // Looks at the preset database in three steps: is it there and readable, does it have its index,
  // and do the limits of each row fit together. A failure in the first two ends the check, and a
  // link to a server ends it without a finding.
  void presets() {
    const std::string file = facts.ocx + "/" + facts.ocx + ".mdb";
    const std::string full = facts.fullName(facts.ocx + "\\" + facts.ocx + ".mdb");
    std::error_code ec;
    if (full.empty() || !std::filesystem::is_regular_file(full, ec)) {
      add(file, 0, "missing-file", "there is no preset database " + file,
          "the rows keep the layout's limits");
      return;
    }
    // Presets on a plant's server are that server's to check.
    if (store::readServerLink(full)) return;
    // The first of each pair is the row's id, which takes the place of a line number in the
    // findings below.
    std::vector<std::pair<std::int64_t, store::PresetRow>> rows;
    try {
      rows = store::readPresets(full);
    } catch (const std::exception& e) {
      add(file, 0, "file-refused", e.what(), "the rows keep the layout's limits");
      return;
    }
    // Without the index every load of a machine reads the whole table, and
    // the panel can make it only at a load while no other process holds
    // the file.
    try {
      if (!store::hasMachineIndex(full)) {
        add(file, 0, "preset-without-index",
            "the preset database has no index on machine_type (" + std::string(store::kMachineTypeIndex) +
                "): a load of a machine reads the whole table",
            "the panel makes the index at a load while no other process holds the file (never in a "
            "read-only file); until then the first load after every change of the file reads the whole "
            "table. 'tarvo-presets copy' writes a file with it");
      }
    } catch (const std::exception& e) {
      add(file, 0, "file-refused", e.what(), "the rows keep the layout's limits");
      return;
    }
    // The percent rows of a machine are its last TarvoNumberOfProcent
    // setpoint rows; their upper bound is 110 %, whatever the row stores.
    constexpr double kPercentBound = 110;
    std::string program;
    std::string problem;
    // The result is dropped on purpose: programIni() reports a missing or refused file. Here the
    // text serves to look up the percent rows.
    static_cast<void>(runtime::readPanelFile(facts.panelDir, facts.fullName("Parameter\\Program.ini"),
                                             tarvo::platform::LegacyProfileRead::kFileLimit, program,
                                             problem));
    // The position of a designation gives its section: the first belongs to Machine1. An unknown
    // one gives 0 and a missing entry -1; both mean no percent rows to the test further down.
    auto percentRows = [&](const std::string& designation) {
      for (std::size_t n = 0; n < facts.designations.size(); ++n) {
        if (facts.designations[n] != designation) continue;
        return static_cast<int>(static_cast<std::int16_t>(tarvo::platform::profilInt(
            program, "Machine" + std::to_string(n + 1), "TarvoNumberOfProcent", -1)));
      }
      return 0;
    };
    for (const auto& [id, r] : rows) {
      const std::string row = r.machine_type.value_or("") + " " + r.var_name.value_or("") + " " +
                              std::to_string(r.offset_or_bitno.value_or(0));
      auto num = [](double d) {
        // Six decimals are written and the zeros at the end cut: 110.000000 becomes "110." and
        // then "110", while 0.500000 becomes 0.5.
        std::string s = std::to_string(d);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.ends_with('.')) s.pop_back();
        return s;
      };
      const int line = static_cast<int>(id);
      // A limit that is not stored is not compared; the same holds for the tests that follow.
      if (r.Min && r.abs_min && *r.Min < *r.abs_min) {
        add(file, line, "preset-out-of-bounds",
            row + ": Min " + num(*r.Min) + " is below abs_min " + num(*r.abs_min),
            "the operator may enter values below the absolute bound");
      }
      // The setpoint rows take their upper bound from the machine's limit
      // (and a Max above it is cut to it): their stored abs_max is not used.
      const bool setpointRow = r.var_name == tarvo::namen::dreh(r.machine_type.value_or(""));
      const int percent = setpointRow ? percentRows(*r.machine_type) : 0;
      // The percent rows are the last ones below offset 16: with 3 of them the test holds for 13,
      // 14 and 15, as 13 + 1 > 13, but not for 12.
      const bool percentRow = percent > 0 && r.offset_or_bitno && *r.offset_or_bitno + 1 > 16 - percent &&
                              *r.offset_or_bitno < 16;
      if (percentRow && r.Max && *r.Max > kPercentBound) {
        add(file, line, "preset-out-of-bounds",
            row + ": Max " + num(*r.Max) + " is above 110, the bound of a percent row",
            "the operator may enter values above 110 %");
      }
      // Setpoint rows are left out because their stored abs_max is not used; reporting it would
      // name a limit without effect.
      if (!setpointRow && r.Max && r.abs_max && *r.Max > *r.abs_max) {
        add(file, line, "preset-out-of-bounds",
            row + ": Max " + num(*r.Max) + " is above abs_max " + num(*r.abs_max),
            "the operator may enter values above the absolute bound");
      }
      // Equal limits pass, since one value can still be entered.
      if (r.Min && r.Max && *r.Min > *r.Max) {
        add(file, line, "preset-out-of-bounds", row + ": Min " + num(*r.Min) + " is above Max " + num(*r.Max),
            "no value can be entered in this row");
      }
    }
  }
};

}  // namespace

// Compares in capitals but returns the name as the list spells it, or an empty string when nothing
// is near. The list should hold the names in the spelling a message is to show.
std::string nearestName(const std::string& name, const std::vector<std::string>& known) {
  const std::string u = upper(name);
  std::string best;
  // One more than the largest distance accepted, so two edits still count as a typo and three do
  // not.
  std::size_t bestDistance = 3;
  for (const std::string& k : known) {
    const std::string uk = upper(k);
    // The plain distance of a swap is 2; counting it as 1 lets it win over a name that needs two
    // real edits.
    const std::size_t d = swappedOnce(u, uk) ? 1 : editDistance(u, uk);
    // A strict comparison: of two names equally near, the earlier one in the list is kept.
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  return best;
}

// A file that is missing or refused does not stop the check of the others; the findings of all are
// returned in one list, not sorted.
std::vector<Finding> checkProjectFiles(const ProjectFacts& facts) {
  std::vector<Finding> out;
  Reader r{facts, out};
  r.panelIni();
  r.programIni();
  const std::string iniFile = facts.ocx + "/" + facts.ocx + ".ini";
  std::string text;
  std::string problem;
  const auto result =
      runtime::readPanelFile(facts.panelDir, facts.fullName(facts.ocx + "\\" + facts.ocx + ".ini"),
                             std::size_t{4} << 20, text, problem);
  if (result == runtime::ReadResult::Read) {
    // Split once and used twice: tarvoIni() judges the entries, and pictures() follows them to the
    // files they name. Without the file both are skipped, so no picture is looked at, not even the
    // backgrounds.
    const std::vector<IniLine> lines = iniLines(text);
    r.tarvoIni(lines, iniFile);
    r.pictures(lines, iniFile);
  } else {
    r.add(iniFile, 0, result == runtime::ReadResult::Missing ? "missing-file" : "file-refused",
          result == runtime::ReadResult::Missing ? "there is no " + iniFile : problem,
          "the page has no footer keys");
  }
  r.itemsTxt();
  r.usersTxt();
  r.channelsTxt();
  r.presets();
  return out;
}

}  // namespace panel::app

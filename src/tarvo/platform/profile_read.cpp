#include "tarvo/platform/profile_read.h"

#include <chrono>
#include <cstdio>

namespace tarvo::platform {

namespace {

// Blanks around names and values; Ctrl-Z counts as one, as the legacy read
// treated it.
bool istLeer(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trimme(std::string_view s) {
  while (!s.empty() && istLeer(s.front())) s.remove_prefix(1);
  while (!s.empty() && istLeer(s.back())) s.remove_suffix(1);
  return s;
}

char klein(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names compare without regard to letter case (ASCII letters; bytes of the
// 8-bit code page above 127 compare as they are).
bool gleicherName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (klein(a[i]) != klein(b[i])) return false;
  }
  return true;
}

// The next line of the text; CRLF, a bare CR and a bare LF each end a line,
// and a last line without an end is still a line.
bool naechsteZeile(std::string_view& rest, std::string_view& zeile) {
  if (rest.empty()) return false;
  std::size_t i = 0;
  while (i < rest.size() && rest[i] != '\r' && rest[i] != '\n') ++i;
  zeile = rest.substr(0, i);
  if (i < rest.size()) {
    const bool crlf = rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n';
    i += crlf ? 2 : 1;
  }
  rest.remove_prefix(i);
  return true;
}

// The value text of the entry, or nothing when the file has no such section
// or entry. Only the first section of a name is searched, and in it the
// first entry of a name counts.
bool findeWert(std::string_view inhalt, std::string_view section, std::string_view key,
               std::string_view& wert) {
  // A byte order mark of a file saved as UTF-8 is not part of the first line.
  if (inhalt.substr(0, 3) == "\xEF\xBB\xBF") inhalt.remove_prefix(3);
  section = trimme(section);
  key = trimme(key);

  // Entries before the first section header belong to a section without name.
  bool inAbschnitt = section.empty();
  bool abschnittGesehen = inAbschnitt;
  std::string_view zeile;
  while (naechsteZeile(inhalt, zeile)) {
    zeile = trimme(zeile);
    if (zeile.empty()) continue;
    if (zeile.front() == '[') {
      const std::size_t ende = zeile.rfind(']');
      if (ende != std::string_view::npos) {
        // A header: what lies after the last "]" is ignored.
        if (inAbschnitt) return false;  // the first section of the name had no such entry
        const std::string_view name = trimme(zeile.substr(1, ende - 1));
        inAbschnitt = !abschnittGesehen && gleicherName(name, section);
        abschnittGesehen = abschnittGesehen || inAbschnitt;
        continue;
      }
      // No closing bracket: an ordinary line.
    }
    if (!inAbschnitt) continue;
    const std::size_t gleich = zeile.find('=');
    const std::string_view name = trimme(zeile.substr(0, gleich));
    if (!gleicherName(name, key)) continue;
    wert = gleich == std::string_view::npos ? std::string_view() : trimme(zeile.substr(gleich + 1));
    return true;
  }
  return false;
}

int ziffer(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The value text as an integer: a sign, "0x" for hexadecimal, digits up to
// the first non-digit, modulo 2^32. A text without digits gives 0.
std::uint32_t alsZahl(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  bool minus = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    minus = text[i] == '-';
    ++i;
  }
  std::uint32_t basis = 10;
  if (i + 1 < text.size() && text[i] == '0' && text[i + 1] == 'x') {
    basis = 16;
    i += 2;
  }
  std::uint32_t summe = 0;
  for (; i < text.size(); ++i) {
    const int z = ziffer(text[i]);
    if (z >= static_cast<int>(basis)) break;
    summe = summe * basis + static_cast<std::uint32_t>(z);  // unsigned: wraps modulo 2^32
  }
  return minus ? 0U - summe : summe;
}

}  // namespace

std::optional<std::string> profilText(std::string_view inhalt, std::string_view section,
                                      std::string_view key) {
  std::string_view wert;
  if (!findeWert(inhalt, section, key, wert)) return std::nullopt;
  // A value in matching quotes stands without them.
  if (wert.size() > 1 && (wert.front() == '"' || wert.front() == '\'') && wert.back() == wert.front()) {
    wert = wert.substr(1, wert.size() - 2);
  }
  return std::string(wert);
}

std::uint32_t profilInt(std::string_view inhalt, std::string_view section, std::string_view key,
                        std::int32_t defaultValue) {
  const auto standard = static_cast<std::uint32_t>(defaultValue);
  const std::optional<std::string> wert = profilText(inhalt, section, key);
  if (!wert || wert->empty()) return standard;
  return alsZahl(*wert);
}

std::uint32_t LegacyProfileRead::getPrivateProfileInt(const std::string& section, const std::string& key,
                                                      std::int32_t defaultValue,
                                                      const std::string& fileName) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string* inhalt = textOf(fileName);
  if (inhalt == nullptr) return static_cast<std::uint32_t>(defaultValue);
  return profilInt(*inhalt, section, key, defaultValue);
}

std::size_t LegacyProfileRead::wholeReads() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return wholeReads_;
}

void LegacyProfileRead::problem(const std::string& text) {
  if (onProblem) {
    onProblem(text);
  } else {
    std::fprintf(stderr, "tarvo: %s\n", text.c_str());
  }
}

const std::string* LegacyProfileRead::textOf(const std::string& fileName) {
  // Only an ordinary file is read: a folder, a device or a pipe of that name
  // is no INI file (and a pipe is not waited on).
  Opened datei = openRegular(fileName, Access::Read);
  if (!datei) {
    if (!datei.missing()) {
      const auto it = kept_.find(fileName);
      if (it == kept_.end() || it->second.usable) problem(fileName + ": not read: " + datei.error);
      kept_[fileName] = Kept{};
    } else {
      kept_.erase(fileName);
    }
    return nullptr;
  }
  const std::optional<FileIdentity> identitaet = identityOf(datei.file.get());
  if (!identitaet) return nullptr;
  const auto jetzt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  if (const auto it = kept_.find(fileName); it != kept_.end() && it->second.identity == *identitaet) {
    // A change within the file system's time step would keep the times: a
    // file that changed just before it was read is read again.
    const std::int64_t schritt = std::chrono::duration_cast<std::chrono::nanoseconds>(timeStep).count();
    if (it->second.readAt - identitaet->modified > schritt &&
        it->second.readAt - identitaet->changed > schritt) {
      return it->second.usable ? &it->second.text : nullptr;
    }
  }
  // Too many files kept: start again (a panel has one or two).
  constexpr std::size_t kDateien = 16;
  if (kept_.size() >= kDateien) kept_.clear();
  Kept neu;
  neu.identity = *identitaet;
  neu.readAt = jetzt;
  ++wholeReads_;
  std::string fehler;
  // Read as bytes: the names and values are in the system's 8-bit code page.
  neu.usable = readWhole(datei.file.get(), kFileLimit, neu.text, fehler);
  const bool warVerwendbar = !kept_.contains(fileName) || kept_[fileName].usable;
  if (!neu.usable && warVerwendbar) problem(fileName + ": not read: " + fehler);
  Kept& k = kept_[fileName] = std::move(neu);
  return k.usable ? &k.text : nullptr;
}

}  // namespace tarvo::platform

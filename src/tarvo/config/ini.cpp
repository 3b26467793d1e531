#include "tarvo/config/ini.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "tarvo/platform/beneath.h"
#include "tarvo/platform/failure.h"
#include "tarvo/services/procedure.h"
#include "tarvo/state/module.h"

namespace tarvo {

namespace {

// --- text ------------------------------------------------------------------

constexpr unsigned char u8(char c) {
  return static_cast<unsigned char>(c);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t utf8Laenge(std::string_view s, std::size_t i) {
  const unsigned char c = u8(s[i]);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  const unsigned char c1 = u8(s[i + 1]);
  if (c1 < lo || c1 > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    const unsigned char ck = u8(s[i + k]);
    if (ck < 0x80 || ck > 0xBF) return 0;
  }
  return n;
}

// The bytes from i on up to the first one beyond ASCII (or the end): an
// INI file is mostly ASCII, so eight bytes at a time.
std::size_t asciiBis(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHoheBits = 0x8080808080808080ULL;
  while (i + 8 <= s.size()) {
    std::uint64_t acht = 0;
    std::memcpy(&acht, s.data() + i, 8);
    if ((acht & kHoheBits) != 0) break;
    i += 8;
  }
  while (i < s.size() && u8(s[i]) < 0x80) ++i;
  return i;
}

bool gueltigesUtf8(std::string_view s) {
  for (std::size_t i = asciiBis(s, 0); i < s.size(); i = asciiBis(s, i)) {
    const std::size_t n = utf8Laenge(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void codepunktAnhaengen(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 control
// of the same number, as the system's conversion does.
constexpr char32_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string ausCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (const char ch : s) {
    const unsigned char c = u8(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      codepunktAnhaengen(out, kCp1252[c - 0x80]);
    } else {
      codepunktAnhaengen(out, c);
    }
  }
  return out;
}

// UTF-8 with every invalid byte replaced by U+FFFD.
std::string utf8Bereinigt(std::string_view s) {
  if (gueltigesUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8Laenge(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Upper-cases the letter that starts at s[i] in place; returns the bytes
// it covers. Only mappings that keep the byte length.
std::size_t grossBuchstabe(std::string& s, std::size_t i) {
  const unsigned char c = u8(s[i]);
  if (c >= 'a' && c <= 'z') {
    s[i] = static_cast<char>(c - 0x20);
    return 1;
  }
  if (c < 0x80 || i + 1 >= s.size()) return 1;
  const unsigned char d = u8(s[i + 1]);
  if (c == 0xC3 && d >= 0xA0 && d <= 0xBE && d != 0xB7) {  // à..þ without ÷
    s[i + 1] = static_cast<char>(d - 0x20);
    return 2;
  }
  if (c == 0xC3 && d == 0xBF) {  // ÿ -> Ÿ
    s[i] = static_cast<char>(0xC5);
    s[i + 1] = static_cast<char>(0xB8);
    return 2;
  }
  if (c == 0xC5 && (d == 0xA1 || d == 0x93 || d == 0xBE)) {  // š œ ž
    s[i + 1] = static_cast<char>(d - 1);
    return 2;
  }
  return 1;
}

// True when the first pattern.size() bytes of `text`, upper-cased, equal
// `pattern` (already upper-cased); with `ganz`, text must be exactly that long.
bool gleichGross(std::string_view text, std::string_view pattern, bool ganz) {
  if (text.size() < pattern.size() || (ganz && text.size() != pattern.size())) return false;
  // ASCII letters map one by one, so most lines are told apart at their
  // first bytes without a copy.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    unsigned char c = u8(text[i]);
    if (c >= 0x80) {
      // One more byte than compared, so a letter cut at the end is seen whole.
      std::string kopf(text.substr(0, pattern.size() + 1));
      for (std::size_t k = 0; k < kopf.size();) k += grossBuchstabe(kopf, k);
      return std::string_view(kopf).substr(0, pattern.size()) == pattern;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 0x20);
    if (c != u8(pattern[i])) return false;
  }
  return true;
}

// --- the file ----------------------------------------------------------------

struct DateiSchliessen {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Datei = std::unique_ptr<std::FILE, DateiSchliessen>;

// Opens an ordinary file for reading; null when it cannot be opened. It is
// opened without waiting and checked on the open descriptor, so a FIFO of
// that name is refused at once and the file checked is the file read.
Datei oeffne(const std::string& name) {
  if (name.empty()) return nullptr;
  platform::Opened f = platform::openRegular(name, platform::Access::Read);
  if (!f) return nullptr;
  std::FILE* datei = ::fdopen(f.file.get(), "rb");
  if (datei == nullptr) return nullptr;
  static_cast<void>(f.file.release());
  return Datei(datei);
}

// The bytes of the file; stops early once it surely holds more than
// `maxZeilen` lines. A file larger than kIniMaxBytes fails the caller.
std::string leseBytes(std::FILE* f, const std::string& name, std::size_t maxZeilen) {
  constexpr std::size_t kStueck = 65536;
  std::string bytes;
  std::size_t zeilenEnden = 0;
  for (;;) {
    const std::size_t schon = bytes.size();
    bytes.resize(schon + kStueck);
    const std::size_t n = std::fread(bytes.data() + schon, 1, kStueck, f);
    bytes.resize(schon + n);
    if (bytes.size() > kIniMaxBytes) {
      throw Failure(fehler::Index,
                    "File '" + name + "' is larger than " + std::to_string(kIniMaxBytes) + " bytes",
                    kQuelleModul);
    }
    if (n < kStueck) break;
    // Only a file that goes on needs its line ends counted; each line end
    // takes at most two bytes.
    const auto stueck = bytes.cbegin() + static_cast<std::ptrdiff_t>(schon);
    zeilenEnden += static_cast<std::size_t>(std::count(stueck, bytes.cend(), '\n') +
                                            std::count(stueck, bytes.cend(), '\r'));
    if (zeilenEnden > 2 * (maxZeilen + 1)) break;
  }
  if (std::ferror(f) != 0) throw Failure(fehler::Geraet, {}, kQuelleModul);
  return bytes;
}

// The position of the next CR or LF from i on, or the end: eight bytes at a
// time while none of them is one.
std::size_t zeilenende(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kEins = 0x0101010101010101ULL;
  constexpr std::uint64_t kHoheBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kLf = kEins * '\n';
  constexpr std::uint64_t kCr = kEins * '\r';
  while (i + 8 <= s.size()) {
    std::uint64_t acht = 0;
    std::memcpy(&acht, s.data() + i, 8);
    // x holds a zero byte exactly when (x - 0x01..01) & ~x & 0x80..80 is
    // not 0; a zero byte of acht ^ kLf is an LF.
    const std::uint64_t lf = acht ^ kLf;
    const std::uint64_t cr = acht ^ kCr;
    if (((((lf - kEins) & ~lf) | ((cr - kEins) & ~cr)) & kHoheBits) != 0) break;
    i += 8;
  }
  while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
  return i;
}

// Builds the index of the sections of lines 1..anzahl: every line that
// begins with "[" ends the section before it; the first header of a name
// is the one that counts.
void sektionenVerzeichnen(Module& m, int anzahl) {
  m.IniSektionen.clear();
  Module::IniSektion* vorige = nullptr;
  for (int z = 1; z <= anzahl; ++z) {
    const std::string& zeile = m.IniZeilen[static_cast<std::size_t>(z)];
    if (zeile.empty() || zeile.front() != '[') continue;
    if (vorige != nullptr) vorige->ende = static_cast<std::int16_t>(z);
    const auto [it, neu] =
        m.IniSektionen.try_emplace(UCase(zeile), Module::IniSektion{static_cast<std::int16_t>(z), 0});
    vorige = neu ? &it->second : nullptr;
  }
  if (vorige != nullptr) vorige->ende = static_cast<std::int16_t>(anzahl + 1);
  m.IniSektionenFuer = static_cast<std::int16_t>(anzahl);
}

}  // namespace

std::string UCase(std::string_view text) {
  std::string s(text);
  for (std::size_t i = 0; i < s.size();) i += grossBuchstabe(s, i);
  return s;
}

std::size_t IniZeilenLesen(std::string_view bytes, std::vector<std::string>& zeilen, std::size_t maxZeilen) {
  enum class Art : std::uint8_t { Utf8, Utf8Bereinigen, Cp1252 };
  Art art = Art::Utf8;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    art = gueltigesUtf8(bytes) ? Art::Utf8 : Art::Utf8Bereinigen;
  } else if (!gueltigesUtf8(bytes)) {
    art = Art::Cp1252;
  }
  if (zeilen.size() < maxZeilen + 1) zeilen.resize(maxZeilen + 1);
  std::size_t n = 0;
  std::size_t anfang = 0;
  const auto zeile = [&](std::size_t ende) {
    if (n == maxZeilen) throw Failure(fehler::Index, {}, kQuelleModul);
    const std::string_view roh = bytes.substr(anfang, ende - anfang);
    std::string& ziel = zeilen[++n];
    switch (art) {
      case Art::Utf8: ziel.assign(roh); break;
      case Art::Utf8Bereinigen: ziel = utf8Bereinigt(roh); break;
      case Art::Cp1252: ziel = ausCp1252(roh); break;
    }
  };
  for (std::size_t i = zeilenende(bytes, 0); i < bytes.size(); i = zeilenende(bytes, anfang)) {
    zeile(i);
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    anfang = i + 1;
  }
  if (anfang < bytes.size()) zeile(bytes.size());
  return n;
}

bool OpenIni(Module& m, const std::string& DateiName, bool PfadAufloesen, bool Meldung) {
  Procedure p{m, "OpenIni", kQuelleModul};
  bool ergebnis = false;
  Datei datei;
  p.step([&] {
    m.IniZeilenAnzahl = 0;
    // The lines change: the next look-up indexes them anew.
    m.IniSektionenFuer = -1;
  });
  p.step([&] {
    // A name that cannot be resolved must not leave the previous file's
    // name in place: that file would be read instead.
    m.IniDateiName.clear();
    m.IniDateiName = PfadAufloesen ? m.umgebung().VollerPfad(DateiName) : DateiName;
  });
  if (!m.IniGeladen) {
    // A file that cannot be opened, for whatever reason, is "not found":
    // no report, the buffer counts as in use with no lines.
    datei = oeffne(m.IniDateiName);
    if (!datei) {
      if (Meldung) {
        p.step([&] { m.plattform().messageBox().show("File '" + m.IniDateiName + "' not found"); });
      }
      m.IniGeladen = true;
      return false;
    }
    // Read with trapping off: a failure (line 5001, a read error) leaves
    // at once for the caller to report; the buffer is then not in use and
    // holds no lines, and the file is released on the way out.
    const std::size_t n = IniZeilenLesen(leseBytes(datei.get(), m.IniDateiName, kIniMaxZeilen), m.IniZeilen,
                                         static_cast<std::size_t>(kIniMaxZeilen));
    m.IniZeilenAnzahl = static_cast<std::int16_t>(n);
    ergebnis = true;
  }
  m.IniGeladen = true;
  datei.reset();
  return ergebnis;
}

void CloseIni(Module& m) {
  Procedure p{m, "CloseIni", kQuelleModul};
  if (m.IniGeladen) m.IniGeladen = false;
}

std::string FindeIniEintrag(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung) {
  Procedure p{m, "FindeIniEintrag", kQuelleModul};
  const int anzahl = std::min<int>(m.IniZeilenAnzahl, kIniMaxZeilen);
  if (m.IniSektionenFuer != anzahl) sektionenVerzeichnen(m, anzahl);
  // A header matches when the whole line, upper-cased, is "[" SEKTION "]":
  // such a line begins with "[", so it is one of those in the index.
  const auto sektion = m.IniSektionen.find("[" + UCase(Sektion) + "]");
  if (sektion != m.IniSektionen.end()) {
    const std::string name = UCase(Eintrag) + "=";
    for (int z = sektion->second.kopf + 1; z < sektion->second.ende; ++z) {
      const std::string& zeile = m.IniZeilen[static_cast<std::size_t>(z)];
      if (gleichGross(zeile, name, false)) return zeile.substr(name.size());
    }
  }
  if (Meldung) {
    p.step([&] {
      m.plattform().messageBox().show("Section [" + Sektion + "] or Entry '" + Eintrag + "' in file '" +
                                      m.IniDateiName + "' not found");
    });
  }
  return {};
}

std::string InputIniString(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung) {
  Procedure p{m, "InputIniString", kQuelleModul};
  return p.value<std::string>([&] { return FindeIniEintrag(m, Sektion, Eintrag, Meldung); }, {});
}

bool InputIniBoolean(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung) {
  Procedure p{m, "InputIniBoolean", kQuelleModul};
  const auto wert = p.value<std::string>([&] { return FindeIniEintrag(m, Sektion, Eintrag, Meldung); }, {});
  return UCase(wert) == "TRUE";
}

}  // namespace tarvo

// Fuzzes the INI line buffer: any bytes as the control's INI file, loaded
// with OpenIni and searched with the lookups the display start makes and
// with names taken from the file itself. Checks that every stored line is
// valid UTF-8, that a found value is the end of a stored line and the one
// a search line by line finds, and that upper-casing keeps the length.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "tarvo/config/ini.h"
#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"
#include "tarvo/state/module.h"

namespace {

class StillePlattform : public tarvo::platform::Plattform {
 public:
  class Stumm : public tarvo::platform::MessageBox {
   public:
    void show(const std::string& /*text*/) override {}
  };
  class KeinBild : public tarvo::platform::PictureLoader {
   public:
    std::shared_ptr<tarvo::platform::Picture> load(const std::string& /*n*/) override { return nullptr; }
  };
  std::shared_ptr<tarvo::platform::VariableObject> createVariableObject() override { return nullptr; }
  std::shared_ptr<tarvo::platform::Umgebung> createUmgebung() override { return nullptr; }
  std::shared_ptr<tarvo::platform::ErrorServer> createErrorServer() override { return nullptr; }
  std::shared_ptr<tarvo::platform::DatabaseEngine> createDatabaseEngine() override { return nullptr; }
  tarvo::platform::MessageBox& messageBox() override { return stumm; }
  tarvo::platform::PictureLoader& pictureLoader() override { return bilder; }
  Stumm stumm;
  KeinBild bilder;
};

bool gueltig(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// The buffer's rules, line by line without an index: the first line that
// is the header (letter case aside), then its lines up to the next one
// beginning with "[".
std::string linear(const tarvo::Module& m, const std::string& sektion, const std::string& eintrag) {
  const std::string kopf = "[" + tarvo::UCase(sektion) + "]";
  const std::string name = tarvo::UCase(eintrag) + "=";
  int z = 1;
  while (z <= m.IniZeilenAnzahl && tarvo::UCase(m.IniZeilen[static_cast<std::size_t>(z)]) != kopf) ++z;
  for (++z; z <= m.IniZeilenAnzahl; ++z) {
    const std::string& zeile = m.IniZeilen[static_cast<std::size_t>(z)];
    if (!zeile.empty() && zeile.front() == '[') break;
    const std::string anfang = tarvo::UCase(zeile.substr(0, name.size() + 1)).substr(0, name.size());
    if (anfang == name) return zeile.substr(name.size());
  }
  return {};
}

const std::string& datei() {
  static const std::string name = "/tmp/tarvo_ini_fuzz_" + std::to_string(::getpid()) + ".ini";
  return name;
}

void pruefe(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (std::FILE* f = std::fopen(datei().c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  } else {
    return 0;
  }

  StillePlattform plattform;
  tarvo::Module m{plattform};
  try {
    if (!tarvo::OpenIni(m, datei(), false, true)) std::abort();
  } catch (const tarvo::Failure& f) {
    // More than 5000 lines: the load fails and leaves the buffer free.
    pruefe(f.number() == tarvo::fehler::Index && !m.IniGeladen && m.IniZeilenAnzahl == 0);
    return 0;
  }
  pruefe(m.IniZeilenAnzahl >= 0 && m.IniZeilenAnzahl <= tarvo::kIniMaxZeilen);

  const auto istZeilenende = [&](const std::string& wert) {
    if (wert.empty()) return true;
    for (int z = 1; z <= m.IniZeilenAnzahl; ++z) {
      const std::string& zeile = m.IniZeilen[static_cast<std::size_t>(z)];
      if (zeile.size() >= wert.size() && zeile.compare(zeile.size() - wert.size(), wert.size(), wert) == 0)
        return true;
    }
    return false;
  };

  for (int z = 1; z <= m.IniZeilenAnzahl; ++z) {
    const std::string& zeile = m.IniZeilen[static_cast<std::size_t>(z)];
    pruefe(gueltig(zeile));
    pruefe(tarvo::UCase(zeile).size() == zeile.size());
  }

  // The display start's lookups.
  for (int i = 1; i <= 10; ++i) {
    const std::string f = "F" + std::to_string(i);
    (void)tarvo::InputIniBoolean(m, "Machine1", f, false);
    const std::string wert = tarvo::InputIniString(m, "Footer", f, true);
    pruefe(istZeilenende(wert));
    pruefe(wert == linear(m, "Footer", f));
  }
  // Names out of the file: headers as sections, the text before "=" as entries.
  std::string sektion;
  const int bis = std::min<int>(m.IniZeilenAnzahl, 64);
  for (int z = 1; z <= bis; ++z) {
    const std::string zeile = m.IniZeilen[static_cast<std::size_t>(z)];
    if (zeile.size() >= 2 && zeile.front() == '[' && zeile.back() == ']') {
      sektion = zeile.substr(1, zeile.size() - 2);
      continue;
    }
    const std::size_t gleich = zeile.find('=');
    if (gleich == std::string::npos) continue;
    const std::string wert = tarvo::FindeIniEintrag(m, sektion, zeile.substr(0, gleich), true);
    pruefe(istZeilenende(wert));
    pruefe(wert == linear(m, sektion, zeile.substr(0, gleich)));
  }
  tarvo::CloseIni(m);
  pruefe(!m.IniGeladen);
  return 0;
}

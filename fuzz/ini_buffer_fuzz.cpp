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

class QuietPlatform : public tarvo::platform::Plattform {
 public:
  class NoMessages : public tarvo::platform::MessageBox {
   public:
    void show(const std::string& /*text*/) override {}
  };
  class NoPictures : public tarvo::platform::PictureLoader {
   public:
    std::shared_ptr<tarvo::platform::Picture> load(const std::string& /*n*/) override { return nullptr; }
  };
  std::shared_ptr<tarvo::platform::VariableObject> createVariableObject() override { return nullptr; }
  std::shared_ptr<tarvo::platform::Umgebung> createUmgebung() override { return nullptr; }
  std::shared_ptr<tarvo::platform::ErrorServer> createErrorServer() override { return nullptr; }
  std::shared_ptr<tarvo::platform::DatabaseEngine> createDatabaseEngine() override { return nullptr; }
  tarvo::platform::MessageBox& messageBox() override { return messages; }
  tarvo::platform::PictureLoader& pictureLoader() override { return pictures; }
  NoMessages messages;
  NoPictures pictures;
};

bool validUtf8(std::string_view s) {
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
std::string linear(const tarvo::Module& m, const std::string& section, const std::string& entry) {
  const std::string header = "[" + tarvo::UCase(section) + "]";
  const std::string name = tarvo::UCase(entry) + "=";
  int z = 1;
  while (z <= m.IniZeilenAnzahl && tarvo::UCase(m.IniZeilen[static_cast<std::size_t>(z)]) != header) ++z;
  for (++z; z <= m.IniZeilenAnzahl; ++z) {
    const std::string& line = m.IniZeilen[static_cast<std::size_t>(z)];
    if (!line.empty() && line.front() == '[') break;
    const std::string start = tarvo::UCase(line.substr(0, name.size() + 1)).substr(0, name.size());
    if (start == name) return line.substr(name.size());
  }
  return {};
}

const std::string& iniFile() {
  static const std::string name = "/tmp/tarvo_ini_fuzz_" + std::to_string(::getpid()) + ".ini";
  return name;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (std::FILE* f = std::fopen(iniFile().c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  } else {
    return 0;
  }

  QuietPlatform platform;
  tarvo::Module m{platform};
  try {
    if (!tarvo::OpenIni(m, iniFile(), false, true)) std::abort();
  } catch (const tarvo::Failure& f) {
    // More than 5000 lines: the load fails and leaves the buffer free.
    check(f.number() == tarvo::fehler::Index && !m.IniGeladen && m.IniZeilenAnzahl == 0);
    return 0;
  }
  check(m.IniZeilenAnzahl >= 0 && m.IniZeilenAnzahl <= tarvo::kIniMaxZeilen);

  const auto endsALine = [&](const std::string& value) {
    if (value.empty()) return true;
    for (int z = 1; z <= m.IniZeilenAnzahl; ++z) {
      const std::string& line = m.IniZeilen[static_cast<std::size_t>(z)];
      if (line.size() >= value.size() && line.compare(line.size() - value.size(), value.size(), value) == 0)
        return true;
    }
    return false;
  };

  for (int z = 1; z <= m.IniZeilenAnzahl; ++z) {
    const std::string& line = m.IniZeilen[static_cast<std::size_t>(z)];
    check(validUtf8(line));
    check(tarvo::UCase(line).size() == line.size());
  }

  // The display start's lookups.
  for (int i = 1; i <= 10; ++i) {
    const std::string f = "F" + std::to_string(i);
    (void)tarvo::InputIniBoolean(m, "Machine1", f, false);
    const std::string value = tarvo::InputIniString(m, "Footer", f, true);
    check(endsALine(value));
    check(value == linear(m, "Footer", f));
  }
  // Names out of the file: headers as sections, the text before "=" as entries.
  std::string section;
  const int last = std::min<int>(m.IniZeilenAnzahl, 64);
  for (int z = 1; z <= last; ++z) {
    const std::string line = m.IniZeilen[static_cast<std::size_t>(z)];
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string value = tarvo::FindeIniEintrag(m, section, line.substr(0, equals), true);
    check(endsALine(value));
    check(value == linear(m, section, line.substr(0, equals)));
  }
  tarvo::CloseIni(m);
  check(!m.IniGeladen);
  return 0;
}

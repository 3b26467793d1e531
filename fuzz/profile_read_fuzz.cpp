// Fuzzes the legacy profile read with arbitrary file text and names.
//
// Input layout: one byte with the length of the section name, one with the
// length of the entry name, then the two names, then the file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tarvo/platform/profile_read.h"

namespace {

std::string gross(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t laengeSektion = data[0] % 32;
  const std::size_t laengeEintrag = data[1] % 32;
  if (size < 2 + laengeSektion + laengeEintrag) return 0;
  const std::string_view alles(reinterpret_cast<const char*>(data), size);
  const std::string_view sektion = alles.substr(2, laengeSektion);
  const std::string_view eintrag = alles.substr(2 + laengeSektion, laengeEintrag);
  const std::string_view inhalt = alles.substr(2 + laengeSektion + laengeEintrag);

  const std::uint32_t wert = tarvo::platform::profilInt(inhalt, sektion, eintrag, -1);
  // The read is a pure function of its input, and names match without
  // regard to the case of their letters.
  if (tarvo::platform::profilInt(inhalt, sektion, eintrag, -1) != wert) std::abort();
  if (tarvo::platform::profilInt(inhalt, gross(sektion), gross(eintrag), -1) != wert) std::abort();
  // The default is only ever what a missing or empty entry gives.
  const std::uint32_t mitAnderemStandard = tarvo::platform::profilInt(inhalt, sektion, eintrag, 7);
  if (mitAnderemStandard != wert && !(wert == 0xFFFFFFFFU && mitAnderemStandard == 7U)) std::abort();
  return 0;
}

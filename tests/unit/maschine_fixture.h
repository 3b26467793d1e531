// A control for machine "W2" on the recording fakes, set up the way the
// start-up leaves it (members set directly, subscriptions bound), with the
// machine's arrays in the variable store. Tests of reading, writing and the
// operator entry build on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "tarvo/platform/items.h"

namespace tarvo::test {

inline constexpr const char* kM = "W2";

// An array of `n` 16-bit values basis, basis + 1, ...
inline Value zahlen(int n, int basis) {
  Array a;
  for (int i = 0; i < n; ++i) a.emplace_back(static_cast<std::int16_t>(basis + i));
  return a;
}

class MaschinenFixture : public TarvoFixture {
 protected:
  void SetUp() override {
    erzeugeFuer(kM);
    modul.FaktorX = 1;
    modul.FaktorY = 1;
    container.varServer("Grenze").item = namen::grenze(kM);
    container.varServer("DrehzahlEmpfang").item = namen::drehzahl(kM);
    container.varServer("DrehwinkelEmpfang").item = namen::drehstop(kM);

    vars().set(namen::dreh(kM), zahlen(20, 100));
    vars().set(namen::drehZs(kM), zahlen(8, 200));
    vars().set(namen::drehZi(kM), zahlen(8, 300));
    vars().set(namen::drehAender(kM), std::int16_t{0});
    vars().set(namen::grenze(kM), std::int16_t{1500});
    vars().set(namen::drehzahl(kM), std::int16_t{1234});
    vars().set(namen::drehstop(kM), std::int16_t{45});
    vars().set(namen::kMaschinenAnzahl, std::int16_t{1});
    plattform.log.clear();
  }

  // Row kinds of rows 21 to 28.
  void zeilenArten(const std::vector<std::int16_t>& arten) {
    for (std::size_t j = 0; j < arten.size(); ++j) control->EinAusgang(21 + static_cast<int>(j)) = arten[j];
  }

  FakeFußzeile& fz() { return *container.footer; }
  FakeFußzeile::Key& key(int k) { return fz().keys[k]; }
  FakeEingabemaske& maske() { return *container.mask; }
  FakeIniEingabe& ini() { return *container.iniEntry; }
  FakeVarIn& feld(int r) { return container.setpoint(r); }
  std::vector<std::string> berichte() const { return plattform.reportNames(); }
};

}  // namespace tarvo::test

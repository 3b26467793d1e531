// A control on recording fakes: the platform, a fresh module and a
// container with the fixed child set. Tests set items and files, raise
// events and check what came out, in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes.h"
#include "tarvo/control/tarvo.h"
#include "tarvo/state/module.h"

namespace tarvo::test {

class TarvoFixture : public ::testing::Test {
 protected:
  TarvoFixture() {
    modul.modulDatei = [] { return std::string("/opt/panel/Tarvo.so"); };
  }

  // Creates the control (its child set), without Initialize.
  Tarvo& erzeuge() {
    control = std::make_unique<Tarvo>(modul, container);
    return *control;
  }

  // Creates the control for machine `bez` with what the start-up gives it:
  // the first machine, level 2, entry allowed, every key light grey, the
  // 1280 page.
  Tarvo& erzeugeFuer(const std::string& bez) {
    Tarvo& t = erzeuge();
    t.MaschinenBez = bez;
    t.AktMaschine = 1;
    t.Passwort = 2;
    t.EingabeErlaubt = true;
    for (int k = 1; k <= 11; ++k) t.TastenFarbe(k) = kHellgrau;
    modul.Aufloesung = 1280;
    modul.AufloesungText = "1280";
    return t;
  }

  FakeVariableObject& vars() { return *plattform.vars; }

  FakePlattform plattform;
  Module modul{plattform};
  FakeContainer container{&plattform.log, plattform.vars.get()};
  std::unique_ptr<Tarvo> control;
};

}  // namespace tarvo::test

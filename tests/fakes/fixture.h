// A control on recording fakes: the platform, a fresh module and a
// container with the fixed child set. Tests set items and files, raise
// events and check what came out, in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>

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

  FakeVariableObject& vars() { return *plattform.vars; }

  FakePlattform plattform;
  Module modul{plattform};
  FakeContainer container{&plattform.log, plattform.vars.get()};
  std::unique_ptr<Tarvo> control;
};

}  // namespace tarvo::test

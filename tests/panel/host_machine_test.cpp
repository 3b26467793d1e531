// The simulated machine over a plain item map: the rate follows the applied
// setpoint with inertia, the angle turns and wraps, the drying drum turns
// with its factor, the output rows produce values, the limit bounds the
// rate, and the change flag is taken over and reset to 0.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "host_fixture.h"
#include "panel/machine/simulated_machine.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/profile_read.h"

namespace panel::machine {
namespace {

namespace n = tarvo::namen;

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarvo::test::qtApp();
    items_.read = [this](const std::string& name) {
      const auto it = store_.find(name);
      if (it == store_.end())
        throw tarvo::Failure(tarvo::fehler::UnbekanntesItem, "Unknown item '" + name + "'");
      return it->second;
    };
    items_.write = [this](const std::string& name, const tarvo::Value& v) {
      if (!store_.contains(name)) throw tarvo::Failure(tarvo::fehler::UnbekanntesItem);
      if (!(store_[name] == v)) writes_.push_back(name);
      store_[name] = v;
    };
  }

  void define(const std::string& m, std::int16_t rate, std::int16_t limit, bool second) {
    tarvo::Array dreh(16, tarvo::Value(std::int16_t{0}));
    dreh[0] = tarvo::Value(rate);
    store_[n::dreh(m)] = tarvo::Value(dreh);
    store_[n::drehAender(m)] = tarvo::Value(std::int16_t{0});
    store_[n::grenze(m)] = tarvo::Value(limit);
    store_[n::drehstop(m)] = tarvo::Value(std::int16_t{0});
    store_[n::trodreh(m)] = tarvo::Value(std::int16_t{0});
    store_[n::drehzahl(m)] = tarvo::Value(std::int16_t{0});
    if (second) {
      tarvo::Array zs(8, tarvo::Value(std::int16_t{0}));
      for (int k = 0; k < 4; ++k)
        zs[static_cast<std::size_t>(k)] = tarvo::Value(static_cast<std::int16_t>(100 * (k + 1)));
      store_[n::drehZs(m)] = tarvo::Value(zs);
      store_[n::drehZi(m)] = tarvo::Value(tarvo::Array(8, tarvo::Value(std::int16_t{0})));
    }
  }

  int rate(const std::string& m) { return tarvo::CInt(store_.at(n::drehzahl(m))); }

  std::map<std::string, tarvo::Value> store_;
  std::vector<std::string> writes_;
  Items items_;
};

TEST_F(MachineTest, RateFollowsTheAppliedSetpointWithInertiaWithinTheLimit) {
  define("W1", 300, 1000, false);
  SimulatedMachine sim(items_, {{"W1", 0, false}}, 200);
  sim.apply("W1");
  std::vector<int> seen;
  for (int i = 0; i < 60; ++i) {
    sim.step();
    seen.push_back(rate("W1"));
  }
  EXPECT_GT(seen.front(), 0);
  EXPECT_LT(seen.front(), 100) << "no jump to the setpoint";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 300);

  // A setpoint above the limit: the rate stops at the limit.
  store_[n::grenze("W1")] = tarvo::Value(std::int16_t{200});
  for (int i = 0; i < 60; ++i) sim.step();
  EXPECT_EQ(rate("W1"), 200);
}

TEST_F(MachineTest, ChangeFlagIsTakenOverAndResetToZero) {
  define("W1", 100, 1000, false);
  SimulatedMachine sim(items_, {{"W1", 0, false}}, 200);
  sim.apply("W1");
  EXPECT_EQ(sim.target("W1"), 100);

  // New setpoints without the flag are not applied ...
  store_[n::dreh("W1")].element(0) = tarvo::Value(std::int16_t{250});
  sim.step();
  EXPECT_EQ(sim.target("W1"), 100);
  // ... with it they are, and the flag goes back to 0.
  store_[n::drehAender("W1")] = tarvo::Value(std::int16_t{1});
  sim.step();
  EXPECT_EQ(sim.target("W1"), 250);
  EXPECT_EQ(store_.at(n::drehAender("W1")), tarvo::Value(std::int16_t{0}));
}

TEST_F(MachineTest, AngleTurnsAndWrapsDrumTurnsOutputRowsProduceValues) {
  define("W1", 600, 1000, false);
  define("W3", 400, 1000, true);
  SimulatedMachine sim(items_, {{"W1", 4, false}, {"W3", 0, true}}, 200);
  sim.apply("W1");
  sim.apply("W3");
  std::set<int> angles;
  tarvo::Value lastZi;
  int ziChanges = 0;
  for (int i = 0; i < 80; ++i) {
    sim.step();
    const int a = tarvo::CInt(store_.at(n::drehstop("W1")));
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 360);
    angles.insert(a);
    if (!(store_.at(n::drehZi("W3")) == lastZi)) ++ziChanges;
    lastZi = store_.at(n::drehZi("W3"));
  }
  EXPECT_GT(angles.size(), 10U);
  EXPECT_EQ(tarvo::CInt(store_.at(n::trodreh("W1"))), 150) << "600 / factor 4";
  EXPECT_EQ(ziChanges, 80) << "output rows change every step";
  const tarvo::Array& zi = lastZi.array();
  ASSERT_EQ(zi.size(), 8U);
  // Up to speed, each output follows its input row's flow.
  EXPECT_NEAR(tarvo::CInt(zi[0]), 100, 10);
  EXPECT_NEAR(tarvo::CInt(zi[3]), 400, 25);
  EXPECT_NEAR(tarvo::CInt(zi[4]), 100, 10);
  // A machine without a second column or drum writes neither.
  EXPECT_FALSE(store_.contains(n::drehZi("W1")));
  EXPECT_EQ(store_.at(n::trodreh("W3")), tarvo::Value(std::int16_t{0}));
}

TEST_F(MachineTest, MachinesComeFromThePanelItemsAndProgramIni) {
  store_[n::kMaschinenAnzahl] = tarvo::Value(std::int16_t{3});
  store_[n::maschinenBez(1)] = tarvo::Value("W1");
  store_[n::maschinenBez(2)] = tarvo::Value("W2");
  // Machine 3 has no designation item: it is left out.
  const std::string ini = ::testing::TempDir() + "/host_machine_program.ini";
  std::ofstream(ini)
      << "[Machine1]\r\nTarvoFactorDryingDrum=4\r\n[machine2]\r\nTarvoFactorDryingDrum=1000\r\n"
         "TarvoInOrOutput3=3\r\n";
  tarvo::platform::LegacyProfileRead profile;
  const auto machines = SimulatedMachine::fromPanel(items_, profile, ini);
  ASSERT_EQ(machines.size(), 2U);
  EXPECT_EQ(machines[0].designation, "W1");
  EXPECT_EQ(machines[0].dryingDrumFactor, 4);
  EXPECT_FALSE(machines[0].secondColumn);
  EXPECT_EQ(machines[1].designation, "W2");
  EXPECT_EQ(machines[1].dryingDrumFactor, 0) << "1000 is no drying drum";
  EXPECT_TRUE(machines[1].secondColumn);
}

TEST_F(MachineTest, MissingItemsAreNotPlayedAndDoNotStopTheOthers) {
  define("W1", 300, 1000, false);
  SimulatedMachine sim(items_, {{"GONE", 4, true}, {"W1", 0, false}}, 200);
  sim.apply("GONE");
  sim.apply("W1");
  for (int i = 0; i < 5; ++i) sim.step();
  EXPECT_GT(rate("W1"), 0);
}

}  // namespace
}  // namespace panel::machine

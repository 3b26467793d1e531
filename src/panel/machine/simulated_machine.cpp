/*
 * Moves a model of each configured machine on by one fixed time step per timer tick and trades
 * values with the panel through the two Items functions. Within a step, stepOne first looks at the
 * change flag and, when it is set, copies the setpoints into State, then computes rate, angle,
 * drum and flows from that copy. A setpoint written without the flag therefore changes nothing
 * until the next takeover or start(). The limit is read anew in each step.
 */
#include "simulated_machine.h"

#include <algorithm>
#include <cmath>

#include "tarvo/platform/failure.h"
#include "tarvo/platform/items.h"

namespace panel::machine {

namespace {

// Rate time constant of the drum drive, in seconds.
constexpr double kInertia = 1.5;

// An option of machine n from the machine-wide file: the low 16 bits of the
// profile read with the default -1, as the control reads it.
std::int16_t option(tarvo::platform::ProfileRead& profile, const std::string& file, int n,
                    const std::string& key) {
  return static_cast<std::int16_t>(
      profile.getPrivateProfileInt("Machine" + std::to_string(n), key, -1, file));
}

std::int16_t toInt16(double v) {
  return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace

SimulatedMachine::SimulatedMachine(Items items, std::vector<MachineConfig> machines, int stepMs)
    : items_(std::move(items)), machines_(std::move(machines)), stepMs_(stepMs) {
  for (const MachineConfig& c : machines_) {
    State s;
    s.config = c;
    states_.push_back(std::move(s));
  }
  timer_.setInterval(stepMs_);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

// A machine without a readable designation is left out while the others keep their own n: with a
// count of 3 and no name for 2, sections Machine1 and Machine3 are still read.
std::vector<MachineConfig> SimulatedMachine::fromPanel(const Items& items,
                                                       tarvo::platform::ProfileRead& profile,
                                                       const std::string& programIniPath) {
  std::vector<MachineConfig> out;
  int count = 0;
  try {
    count = tarvo::CInt(items.read(tarvo::namen::kMaschinenAnzahl));
  } catch (const tarvo::Failure&) {
    return out;
  }
  for (int n = 1; n <= count; ++n) {
    MachineConfig c;
    try {
      c.designation = tarvo::CStr(items.read(tarvo::namen::maschinenBez(n)));
    } catch (const tarvo::Failure&) {
      continue;
    }
    const std::int16_t f = option(profile, programIniPath, n, "TarvoFactorDryingDrum");
    // Outside the range, as with the -1 of a missing key, the factor stays 0, and stepOne then
    // skips the drum and its division.
    if (f > 0 && f < 1000) c.dryingDrumFactor = f;
    for (int k = 1; k <= 8; ++k) {
      if (option(profile, programIniPath, n, "TarvoInOrOutput" + std::to_string(k)) > 1)
        c.secondColumn = true;
    }
    out.push_back(std::move(c));
  }
  return out;
}

void SimulatedMachine::start() {
  for (const MachineConfig& c : machines_) apply(c.designation);
  timer_.start();
}

void SimulatedMachine::stop() {
  timer_.stop();
}

void SimulatedMachine::step() {
  for (State& s : states_) stepOne(s);
}

double SimulatedMachine::target(const std::string& designation) const {
  for (const State& s : states_) {
    if (s.config.designation == designation) return s.target;
  }
  return 0;
}

void SimulatedMachine::apply(const std::string& designation) {
  for (State& s : states_) {
    if (s.config.designation != designation) continue;
    const std::string& m = s.config.designation;
    try {
      s.target = tarvo::CDbl(items_.read(tarvo::namen::dreh(m)).element(0));
    } catch (const tarvo::Failure&) {
      // No setpoint array: the machine stands.
    }
    if (s.config.secondColumn) {
      try {
        const tarvo::Value zs = items_.read(tarvo::namen::drehZs(m));
        s.inputs.clear();
        for (const tarvo::Value& v : zs.array()) s.inputs.push_back(tarvo::CDbl(v));
      } catch (const tarvo::Failure&) {
        s.inputs.clear();
      }
    }
  }
}

// Needs clamp_ to be set, which stepOne checks. With a clamp of 120, an element of 150 becomes 120
// and one of 80 stays; an array with nothing above the clamp is not written back.
void SimulatedMachine::clampItem(const std::string& item) {
  tarvo::Value v;
  try {
    v = items_.read(item);
  } catch (const tarvo::Failure&) {
    return;  // not defined: nothing to keep
  }
  if (!v.isArray()) return;
  tarvo::Array a = v.array();
  bool changed = false;
  for (tarvo::Value& e : a) {
    if (!e.isNumber() || tarvo::CDbl(e) <= *clamp_) continue;
    e = tarvo::Value(toInt16(*clamp_));
    changed = true;
  }
  if (changed) items_.write(item, tarvo::Value(std::move(a)));
}

void SimulatedMachine::stepOne(State& s) {
  const std::string& m = s.config.designation;
  const double dt = stepMs_ / 1000.0;

  // The change flag: the panel wrote new setpoints; take them over.
  try {
    if (tarvo::CInt(items_.read(tarvo::namen::drehAender(m))) != 0) {
      if (clamp_) {
        for (const std::string& item : {tarvo::namen::dreh(m), tarvo::namen::drehZs(m)}) clampItem(item);
      }
      apply(m);
      // The reset comes last: a Failure before it leaves the flag set, so the next step tries
      // again, and the clamped values are written before the 0 is.
      items_.write(tarvo::namen::drehAender(m), tarvo::Value(std::int16_t{0}));
    }
  } catch (const tarvo::Failure&) {
  }

  double limit = 32767;
  try {
    limit = tarvo::CDbl(items_.read(tarvo::namen::grenze(m)));
  } catch (const tarvo::Failure&) {
  }
  const double goal = std::clamp(s.target, 0.0, limit);
  // Share of the remaining gap closed in one step: at 200 ms about 0.125, so from 0 towards 100
  // the rate goes to 12.5, then about 23.4. It stays below 1 whatever the step length, so the rate
  // does not overshoot.
  const double k = 1 - std::exp(-dt / kInertia);
  s.rate += (goal - s.rate) * k;
  if (std::abs(goal - s.rate) < 0.5) s.rate = goal;
  s.angle = std::fmod(s.angle + s.rate * 6 * dt, 360.0);
  ++s.steps;

  auto write = [&](const std::string& item, const tarvo::Value& v) {
    try {
      items_.write(item, v);
    } catch (const tarvo::Failure&) {
      // An item the panel does not define is simply not played.
    }
  };
  write(tarvo::namen::drehzahl(m), tarvo::Value(toInt16(s.rate)));
  // Rounded down first, since toInt16 would turn 359.7 into 360, past the end of the turn.
  write(tarvo::namen::drehstop(m), tarvo::Value(toInt16(std::floor(s.angle))));
  if (s.config.dryingDrumFactor > 0) {
    s.drum += (s.rate / s.config.dryingDrumFactor - s.drum) * k;
    write(tarvo::namen::trodreh(m), tarvo::Value(toInt16(s.drum)));
  }
  if (s.config.secondColumn) {
    // Each output follows its input row's flow, scaled by how far the drum
    // is up to speed, with a small ripple like a real flow meter.
    const double speed = goal > 0 ? s.rate / goal : 0;
    tarvo::Array zi;
    for (int e = 0; e < 8; ++e) {
      // Outputs 0 and 4 share an input. The second modulo keeps the index inside a shorter list:
      // with three inputs, output 3 follows input 0.
      const double in = s.inputs.empty() ? 0 : s.inputs[static_cast<std::size_t>(e % 4) % s.inputs.size()];
      const double ripple = 3 * std::sin(0.7 * static_cast<double>(s.steps) + e);
      // The added 3 lifts the ripple to between 0 and 6, so an input of 100 at full speed gives 95
      // to 101.
      zi.emplace_back(toInt16(std::max(0.0, in * speed * 0.95 + ripple + 3)));
    }
    write(tarvo::namen::drehZi(m), tarvo::Value(std::move(zi)));
  }
}

}  // namespace panel::machine

// SimulatedMachine: the embedded default controller of the sample panel. It
// runs on the Qt event loop and plays the machines of the panel through
// their items, the way a real controller answers the panel:
//  - the actual rate follows the applied rate setpoint (row 1) with inertia,
//  - the rotation angle turns with the rate,
//  - the limit stays as configured,
//  - output rows of the second column ("_dreh_zi>") produce values from the
//    matching input rows and the rate,
//  - a drying drum ("_trodreh") turns with the rate divided by its factor,
//  - the change flag ("_drehaender>") is taken over: the setpoints are
//    applied and the flag is reset to 0; told to clamp (setClamp), it keeps
//    every setpoint and input above the clamp at the clamp and writes that
//    back, as a controller that limits what it is given.
// All reads and writes go through the item access it is given (the variable
// store), so subscriptions of the control fire.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/platform/host.h"
#include "tarvo/platform/value.h"

namespace panel::machine {

// The item access of the store, without the control's write log.
struct Items {
  // Raises tarvo::Failure for an unknown item.
  std::function<tarvo::Value(const std::string&)> read;
  std::function<void(const std::string&, const tarvo::Value&)> write;
};

struct MachineConfig {
  std::string designation;    // M of the item names
  int dryingDrumFactor = 0;   // > 0: "_trodreh" turns
  bool secondColumn = false;  // "_dreh_zs>" / "_dreh_zi>" exist
};

class SimulatedMachine : public QObject {
 public:
  // step in milliseconds of simulated time per timer tick.
  SimulatedMachine(Items items, std::vector<MachineConfig> machines, int stepMs = 200);

  // The machines of a panel: designations from "parameter<.maschinenbez_n>"
  // for n = 1.."parameter<.maschinenanzahl>", options from
  // Parameter/Program.ini (drying drum factor, second column rows), read
  // through the profile read the control uses and taken as the control
  // takes them, so the simulation plays the machine the control shows.
  static std::vector<MachineConfig> fromPanel(const Items& items, tarvo::platform::ProfileRead& profile,
                                              const std::string& programIniPath);

  void start();
  void stop();
  [[nodiscard]] bool running() const { return timer_.isActive(); }
  // One step of simulated time; what the timer runs.
  void step();
  // Applied setpoints of a machine take the current values of its arrays.
  void apply(const std::string& designation);

  [[nodiscard]] const std::vector<MachineConfig>& machines() const { return machines_; }
  // The most a setpoint or input may be when taken over; nullopt (the
  // default): what the panel wrote.
  void setClamp(std::optional<double> most) { clamp_ = most; }
  // The rate target a machine follows (the applied row 1 setpoint).
  [[nodiscard]] double target(const std::string& designation) const;

 private:
  struct State {
    MachineConfig config;
    double rate = 0;
    double angle = 0;
    double drum = 0;
    double target = 0;
    std::vector<double> inputs;  // applied "_dreh_zs>" values
    long steps = 0;
  };
  void stepOne(State& s);
  void clampItem(const std::string& item);

  Items items_;
  std::vector<MachineConfig> machines_;
  std::vector<State> states_;
  int stepMs_;
  std::optional<double> clamp_;
  QTimer timer_;
};

}  // namespace panel::machine

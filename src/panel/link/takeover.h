// Takeover: what the controller made of the panel's writes, for the header
// and the audit trail. It follows each change flag the panel sets ("sent"
// until the controller resets it to 0) and reads back every item written
// since the flag before: "taken over" only when the flag was reset and the
// controller holds every written element as written, else "not taken over",
// naming what it holds instead ("the controller holds 120 for row 5"), or
// that the flag stayed set past the takeover time. A write that failed or was
// not confirmed in time may still land: the readings that follow tell
// whether the controller took it after all, and the audit records which.
//
// Transport-neutral: the link feeds it its polls, the panel host feeds it
// the variable store when the machines are simulated in the panel itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panel/link/clock.h"
#include "panel/runtime/builtin_texts.h"
#include "tarvo/platform/value.h"

namespace panel::runtime {
class Runtime;
}

namespace panel::link {

// The states of a change flag, as the audit trail records them; the header
// shows them in the panel language (Takeover::text()).
inline constexpr const char* kSent = "sent";
inline constexpr const char* kTakenOver = "taken over";
inline constexpr const char* kNotTakenOver = "not taken over";
// What the audit records of a write that was not confirmed.
inline constexpr const char* kLanded = "landed after the timeout";
inline constexpr const char* kNotLanded = "not landed";

class Takeover {
 public:
  using Clock = LinkClock::Steady;

  // `clock` times the takeover and the watch for unconfirmed writes, and
  // gives the times the line shows; it outlives the takeover.
  explicit Takeover(runtime::Runtime& rt, LinkClock& clock = realClock()) : rt_(rt), clock_(clock) {}

  // The machine a change flag belongs to, for line(); without it the
  // flag's item name stands.
  std::function<std::string(const std::string&)> machineOfFlag;
  // The setpoint row an element of an item shows (0: none), for the texts;
  // without one the item and the element's index are named.
  std::function<int(const std::string& item, std::size_t element)> rowOf;
  // Called when the state or the line changed.
  std::function<void()> onChanged;

  // A write the controller confirmed, at `seq` (readings with a higher seq
  // were read after it). A change flag set to other than 0 starts the
  // takeover, due within `takeoverTime`; any other item is read back.
  void confirmed(const std::string& item, const tarvo::Value& written, std::uint64_t seq, bool changeFlag,
                 Clock::duration takeoverTime);
  // A write that went out but was not confirmed (timed out, connection
  // lost): the readings after `seq` tell whether it landed; the controller
  // has `watchTime` from its first answer after the failure to show it.
  void unconfirmed(const std::string& item, const tarvo::Value& written, const tarvo::Value& before,
                   std::uint64_t seq, Clock::duration watchTime);
  // The controller's value of an item, read at `seq`.
  void reading(const std::string& item, const tarvo::Value& value, std::uint64_t seq);
  // After a poll's readings: a takeover whose flag was reset and whose
  // writes were all read back is decided.
  void settle();
  // For a controller whose items the panel holds itself (the simulation):
  // reads every item it waits for (the flag, what was written with it,
  // what was not confirmed) through `read` (nullopt: cannot be read) at
  // `seq`, then settles.
  void readAll(const std::function<std::optional<tarvo::Value>(const std::string&)>& read, std::uint64_t seq);
  // The deadlines: a flag still set at the takeover time is not taken over;
  // an unconfirmed write still not shown at its watch time did not land.
  void watch(Clock::time_point now);

  // The state of the last change flag set: "", kSent, kTakenOver, kNotTakenOver.
  [[nodiscard]] const std::string& state() const { return state_; }
  // The same in the panel language, with what the controller holds instead
  // ("not taken over: the controller holds 120 for row 5"); empty before
  // any change flag was set.
  [[nodiscard]] std::string text() const;
  // The newest outcome for the header, naming the machine and the time:
  // "Setpoints W1 taken over 16:10:05", or of a write that was not
  // confirmed: "Setpoints W1: the controller took 150 after the timeout 16:10:07".
  [[nodiscard]] std::string line() const;
  // What the controller holds instead, in English as the audit keeps it;
  // empty when it holds what was written.
  [[nodiscard]] std::string detail() const;

  // The link's texts of this, where the project has none.
  [[nodiscard]] std::string textOf(const char* key) const;

 private:
  struct Written {
    tarvo::Value value;
    std::uint64_t seq = 0;
    Clock::time_point at{};
    bool read = false;  // read back after the write
    tarvo::Value held;
  };
  struct Late {
    std::string item;
    tarvo::Value written, before;
    std::uint64_t seq = 0;
    Clock::duration watchTime{};
    Clock::time_point deadline{};  // set by the first answer after the failure
    bool answered = false;
  };
  // An element the controller holds other than written.
  struct Differs {
    std::string item;
    std::size_t element = 0;
    bool array = false;
    tarvo::Value held;
  };
  void decide(const std::string& state, std::vector<Differs> differs);
  void late(const Late& l, const tarvo::Value& held, bool landed);
  [[nodiscard]] std::string where(const Differs& d, bool first, bool english) const;
  [[nodiscard]] std::string holds(bool english) const;
  [[nodiscard]] std::string machineOf(const std::string& item) const;
  void changed() const;

  runtime::Runtime& rt_;
  LinkClock& clock_;
  std::string state_;
  std::string flag_;
  std::uint64_t flagSeq_ = 0;
  bool flagReset_ = false;
  Clock::time_point deadline_{};
  std::chrono::system_clock::time_point at_{};
  std::map<std::string, Written> written_;  // since the last decision
  std::vector<Differs> differs_;            // of the last decision
  std::vector<Late> late_;
  // The newest outcome of an unconfirmed write, when newer than the takeover.
  struct LateOutcome {
    std::string item;
    bool landed = false;
    std::string values;  // what was written, as the operator entered it
    std::chrono::system_clock::time_point at{};
  };
  LateOutcome lateOutcome_;
  bool lateNewest_ = false;
};

// The takeover's texts for the operator, where the project has none.
const runtime::BuiltinTexts& takeoverTexts();

}  // namespace panel::link

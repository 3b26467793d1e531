// Link: the runtime's controller link. It reads the panel project's channel
// file, polls the items each channel maps on a thread per line (the
// channels of one host and port, or of one serial device, share it and its
// connection; the channel's protocol chooses the connection), and hands
// the values to the variable store on the event loop, so subscriptions raise
// their change events as for any other change. It is the store's backend for
// those items: a write goes out at once and returns when the controller
// confirmed it or the channel's timeout has passed. An item whose last poll
// failed, or that was not polled for three cycles, reads as failing.
//
// It also follows each change flag the panel sets and reads back what was
// written with it (Takeover): "sent" until the controller resets the flag to
// 0, then "taken over" when it holds every written element as written, else
// "not taken over", naming what it holds, or after the channel's takeover
// time; a write it did not confirm is watched for in the polls that follow.
// The audit trail records each outcome.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "panel/link/channels.h"
#include "panel/link/client.h"
#include "panel/link/clock.h"
#include "panel/link/takeover.h"
#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/variables.h"

namespace panel::runtime {
class Runtime;
}

namespace panel::link {

class Link : public QObject, public runtime::ItemBackend {
 public:
  // The channel file of a panel project.
  static std::filesystem::path fileOf(const std::filesystem::path& panelFolder);

  // `isChangeFlag` names the items that tell the controller to take a
  // change over (it resets them to 0 when it has). `clock` times the
  // cycles, the back-off, the staleness and the takeover; it outlives the
  // link.
  Link(runtime::Runtime& rt, std::function<bool(const std::string&)> isChangeFlag,
       LinkClock& clock = realClock());
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() override;

  // Reads the channel file of the runtime's panel folder (or the given
  // text, named `fileName` in errors). A file in error is refused: the link
  // will not start, the items it maps read as failing with the reason, and
  // errors() lists file, line and reason. A missing file, or one without a
  // channel, is refused too: the link was asked for a controller.
  bool load();
  bool load(std::string_view text, const std::string& fileName);
  [[nodiscard]] const ChannelFile& file() const { return file_; }
  [[nodiscard]] const std::vector<std::string>& errors() const { return errors_; }

  // Attaches the mapped items to the store (failing until their first poll)
  // and starts polling; stop() ends the threads (also the destructor).
  void start();
  void stop();
  // Runs the event loop until every channel has answered its first poll or
  // failed it, at most `ms` milliseconds; true when all answered.
  bool waitForFirstPoll(int ms);
  // The values polled so far are news to whoever subscribed since: the
  // control, created after the first poll, hears of them as it would of a
  // controller's first answer.
  void announceAll();

  struct ChannelState {
    std::string name;
    bool up = false;        // the last poll was answered
    bool answered = false;  // answered at least once
    std::chrono::system_clock::time_point downSince{};
    std::string reason;  // why it is down
    Loss loss;           // the same in parts, for the operator's texts
  };
  [[nodiscard]] std::vector<ChannelState> channelStates() const;
  // The lost link for the header, in the panel language: empty while every
  // channel answers (and before a first answer), else for each channel
  // down (in the file's order, joined by " · ") the channel, since when,
  // that it retries and why; a refused file says so with its first error.
  [[nodiscard]] std::string stateText() const;
  [[nodiscard]] bool lost() const;
  // The state of the last change flag set: "", kSent, kTakenOver, kNotTakenOver.
  [[nodiscard]] const std::string& takeover() const { return takeover_.state(); }
  [[nodiscard]] const Takeover& takeoverState() const { return takeover_; }
  // The same in the panel language, with what the controller holds instead
  // of what was written; empty before any change flag was set.
  [[nodiscard]] std::string takeoverText() const { return takeover_.text(); }
  // The same naming what was taken over and when: "Setpoints W1 taken over
  // 16:10:05" (the time the state was reached: sent, reset by the
  // controller, or given up at the takeover time), or the newer outcome of
  // a write that was not confirmed (Takeover::line()).
  [[nodiscard]] std::string takeoverLine() const { return takeover_.line(); }
  // The machine a change flag (or a written item) belongs to, for
  // takeoverLine(); without it the item name stands.
  std::function<std::string(const std::string&)> machineOfFlag;
  // The setpoint row an element of an item shows (0: none), for the texts.
  std::function<int(const std::string& item, std::size_t element)> rowOf;
  // Called on the event loop when the link state or the takeover changed.
  std::function<void()> onStateChanged;
  // Whether the store's value of an item is the controller's current one:
  // false while a channel maps it and its last poll failed or is three
  // cycles old (also before the first poll); true for an item no channel
  // maps.
  [[nodiscard]] bool current(const std::string& item) const;
  // Called on the event loop when items turned current or not, once for
  // all that turned with one poll (or one check for stale ones).
  std::function<void()> onCurrentChanged;

  // ItemBackend: encodes (refusing what does not fit), sends and waits.
  void write(const std::string& name, const tarvo::Value& value) override;

  // Requests made on all channels (reads and writes).
  [[nodiscard]] std::uint64_t requests() const;

 private:
  struct Worker;
  struct Channel;
  struct Delivery;
  struct Record;
  // What a worker polled, on the event loop; onStateChanged once for the
  // whole batch.
  void deliver(std::vector<Delivery>& batch);
  void deliver(Channel& w, std::vector<ChannelClient::Reading>& readings, bool lost, const std::string& why,
               const Loss& loss, std::uint64_t seq);
  [[nodiscard]] std::string text(const char* key) const;
  void fail(const std::string& name, Record& r, const std::string& reason);
  void watch();
  void changed() const;
  void currentChanged();

  runtime::Runtime& rt_;
  std::function<bool(const std::string&)> isChangeFlag_;
  LinkClock& clock_;
  ChannelFile file_;
  std::vector<std::string> errors_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Channel*> channels_;  // in the file's order
  std::map<std::string, std::unique_ptr<Record>> records_;
  std::set<std::string> refused_;  // the items of a refused file
  std::atomic<std::uint64_t> seq_{0};
  QTimer watchdog_;
  Takeover takeover_;
  bool started_ = false;
  bool turned_ = false;        // an item turned current or not since currentChanged()
  bool stateChanged_ = false;  // a channel's state or the takeover, since the batch began
};

// The link's texts for the operator (loss, refused channel file), where the project has none.
const runtime::BuiltinTexts& linkTexts();

}  // namespace panel::link

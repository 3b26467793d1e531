// PanelHost: the host container of the control. It loads the control module
// (Tarvo.so) with dlopen, makes the process-wide Module through the module's
// C entry points over our Plattform (variable store, environment, error
// server, preset database, message box, picture loader), and gives each
// instance its Container: a QWidget panel of the scaled size that holds the
// component widgets, draws the background picture and the persistent
// drawing, and runs the 500 ms cycle timer on the Qt event loop.
//
// One PanelHost per process (the window) or per scenario run (the runner).
// Tools read the control, the module data, the store, the components, the
// error reports, the message texts and the drawing list from here.
#pragma once

#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/runtime/builtin_texts.h"
#include "tarvo/control/api.h"

class QImage;
class QWidget;

namespace panel::errors {
class ErrorServer;
}
namespace panel::family {
class Environment;
}
namespace panel::link {
class Takeover;
class Link;
}  // namespace panel::link
namespace panel::store {
class ServerAudit;
}
namespace panel::machine {
class SimulatedMachine;
}
namespace panel::runtime {
class Runtime;
}

namespace panel::host {

// The module cannot be used: missing file, not a loadable module, a missing
// entry point or another interface version. what() says which and where.
class ModuleLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The panel project cannot be used (missing folder, unreadable item file).
class PanelProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  // The panel project; its Runtime/, Parameter/, Tarvo/, Standard/ folders.
  std::filesystem::path panelDir;
  // The control module; empty: Tarvo.so next to the executable, else in ../lib.
  std::filesystem::path modulePath;
  // The screen's twips per pixel, both directions.
  float twipsPerPixel = 15;
  // "ok", "unavailable" (the error server cannot be created), "failing"
  // (every report to it fails).
  std::string errorServerMode = "ok";
  // Message boxes answered at once and recorded (true) or shown modally.
  bool headless = true;
  // Overrides of the panel's items and settings, applied before the control
  // is created: "de" | "en" | "ar"; "Ch-1.intern<.passwort>";
  // "Ch-1.intern<.aktuelle_maschine>"; "parameter<.aufloesung>".
  std::optional<std::string> language;
  std::optional<int> level;
  std::optional<int> machine;
  std::optional<int> resolution;
  // Run the simulated controller of the sample machines on the event loop.
  bool simulateMachine = true;
  // Talk to the controllers of Runtime/channels.txt instead of simulating
  // them (simulateMachine is then ignored).
  bool controller = false;
  // Timers and the simulated machine move only when told (tick(), the
  // machine's step()): for scenarios, tests and screenshots.
  bool manualTimers = false;
  // Define "Ch-1.param_client<.arabisch>" from the panel language. A tool
  // that sets up the store item by item turns it off.
  bool deriveRightToLeft = true;
};

// One drawing primitive on the control's surface, in twips.
struct Drawing {
  std::string shape;  // "line" | "box"
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::int32_t color = 0;  // &H00BBGGRR
  bool persistent = false;
  bool operator==(const Drawing&) const = default;
};

// One report the error server received.
struct ErrorReport {
  double number = 0;
  std::string description;
  std::string source;
  std::string message;
  bool first = false;
};

class HostErrorServer;
class HostMessageBox;
class HostPlatform;
class ModuleLoader;
class PanelContainer;
class RowMarks;

class PanelHost {
 public:
  // Loads the module and prepares the platform; raises ModuleLoadError or
  // PanelProjectError.
  explicit PanelHost(Options options);
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;
  ~PanelHost();

  // Lifecycle. create: a new instance (tarvo_neu), Initialize, then Resize.
  // show: Show. resize: a new size in pixels, then Resize. terminate:
  // Terminate and delete the instance; a later create makes a new instance
  // with the same Module.
  void create();
  void show();
  void resize(int widthPx, int heightPx);
  void terminate();
  [[nodiscard]] bool created() const;
  // n ticks of the cycle timer, delivered at once; a tick while the timer is
  // disabled does nothing. Pending queued events are processed after each.
  void tick(int n = 1);
  // Runs the event loop until no posted event is left (change events).
  static void processEvents();

  // The instance (null when none) and the module's data.
  [[nodiscard]] tarvo::ITarvo* control();
  [[nodiscard]] const tarvo::platform::ModuleView& moduleData() const;
  // Direct access to the panel items for tools (not logged as the
  // control's writes are).
  [[nodiscard]] tarvo::Value readItem(const std::string& name);
  void writeItem(const std::string& name, const tarvo::Value& value);

  // The panel widget of the current instance (null when none) and a
  // rendering of it in exactly its size.
  [[nodiscard]] QWidget* panel();
  [[nodiscard]] QImage render();
  // What the panel's window shows, after the pending repaints: the window's
  // own frame as the platform keeps it, shared rather than copied (a second
  // frame of 1280 x 1024 is 5 MB); a rendering as render() makes it where
  // the platform keeps no such frame (the window not shown, a scaled one).
  [[nodiscard]] QImage shown();
  // A child component by name and index (0 for a single control); null when
  // there is none. The QWidget is the component itself for visible kinds.
  [[nodiscard]] tarvo::platform::Steuerelement* component(const std::string& name, int index = 0);
  [[nodiscard]] QWidget* componentWidget(const std::string& name, int index = 0);

  // Logs for tools.
  [[nodiscard]] const std::vector<ErrorReport>& errorReports() const;
  [[nodiscard]] int closeMeCount() const;
  [[nodiscard]] const std::vector<std::string>& messages() const;
  [[nodiscard]] const std::vector<Drawing>& drawings() const;
  void clearLogs();

  // Problems found reading the panel project's runtime files (items, texts,
  // settings): each names its file and line. The panel runs without them.
  [[nodiscard]] const std::vector<std::string>& projectErrors() const;

  // Writes the change pending as footer key 10 does (the close prompt's
  // accept): empty when it was written or nothing was pending; else why
  // not, in the panel language ("Setpoints were not written: ..."), and the
  // change stays pending. Key 10 itself shows the same text in a message
  // box.
  std::string acceptChange();
  // Asked before key 10 or acceptChange() writes a pending change: empty
  // lets the accept go on; otherwise what it waits for (a reason, a second
  // signature), and the change stays pending. Unset: nothing is asked.
  std::function<std::string()> beforeAccept;
  // A message box in the panel language (recorded in messages()).
  void tell(const std::string& text);
  // The host's texts for the operator in the panel language ("Panel.…").
  [[nodiscard]] std::string text(const char* key) const;

  [[nodiscard]] const Options& options() const { return options_; }
  [[nodiscard]] std::filesystem::path modulePath() const;
  // The simulated controller; null when not running.
  [[nodiscard]] machine::SimulatedMachine* simulatedMachine() { return sim_.get(); }
  // The controller link; null unless Options::controller.
  [[nodiscard]] link::Link* controllerLink() { return link_.get(); }
  // What the controller made of the panel's writes: the link's, or, without
  // one, the host's own read-back of the items in the variable store.
  [[nodiscard]] const link::Takeover* takeover() const;
  // The marks of the rows that no longer show the machine's value (null
  // when no instance).
  [[nodiscard]] RowMarks* rowMarks() { return rowMarks_.get(); }

  // For the scenario runner's detailed access: the runtime, the environment
  // and the container of the current instance (null when none).
  [[nodiscard]] runtime::Runtime& runtime() { return *rt_; }
  [[nodiscard]] family::Environment& environment() { return *env_; }
  [[nodiscard]] PanelContainer* container() { return container_.get(); }
  // The panel's own error server: its log and history.
  [[nodiscard]] errors::ErrorServer& panelErrorServer() { return *panelErrors_; }
  // "ok", "unavailable" (no server can be created from now on) or
  // "failing" (every report fails from now on).
  void setErrorServerMode(const std::string& mode);

 private:
  void destroyInstance();
  // The controller link of Options::controller, and its state in the header.
  void startLink();
  void showLinkState() const;
  // Without a link: the control's writes of machine items read back from
  // the variable store, where the simulation (or the scenario) answers.
  void followWrites();
  // The machine item the control takes row `row`'s value from; empty for
  // none.
  [[nodiscard]] std::string rowSource(int row) const;
  // Marks the rows whose machine item the link holds no current value of.
  void showRowsCurrent() const;
  // The gauges and the angle follow the items the control's subscriptions read.
  void watchShownValues() const;
  // The audit trail's copy on the plant's server, when panel.ini names one.
  void startServerAudit();
  // The footer's key 10 and the rows as the host adds to them: a failed
  // accept told, why a row cannot be opened.
  void wireKeys();
  void wireRows();
  // Why the last write left the change pending: the lost link where there
  // is one, else the first report since `reportsBefore` came in.
  [[nodiscard]] std::string notWritten(std::uint64_t reportsBefore) const;

  Options options_;
  std::vector<Drawing> drawings_;
  std::unique_ptr<HostMessageBox> box_;
  std::unique_ptr<ModuleLoader> loader_;
  // Before the runtime: it goes after the runtime's audit trail, which
  // hands it every line.
  std::unique_ptr<store::ServerAudit> serverAudit_;
  std::unique_ptr<runtime::Runtime> rt_;
  std::shared_ptr<family::Environment> env_;
  std::unique_ptr<errors::ErrorServer> panelErrors_;
  std::shared_ptr<HostErrorServer> hostErrors_;
  std::unique_ptr<HostPlatform> platform_;
  tarvo::Module* module_ = nullptr;
  std::unique_ptr<PanelContainer> container_;
  tarvo::ITarvo* control_ = nullptr;
  std::unique_ptr<RowMarks> rowMarks_;
  std::unique_ptr<machine::SimulatedMachine> sim_;
  std::unique_ptr<link::Link> link_;
  std::unique_ptr<link::Takeover> takeover_;
  std::unique_ptr<QTimer> takeoverTimer_;
  std::uint64_t readSeq_ = 0;
  std::vector<std::string> followedFlags_;  // whose change events read back
};

// The module file used when Options::modulePath is empty.
std::filesystem::path defaultModulePath();

// The host's texts for the operator, where the project has none.
const runtime::BuiltinTexts& hostTexts();

}  // namespace panel::host

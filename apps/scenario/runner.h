// One scenario run: a fresh scratch panel folder, a fresh host and module,
// the commands executed in order against the real control and components,
// the state dumped and compared.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/json/json.h"
#include "panel/scenario/scenario.h"

namespace panel::host {
class PanelHost;
}

namespace panel::scenario {

// How a run ended; the worst of the files is the program's exit status.
enum class Outcome { Passed = 0, ExpectFailed = 1, Malformed = 2 };

// A fault found while running that makes the scenario unusable (a module
// that cannot be loaded, a method called with arguments it does not take):
// status 2.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Runner {
 public:
  // `module`: the real control module; `out`/`err` take the dumps and messages.
  Runner(std::filesystem::path module, std::ostream& out, std::ostream& err);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner();

  // Runs the commands of one file (named in messages) from a fresh start.
  Outcome run(const std::string& file, const std::vector<Command>& commands);

  // Keeps the scenario's presets on a PostgreSQL server (a libpq connection
  // string) instead of the SQLite file: before each create, the presets the
  // scenario put into the panel's preset database are copied to the server
  // (replacing what it held) and the database file becomes a link file
  // that names the server. A preset database that is no SQLite file (one a
  // scenario wrote on purpose) is left as it is.
  void usePresetServer(std::string conninfo) { presetServer_ = std::move(conninfo); }

  // The state now (for tests of the runner).
  json::Json state();

 private:
  void execute(const Command& c);
  void setUp(const Command& c);
  host::PanelHost& host();
  void dropHost();
  void replayStore();
  void applyStoreOp(const Command& c);
  [[nodiscard]] bool created() const;
  std::filesystem::path panelPath(const std::string& relative) const;
  std::filesystem::path presetDatabase() const;
  std::filesystem::path presetSource() const;
  void linkPresetsToServer();
  json::Json withPanelToken(json::Json j) const;

  std::filesystem::path realModule_;
  std::ostream& out_;
  std::ostream& err_;
  std::string presetServer_;

  // Per run.
  std::filesystem::path scratch_;
  std::filesystem::path panel_;
  std::string moduleName_ = "Tarvo";
  float twips_ = 15;
  std::string errorServerMode_ = "ok";
  std::vector<Command> storeOps_;  // item/unknown/failing/text/permit before create
  std::unique_ptr<host::PanelHost> host_;
  bool everCreated_ = false;
  bool expectFailed_ = false;
  // The presets the server is to hold have changed since they were copied.
  bool presetsChanged_ = false;
};

// The token that stands for the scratch panel folder in the state's texts,
// so that scenarios can expect full file names.
inline constexpr const char* kPanelToken = "$PANEL";

// Writes a small valid 24-bit BMP (4 x 4 pixels, grey).
void writeBmp(const std::filesystem::path& file);

}  // namespace panel::scenario

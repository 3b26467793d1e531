#include "runner.h"

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <system_error>

#include "access.h"
#include "panel/family/environment.h"
#include "panel/host/panel_host.h"
#include "panel/runtime/items.h"
#include "panel/store/postgres.h"
#include "tarvo/platform/children.h"

namespace panel::scenario {

using json::Json;
namespace fs = std::filesystem;

namespace {

std::string argText(const Json& j) {
  return j.is_string() ? j.get<std::string>() : json::write(j);
}

tarvo::Value toValue(const Json& j) {
  tarvo::Value v;
  if (!runtime::valueFromJson(j, v)) throw RunError("the value " + json::write(j) + " is not an item value");
  return v;
}

// A fresh folder under the system's temporary folder.
fs::path makeScratch() {
  std::string tmpl = (fs::temp_directory_path() / "tarvo-scenario-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw RunError("cannot create a scratch folder under " + tmpl);
  return {tmpl};
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Ends the instance. The host deletes the control before its widgets, and a
// widget that goes while it has the focus moves the focus: the INI entry then
// raises LostFocus into a control that is gone. Hiding the panel first moves
// the focus while the control still exists.
void terminate(host::PanelHost& h) {
  if (QWidget* panel = h.panel()) panel->hide();
  host::PanelHost::processEvents();
  h.terminate();
}

}  // namespace

void writeBmp(const fs::path& file) {
  constexpr int kSide = 4;
  constexpr int kRow = kSide * 3;  // 12 bytes: already a multiple of 4
  constexpr int kData = kRow * kSide;
  constexpr int kSize = 54 + kData;
  unsigned char b[kSize] = {};
  auto le32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B', b[1] = 'M';
  le32(2, kSize);
  le32(10, 54);
  le32(14, 40);
  le32(18, kSide);
  le32(22, kSide);
  b[26] = 1;   // planes
  b[28] = 24;  // bits per pixel
  le32(34, kData);
  le32(38, 2835), le32(42, 2835);  // 72 dpi
  for (int i = 54; i < kSize; ++i) b[i] = 0xC0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b), kSize);
  if (!out) throw RunError("cannot write the picture " + file.string());
}

Runner::Runner(fs::path module, std::ostream& out, std::ostream& err)
    : realModule_(std::move(module)), out_(out), err_(err) {}

Runner::~Runner() {
  dropHost();
}

bool Runner::created() const {
  return host_ && host_->created();
}

// Names are resolved as the control's environment resolves them (folders
// matched without regard to letter case), so that a scenario writes, removes
// and fills the very files the control will find.
fs::path Runner::panelPath(const std::string& relative) const {
  family::Environment env(panel_);
  return fs::path(env.VollerPfad(relative));
}

fs::path Runner::presetDatabase() const {
  return panelPath(moduleName_ + "\\" + moduleName_ + ".mdb");
}

// Where the presets of a scenario on the server are kept between copies.
fs::path Runner::presetSource() const {
  return scratch_ / "server_presets.sqlite";
}

namespace {

bool isSqliteFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && std::string(head, sizeof head) == std::string("SQLite format 3\0", 16);
}

}  // namespace

void Runner::linkPresetsToServer() {
  if (presetServer_.empty()) return;
  const fs::path db = presetDatabase();
  std::error_code ec;
  if (isSqliteFile(db)) {
    fs::remove(presetSource(), ec);
    fs::rename(db, presetSource());
    presetsChanged_ = true;
  }
  if (!presetsChanged_ || !fs::exists(presetSource(), ec)) return;
  store::initServer(presetServer_);
  store::copyPresets(store::presetPlace(presetSource().string()),
                     store::presetPlace("postgres:" + presetServer_), true);
  std::ofstream(db, std::ios::trunc) << store::kLinkSection << "\nConnection=" << presetServer_ << "\n";
  presetsChanged_ = false;
}

void Runner::dropHost() {
  if (host_ && host_->created()) terminate(*host_);
  host_.reset();
  if (QCoreApplication::instance() != nullptr) QCoreApplication::sendPostedEvents(nullptr, 0);
}

host::PanelHost& Runner::host() {
  if (host_) return *host_;
  host::Options o;
  o.panelDir = panel_;
  o.twipsPerPixel = twips_;
  o.errorServerMode = errorServerMode_;
  o.headless = true;
  o.simulateMachine = false;
  o.manualTimers = true;  // ticks come from the scenario only
  // The store starts with the rows' panel items only; the rest is the scenario's.
  o.deriveRightToLeft = false;
  if (moduleName_ == "Tarvo" && realModule_.filename() == "Tarvo.so") {
    o.modulePath = realModule_;
  } else {
    // The control takes its own name from its module file: run a copy.
    const fs::path dir = scratch_ / "module";
    fs::create_directories(dir);
    const fs::path copy = dir / (moduleName_ + ".so");
    std::error_code ec;
    fs::copy_file(realModule_, copy, fs::copy_options::overwrite_existing, ec);
    if (ec)
      throw RunError("cannot copy the module " + realModule_.string() + " to " + copy.string() + ": " +
                     ec.message());
    o.modulePath = copy;
  }
  try {
    host_ = std::make_unique<host::PanelHost>(std::move(o));
  } catch (const host::ModuleLoadError& e) {
    throw RunError(std::string("cannot load the control module: ") + e.what());
  } catch (const host::PanelProjectError& e) {
    throw RunError(std::string("cannot use the panel folder: ") + e.what());
  }
  access::seedRowItems(*host_);
  replayStore();
  return *host_;
}

void Runner::replayStore() {
  for (const Command& c : storeOps_) applyStoreOp(c);
}

void Runner::applyStoreOp(const Command& c) {
  host::PanelHost& h = *host_;
  const std::string& w = c.word;
  if (w == "item") {
    access::defineItem(h, c.args[0].get<std::string>(), toValue(c.args[1]));
  } else if (w == "unknown") {
    access::markUnknown(h, c.args[0].get<std::string>());
  } else if (w == "failing") {
    access::markFailing(h, c.args[0].get<std::string>());
  } else if (w == "text") {
    access::setText(h, c.args[0].get<std::string>(), c.args[1].get<std::string>());
  } else if (w == "permit") {
    access::setPermit(h, c.args[0].get<bool>());
  }
}

void Runner::setUp(const Command& c) {
  const std::string& w = c.word;
  if (w == "panel") {
    const fs::path from = c.directory / c.args[0].get<std::string>();
    std::error_code ec;
    if (!fs::is_directory(from, ec)) throw RunError("the panel folder " + from.string() + " does not exist");
    fs::copy(from, panel_, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) throw RunError("cannot copy the panel folder " + from.string() + ": " + ec.message());
  } else if (w == "file") {
    const fs::path p = panelPath(c.args[0].get<std::string>());
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << c.body;
    if (!out) throw RunError("cannot write " + p.string());
  } else if (w == "picture") {
    const fs::path p = panelPath(c.args[0].get<std::string>());
    fs::create_directories(p.parent_path());
    writeBmp(p);
  } else if (w == "folder") {
    fs::create_directories(panelPath(c.args[0].get<std::string>()));
  } else if (w == "remove") {
    std::error_code ec;
    const fs::path p = panelPath(c.args[0].get<std::string>());
    if (!fs::is_directory(p, ec)) fs::remove(p, ec);
  } else if (w == "preset") {
    // Once the presets went to the server, new ones join the copy kept for it.
    std::error_code ec;
    const bool linked = !presetServer_.empty() && fs::exists(presetSource(), ec);
    access::appendPreset(linked ? presetSource() : presetDatabase(), c.args[0]);
    presetsChanged_ = presetsChanged_ || linked;
  }
}

void Runner::execute(const Command& c) {
  const std::string& w = c.word;
  // Set-up that shapes the host: before the first create the host is made
  // afresh with it (nothing has run in the control yet).
  if (w == "twips" || w == "module" || w == "panel" || (w == "errorserver" && !everCreated_)) {
    if (w == "twips") twips_ = static_cast<float>(c.args[0].get<double>());
    if (w == "module") moduleName_ = c.args[0].get<std::string>();
    if (w == "errorserver") errorServerMode_ = c.args[0].get<std::string>();
    if (w == "panel") setUp(c);
    dropHost();
    return;
  }
  if (w == "errorserver") {
    errorServerMode_ = c.args[0].get<std::string>();
    if (!access::setErrorServerMode(host(), errorServerMode_))
      err_ << c.file << ':' << c.line
           << ": warning: the error server's mode could not be changed; it stays \""
           << host().options().errorServerMode << "\"\n";
    return;
  }
  if (w == "file" || w == "picture" || w == "folder" || w == "remove" || w == "preset") {
    setUp(c);
    // The runtime reads its project files when the host is made.
    if (!everCreated_ && c.args[0].is_string() && c.args[0].get<std::string>().rfind("Runtime", 0) == 0)
      dropHost();
    return;
  }
  if (w == "item" || w == "unknown" || w == "failing" || w == "text" || w == "permit") {
    if (!everCreated_) storeOps_.push_back(c);
    if (host_) applyStoreOp(c);
    return;
  }
  if (w == "dump") {
    out_ << json::write(state()) << '\n';
    out_.flush();
    return;
  }
  if (w == "expect") {
    const Json s = state();
    const Json* actual = json::pointer(s, c.args[0].get<std::string>());
    if (actual == nullptr || !sameValue(c.args[1], *actual)) {
      expectFailed_ = true;
      err_ << c.file << ':' << c.line << ": expect " << json::write(c.args[0]) << ": expected "
           << json::write(c.args[1]) << ", actual "
           << (actual != nullptr ? json::write(*actual) : std::string("(missing)")) << '\n';
    }
    return;
  }
  if (w == "forget") {
    if (host_) host_->clearLogs();
    return;
  }
  if (w == "create") {
    host::PanelHost& h = host();
    if (!h.created()) {
      linkPresetsToServer();
      h.create();
      everCreated_ = true;
    }
    return;
  }
  // Every other command is an event for a control that exists; without one
  // it does nothing, as the operator's action would do nothing.
  if (!created()) return;
  host::PanelHost& h = *host_;
  if (w == "show") {
    h.show();
  } else if (w == "resize") {
    access::resizeTwips(h, c.args[0].get<double>(), c.args[1].get<double>());
  } else if (w == "terminate") {
    terminate(h);
  } else if (w == "tick") {
    h.tick(c.args.empty() ? 1 : static_cast<int>(c.args[0].get<double>()));
  } else if (w == "call" || w == "raise") {
    std::vector<tarvo::Value> args;
    for (std::size_t i = 1; i < c.args.size(); ++i) args.push_back(toValue(c.args[i]));
    const std::string& name = c.args[0].get<std::string>();
    const bool ok = w == "call" ? h.control()->aufrufen(name, args) : h.control()->ausloesen(name, args);
    if (!ok) throw RunError("\"" + name + "\" does not take these arguments");
  } else if (w == "touch") {
    access::touch(h, static_cast<int>(c.args[0].get<double>()));
  } else if (w == "label" || w == "unit") {
    access::clickRowText(h, w == "label" ? tarvo::kinder::Beschriftung : tarvo::kinder::Einheit,
                         static_cast<int>(c.args[0].get<double>()));
  } else if (w == "type") {
    access::typeIntoMask(h, argText(c.args[0]));
  } else if (w == "finish") {
    access::finishMask(h);
  } else if (w == "limits") {
    access::enterLimits(h, c.args[0].get<double>(), c.args[1].get<double>(),
                        static_cast<int>(c.args[2].get<double>()));
  } else if (w == "blur") {
    access::blurIniEntry(h);
  } else if (w == "key") {
    access::pressKey(h, static_cast<int>(c.args[0].get<double>()));
  }
}

Outcome Runner::run(const std::string& file, const std::vector<Command>& commands) {
  scratch_ = makeScratch();
  panel_ = scratch_ / "panel";
  fs::create_directories(panel_);
  Outcome outcome = Outcome::Passed;
  try {
    // Load the module at once, so that a module that cannot be used fails
    // every file, whatever its commands.
    try {
      host();
    } catch (const RunError& e) {
      throw ScenarioError(file, 0, e.what());
    }
    for (const Command& c : commands) {
      try {
        execute(c);
        if (host_) host_->processEvents();
      } catch (const RunError& e) {
        throw ScenarioError(c.file, c.line, e.what());
      } catch (const tarvo::Failure& e) {
        // A set-up the panel folder cannot take (a preset into a file that
        // is no database, a file where a folder must go).
        throw ScenarioError(c.file, c.line, e.description());
      } catch (const std::exception& e) {
        throw ScenarioError(c.file, c.line, e.what());
      }
    }
  } catch (const ScenarioError& e) {
    err_ << e.what() << '\n';
    outcome = Outcome::Malformed;
  }
  dropHost();
  std::error_code ec;
  fs::remove_all(scratch_, ec);
  if (outcome == Outcome::Passed && expectFailed_) outcome = Outcome::ExpectFailed;
  return outcome;
}

Json Runner::withPanelToken(Json j) const {
  switch (j.type()) {
    case Json::value_t::string: {
      auto s = j.get<std::string>();
      std::error_code ec;
      const fs::path canon = fs::weakly_canonical(panel_, ec);
      replaceAll(s, panel_.string(), kPanelToken);
      if (!ec) replaceAll(s, canon.string(), kPanelToken);
      return Json(std::move(s));
    }
    case Json::value_t::array:
    case Json::value_t::object:
      for (Json& e : j) e = withPanelToken(std::move(e));
      return j;
    default: return j;
  }
}

Json Runner::state() {
  if (!host_) host();
  return withPanelToken(access::state(*host_));
}

}  // namespace panel::scenario

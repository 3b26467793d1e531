#include "panel/host/panel_host.h"

#include <unistd.h>

#include <QApplication>
#include <QBackingStore>
#include <QDateTime>
#include <QImage>
#include <QPaintDevice>
#include <QWidget>
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "panel/errors/error_server.h"
#include "panel/family/environment.h"
#include "panel/family/footer.h"
#include "panel/family/gauge.h"
#include "panel/family/header.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/host/container.h"
#include "panel/host/module_loader.h"
#include "panel/host/platform.h"
#include "panel/host/row_marks.h"
#include "panel/link/link.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "panel/store/postgres.h"
#include "tarvo/platform/children.h"
#include "tarvo/platform/footer_keys.h"
#include "tarvo/platform/items.h"

namespace panel::host {

namespace {

// How long a change flag may stay set when the machines are simulated in
// the panel: the channel file's default takeover time.
constexpr std::chrono::milliseconds kEmbeddedTakeoverTime{5000};

bool isChangeFlag(const std::string& item) {
  return item.ends_with(tarvo::namen::kDrehAender) && item.starts_with(tarvo::namen::kMaschinenPraefix);
}

// "Ch1.W1_T_drehzahl<.mW1_drehaender>" is machine W1's.
std::string machineOfItem(const std::string& item) {
  const auto end = item.find(tarvo::namen::kDrehzahl);
  const auto from = tarvo::namen::kMaschinenPraefix.size();
  return end == std::string::npos || end < from ? item : item.substr(from, end - from);
}

// The row an element of a machine's setpoint arrays shows: rows 1 to 16
// the setpoints, rows 21 to 28 the inputs of the second column.
int rowOfItem(const std::string& item, std::size_t element) {
  const std::string m = machineOfItem(item);
  if (item == tarvo::namen::dreh(m) && element < 16) return static_cast<int>(element) + 1;
  if (item == tarvo::namen::drehZs(m) && element < 8) return static_cast<int>(element) + 21;
  return 0;
}

}  // namespace

// The host's own texts for the operator, where the project has none.
const runtime::BuiltinTexts& hostTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Panel.OK", "OK", "OK", "موافق"},
      {"Panel.ZeileGesperrt", "Diese Zeile braucht die Zugriffsstufe %1 (jetzt %2).",
       "This row needs access level %1 (now %2).", "هذا الصف يحتاج مستوى الوصول %1 (الآن %2)."},
      {"Panel.ErstEingabeBeenden", "Erst die laufende Eingabe beenden.", "Finish the current entry first.",
       "يرجى أولا إنهاء الإدخال الجاري."},
      {"Panel.NichtGeschrieben", "Sollwerte wurden nicht geschrieben: %1", "Setpoints were not written: %1",
       "لم تُكتب القيم المطلوبة: %1"},
      {"Panel.VerbindungVerloren", "Verbindung zu %1 unterbrochen seit %2", "link to %1 lost since %2",
       "الاتصال بـ %1 مقطوع منذ %2"},
      {"Panel.NichtBestaetigt", "die Steuerung hat sie nicht bestätigt",
       "the controller did not confirm them", "لم تؤكدها وحدة التحكم"},
  };
  return texts;
}

namespace {

// "%1" (and "%2") of a text replaced once each.
std::string filled(std::string t, const std::string& first, const std::string& second = {}) {
  if (const auto at = t.find("%1"); at != std::string::npos) t.replace(at, 2, first);
  if (const auto at = t.find("%2"); at != std::string::npos) t.replace(at, 2, second);
  return t;
}

// The footer's accept key, whose failure the host tells, and its discard.
constexpr int kAcceptKey = tarvo::platform::footer_key::kAccept;
constexpr int kDiscardKey = tarvo::platform::footer_key::kDiscard;

// The folder of the running program, from the /proc/self/exe link. readlink writes no terminating
// zero, so the string is built from the returned length; on failure the current directory stands
// in.
std::filesystem::path executableDir() {
  std::array<char, 4096> buf{};
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buf.data(), static_cast<std::size_t>(n))).parent_path();
}

}  // namespace

// Looks beside the program first, then in the sibling lib folder: for /opt/p/bin/panel that is
// /opt/p/bin/Tarvo.so, then /opt/p/lib/Tarvo.so. The second path is returned unchecked;
// ModuleLoader reports it if it does not exist.
std::filesystem::path defaultModulePath() {
  const std::filesystem::path dir = executableDir();
  std::filesystem::path beside = dir / "Tarvo.so";
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return beside;
  return (dir / ".." / "lib" / "Tarvo.so").lexically_normal();
}

PanelHost::PanelHost(Options options) : options_(std::move(options)) {
  if (QApplication::instance() == nullptr) {
    throw std::logic_error("PanelHost needs a QApplication");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options_.panelDir, ec)) {
    throw PanelProjectError("The panel folder " + options_.panelDir.string() + " does not exist");
  }
  options_.panelDir = std::filesystem::absolute(options_.panelDir).lexically_normal();
  box_ = std::make_unique<HostMessageBox>(options_.headless);
  loader_ =
      std::make_unique<ModuleLoader>(options_.modulePath.empty() ? defaultModulePath() : options_.modulePath);

  runtime::RuntimeOptions ro;
  ro.panelFolder = options_.panelDir;
  ro.language = options_.language.value_or("");
  ro.twipsPerPixelX = options_.twipsPerPixel;
  ro.twipsPerPixelY = options_.twipsPerPixel;
  rt_ = std::make_unique<runtime::Runtime>(ro);
  box_->okText = [this] { return rt_->languages().textOr("Panel.OK", hostTexts()); };
  box_->rightToLeft = [this] { return rt_->languages().rightToLeft(); };
  rt_->loadProject();
  startServerAudit();

  // What the operator chose at start: the panel items the control reads.
  auto& store = rt_->store();
  if (options_.level)
    store.define(tarvo::namen::kPasswort, tarvo::Value(static_cast<std::int16_t>(*options_.level)));
  if (options_.machine) {
    store.define(tarvo::namen::kAktuelleMaschine, tarvo::Value(static_cast<std::int16_t>(*options_.machine)));
  }
  if (options_.resolution) {
    store.define(tarvo::namen::kAufloesung, tarvo::Value(static_cast<std::int16_t>(*options_.resolution)));
  }
  if (options_.deriveRightToLeft) {
    store.define(tarvo::namen::kArabisch, tarvo::Value(rt_->languages().rightToLeft()));
  }

  env_ = std::make_shared<family::Environment>(options_.panelDir);
  panelErrors_ = std::make_unique<errors::ErrorServer>(errors::ErrorServer::logFileOf(options_.panelDir));
  hostErrors_ = std::make_shared<HostErrorServer>(*panelErrors_, options_.errorServerMode == "failing");
  platform_ = std::make_unique<HostPlatform>(*rt_, env_, hostErrors_,
                                             options_.errorServerMode != "unavailable", *box_);
  module_ = loader_->newModule(*platform_);

  if (options_.controller) {
    startLink();
  } else if (options_.simulateMachine) {
    machine::Items items;
    items.read = [this](const std::string& n) { return rt_->store().read(n); };
    items.write = [this](const std::string& n, const tarvo::Value& v) { rt_->store().write(n, v); };
    // The machines read their options as the control does: through the
    // platform's profile read.
    auto configs = machine::SimulatedMachine::fromPanel(items, platform_->profileRead(),
                                                        env_->VollerPfad("Parameter\\Program.ini"));
    sim_ = std::make_unique<machine::SimulatedMachine>(std::move(items), std::move(configs));
    if (options_.manualTimers) {
      for (const auto& c : sim_->machines()) sim_->apply(c.designation);
    } else {
      sim_->start();
    }
  }
  if (!link_) followWrites();
}

void PanelHost::followWrites() {
  takeover_ = std::make_unique<link::Takeover>(*rt_);
  takeover_->machineOfFlag = machineOfItem;
  takeover_->rowOf = rowOfItem;
  takeover_->onChanged = [this] { showLinkState(); };
  // The control's writes of machine items, each confirmed at once: the
  // store is the controller's memory. A change flag's change event is the
  // simulation (or the scenario) answering: what it holds then is read back.
  rt_->writes().onAdd = [this](const std::string& item, const tarvo::Value& value) {
    if (!runtime::AuditTrail::audited(item)) return;
    const bool flag = isChangeFlag(item);
    takeover_->confirmed(item, value, ++readSeq_, flag, kEmbeddedTakeoverTime);
    if (!flag || std::find(followedFlags_.begin(), followedFlags_.end(), item) != followedFlags_.end())
      return;
    followedFlags_.push_back(item);
    rt_->store().subscribe(item, &rt_->store(), [this] {
      takeover_->readAll(
          [this](const std::string& name) -> std::optional<tarvo::Value> {
            try {
              return rt_->store().read(name);
            } catch (const tarvo::Failure&) {
              return std::nullopt;
            }
          },
          ++readSeq_);
    });
  };
  QObject::connect(&rt_->languages(), &runtime::Languages::changed, &rt_->store(),
                   [this] { showLinkState(); });
  // Ticks of a scenario come from the scenario only: no deadline runs there.
  if (options_.manualTimers) return;
  takeoverTimer_ = std::make_unique<QTimer>();
  QObject::connect(takeoverTimer_.get(), &QTimer::timeout, takeoverTimer_.get(),
                   [this] { takeover_->watch(std::chrono::steady_clock::now()); });
  takeoverTimer_->start(100);
}

const link::Takeover* PanelHost::takeover() const {
  if (link_) return &link_->takeoverState();
  return takeover_.get();
}

void PanelHost::startLink() {
  link_ = std::make_unique<link::Link>(*rt_, isChangeFlag);
  // "Ch1.W1_T_drehzahl<.mW1_drehaender>" is machine W1's.
  link_->machineOfFlag = machineOfItem;
  link_->rowOf = rowOfItem;
  link_->load();
  link_->onStateChanged = [this] { showLinkState(); };
  link_->onCurrentChanged = [this] { showRowsCurrent(); };
  // The header words the link state in the panel language, also after a switch.
  QObject::connect(&rt_->languages(), &runtime::Languages::changed, link_.get(), [this] { showLinkState(); });
  link_->start();
  // The control reads the machines when it starts: their first values are
  // waited for here, at most two request timeouts, before any window shows.
  int wait = 0;
  for (const auto& c : link_->file().channels) wait = std::max(wait, 2 * c.timeoutMs + c.cycleMs);
  if (link_->file().ok()) link_->waitForFirstPoll(wait);
}

void PanelHost::showLinkState() const {
  const link::Takeover* t = takeover();
  if (t == nullptr || !container_) return;
  if (auto* header = container_->header()) {
    header->setLinkState(link_ ? link_->stateText() : std::string(), t->line());
  }
}

std::string PanelHost::rowSource(int row) const {
  if (control_ == nullptr) return {};
  const tarvo::platform::ControlView& m = control_->view();
  const std::string& machine = m.MaschinenBez;
  // The first column from the setpoints, the second from its inputs or its
  // outputs.
  if (row <= 16) return tarvo::namen::dreh(machine);
  if (m.EinAusgang(row) == tarvo::kEingabeZeile) return tarvo::namen::drehZs(machine);
  if (m.EinAusgang(row) == tarvo::kAusgangsZeile) return tarvo::namen::drehZi(machine);
  return {};
}

void PanelHost::showRowsCurrent() const {
  if (!link_ || !container_ || control_ == nullptr) return;
  for (const int r : tarvo::kZeilen) {
    runtime::InputField* field = container_->setpointField(r);
    if (field == nullptr) continue;
    const std::string source = rowSource(r);
    field->watchSource(source);
  }
}

void PanelHost::wireRows() {
  // A tap on a row its access level locks says which level it needs; a tap
  // on another row while an entry is open says to finish that one first.
  for (const int r : tarvo::kZeilen) {
    runtime::InputField* field = container_->setpointField(r);
    if (field == nullptr) continue;
    field->onDisabledPress = [this, r, field] {
      if (control_ == nullptr) return;
      const tarvo::platform::ControlView& m = control_->view();
      if (m.Vorgaben(r).Pass > m.Passwort) {
        tell(filled(text("Panel.ZeileGesperrt"), std::to_string(m.Vorgaben(r).Pass),
                    std::to_string(m.Passwort)));
        return;
      }
      auto* mask = container_->inputMask();
      auto* ini = container_->iniInput();
      const bool maskElsewhere = mask != nullptr && mask->open() && mask->target() != field;
      const bool iniElsewhere = ini != nullptr && ini->open() && ini->target() != field;
      if (maskElsewhere || iniElsewhere) tell(text("Panel.ErstEingabeBeenden"));
    };
  }
}

void PanelHost::wireKeys() {
  auto* footer = container_->footer();
  if (footer == nullptr || !footer->onTasteClick) return;
  footer->onTasteClick = [this, clicked = footer->onTasteClick](std::int16_t key) {
    const bool pending = control_ != nullptr && control_->view().Geaendert;
    const std::uint64_t before = hostErrors_->received();
    // What the audit asks of an accept comes first; the change stays pending.
    if (key == kAcceptKey && pending && beforeAccept && !beforeAccept().empty()) return;
    clicked(key);
    if (key == kAcceptKey && pending && control_ != nullptr && control_->view().Geaendert) {
      tell(notWritten(before));
    }
    // At rest discard loads again the rows that no longer show the
    // machine's value (the discard their mark names).
    if (key == kDiscardKey && !pending && rowMarks_) rowMarks_->reloadMarked();
  };
}

std::string PanelHost::acceptChange() {
  if (control_ == nullptr || !control_->view().Geaendert) return {};
  if (beforeAccept) {
    if (std::string why = beforeAccept(); !why.empty()) return why;
  }
  const std::uint64_t before = hostErrors_->received();
  control_->WerteSchreiben();
  if (control_ == nullptr || !control_->view().Geaendert) return {};
  return notWritten(before);
}

std::string PanelHost::notWritten(std::uint64_t reportsBefore) const {
  std::string why;
  if (link_) {
    for (const link::Link::ChannelState& c : link_->channelStates()) {
      if (c.up || c.downSince == std::chrono::system_clock::time_point{}) continue;
      const QString since = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(c.downSince))
                                .toString(QStringLiteral("HH:mm:ss"));
      if (!why.empty()) why += " · ";
      why += filled(text("Panel.VerbindungVerloren"), c.name, since.toStdString());
    }
  }
  if (why.empty()) {
    const ErrorReport* first = hostErrors_->firstAfter(reportsBefore);
    why =
        first != nullptr && !first->description.empty() ? first->description : text("Panel.NichtBestaetigt");
  }
  return filled(text("Panel.NichtGeschrieben"), why);
}

void PanelHost::tell(const std::string& text) {
  box_->show(text);
}

std::string PanelHost::text(const char* key) const {
  return rt_->languages().textOr(key, hostTexts());
}

void PanelHost::watchShownValues() const {
  // The control has bound its subscriptions: what each shows is marked
  // while the item behind it is not current.
  const auto source = [this](const char* server) {
    const tarvo::platform::VarServer* s = container_->varServer(server);
    return s != nullptr ? s->varName() : std::string();
  };
  namespace k = tarvo::kinder;
  if (auto* g = container_->gauge(1)) g->watchSource(source(k::DrehzahlEmpfang));
  if (auto* g = container_->gauge(2)) g->watchSource(source(k::DrehzahlEmpfang2));
  if (auto* l = container_->label(k::Drehwinkel)) l->watchSource(source(k::DrehwinkelEmpfang));
}

void PanelHost::startServerAudit() {
  const runtime::PanelSettings& s = rt_->settings();
  if (s.auditServer.empty() || rt_->audit() == nullptr) return;
  const std::filesystem::path linkFile = options_.panelDir / s.auditServer;
  std::optional<store::ServerLink> server;
  try {
    server = store::readServerLink(linkFile.string(), options_.panelDir);
  } catch (const tarvo::Failure& f) {
    rt_->addLoadError("Runtime/panel.ini: AuditServer: " + f.description());
    return;
  }
  if (!server) {
    rt_->addLoadError("Runtime/panel.ini: AuditServer: " + s.auditServer + " is no preset link file");
    return;
  }
  std::string name = s.name;
  if (name.empty()) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) name = host;
  }
  // Beside the log, so that what the server has not taken yet survives a
  // restart of the panel.
  serverAudit_ = std::make_unique<store::ServerAudit>(
      server->conninfo, name, rt_->audit()->file().parent_path() / "audit.server-outbox");
  store::ServerAudit* copy = serverAudit_.get();
  rt_->audit()->onLine = [copy](const std::string& line) { copy->add(line); };
}

// The link goes first, as its callbacks capture this host and reach into the container. The
// instance must go before the module state it was created from. UserControl_Terminate is not
// called on this path; a caller that wants it uses terminate() beforehand.
PanelHost::~PanelHost() {
  link_.reset();
  if (sim_) sim_->stop();
  destroyInstance();
  if (module_ != nullptr) loader_->deleteModule(module_);
  module_ = nullptr;
}

void PanelHost::destroyInstance() {
  if (container_) container_->detachControl();
  if (control_ != nullptr) loader_->deleteInstance(control_);
  control_ = nullptr;
  // After the control let go of the fields' events it wrapped.
  rowMarks_.reset();
  box_->setParent(nullptr);
  container_.reset();
}

void PanelHost::setErrorServerMode(const std::string& mode) {
  options_.errorServerMode = mode;
  hostErrors_->setFailing(mode == "failing");
  platform_->setErrorServerAvailable(mode != "unavailable");
}

// The fixed number of passes lets follow-up events run, yet ends even if handlers keep queueing
// new ones.
void PanelHost::processEvents() {
  // Change events are queued; a change handler may queue more.
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PanelHost::create() {
  if (control_ != nullptr) terminate();
  container_ = std::make_unique<PanelContainer>(*rt_, *env_, panelErrors_.get(), drawings_,
                                                options_.twipsPerPixel, platform_->pictures());
  container_->setManualTimers(options_.manualTimers);
  // A row of a controller's item takes a fraction when the item's type in
  // the controller holds one (the link declared that kind to the store),
  // whatever the row's field holds so far.
  container_->rowWholeNumbers = [this](int row) -> std::optional<bool> {
    if (!link_ || !link_->file().ok()) return std::nullopt;
    const std::string source = rowSource(row);
    if (source.empty() || link_->file().find(source) == nullptr) return std::nullopt;
    const runtime::NumberKind kind = rt_->store().numberKind(source);
    if (kind == runtime::NumberKind::None) return std::nullopt;
    return kind == runtime::NumberKind::Integer;
  };
  box_->setParent(&container_->widget());
  control_ = loader_->newInstance(*module_, *container_);
  // A cancelled limits edit gives the page back as a finished one does
  // (rows and footer open again), without the save.
  if (auto* ini = container_->iniInput()) {
    ini->onCancel = [this] {
      if (control_ == nullptr) return;
      bool mitGruen = false;
      control_->EingabeDarstellen(mitGruen);
      bool freigabe = true;
      control_->FußzeileFreigabe(freigabe);
    };
  }
  if (auto* header = container_->header()) {
    header->limitMode = [this] { return control_ != nullptr && control_->view().IniModus; };
  }
  wireRows();
  control_->UserControl_Initialize();
  if (rt_->audit() != nullptr) rt_->audit()->setMachine(control_->view().MaschinenBez);
  wireKeys();
  watchShownValues();
  // A limits edit that was saved goes into the audit trail: saved when the
  // row's record changed and the loaded list holds it (a failed save puts
  // both back; a row without a preset record is not saved).
  if (auto* ini = container_->iniInput(); ini != nullptr && ini->onEingabeFertig) {
    ini->onEingabeFertig = [this, finished = ini->onEingabeFertig] {
      const int r = control_ != nullptr ? control_->view().AktSollwert : 0;
      const bool row = tarvo::istZeile(r);
      const tarvo::platform::PresetView before =
          row ? control_->view().Vorgaben(r) : tarvo::platform::PresetView{};
      const auto presets = platform_->presetEngine();
      if (presets) presets->takeSaved();  // only what this save changes counts
      finished();
      if (!row || control_ == nullptr || rt_->audit() == nullptr) return;
      const tarvo::platform::PresetView after = control_->view().Vorgaben(r);
      if (after == before) return;
      // The view holds the loaded records only.
      const auto& list = moduleData().VorgabenListe;
      if (std::find(list.begin(), list.end(), after) == list.end()) return;
      runtime::AuditTrail::Limits old{before.Min, before.Max, before.Pass};
      runtime::AuditTrail::Limits now{after.Min, after.Max, after.Pass};
      // The line says what the database held before and after, which may
      // differ from what the row showed (a limit the control clamped).
      for (const store::SavedRow& saved : presets ? presets->takeSaved() : std::vector<store::SavedRow>{}) {
        if (saved.bookmark != after.Bookmark) continue;
        const auto held = [](const tarvo::Value& v, double otherwise) {
          return v.isNull() || v.isEmpty() ? otherwise : tarvo::CDbl(v);
        };
        if (const store::SavedColumn* c = saved.column("Min")) {
          old.lower = held(c->before, old.lower);
          now.lower = held(c->after, now.lower);
        }
        if (const store::SavedColumn* c = saved.column("Max")) {
          old.upper = held(c->before, old.upper);
          now.upper = held(c->after, now.upper);
        }
        if (const store::SavedColumn* c = saved.column("Pass")) {
          old.level = static_cast<int>(held(c->before, old.level));
          now.level = static_cast<int>(held(c->after, now.level));
        }
      }
      rt_->audit()->recordLimits(r, old, now, readItem(tarvo::namen::kPasswort));
    };
  }
  // Rows 1 to 16 and the input rows are compared with the machine's arrays;
  // the output rows follow the machine on every cycle anyway.
  rowMarks_ = std::make_unique<RowMarks>(
      *rt_, *container_,
      RowMarks::Hooks{[this](int r) {
                        const bool setpoint =
                            r <= 16 || control_->view().EinAusgang(r) == tarvo::kEingabeZeile;
                        return setpoint ? rowSource(r) : std::string();
                      },
                      [this](const std::string& text) { box_->show(text); },
                      [this] {
                        if (control_ != nullptr) control_->WerteLesen();
                      },
                      [this] {
                        if (QWidget* footer = componentWidget(tarvo::kinder::Fußzeile)) footer->update();
                      }});
  rowMarks_->start();
  showLinkState();
  showRowsCurrent();
  // The link's first values are news to the subscriptions the control made.
  if (link_) link_->announceAll();
  control_->UserControl_Resize();
}

// The widget is made visible before the control hears of it, and the queued events are then
// handled so that the panel is up to date on return.
void PanelHost::show() {
  if (control_ == nullptr) return;
  container_->widget().show();
  control_->UserControl_Show();
  processEvents();
}

// The container takes the new size first, because the control reads its size from there when it
// lays itself out.
void PanelHost::resize(int widthPx, int heightPx) {
  if (control_ == nullptr) return;
  container_->resizePixels(widthPx, heightPx);
  control_->UserControl_Resize();
}

// The control is told while its container and components still exist, so its handler can use them;
// after that the instance is destroyed. A second call does nothing.
void PanelHost::terminate() {
  if (control_ == nullptr) return;
  control_->UserControl_Terminate();
  destroyInstance();
}

bool PanelHost::created() const {
  return control_ != nullptr;
}

// Gives each timer one tick per round and handles the queued events before the next, so tick(3) is
// three separate cycles rather than a burst. Disabled timers ignore the tick. The container is
// tested every round, since a handler may have ended the control.
void PanelHost::tick(int n) {
  for (int i = 0; i < n && container_; ++i) {
    for (const auto& [name, t] : container_->timers()) t->tick();
    processEvents();
  }
}

tarvo::ITarvo* PanelHost::control() {
  return control_;
}

const tarvo::platform::ModuleView& PanelHost::moduleData() const {
  return loader_->moduleView(*module_);
}

tarvo::Value PanelHost::readItem(const std::string& name) {
  return rt_->store().read(name);
}

void PanelHost::writeItem(const std::string& name, const tarvo::Value& value) {
  rt_->store().write(name, value);
}

QWidget* PanelHost::panel() {
  return container_ ? &container_->widget() : nullptr;
}

// Draws the panel and its children anew into an image, even while the panel is hidden; without a
// container the image is null. Pending events run first so that queued changes are included, and
// the fill gives the otherwise uninitialised pixels a defined colour.
QImage PanelHost::render() {
  QWidget* w = panel();
  if (w == nullptr) return {};
  processEvents();
  QImage img(w->size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  w->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return img;
}

QImage PanelHost::shown() {
  QWidget* w = panel();
  if (w == nullptr) return {};
  processEvents();
  QBackingStore* store = w->isVisible() ? w->backingStore() : nullptr;
  const QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
  // A raster window's store paints into an image, and says so by its type.
  const QImage* frame = nullptr;
  if (device != nullptr && device->devType() == QInternal::Image) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): the type says the class
    frame = static_cast<const QImage*>(device);
  }
  if (frame != nullptr && frame->size() == w->size() && frame->devicePixelRatio() == 1.0 &&
      !frame->hasAlphaChannel()) {
    return *frame;
  }
  return render();
}

// Null when no container exists, so callers have to test the result, also after terminate().
tarvo::platform::Steuerelement* PanelHost::component(const std::string& name, int index) {
  return container_ ? container_->component(name, index) : nullptr;
}

QWidget* PanelHost::componentWidget(const std::string& name, int index) {
  return container_ ? container_->componentWidget(name, index) : nullptr;
}

family::Footer* PanelHost::footer() {
  return container_ ? container_->footer() : nullptr;
}

family::InputMask* PanelHost::inputMask() {
  return container_ ? container_->inputMask() : nullptr;
}

family::IniInput* PanelHost::iniInput() {
  return container_ ? container_->iniInput() : nullptr;
}

family::PanelHeader* PanelHost::header() {
  return container_ ? container_->header() : nullptr;
}

family::Gauge* PanelHost::gauge(int index) {
  return container_ ? container_->gauge(index) : nullptr;
}

runtime::InputField* PanelHost::setpointField(int row) {
  return container_ ? container_->setpointField(row) : nullptr;
}

const std::vector<ErrorReport>& PanelHost::errorReports() const {
  return hostErrors_->reports();
}

int PanelHost::closeMeCount() const {
  return hostErrors_->closeMeCount();
}

const std::vector<std::string>& PanelHost::messages() const {
  return box_->texts();
}

const std::vector<Drawing>& PanelHost::drawings() const {
  return drawings_;
}

// Empties the records gathered while running, including the drawings and the runtime's list of
// writes. The project's load errors stay, as they describe the start and would not be found again.
void PanelHost::clearLogs() {
  hostErrors_->clear();
  panelErrors_->clearLog();
  box_->clear();
  drawings_.clear();
  rt_->writes().clear();
}

const std::vector<std::string>& PanelHost::projectErrors() const {
  return rt_->loadErrors();
}

std::filesystem::path PanelHost::modulePath() const {
  return loader_->path();
}

}  // namespace panel::host

#include "panel/host/panel_host.h"

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <array>

#include "panel/errors/error_server.h"
#include "panel/family/environment.h"
#include "panel/family/header.h"
#include "panel/host/container.h"
#include "panel/host/module_loader.h"
#include "panel/host/panel_host_impl.h"
#include "panel/host/platform.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/runtime.h"
#include "tarvo/platform/items.h"

namespace panel::host {

namespace {

std::filesystem::path executableDir() {
  std::array<char, 4096> buf{};
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buf.data(), static_cast<std::size_t>(n))).parent_path();
}

}  // namespace

std::filesystem::path defaultModulePath() {
  const std::filesystem::path dir = executableDir();
  std::filesystem::path beside = dir / "Tarvo.so";
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return beside;
  return (dir / ".." / "lib" / "Tarvo.so").lexically_normal();
}

PanelHostImpl::PanelHostImpl(Options o) : options(std::move(o)), box(options.headless) {
  if (QApplication::instance() == nullptr) {
    throw std::logic_error("PanelHost needs a QApplication");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.panelDir, ec)) {
    throw PanelProjectError("The panel folder " + options.panelDir.string() + " does not exist");
  }
  options.panelDir = std::filesystem::absolute(options.panelDir).lexically_normal();
  loader =
      std::make_unique<ModuleLoader>(options.modulePath.empty() ? defaultModulePath() : options.modulePath);

  runtime::RuntimeOptions ro;
  ro.panelFolder = options.panelDir;
  ro.language = options.language.value_or("");
  ro.twipsPerPixelX = options.twipsPerPixel;
  ro.twipsPerPixelY = options.twipsPerPixel;
  rt_ = std::make_unique<runtime::Runtime>(ro);
  rt_->loadProject();

  // What the operator chose at start: the panel items the control reads.
  auto& store = rt_->store();
  if (options.level)
    store.define(tarvo::namen::kPasswort, tarvo::Value(static_cast<std::int16_t>(*options.level)));
  if (options.machine) {
    store.define(tarvo::namen::kAktuelleMaschine, tarvo::Value(static_cast<std::int16_t>(*options.machine)));
  }
  if (options.resolution) {
    store.define(tarvo::namen::kAufloesung, tarvo::Value(static_cast<std::int16_t>(*options.resolution)));
  }
  if (options.deriveRightToLeft) {
    store.define(tarvo::namen::kArabisch, tarvo::Value(rt_->languages().rightToLeft()));
  }

  env_ = std::make_shared<family::Environment>(options.panelDir);
  panelErrors = std::make_unique<errors::ErrorServer>(errors::ErrorServer::logFileOf(options.panelDir));
  hostErrors = std::make_shared<HostErrorServer>(*panelErrors, options.errorServerMode == "failing");
  plattform =
      std::make_unique<HostPlattform>(*rt_, env_, hostErrors, options.errorServerMode != "unavailable", box);
  module = loader->newModule(*plattform);

  if (options.simulateMachine) {
    machine::Items items;
    items.read = [this](const std::string& n) { return rt_->store().read(n); };
    items.write = [this](const std::string& n, const tarvo::Value& v) { rt_->store().write(n, v); };
    // The machines read their options as the control does: through the
    // platform's profile read.
    auto configs = machine::SimulatedMachine::fromPanel(items, plattform->profileRead(),
                                                        env_->VollerPfad("Parameter\\Program.ini"));
    sim = std::make_unique<machine::SimulatedMachine>(std::move(items), std::move(configs));
    if (options.manualTimers) {
      for (const auto& c : sim->machines()) sim->apply(c.designation);
    } else {
      sim->start();
    }
  }
}

PanelHostImpl::~PanelHostImpl() {
  if (sim) sim->stop();
  destroyInstance();
  if (module != nullptr) loader->deleteModule(module);
  module = nullptr;
}

void PanelHostImpl::destroyInstance() {
  if (container_) container_->detachControl();
  if (control != nullptr) loader->deleteInstance(control);
  control = nullptr;
  box.setParent(nullptr);
  container_.reset();
}

void PanelHostImpl::setErrorServerMode(const std::string& mode) {
  options.errorServerMode = mode;
  hostErrors->setFailing(mode == "failing");
  plattform->setErrorServerAvailable(mode != "unavailable");
}

void PanelHostImpl::processEvents() {
  // Change events are queued; a change handler may queue more.
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

PanelHost::PanelHost(Options options) : d_(std::make_unique<PanelHostImpl>(std::move(options))) {}

PanelHost::~PanelHost() = default;

void PanelHost::create() {
  if (d_->control != nullptr) terminate();
  d_->container_ = std::make_unique<PanelContainer>(*d_->rt_, *d_->env_, d_->panelErrors.get(), d_->drawings,
                                                    d_->options.twipsPerPixel);
  d_->container_->setManualTimers(d_->options.manualTimers);
  d_->box.setParent(&d_->container_->widget());
  d_->control = d_->loader->newInstance(*d_->module, *d_->container_);
  d_->control->UserControl_Initialize();
  if (auto* header = dynamic_cast<family::PanelHeader*>(d_->container_->component("Header", 0))) {
    header->setMachine(d_->control->mitglieder().MaschinenBez);
  }
  d_->control->UserControl_Resize();
}

void PanelHost::show() {
  if (d_->control == nullptr) return;
  d_->container_->widget().show();
  d_->control->UserControl_Show();
  d_->processEvents();
}

void PanelHost::resize(int widthPx, int heightPx) {
  if (d_->control == nullptr) return;
  d_->container_->resizePixels(widthPx, heightPx);
  d_->control->UserControl_Resize();
}

void PanelHost::terminate() {
  if (d_->control == nullptr) return;
  d_->control->UserControl_Terminate();
  d_->destroyInstance();
}

bool PanelHost::created() const {
  return d_->control != nullptr;
}

void PanelHost::tick(int n) {
  for (int i = 0; i < n && d_->container_; ++i) {
    for (const auto& [name, t] : d_->container_->timers()) t->tick();
    d_->processEvents();
  }
}

void PanelHost::processEvents() {
  d_->processEvents();
}

tarvo::ITarvo* PanelHost::control() {
  return d_->control;
}

const tarvo::ModulDaten& PanelHost::moduleData() const {
  return *d_->module;
}

tarvo::platform::VariableObject& PanelHost::controlVariables() {
  return *d_->rt_->variableObject();
}

tarvo::Value PanelHost::readItem(const std::string& name) {
  return d_->rt_->store().read(name);
}

void PanelHost::writeItem(const std::string& name, const tarvo::Value& value) {
  d_->rt_->store().write(name, value);
}

QWidget* PanelHost::panel() {
  return d_->container_ ? &d_->container_->widget() : nullptr;
}

QImage PanelHost::render() {
  QWidget* w = panel();
  if (w == nullptr) return {};
  d_->processEvents();
  QImage img(w->size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  w->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return img;
}

tarvo::platform::Steuerelement* PanelHost::component(const std::string& name, int index) {
  return d_->container_ ? d_->container_->component(name, index) : nullptr;
}

QWidget* PanelHost::componentWidget(const std::string& name, int index) {
  return d_->container_ ? d_->container_->componentWidget(name, index) : nullptr;
}

const std::vector<ErrorReport>& PanelHost::errorReports() const {
  return d_->hostErrors->reports();
}

int PanelHost::closeMeCount() const {
  return d_->hostErrors->closeMeCount();
}

const std::vector<std::string>& PanelHost::messages() const {
  return d_->box.texts();
}

const std::vector<Drawing>& PanelHost::drawings() const {
  return d_->drawings;
}

void PanelHost::clearLogs() {
  d_->hostErrors->clear();
  d_->panelErrors->clearLog();
  d_->box.clear();
  d_->drawings.clear();
  d_->rt_->writes().clear();
}

const std::vector<std::string>& PanelHost::projectErrors() const {
  return d_->rt_->loadErrors();
}

const Options& PanelHost::options() const {
  return d_->options;
}

std::filesystem::path PanelHost::modulePath() const {
  return d_->loader->path();
}

machine::SimulatedMachine* PanelHost::simulatedMachine() {
  return d_->sim.get();
}

PanelHostImpl& PanelHost::impl() {
  return *d_;
}

}  // namespace panel::host

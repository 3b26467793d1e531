// Panel benchmarks: a full repaint of the 1280 x 1024 panel offscreen with
// the sample machine shown, and one cycle (a timer tick with no, one or
// eight output rows changing) from the tick to the repainted panel. Beside
// them their floor: one 1280 x 1024 frame of 32-bit pixels copied.
//
// The repetitions come from the command line (--benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void BM_Floor_FrameCopy(benchmark::State& state) {
  const std::vector<std::uint32_t> from(std::size_t{1280} * 1024, 0xFFD6DBE0U);
  std::vector<std::uint32_t> to(from.size());
  for (auto _ : state) {
    std::copy(from.begin(), from.end(), to.begin());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(from.size() * sizeof(std::uint32_t)));
}
BENCHMARK(BM_Floor_FrameCopy)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

#if __has_include(<QApplication>)

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "panel/host/container.h"
#include "panel/host/panel_host.h"
#include "panel/machine/simulated_machine.h"
#include "tarvo/platform/items.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "tarvo-bench";
  static char* argv[] = {name, nullptr};
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): one application for the process
  static QApplication* const a = [] {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

// The build folder: tarvo-bench lives in its bin/.
std::filesystem::path buildDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
}

// The built sample panel, copied so the benchmarks change nothing of it.
// With eightOutputs, machine 3's second column is eight output rows.
std::filesystem::path samplePanel(QTemporaryDir& dir, bool eightOutputs) {
  const std::filesystem::path bin = buildDir();
  std::filesystem::path to = std::filesystem::path(dir.path().toStdString()) / "panel";
  std::filesystem::copy(bin / "panel", to, std::filesystem::copy_options::recursive);
  if (eightOutputs) {
    const auto ini = to / "Parameter" / "Program.ini";
    std::stringstream text;
    text << std::ifstream(ini).rdbuf();
    const std::string s =
        std::regex_replace(text.str(), std::regex("TarvoInOrOutput([1-8])=2"), "TarvoInOrOutput$1=3");
    std::ofstream(ini, std::ios::trunc) << s;
  }
  return to;
}

std::unique_ptr<panel::host::PanelHost> startHost(const std::filesystem::path& panelDir, int machine) {
  panel::host::Options o;
  o.panelDir = panelDir;
  o.modulePath = buildDir() / "lib" / "Tarvo.so";
  o.headless = true;
  o.manualTimers = true;
  o.resolution = 1280;
  o.machine = machine;
  auto h = std::make_unique<panel::host::PanelHost>(o);
  h->create();
  h->show();
  if (auto* m = h->simulatedMachine()) {
    for (int i = 0; i < 10; ++i) m->step();
  }
  h->tick(1);
  return h;
}

void BM_PanelRepaint(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  auto host = startHost(samplePanel(dir, false), 1);
  QWidget* panel = host->panel();
  QImage img(panel->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    panel->render(&img);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["width"] = panel->width();
  state.counters["height"] = panel->height();
}
BENCHMARK(BM_PanelRepaint)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

// Counts the paint events the panel's widgets get.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* /*watched*/, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  long paints = 0;
};

// Counts the events the application delivers, to any object.
class EventCounter : public QObject {
 public:
  EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  EventCounter(const EventCounter&) = delete;
  EventCounter& operator=(const EventCounter&) = delete;
  bool eventFilter(QObject* /*watched*/, QEvent* /*e*/) override {
    ++events;
    return false;
  }
  long events = 0;
};

// One tick of the panel's timers, then the posted events sent until a pass
// delivers none (an event a handler posts goes in the next pass): what the
// tick makes the panel do, without the harness's own passes of the event
// loop that find nothing to do.
// Returns the number of timers that ticked.
int tickAndSettle(panel::host::PanelHost& host, const EventCounter& events) {
  int ticked = 0;
  for (const auto& [name, timer] : host.container()->timers()) ticked += timer->tick() ? 1 : 0;
  for (int pass = 0; pass < 64; ++pass) {
    const long before = events.events;
    QCoreApplication::sendPostedEvents();
    if (events.events == before) break;
  }
  return ticked;
}

// One cycle: the controller's new output values (`changing` of the eight
// rows get a new one), then the tick, the fields take them, the panel
// repaints what changed.
void panelCycle(benchmark::State& state, int changing) {
  app();
  QTemporaryDir dir;
  auto host = startHost(samplePanel(dir, true), 3);
  PaintCounter counter;
  for (QWidget* w : host->panel()->findChildren<QWidget*>()) w->installEventFilter(&counter);
  host->panel()->installEventFilter(&counter);
  const std::string outputItem = tarvo::namen::drehZi("W3");
  std::int16_t base = 0;
  const EventCounter events;
  long ticks = 0;
  for (auto _ : state) {
    tarvo::Array values;
    base = static_cast<std::int16_t>((base + 7) % 300);
    for (int e = 0; e < 8; ++e) values.emplace_back(static_cast<std::int16_t>(e < changing ? base + e : e));
    host->writeItem(outputItem, tarvo::Value(std::move(values)));
    ticks += tickAndSettle(*host, events);
  }
  // Timers that ticked, and widgets (the panel among them) repainted, per cycle.
  state.counters["ticks"] =
      benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
  state.counters["paints"] =
      benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}

// Eight output rows changing.
void BM_PanelCycle(benchmark::State& state) {
  panelCycle(state, 8);
}
BENCHMARK(BM_PanelCycle)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

// Nothing shown changes.
void BM_PanelCycle_Idle(benchmark::State& state) {
  panelCycle(state, 0);
}
BENCHMARK(BM_PanelCycle_Idle)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

// One output row changing.
void BM_PanelCycle_OneRow(benchmark::State& state) {
  panelCycle(state, 1);
}
BENCHMARK(BM_PanelCycle_OneRow)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

}  // namespace
#endif

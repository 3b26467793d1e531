// Panel benchmarks: a full repaint of the 1280 x 1024 panel offscreen with
// the sample machine shown, and one cycle (a timer tick with no, one or
// eight output rows changing) from the tick to the repainted panel. Beside
// them their floor: one 1280 x 1024 frame of 32-bit pixels copied. Then the
// trend screen against the main page: the cycle with the trend recording,
// and the processor time of the panel running on its own timers.
//
// The repetitions come from the command line (--benchmark_repetitions).
#include <benchmark/benchmark.h>
#include <time.h>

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
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "panel/host/container.h"
#include "panel/host/panel_host.h"
#include "panel/machine/simulated_machine.h"
#include "panel/screens/runtime_keys.h"
#include "panel/screens/trend_view.h"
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

// With manualTimers the benchmark gives the ticks; without, the panel's
// own timers run as in a panel on a machine.
std::unique_ptr<panel::host::PanelHost> startHost(const std::filesystem::path& panelDir, int machine,
                                                  bool manualTimers = true) {
  panel::host::Options o;
  o.panelDir = panelDir;
  o.modulePath = buildDir() / "lib" / "Tarvo.so";
  o.headless = true;
  o.manualTimers = manualTimers;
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
void settle(const EventCounter& events) {
  for (int pass = 0; pass < 64; ++pass) {
    const long before = events.events;
    QCoreApplication::sendPostedEvents();
    if (events.events == before) break;
  }
}

// Returns the number of timers that ticked.
int tickAndSettle(panel::host::PanelHost& host, const EventCounter& events) {
  int ticked = 0;
  for (const auto& [name, timer] : host.container()->timers()) ticked += timer->tick() ? 1 : 0;
  settle(events);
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

// The panel's cycle with its trend recording, on the main page and with the
// trend screen open over it, after 15 minutes of samples at the 500 ms
// cycle: a full window, in which every new sample pushes the oldest out, as
// on a screen that has been open for 15 minutes. One iteration is one
// cycle: the machine moves on, the timers tick, the trend records, the
// panel repaints what changed.
void trendCycle(benchmark::State& state, bool screenOpen) {
  app();
  QTemporaryDir dir;
  auto host = startHost(samplePanel(dir, false), 2);
  panel::screens::RuntimeKeysOptions o;
  o.trendCycle = std::chrono::milliseconds(0);
  panel::screens::RuntimeKeys keys(*host, o);
  const EventCounter events;
  auto now = std::chrono::system_clock::now();
  const auto cycle = [&] {
    host->simulatedMachine()->step();
    tickAndSettle(*host, events);
    now += std::chrono::milliseconds(500);
    keys.recordTrend(now);
    settle(events);
  };
  for (int i = 0; i < 1800; ++i) cycle();
  if (screenOpen && (!keys.press(5) || keys.trendView() == nullptr)) state.SkipWithError("no trend screen");
  settle(events);
  PaintCounter counter;
  for (QWidget* w : host->panel()->findChildren<QWidget*>()) w->installEventFilter(&counter);
  host->panel()->installEventFilter(&counter);
  for (auto _ : state) cycle();
  state.counters["samples"] = static_cast<double>(keys.trend().samples().size());
  state.counters["paints"] =
      benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}

void BM_TrendCycle_MainPage(benchmark::State& state) {
  trendCycle(state, false);
}
BENCHMARK(BM_TrendCycle_MainPage)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

void BM_TrendCycle_ScreenOpen(benchmark::State& state) {
  trendCycle(state, true);
}
BENCHMARK(BM_TrendCycle_ScreenOpen)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

// The processor time the panel uses while it runs as on a machine, its own
// timers in real time (the cycle, the simulated machine, the trend at
// 500 ms), on the main page and with the trend screen open, once the trend
// holds 15 minutes of samples. One iteration is one second of the panel's
// life; its time is the processor time the process used in it.
void trendProcessorTime(benchmark::State& state, bool screenOpen) {
  app();
  QTemporaryDir dir;
  auto host = startHost(samplePanel(dir, false), 2, false);
  panel::screens::RuntimeKeys keys(*host);
  const auto start = std::chrono::system_clock::now() - std::chrono::minutes(15);
  for (int i = 0; i < 1800; ++i) keys.recordTrend(start + i * std::chrono::milliseconds(500));
  if (screenOpen && (!keys.press(5) || keys.trendView() == nullptr)) state.SkipWithError("no trend screen");
  QEventLoop loop;
  const auto run = [&](int ms) {
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  run(600);
  for (auto _ : state) {
    timespec from{};
    timespec to{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &from);
    run(1000);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &to);
    state.SetIterationTime(static_cast<double>(to.tv_sec - from.tv_sec) +
                           static_cast<double>(to.tv_nsec - from.tv_nsec) * 1e-9);
  }
  state.counters["samples"] = static_cast<double>(keys.trend().samples().size());
}

void BM_TrendProcessorTime_MainPage(benchmark::State& state) {
  trendProcessorTime(state, false);
}
BENCHMARK(BM_TrendProcessorTime_MainPage)->UseManualTime()->Iterations(4)->Unit(benchmark::kMicrosecond);

void BM_TrendProcessorTime_ScreenOpen(benchmark::State& state) {
  trendProcessorTime(state, true);
}
BENCHMARK(BM_TrendProcessorTime_ScreenOpen)->UseManualTime()->Iterations(4)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif

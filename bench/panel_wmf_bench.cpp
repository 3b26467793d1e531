// Footer pictures in WMF at the picture bounds: the time to check, play and
// draw one at a key's size (256 x 256), and the peak memory it took beyond
// what the process held before ("peak_MiB"). The goal for any file within
// the picture file limit is under 1 s and 100 MiB, or a refusal.
#if __has_include(<QApplication>)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QSize>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "panel/family/wmf_picture.h"
#include "panel/family/wmf_reader.h"
#include "raw_wmf.h"

namespace {

QApplication& guiApp() {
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

// A field of /proc/self/status in KiB.
std::int64_t statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return 0;
}

void drawAtKeySize(benchmark::State& state, const QByteArray& file, bool refused) {
  guiApp();
  std::int64_t peak = 0;
  for (auto _ : state) {
    // The peak of resident memory starts again from what is resident now.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::int64_t before = statusKiB("VmRSS");
    std::string problem;
    const QImage img = panel::family::renderWmfWithin(file, QSize(256, 256), &problem);
    if (img.isNull() != refused) state.SkipWithError(("unexpected: " + problem).c_str());
    benchmark::DoNotOptimize(img);
    peak = std::max(peak, statusKiB("VmHWM") - before);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["file_KiB"] = static_cast<double>(file.size()) / 1024.0;
}

// As many texts and characters as the bounds allow, and as many records.
void BM_WmfTextsAtTheBound(benchmark::State& state) {
  const panel::family::WmfBounds bounds;
  panel::gen::RawWmf m;
  const std::uint32_t length = bounds.textCharacters / bounds.texts;
  for (std::uint32_t i = 0; i < bounds.texts; ++i) {
    m.text(QByteArray(length, static_cast<char>('a' + i % 26)), static_cast<int>(i % 3000),
           static_cast<int>(i * 4 % 3900));
  }
  QByteArray pixel;
  for (const int v : {0xFF, 0, 10, 10}) panel::gen::RawWmf::put16(pixel, static_cast<std::uint32_t>(v));
  for (std::uint32_t i = bounds.texts; i < bounds.records - 2; ++i) m.record(0x041F, pixel);
  drawAtKeySize(state, m.bytes(QSize(4000, 4000), 96), false);
}
BENCHMARK(BM_WmfTextsAtTheBound)->Unit(benchmark::kMillisecond);

void BM_WmfPointsAtTheBound(benchmark::State& state) {
  panel::gen::RawWmf m;
  QByteArray poly;
  constexpr int n = 1000;
  panel::gen::RawWmf::put16(poly, n);
  std::mt19937 random(1);
  for (int i = 0; i < n; ++i) {
    panel::gen::RawWmf::put16(poly, random() % 4000);
    panel::gen::RawWmf::put16(poly, random() % 4000);
  }
  for (std::uint32_t i = 0; i < panel::family::WmfBounds{}.points / n - 1; ++i) m.record(0x0325, poly);
  drawAtKeySize(state, m.bytes(QSize(4000, 4000), 96), false);
}
BENCHMARK(BM_WmfPointsAtTheBound)->Unit(benchmark::kMillisecond);

// As many records as the bounds allow, of the shapes with curves.
void BM_WmfShapesAtTheBound(benchmark::State& state) {
  panel::gen::RawWmf m;
  std::mt19937 random(1);
  const auto coords = [&](int n) {
    QByteArray p;
    for (int i = 0; i < n; ++i) panel::gen::RawWmf::put16(p, random() % 4000);
    return p;
  };
  // Ellipse, rectangle, rounded rectangle, arc, pie, chord.
  const std::uint16_t kinds[] = {0x0418, 0x041B, 0x061C, 0x0817, 0x081A, 0x0830};
  const int params[] = {4, 4, 6, 8, 8, 8};
  for (std::uint32_t i = 0; i < panel::family::WmfBounds{}.records - 2; ++i)
    m.record(kinds[i % 6], coords(params[i % 6]));
  drawAtKeySize(state, m.bytes(QSize(4000, 4000), 96), false);
}
BENCHMARK(BM_WmfShapesAtTheBound)->Unit(benchmark::kMillisecond);

// A 1448 x 1448 bitmap of noise: its picture exceeds the drawing bound once
// encoded, and is refused after the work.
void BM_WmfBitmapAtTheBound(benchmark::State& state) {
  panel::gen::RawWmf m;
  constexpr int side = 1448;
  QByteArray bitmap = panel::gen::stretchedBitmap(side, side, 40, side * side * 3);
  std::mt19937 random(1);
  for (qsizetype i = bitmap.size() - qsizetype{side} * side * 3; i < bitmap.size(); ++i)
    bitmap[i] = static_cast<char>(random());
  m.record(0x0F43, bitmap);
  drawAtKeySize(state, m.bytes(QSize(4000, 4000), 96), true);
}
BENCHMARK(BM_WmfBitmapAtTheBound)->Unit(benchmark::kMillisecond);

// A 1448 x 1448 bitmap of one colour: drawn.
void BM_WmfPlainBitmapAtTheBound(benchmark::State& state) {
  panel::gen::RawWmf m;
  constexpr int side = 1448;
  m.record(0x0F43, panel::gen::stretchedBitmap(side, side, 40, side * side * 3));
  drawAtKeySize(state, m.bytes(QSize(4000, 4000), 96), false);
}
BENCHMARK(BM_WmfPlainBitmapAtTheBound)->Unit(benchmark::kMillisecond);

// 32 MiB of pixel records, the picture file limit: refused by their count.
void BM_WmfRecordsOfTheFileLimit(benchmark::State& state) {
  panel::gen::RawWmf m;
  QByteArray pixel;
  for (const int v : {0xFF, 0, 10, 10}) panel::gen::RawWmf::put16(pixel, static_cast<std::uint32_t>(v));
  for (int i = 0; i < (32 << 20) / 14 - 4; ++i) m.record(0x041F, pixel);
  drawAtKeySize(state, m.bytes(), true);
}
BENCHMARK(BM_WmfRecordsOfTheFileLimit)->Unit(benchmark::kMillisecond);

}  // namespace
#endif

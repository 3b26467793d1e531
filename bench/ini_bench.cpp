// The INI line buffer: the display start's sequence over a full buffer,
// beside its floor (the same file read and split into lines, nothing else).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "tarvo/config/ini.h"
#include "tarvo/state/module.h"

namespace {

// A full buffer's file: 5000 lines of machine sections, the footer section
// last, so its lookups lie past every other line.
void writeFullFile(const bench::ScratchFolder& folder) {
  std::ofstream f(folder.path() / "Tarvo" / "Tarvo.ini", std::ios::binary);
  int lines = 0;
  for (int m = 1; lines < tarvo::kIniMaxZeilen - 11; ++m) {
    f << "[Machine" << m << "]\r\n";
    ++lines;
    for (int i = 1; i <= 10 && lines < tarvo::kIniMaxZeilen - 11; ++i, ++lines) {
      f << "F" << i << "=" << (i % 2 == 0 ? "TRUE" : "false") << "\r\n";
    }
  }
  f << "[Footer]\r\n";
  for (int i = 1; i <= 10; ++i) f << "F" << i << "=Standard\\key" << i << "_\r\n";
}

// The floor: the file read whole and split at its line ends into a kept
// vector of lines, as plain as it gets.
void BM_Floor_IniScan(benchmark::State& state) {
  bench::ScratchFolder folder("tarvo_ini_floor_bench");
  writeFullFile(folder);
  const std::string name = (folder.path() / "Tarvo" / "Tarvo.ini").string();
  std::vector<std::string> lines(tarvo::kIniMaxZeilen + 1);
  std::string bytes;
  std::size_t n = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the file");
      break;
    }
    bytes.clear();
    char buffer[65536];
    for (std::size_t k = 0; (k = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, k);
    std::fclose(f);
    n = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c != '\r' && c != '\n') continue;
      lines[++n].assign(bytes, start, i - start);
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      start = i + 1;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  if (n != static_cast<std::size_t>(tarvo::kIniMaxZeilen)) state.SkipWithError("the file did not split");
}
BENCHMARK(BM_Floor_IniScan)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

// OpenIni of a 5000-line file, 30 lookups, CloseIni.
void BM_IniOpenLookup(benchmark::State& state) {
  bench::ScratchFolder folder("tarvo_ini_bench");
  writeFullFile(folder);
  bench::BenchPlattform platform(folder.path().string(), nullptr);
  tarvo::Module m{platform};
  for (auto _ : state) {
    tarvo::OpenIni(m, "Tarvo\\Tarvo.ini", true, false);
    for (int i = 1; i <= 10; ++i) {
      const std::string f = "F" + std::to_string(i);
      benchmark::DoNotOptimize(tarvo::InputIniBoolean(m, "Machine400", f, false));
      benchmark::DoNotOptimize(tarvo::InputIniString(m, "Footer", f, true));
      benchmark::DoNotOptimize(tarvo::InputIniBoolean(m, "Machine1", f, false));
    }
    tarvo::CloseIni(m);
  }
  if (m.IniZeilenAnzahl != tarvo::kIniMaxZeilen || platform.messages.shown != 0 || platform.reports != 0) {
    state.SkipWithError("the file did not load as expected");
  }
}
BENCHMARK(BM_IniOpenLookup)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

}  // namespace

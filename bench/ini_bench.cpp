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
void schreibeVolleDatei(const bench::Ordner& ordner) {
  std::ofstream f(ordner.pfad() / "Tarvo" / "Tarvo.ini", std::ios::binary);
  int zeilen = 0;
  for (int m = 1; zeilen < tarvo::kIniMaxZeilen - 11; ++m) {
    f << "[Machine" << m << "]\r\n";
    ++zeilen;
    for (int i = 1; i <= 10 && zeilen < tarvo::kIniMaxZeilen - 11; ++i, ++zeilen) {
      f << "F" << i << "=" << (i % 2 == 0 ? "TRUE" : "false") << "\r\n";
    }
  }
  f << "[Footer]\r\n";
  for (int i = 1; i <= 10; ++i) f << "F" << i << "=Standard\\key" << i << "_\r\n";
}

// The floor: the file read whole and split at its line ends into a kept
// vector of lines, as plain as it gets.
void BM_Floor_IniScan(benchmark::State& state) {
  bench::Ordner ordner("tarvo_ini_floor_bench");
  schreibeVolleDatei(ordner);
  const std::string name = (ordner.pfad() / "Tarvo" / "Tarvo.ini").string();
  std::vector<std::string> zeilen(tarvo::kIniMaxZeilen + 1);
  std::string bytes;
  std::size_t n = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the file");
      break;
    }
    bytes.clear();
    char puffer[65536];
    for (std::size_t k = 0; (k = std::fread(puffer, 1, sizeof puffer, f)) > 0;) bytes.append(puffer, k);
    std::fclose(f);
    n = 0;
    std::size_t anfang = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c != '\r' && c != '\n') continue;
      zeilen[++n].assign(bytes, anfang, i - anfang);
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      anfang = i + 1;
    }
    benchmark::DoNotOptimize(zeilen.data());
  }
  if (n != static_cast<std::size_t>(tarvo::kIniMaxZeilen)) state.SkipWithError("the file did not split");
}
BENCHMARK(BM_Floor_IniScan)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

// OpenIni of a 5000-line file, 30 lookups, CloseIni.
void BM_IniOpenLookup(benchmark::State& state) {
  bench::Ordner ordner("tarvo_ini_bench");
  schreibeVolleDatei(ordner);
  bench::BenchPlattform plattform(ordner.pfad().string(), nullptr);
  tarvo::Module m{plattform};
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
  if (m.IniZeilenAnzahl != tarvo::kIniMaxZeilen || plattform.meldungen.anzahl != 0 ||
      plattform.berichte != 0) {
    state.SkipWithError("the file did not load as expected");
  }
}
BENCHMARK(BM_IniOpenLookup)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

}  // namespace

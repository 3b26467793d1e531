// The INI line buffer: the display start's sequence over a full buffer.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench_platform.h"
#include "tarvo/config/ini.h"
#include "tarvo/control/module.h"

namespace {

// OpenIni of a 5000-line file, 30 lookups, CloseIni. The footer section is
// the last one, so its lookups search past every other line.
void BM_IniOpenLookup(benchmark::State& state) {
  bench::Ordner ordner("tarvo_ini_bench");
  {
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
BENCHMARK(BM_IniOpenLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

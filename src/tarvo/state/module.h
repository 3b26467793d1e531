// Module: the process-wide state that every instance of the control in a
// process shares (resolution and scale factors, the INI line buffer, the
// preset list, the error server and its count) and the outside objects that
// are created on first use and kept. The host makes one per process; tests
// make a fresh one each. There are no other globals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarvo/platform/control_view.h"
#include "tarvo/platform/host.h"
#include "tarvo/state/vorgabe.h"

namespace tarvo {

inline constexpr int kIniMaxZeilen = 5000;
// The largest INI file the buffer reads (bytes); a larger one fails its
// caller as a 5001st line does.
inline constexpr std::size_t kIniMaxBytes = std::size_t{4} << 20;
inline constexpr int kVorgabenMax = 1000;

// The plain data of the module, as a host may inspect it.
struct ModulDaten {
  // Screen layout.
  std::int16_t Aufloesung = 0;
  std::string AufloesungText;
  float TwipsProPixelX = 0;
  float TwipsProPixelY = 0;
  float FaktorX = 0;
  float FaktorY = 0;
  bool Arabisch = false;

  // Error reporting.
  std::int16_t ErrAnzahl = 0;
  std::string ErrInfoU;
  bool ErrInfoB = false;
  std::int32_t ErrInfoF = 0;

  // INI line buffer: lines 1..IniZeilenAnzahl; index 0 is never used.
  std::vector<std::string> IniZeilen = std::vector<std::string>(kIniMaxZeilen + 1);
  std::int16_t IniZeilenAnzahl = 0;
  bool IniGeladen = false;
  std::string IniDateiName;
  // Where the buffer's sections lie, built by the first look-up after an
  // open so that a look-up reads its own section's lines only: each header
  // line upper-cased, with its line and the line its section ends before
  // (the first header of a name holds the place). Built for
  // IniSektionenFuer lines; -1: not built.
  struct IniSektion {
    std::int16_t kopf = 0;
    std::int16_t ende = 0;
  };
  std::unordered_map<std::string, IniSektion> IniSektionen;
  std::int16_t IniSektionenFuer = -1;

  // Preset list: position k (from 1) is element k - 1.
  std::vector<Vorgabe> VorgabenListe = std::vector<Vorgabe>(kVorgabenMax);
  std::int16_t VorgabenAnzahl = 0;
  // The last load could not open the preset database: nothing was loaded,
  // so a save has nothing to keep an edit in. False before any load.
  bool VorgabenNichtGeladen = false;
  // Beside each list position, its row as the last load read it or a save
  // wrote it, and the machine and filter of that load (to load again when a
  // save finds rows changed elsewhere).
  std::vector<VorgabeStand> VorgabenStand = std::vector<VorgabeStand>(kVorgabenMax);
  std::string VorgabenMaschine;
  std::string VorgabenFilter;
};

class Module : public ModulDaten {
 public:
  explicit Module(platform::Plattform& plattform);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  [[nodiscard]] platform::Plattform& plattform() const { return *plattform_; }

  // The outside objects, created on first use and kept; a creation that
  // fails raises Failure and is tried again on the next use.
  platform::VariableObject& variablen();
  platform::Umgebung& umgebung();
  platform::DatabaseEngine& datenbankEngine();

  // The error server; null until the first report creates it.
  std::shared_ptr<platform::ErrorServer> ErrServer;

  // The host's copy of the module's data, filled anew each time the host
  // asks for it (control/view.cpp).
  platform::ModuleView ansicht;

  // The full file name of the module that holds the control. By default the
  // loaded module file itself; tests set their own.
  std::function<std::string()> modulDatei;

 private:
  platform::Plattform* plattform_;
  std::shared_ptr<platform::VariableObject> variablen_;
  std::shared_ptr<platform::Umgebung> umgebung_;
  std::shared_ptr<platform::DatabaseEngine> datenbank_;
};

// The file name of the loaded module (the shared object) that holds this code.
std::string eigeneModulDatei();

}  // namespace tarvo

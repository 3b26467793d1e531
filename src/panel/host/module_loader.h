// ModuleLoader: loads the control module (Tarvo.so) with dlopen, finds its
// C entry points and checks that it was built against this host's contract
// (interface version and the views' layout); every way this can fail gives a
// ModuleLoadError that says which file and what is wrong with it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "panel/host/panel_host.h"
#include "tarvo/control/api.h"

namespace panel::host {

class ModuleLoader {
 public:
  explicit ModuleLoader(std::filesystem::path path);
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;
  // The module stays loaded for the life of the process: code of the
  // control may still be referenced by callbacks torn down late.
  ~ModuleLoader() = default;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int apiVersion() const { return version_(); }
  [[nodiscard]] std::uint64_t contractStamp() const { return stamp_(); }

  tarvo::Module* newModule(tarvo::platform::Plattform& plattform) const;
  void deleteModule(tarvo::Module* module) const { deleteModule_(module); }
  [[nodiscard]] const tarvo::platform::ModuleView& moduleView(tarvo::Module& module) const;
  tarvo::ITarvo* newInstance(tarvo::Module& module, tarvo::platform::Container& container) const;
  void deleteInstance(tarvo::ITarvo* control) const { deleteInstance_(control); }

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
  decltype(&tarvo_api_version) version_ = nullptr;
  decltype(&tarvo_contract_stamp) stamp_ = nullptr;
  decltype(&tarvo_modul_ansicht) moduleView_ = nullptr;
  decltype(&tarvo_modul_neu) newModule_ = nullptr;
  decltype(&tarvo_modul_loeschen) deleteModule_ = nullptr;
  decltype(&tarvo_neu) newInstance_ = nullptr;
  decltype(&tarvo_loeschen) deleteInstance_ = nullptr;
};

}  // namespace panel::host

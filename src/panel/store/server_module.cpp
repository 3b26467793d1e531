#include "panel/store/server_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "tarvo/platform/failure.h"

namespace panel::store {

namespace {

[[noreturn]] void cannotLoad(const std::filesystem::path& file, const std::string& cause) {
  throw tarvo::Failure(
      tarvo::fehler::DatenbankDefekt,
      "Preset server: the store's PostgreSQL module " + file.string() + " cannot be loaded: " + cause,
      "PresetServer");
}

// The folder of the platform library: the module lies beside it, in the
// build tree (build/lib) and in an installed tree (the project's library
// folder) alike.
std::filesystem::path platformFolder() {
  Dl_info info{};
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  if (dladdr(reinterpret_cast<void*>(&tarvo::fehlerText), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::error_code ec;
  const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ec);
  return (ec ? std::filesystem::path(info.dli_fname) : library).parent_path();
}

template <typename F>
F entry(void* library, const std::filesystem::path& file, const char* name) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) cannotLoad(file, std::string("it has no ") + name);
  return reinterpret_cast<F>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace

ServerModule& loadServerModule(const std::filesystem::path& file) {
  // Kept loaded for the life of the process: its engines, connections and
  // the databases they opened may live until the very end.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    cannotLoad(file, why != nullptr ? why : "not found");
  }
  const int version = entry<int (*)()>(library, file, kServerModuleVersionEntry)();
  if (version != kServerModuleVersion) {
    dlclose(library);
    cannotLoad(file, "it was built for interface " + std::to_string(version) + ", this program needs " +
                         std::to_string(kServerModuleVersion));
  }
  ServerModule* module = entry<ServerModule* (*)()>(library, file, kServerModuleEntry)();
  if (module == nullptr) cannotLoad(file, "it made no module");
  return *module;
}

ServerModule& serverModule() {
  // Loaded once, by the first caller (a load that failed is tried again on
  // the next call); the module's engines are what changes, not the pointer.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static ServerModule* const module = &loadServerModule(platformFolder() / kServerModuleFile);
  return *module;
}

}  // namespace panel::store

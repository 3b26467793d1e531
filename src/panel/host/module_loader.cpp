/*
 * Loads a control module as a shared library and hands out the module state and control instances
 * it makes. The constructor does all the checking: the path, the load, the interface version, the
 * contract stamp, then the remaining entry points, each step relying on the one before. The later
 * methods call through the function pointers stored there and turn a null result into a
 * ModuleLoadError, so callers get either a usable object or an exception.
 */
#include "panel/host/module_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace panel::host {

namespace {

// Fn comes from the member the result is stored in, and nothing compares it with the function's
// real signature; only the name is checked.
template <class Fn>
Fn entryPoint(void* handle, const char* name, const std::filesystem::path& path) {
  dlerror();
  void* sym = dlsym(handle, name);
  if (sym == nullptr) {
    throw ModuleLoadError("The control module " + path.string() + " has no entry point " + name +
                          ": it is not a Tarvo control module");
  }
  return reinterpret_cast<Fn>(sym);
}

// Pads to 16 digits so that two stamps line up in a message: 42 gives 000000000000002a. With the
// terminator that takes 17 of the 19 bytes.
std::string hex(std::uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

ModuleLoader::ModuleLoader(std::filesystem::path path) : path_(std::move(path)) {
  std::error_code ec;
  // With ec the query does not throw; a path that cannot be examined counts as missing and ends in
  // the same ModuleLoadError.
  if (!std::filesystem::exists(path_, ec)) {
    throw ModuleLoadError("The control module " + path_.string() +
                          " does not exist (build the target Tarvo, or give the module's path)");
  }
  if (!std::filesystem::is_regular_file(path_, ec)) {
    throw ModuleLoadError("The control module " + path_.string() + " is not a file");
  }
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the module's symbols from resolving references in libraries loaded later.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // Reading dlerror clears it, so the text is fetched once and kept.
    const char* why = dlerror();
    throw ModuleLoadError("The control module " + path_.string() +
                          " cannot be loaded: " + (why != nullptr ? why : "?"));
  }
  version_ = entryPoint<decltype(version_)>(handle_, "tarvo_api_version", path_);
  const int v = version_();
  if (v != tarvo::kApiVersion) {
    throw ModuleLoadError("The control module " + path_.string() + " has interface version " +
                          std::to_string(v) + "; this panel needs version " +
                          std::to_string(tarvo::kApiVersion));
  }
  // Same version, other layout: a host and a module from different builds
  // would read each other's views wrongly. Nothing else of the module is
  // looked up before the stamps agree.
  stamp_ = entryPoint<decltype(stamp_)>(handle_, "tarvo_contract_stamp", path_);
  if (const std::uint64_t s = stamp_(); s != tarvo::kContractStamp) {
    throw ModuleLoadError("The control module " + path_.string() +
                          " was built against another contract (stamp " + hex(s) + "; this panel's is " +
                          hex(tarvo::kContractStamp) +
                          "): build the module and the panel from the same tree");
  }
  // Looked up together so that a module lacking one is refused at construction, not in the middle
  // of a run.
  newModule_ = entryPoint<decltype(newModule_)>(handle_, "tarvo_modul_neu", path_);
  deleteModule_ = entryPoint<decltype(deleteModule_)>(handle_, "tarvo_modul_loeschen", path_);
  moduleView_ = entryPoint<decltype(moduleView_)>(handle_, "tarvo_modul_ansicht", path_);
  newInstance_ = entryPoint<decltype(newInstance_)>(handle_, "tarvo_neu", path_);
  deleteInstance_ = entryPoint<decltype(deleteInstance_)>(handle_, "tarvo_loeschen", path_);
}

// The reference is to the module's own view, not a copy.
const tarvo::platform::ModuleView& ModuleLoader::moduleView(tarvo::Module& module) const {
  const tarvo::platform::ModuleView* v = moduleView_(&module);
  if (v == nullptr)
    throw ModuleLoadError("The control module " + path_.string() + " gave no view of its data");
  return *v;
}

// The loader keeps no record of the returned pointer.
tarvo::Module* ModuleLoader::newModule(tarvo::platform::Plattform& plattform) const {
  tarvo::Module* m = newModule_(&plattform);
  if (m == nullptr) throw ModuleLoadError("The control module " + path_.string() + " made no module state");
  return m;
}

tarvo::ITarvo* ModuleLoader::newInstance(tarvo::Module& module, tarvo::platform::Container& container) const {
  tarvo::ITarvo* c = newInstance_(&module, &container);
  if (c == nullptr) throw ModuleLoadError("The control module " + path_.string() + " made no control");
  return c;
}

}  // namespace panel::host

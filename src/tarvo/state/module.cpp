/*
 * Creates the shared outside objects on first use and finds the file the control was loaded from.
 * Each accessor asks the platform only while its pointer is null. A creation that throws or gives
 * null stores nothing, so the next call tries again, and Module keeps ownership of what it returns
 * by reference.
 */
#include "tarvo/state/module.h"

#include <dlfcn.h>

#include "tarvo/platform/database.h"

namespace tarvo {

Module::Module(platform::Plattform& plattform) : modulDatei(eigeneModulDatei), plattform_(&plattform) {}

Module::~Module() = default;

platform::VariableObject& Module::variablen() {
  if (!variablen_) variablen_ = plattform_->createVariableObject();
  if (!variablen_) throw Failure(fehler::ObjektNichtGesetzt, {}, "VariableObject");
  return *variablen_;
}

platform::Umgebung& Module::umgebung() {
  if (!umgebung_) umgebung_ = plattform_->createUmgebung();
  if (!umgebung_) throw Failure(fehler::ObjektNichtGesetzt, {}, "Umgebung");
  return *umgebung_;
}

platform::DatabaseEngine& Module::datenbankEngine() {
  if (!datenbank_) datenbank_ = plattform_->createDatabaseEngine();
  if (!datenbank_) throw Failure(fehler::ObjektNichtGesetzt, {}, "DBEngine");
  return *datenbank_;
}

std::string eigeneModulDatei() {
  Dl_info info{};
  // The address of this very function lies in the module that holds the control.
  if (dladdr(reinterpret_cast<void*>(&eigeneModulDatei), &info) == 0 || info.dli_fname == nullptr) {
    throw Failure(fehler::DateiFehlt, "The control's module file cannot be determined", "XTarvo");
  }
  // The loader's own text is copied into the returned string.
  return info.dli_fname;
}

}  // namespace tarvo

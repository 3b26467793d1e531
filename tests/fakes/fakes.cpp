/*
 * Runs the fakes' store, path and creation logic behind the interfaces the control calls. Values
 * written to FakeVariableObject come back from its read, and a FakeVarServer with a bound item
 * reads through the same store, so both show up in one list of reads. FakePlattform hands out one
 * shared variable object, environment and database, but a new error server per creation, whose
 * reports collect in the platform.
 */
#include "fakes.h"

#include <filesystem>

namespace tarvo::test {

std::string brief(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty: return "Empty";
    case Value::Typ::Null: return "Null";
    case Value::Typ::String: return v.asString();
    case Value::Typ::Array: {
      std::string s = "[";
      // An Array of Integer 1, Null and the text a gives [1,Null,a]; an empty one gives []. Texts
      // stand without quotes, so the text Null and a real Null look alike.
      for (std::size_t i = 0; i < v.array().size(); ++i) s += (i != 0 ? "," : "") + brief(v.array()[i]);
      return s + "]";
    }
    case Value::Typ::Boolean: return v.asBool() ? "true" : "false";
    default: return CStr(v);
  }
}

std::int32_t FakeVariableObject::write(const std::string& item, const Value& value) {
  failIfSet("VariableObject", "Write");
  if (unknown.contains(item))
    throw Failure(fehler::UnbekanntesItem, "Unknown item '" + item + "'", "Variables");
  if (failingItems.contains(item)) throw Failure(fehler::Geraet, "Item '" + item + "' failed", "Variables");
  // As the panel's store: only an item the panel defines can be written.
  const auto it = items.find(item);
  if (it == items.end()) throw Failure(fehler::UnbekanntesItem, "Unknown item '" + item + "'", "Variables");
  // Reached only after the checks, so a refused write leaves no line, no entry in writes and the
  // old value in place.
  if (log != nullptr) log->add("write " + item + " = " + brief(value));
  it->second = value;
  writes.emplace_back(item, value);
  return 0;
}

Value FakeVariableObject::read(const std::string& item) {
  failIfSet("VariableObject", "Read");
  // Recorded before the item checks, so a read of a failing or unknown item still shows up, unlike
  // a refused write.
  reads.push_back(item);
  if (log != nullptr) log->add("read " + item);
  if (failingItems.contains(item)) throw Failure(fehler::Geraet, "Item '" + item + "' failed", "Variables");
  const auto it = items.find(item);
  if (it == items.end() || unknown.contains(item)) {
    throw Failure(fehler::UnbekanntesItem, "Unknown item '" + item + "'", "Variables");
  }
  return it->second;
}

void FakeVarServer::setVarName(const std::string& i) {
  failIfSet("VWSVarServer", "VarName");
  if (log != nullptr) log->add(name + ".VarName(" + i + ")");
  item = i;
}

Value FakeVarServer::value() {
  failIfSet("VWSVarServer", "Value");
  if (item.empty() || vars == nullptr) return {};
  return vars->read(item);
}

std::string FakeUmgebung::VollerPfad(const std::string& name) {
  failIfSet("Umgebung", "VollerPfad");
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // With base /panel, INI\A.ini becomes /panel/INI/A.ini; an empty name gives /panel/, so the
  // result is not empty.
  return base + "/" + path;
}

std::shared_ptr<platform::Picture> FakePictureLoader::load(const std::string& fullName) {
  loads.push_back(fullName);
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be examined counts as missing, as a
  // folder does.
  if (!std::filesystem::is_regular_file(fullName, ec)) {
    throw Failure(fehler::DateiFehlt, "Picture '" + fullName + "' not found", "LoadPicture");
  }
  return std::make_shared<FakePicture>(fullName);
}

FakePlattform::FakePlattform()
    : vars(std::make_shared<FakeVariableObject>(&log)),
      environment(std::make_shared<FakeUmgebung>("/panel")) {}

std::shared_ptr<platform::VariableObject> FakePlattform::createVariableObject() {
  if (variablesUnavailable)
    throw Failure(fehler::ObjektErforderlich, "Variables cannot be created", "Variables");
  return vars;
}

std::shared_ptr<platform::Umgebung> FakePlattform::createUmgebung() {
  if (environmentUnavailable)
    throw Failure(fehler::ObjektErforderlich, "Umgebung cannot be created", "Umgebung");
  return environment;
}

std::shared_ptr<platform::ErrorServer> FakePlattform::createErrorServer() {
  if (errorServerMode == "unavailable")
    throw Failure(429, "ActiveX component can't create object", "ErrServer");
  ++errorServersCreated;
  auto server = std::make_shared<FakeErrorServer>(&reports, &closed);
  // CloseMe fails too. While no report has succeeded, the count in reporting.cpp stays 0 and the
  // next report creates another server.
  if (errorServerMode == "failing") server->failing = {"*"};
  return server;
}

std::shared_ptr<platform::DatabaseEngine> FakePlattform::createDatabaseEngine() {
  if (!database) throw Failure(429, "ActiveX component can't create object", "DBEngine");
  return database;
}

std::vector<std::string> FakePlattform::reportNames() const {
  std::vector<std::string> names;
  for (const auto& b : reports) {
    const auto pos = b.message.rfind("###");
    // The message ###U:x### ###B:false### ###F:0###WerteLesen gives WerteLesen.
    names.push_back(pos == std::string::npos ? b.message : b.message.substr(pos + 3));
  }
  return names;
}

}  // namespace tarvo::test

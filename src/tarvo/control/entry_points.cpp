// The C entry points through which a host checks the contract, creates the
// module state and the instances of the control after loading the module.
#include "tarvo/control/api.h"
#include "tarvo/control/tarvo.h"

extern "C" {

int tarvo_api_version() {
  return tarvo::kApiVersion;
}

std::uint64_t tarvo_contract_stamp() {
  return tarvo::kContractStamp;
}

tarvo::Module* tarvo_modul_neu(tarvo::platform::Plattform* plattform) {
  if (plattform == nullptr) return nullptr;
  return new tarvo::Module(*plattform);
}

void tarvo_modul_loeschen(tarvo::Module* modul) {
  delete modul;
}

const tarvo::platform::ModuleView* tarvo_modul_ansicht(tarvo::Module* modul) {
  if (modul == nullptr) return nullptr;
  return &tarvo::moduleView(*modul);
}

tarvo::ITarvo* tarvo_neu(tarvo::Module* modul, tarvo::platform::Container* container) {
  if (modul == nullptr || container == nullptr) return nullptr;
  return new tarvo::Tarvo(*modul, *container);
}

void tarvo_loeschen(tarvo::ITarvo* control) {
  delete control;
}
}

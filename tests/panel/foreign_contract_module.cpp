// A control module as a build from another tree would be: this tree's entry
// points, but another contract stamp (or, with TARVO_OTHER_VERSION, another
// interface version). It makes nothing: a host must refuse it before asking.
#include <cstdint>

#include "tarvo/control/api.h"

extern "C" {

int tarvo_api_version() {
#ifdef TARVO_OTHER_VERSION
  return tarvo::kApiVersion + 1;
#else
  return tarvo::kApiVersion;
#endif
}

std::uint64_t tarvo_contract_stamp() {
  return tarvo::kContractStamp ^ 0x10U;
}

tarvo::Module* tarvo_modul_neu(tarvo::platform::Plattform* /*plattform*/) {
  return nullptr;
}

void tarvo_modul_loeschen(tarvo::Module* /*modul*/) {}

const tarvo::platform::ModuleView* tarvo_modul_ansicht(tarvo::Module* /*modul*/) {
  return nullptr;
}

tarvo::ITarvo* tarvo_neu(tarvo::Module* /*modul*/, tarvo::platform::Container* /*container*/) {
  return nullptr;
}

void tarvo_loeschen(tarvo::ITarvo* /*control*/) {}
}

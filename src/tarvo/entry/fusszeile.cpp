// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::FußzeileFreigabe(bool& /*Freigabe*/) {}
void Tarvo::Fußzeile_TasteClick(std::int16_t /*Taste*/) {}
}  // namespace tarvo

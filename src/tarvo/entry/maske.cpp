// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::Eingabemaske_EingabeAenderung() {}
void Tarvo::Eingabemaske_Eingabefertig() {}
}  // namespace tarvo

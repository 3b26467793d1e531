// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::IniEingabe_EingabeFertig() {}
void Tarvo::IniEingabe_LostFocus() {}
}  // namespace tarvo

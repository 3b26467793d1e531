// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::WerteLesen() {}
void Tarvo::WerteZykLesen() {}
}  // namespace tarvo

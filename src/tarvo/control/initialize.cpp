// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::UserControl_Initialize() {}
}  // namespace tarvo

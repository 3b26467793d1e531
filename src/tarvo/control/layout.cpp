// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"
#include "tarvo/services/procedure.h"

namespace tarvo {
void Tarvo::UserControl_Resize() {}
void Tarvo::Layout(Procedure& /*p*/) {}
}  // namespace tarvo

// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::DrehzahlEmpfang_Change() {}
void Tarvo::DrehzahlEmpfang2_Change() {}
void Tarvo::DrehwinkelEmpfang_Change() {}
void Tarvo::Grenze_Change() {}
}  // namespace tarvo

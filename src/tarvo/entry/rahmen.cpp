// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::Rahmen(Value& /*x1*/, Value& /*y1*/, Value& /*x2*/, std::int16_t& /*y2*/) {}
}  // namespace tarvo

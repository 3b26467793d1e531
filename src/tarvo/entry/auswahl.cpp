// Placeholder until the subsystem's procedures land.
#include "tarvo/control/tarvo.h"

namespace tarvo {
void Tarvo::Sollwert_MouseDown(std::int16_t /*Index*/, std::int16_t /*Button*/, std::int16_t /*Shift*/,
                               float /*X*/, float /*Y*/) {}
void Tarvo::Beschriftung_Click(std::int16_t /*Index*/) {}
void Tarvo::Einheit_Click(std::int16_t /*Index*/) {}
}  // namespace tarvo

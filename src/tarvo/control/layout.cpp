// Placeholder until the layout lands.
#include "tarvo/control/layout.h"

#include "tarvo/control/tarvo.h"
#include "tarvo/services/procedure.h"

namespace tarvo {
void HoleAufloesung(Module& /*m*/, const platform::Container& /*screen*/, std::int16_t& /*BasisBreite*/) {}
void PosObjekt(Module& /*m*/, platform::Steuerelement& /*Objekt*/, float& /*NeuHoehe*/, float& /*NeuLinks*/,
               float& /*NeuOben*/, float& /*NeuBreite*/, bool& /*MitSchrift*/, std::int16_t& /*MinSchrift*/,
               std::int16_t& /*BasisBreite*/, std::int16_t& /*BasisTwipsX*/, std::int16_t& /*BasisTwipsY*/,
               bool& /*OhneSpiegeln*/) {}
void Tarvo::UserControl_Resize() {}
void Tarvo::Layout(Procedure& /*p*/) {}
}  // namespace tarvo

// Screen layout and resolution scaling: the panel width and the scale
// factors against the design panel of 1280 x 1024 pixels at 15 twips per
// pixel, and the placing of one child control in whole screen pixels.
#pragma once

#include <cstdint>

#include "tarvo/platform/control.h"
#include "tarvo/platform/host.h"

namespace tarvo {

class Module;

void HoleAufloesung(Module& m, const platform::Container& screen, std::int16_t& BasisBreite);

void PosObjekt(Module& m, platform::Steuerelement& Objekt, float& NeuHoehe, float& NeuLinks, float& NeuOben,
               float& NeuBreite, bool& MitSchrift, std::int16_t& MinSchrift, std::int16_t& BasisBreite,
               std::int16_t& BasisTwipsX, std::int16_t& BasisTwipsY, bool& OhneSpiegeln);

// A design length (twips at 15 twips per pixel) scaled to whole screen
// pixels the way PosObjekt scales a height or top (Y) or a left or width (X),
// back in twips. The row pitch and the second column's separators at 1024
// pixels are scaled with it, so they stay on the rows the pass placed.
float SkaliertY(const Module& m, float laenge);
float SkaliertX(const Module& m, float laenge);

}  // namespace tarvo

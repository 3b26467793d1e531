// The footer keys as the control serves them: the key numbers it addresses,
// the key colours, and the normal form of keys 10 and 11 that reading and
// writing the setpoints restore.
#pragma once

#include <cstdint>

#include "tarvo/platform/control.h"

namespace tarvo {

class Module;
class Procedure;
class Tarvo;

namespace taste {
inline constexpr std::uint8_t kIniModus = 4;       // the INI-limit edit mode at service level
inline constexpr std::uint8_t kMaschine = 9;       // the machine symbol
inline constexpr std::uint8_t kOk = 10;            // accept during an entry, else a configured key
inline constexpr std::uint8_t kEsc = 11;           // discard during an entry, else the exit key
inline constexpr std::uint8_t kKonfiguriert = 10;  // keys 1..10 are configured per machine
inline constexpr std::uint8_t kAlle = 11;
}  // namespace taste

inline constexpr platform::Farbe kTasteGruen = 0xFF00;
inline constexpr std::int16_t kServiceStufe = 5;
inline constexpr std::int16_t kTextOkEsc = 10000;

// The panel holds more than one machine ("parameter<.maschinenanzahl>",
// read afresh). Raises Failure when the item cannot be read or compared.
bool mehrereMaschinen(Module& m);

// Keys 10 and 11 back to their normal form: key 10 light grey, disabled,
// with its configured picture; key 11 with the exit picture; both with the
// machine's text numbers. One guarded step each, under `p`.
void TastenNormal(Tarvo& t, Procedure& p);

// The last steps of reading and writing the setpoints. Normally the entry
// display without green marks and the unlocked footer: the resting state.
// With `aenderungBleibt` (a change was pending and an item read or write
// failed) the change stays pending instead: the display keeps the green
// marks and accept and discard are offered again, as after the input mask's
// change event.
void Abschluss(Tarvo& t, Procedure& p, bool aenderungBleibt);

}  // namespace tarvo

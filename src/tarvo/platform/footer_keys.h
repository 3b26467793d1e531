// Who serves each key of the footer (`Fußzeile`): the control in its
// `Fußzeile_TasteClick`, the runtime around the control (a screen of its
// own), or nobody. The host and the runtime read this one table: a key shown
// enabled that nobody serves is drawn as a disabled one, and a runtime
// screen can only take a key the table gives to the runtime.
//
// The control keeps its own names for the keys it serves; they are the same
// numbers as below.
#pragma once

#include <cstdint>

namespace tarvo::platform {

namespace footer_key {
inline constexpr int kFirst = 1;
inline constexpr int kLast = 11;

// The runtime's screens.
inline constexpr int kInfo = 1;  // panel, version, link, user, reports, language
inline constexpr int kLogin = 3;
inline constexpr int kTrend = 5;
inline constexpr int kMachineChoice = 9;  // the control shows the machine symbol on it

// The control's keys.
inline constexpr int kLimitsMode = 4;  // the INI-limit edit mode, at service level only
inline constexpr int kAccept = 10;     // writes a change pending to the machine
inline constexpr int kDiscard = 11;    // reads the machine's values back
}  // namespace footer_key

enum class KeyServer : std::uint8_t { Nobody, Control, Runtime };

// Who serves footer key `key`; Nobody outside kFirst..kLast too.
constexpr KeyServer footerKeyServer(int key) {
  switch (key) {
    case footer_key::kInfo:
    case footer_key::kLogin:
    case footer_key::kTrend:
    case footer_key::kMachineChoice: return KeyServer::Runtime;
    case footer_key::kLimitsMode:
    case footer_key::kAccept:
    case footer_key::kDiscard: return KeyServer::Control;
    default: return KeyServer::Nobody;
  }
}

}  // namespace tarvo::platform

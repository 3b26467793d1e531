// The names of the control's fixed child set as its container knows them.
// The control creates each child through the container under its name (an
// element of a control array under the array's name and the element's
// index); the host finds the children by the same names: the input mask's
// row texts, the entry controls kept on top, the tools' state dumps.
#pragma once

#include <array>

namespace tarvo::kinder {

// Visible children.
inline constexpr const char* Header = "Header";
inline constexpr const char* Überschrift = "Überschrift";
inline constexpr const char* DrehwinkelBeschriftung = "DrehwinkelBeschriftung";
inline constexpr const char* Drehwinkel = "Drehwinkel";
inline constexpr const char* DrehwinkelEinheit = "DrehwinkelEinheit";
inline constexpr const char* Fußzeile = "Fußzeile";
inline constexpr const char* Eingabemaske = "Eingabemaske";
inline constexpr const char* IniEingabe = "IniEingabe";
// Control arrays: one element per setpoint row (Beschriftung, Sollwert,
// Einheit), per gauge (Tacho, BeschriftungAktuelleDrehzahl: 1 and 2), and
// the frame of the second column (Feld: 2).
inline constexpr const char* Beschriftung = "Beschriftung";
inline constexpr const char* Sollwert = "Sollwert";
inline constexpr const char* Einheit = "Einheit";
inline constexpr const char* Tacho = "Tacho";
inline constexpr const char* BeschriftungAktuelleDrehzahl = "BeschriftungAktuelleDrehzahl";
inline constexpr const char* Feld = "Feld";

// Invisible children: the cycle timer, the language selector and the
// subscriptions.
inline constexpr const char* TimerZyklus = "TimerZyklus";
inline constexpr const char* VWLanguage = "VWLanguage";
inline constexpr const char* DrehzahlEmpfang = "DrehzahlEmpfang";
inline constexpr const char* DrehzahlEmpfang2 = "DrehzahlEmpfang2";
inline constexpr const char* DrehwinkelEmpfang = "DrehwinkelEmpfang";
inline constexpr const char* Grenze = "Grenze";

// A visible child by its name, and whether it is a control array.
struct Sichtbar {
  const char* name;
  bool feld;
};

// Every visible child, arrays first.
inline constexpr std::array<Sichtbar, 14> kSichtbare = {{{Sollwert, true},
                                                         {Beschriftung, true},
                                                         {Einheit, true},
                                                         {Tacho, true},
                                                         {BeschriftungAktuelleDrehzahl, true},
                                                         {Feld, true},
                                                         {Header, false},
                                                         {Überschrift, false},
                                                         {DrehwinkelBeschriftung, false},
                                                         {Drehwinkel, false},
                                                         {DrehwinkelEinheit, false},
                                                         {Fußzeile, false},
                                                         {Eingabemaske, false},
                                                         {IniEingabe, false}}};

}  // namespace tarvo::kinder

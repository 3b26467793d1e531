// Failure: the one exception a step of the control, or a component it calls,
// raises. It carries what the legacy error object carried: a number, a
// description and the name of the component that raised it. The procedure
// guard (services/procedure.h) turns every Failure into one report.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tarvo {

// Legacy run-time error numbers used by the control and its components.
namespace fehler {
inline constexpr std::int32_t UngueltigerAufruf = 5;  // Invalid procedure call or argument
inline constexpr std::int32_t Ueberlauf = 6;          // Overflow
inline constexpr std::int32_t KeinSpeicher = 7;       // Out of memory
inline constexpr std::int32_t Index = 9;              // Subscript out of range
inline constexpr std::int32_t DivisionDurchNull = 11;
inline constexpr std::int32_t Typ = 13;  // Type mismatch
inline constexpr std::int32_t DateiName = 52;
inline constexpr std::int32_t DateiFehlt = 53;
inline constexpr std::int32_t Geraet = 57;
inline constexpr std::int32_t DiskVoll = 61;
inline constexpr std::int32_t DateiEnde = 62;
inline constexpr std::int32_t Zugriff = 75;
inline constexpr std::int32_t PfadFehlt = 76;
inline constexpr std::int32_t ObjektNichtGesetzt = 91;
inline constexpr std::int32_t NullWert = 94;  // Invalid use of Null
inline constexpr std::int32_t Steuerelementfeld = 340;
inline constexpr std::int32_t ObjektErforderlich = 424;
inline constexpr std::int32_t KeineEigenschaft = 438;
inline constexpr std::int32_t ArgumentFehlt = 449;
inline constexpr std::int32_t DatenbankDateiFehlt = 3024;
inline constexpr std::int32_t KeinDatensatz = 3021;
// Not a legacy number: the item is not known to the variable store.
inline constexpr std::int32_t UnbekanntesItem = 1001;
}  // namespace fehler

// The legacy description of an error number; "Application-defined or
// object-defined error" for numbers without one.
std::string_view fehlerText(std::int32_t nummer);

class Failure : public std::exception {
 public:
  // An empty description takes the legacy text of the number.
  explicit Failure(std::int32_t nummer, std::string beschreibung = {}, std::string quelle = {});

  [[nodiscard]] std::int32_t number() const noexcept { return nummer_; }
  [[nodiscard]] const std::string& description() const noexcept { return beschreibung_; }
  [[nodiscard]] const std::string& source() const noexcept { return quelle_; }
  [[nodiscard]] const char* what() const noexcept override { return beschreibung_.c_str(); }

 private:
  std::int32_t nummer_;
  std::string beschreibung_;
  std::string quelle_;
};

// The failure raised for a member a component does not offer.
[[noreturn]] void keineEigenschaft(std::string_view quelle, std::string_view member);

}  // namespace tarvo

// Procedure: the convention every procedure of the control follows. It holds
// the procedure's report name, runs its steps one by one, reports each
// failing step through ErrMessage and goes on with the next step. A
// condition that cannot be evaluated counts as true.
//
//   Procedure p{m, "WerteLesen"};
//   p.step([&] { Geaendert = false; });
//   if (p.holds([&] { return EinAusgang(r) == kEingabeZeile; })) p.step([&] { ... });
//
// A stretch that runs with trapping off is simply code outside a step: its
// Failure leaves the procedure and the caller's step reports it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo {

class Module;

// The source of failures the control raises itself.
inline constexpr const char* kQuelleSteuerung = "XTarvo.Tarvo";
inline constexpr const char* kQuelleModul = "XTarvo";

class Procedure {
 public:
  Procedure(Module& m, std::string_view reportName, std::string_view quelle = kQuelleSteuerung)
      : m_(&m), name_(reportName), quelle_(quelle) {}

  // Runs one step; a failure in it is reported and the procedure goes on.
  template <class F>
  void step(F&& f) noexcept {
    try {
      std::forward<F>(f)();
    } catch (...) {
      melde(std::current_exception());
    }
  }

  // Evaluates a condition; one that cannot be evaluated is reported and
  // counts as true.
  template <class F>
  bool holds(F&& f) noexcept {
    try {
      return static_cast<bool>(std::forward<F>(f)());
    } catch (...) {
      melde(std::current_exception());
      return true;
    }
  }

  // Computes a value for later steps; a failure is reported and gives `ersatz`.
  template <class T, class F>
  T value(F&& f, T ersatz) noexcept {
    try {
      return std::forward<F>(f)();
    } catch (...) {
      melde(std::current_exception());
      return ersatz;
    }
  }

  // Reports a failure caught elsewhere under this procedure's name.
  void melde(const std::exception_ptr& e) noexcept;

  [[nodiscard]] const std::string& name() const { return name_; }
  // How many failing steps this run of the procedure has had.
  [[nodiscard]] int fehler() const { return fehler_; }
  // The number and description of the first failure of this run (0 and
  // empty while none), for a caller that must tell the operator why.
  [[nodiscard]] std::int32_t ersteNummer() const { return ersteNummer_; }
  [[nodiscard]] const std::string& ersteBeschreibung() const { return ersteBeschreibung_; }
  [[nodiscard]] Module& module() const { return *m_; }

 private:
  Module* m_;
  std::string name_;
  std::string quelle_;
  int fehler_ = 0;
  std::int32_t ersteNummer_ = 0;
  std::string ersteBeschreibung_;
};

}  // namespace tarvo

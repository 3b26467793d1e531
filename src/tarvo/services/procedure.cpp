#include "tarvo/services/procedure.h"

#include <new>

#include "tarvo/platform/failure.h"
#include "tarvo/services/reporting.h"
#include "tarvo/state/module.h"

namespace tarvo {

void Procedure::melde(const std::exception_ptr& e) noexcept {
  ++fehler_;
  std::int32_t nummer = fehler::UngueltigerAufruf;
  std::string beschreibung;
  std::string quelle;
  try {
    std::rethrow_exception(e);
  } catch (const Failure& f) {
    nummer = f.number();
    beschreibung = f.description();
    quelle = f.source();
  } catch (const std::bad_alloc&) {
    nummer = fehler::KeinSpeicher;
    beschreibung = std::string(fehlerText(nummer));
  } catch (const std::exception& x) {
    beschreibung = x.what();
  } catch (...) {
    beschreibung = std::string(fehlerText(nummer));
  }
  if (quelle.empty()) quelle = quelle_;
  if (fehler_ == 1) {
    ersteNummer_ = nummer;
    try {
      ersteBeschreibung_ = beschreibung;
    } catch (...) {
    }
  }
  try {
    ErrMessage(*m_, static_cast<double>(nummer), beschreibung, quelle, name_);
  } catch (...) {
    // A report whose server cannot be created or whose call fails is
    // dropped: nothing may escape an event of the control.
  }
}

}  // namespace tarvo

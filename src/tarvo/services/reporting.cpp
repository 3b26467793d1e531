#include "tarvo/services/reporting.h"

#include "tarvo/platform/failure.h"
#include "tarvo/state/module.h"

namespace tarvo {

std::string meldungsText(const Module& m, std::string_view reportName) {
  std::string text = "###U:";
  text += m.ErrInfoU;
  text += "### ###B:";
  text += m.ErrInfoB ? "true" : "false";
  text += "### ###F:";
  text += std::to_string(m.ErrInfoF);
  text += "###";
  text += reportName;
  return text;
}

void ErrMessage(Module& m, double number, const std::string& description, const std::string& source,
                const std::string& reportName) {
  bool erste = false;
  // No report has gone through yet, or the server was closed by an instance
  // that ended while others still run: this report creates a new one.
  if (m.ErrAnzahl == 0 || !m.ErrServer) {
    m.ErrServer = m.plattform().createErrorServer();
    if (!m.ErrServer) throw Failure(fehler::ObjektNichtGesetzt, {}, "ErrServer");
    erste = true;
  }
  double nummer = number;
  std::string beschreibung = description;
  std::string quelle = source;
  m.ErrServer->ErrMessage(nummer, beschreibung, quelle, meldungsText(m, reportName), erste);
  if (m.ErrAnzahl < 32767) ++m.ErrAnzahl;
}

void ErrServerSchliessen(Module& m) {
  if (m.ErrAnzahl > 0 && m.ErrServer) {
    const auto server = m.ErrServer;
    server->CloseMe();
    m.ErrServer.reset();
  }
}

}  // namespace tarvo

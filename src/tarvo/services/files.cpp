#include "tarvo/services/files.h"

#include "tarvo/platform/failure.h"
#include "tarvo/services/procedure.h"
#include "tarvo/state/module.h"

namespace tarvo {

std::string HoleDateiNamen(Module& m, const std::string& Name) {
  Procedure p{m, "HoleDateiNamen", kQuelleModul};
  std::string voll;
  bool aufgeloest = false;
  p.step([&] {
    voll = m.umgebung().VollerPfad(Name);
    aufgeloest = true;
  });
  // A test that fails goes on as if the file existed.
  if (p.holds([&] { return m.plattform().ordinaryFileExists(voll); })) return voll;
  // A name the environment refuses resolves to no name at all: the message
  // names it as it was asked for.
  const std::string gezeigt = aufgeloest && voll.empty() ? Name : voll;
  p.step([&] { m.plattform().messageBox().show("File '" + gezeigt + "' can not be loaded !"); });
  return {};
}

std::shared_ptr<platform::Picture> LadeBild(Module& m, const std::string& Name) {
  std::shared_ptr<platform::Picture> bild;
  // Nothing here is reported: a picture that cannot be loaded, for whatever
  // reason, gives its message and no picture.
  try {
    bild = m.plattform().pictureLoader().load(m.umgebung().VollerPfad(Name));
  } catch (...) {
    bild.reset();
  }
  if (!bild) {
    try {
      const std::string voll = m.umgebung().VollerPfad(Name);
      m.plattform().messageBox().show("Picture '" + (voll.empty() ? Name : voll) + "' can not be loaded !");
    } catch (...) {
      // No name to show: the message is skipped, the result stays no picture.
    }
  }
  return bild;
}

std::string HoleOCXNamen(Module& m) {
  Procedure p{m, "HoleOCXNamen", kQuelleModul};
  std::string name;
  p.step([&] {
    if (!m.modulDatei)
      throw Failure(fehler::DateiFehlt, "The control's module file is not known", kQuelleModul);
    const std::string datei = m.modulDatei();
    const std::size_t ordner = datei.find_last_of('/');
    std::string basis = ordner == std::string::npos ? datei : datei.substr(ordner + 1);
    const std::size_t punkt = basis.find_last_of('.');
    if (punkt != std::string::npos && punkt > 0) basis.erase(punkt);
    name = basis;
  });
  return name;
}

}  // namespace tarvo

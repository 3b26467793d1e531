// The INI line buffer: the control's own INI file is read whole into a
// process-wide buffer of lines (Module::IniZeilen) and searched for sections
// and entries.
#pragma once

#include <string>

namespace tarvo {

class Module;

bool OpenIni(Module& m, const std::string& DateiName, bool PfadAufloesen, bool Meldung);
std::string FindeIniEintrag(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung);
std::string InputIniString(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung);
bool InputIniBoolean(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung);
void CloseIni(Module& m);

}  // namespace tarvo

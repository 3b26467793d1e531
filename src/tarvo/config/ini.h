// The INI line buffer: the control's own INI file is read whole into a
// process-wide buffer of lines (Module::IniZeilen) and searched for sections
// and entries.
//
// A section starts at a line that is exactly "[" name "]" (letter case aside)
// and runs to the next line that begins with "["; an entry is a line that
// begins with its name directly followed by "=", and its value is the rest of
// the line, untrimmed. Lines end with CR LF, CR or LF. A file may be UTF-8
// (with or without byte-order mark) or Windows-1252; the buffer holds UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class Module;

// Loads the file into the buffer; true when it was read. A file that cannot
// be opened gives false (and with Meldung the message "File '<name>' not
// found"); a second open before CloseIni reads nothing and gives false. The
// lines are read with trapping off: a file of more than 5000 lines leaves
// with Failure 9 for the caller to report.
bool OpenIni(Module& m, const std::string& DateiName, bool PfadAufloesen, bool Meldung);
// The value of the first matching entry in the first matching section, or
// an empty text (with Meldung the message "Section [..] or Entry '..' in
// file '..' not found").
std::string FindeIniEintrag(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung);
std::string InputIniString(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung);
// True only for the value "TRUE" in any letter case.
bool InputIniBoolean(Module& m, const std::string& Sektion, const std::string& Eintrag, bool Meldung);
void CloseIni(Module& m);

// The text with its letters upper-cased: ASCII and the letters of
// Windows-1252 (Latin-1, Š, Œ, Ž, Ÿ) in UTF-8. Keeps the length in bytes,
// so a position in the upper-cased text is the same in the original.
std::string UCase(std::string_view text);

// Decodes the lines of an INI file's bytes into zeilen[1..n] (index 0 is not
// used; the vector grows when it is too short) and returns n. More than
// `maxZeilen` lines: Failure 9 (subscript out of range) at the first line
// too many.
std::size_t IniZeilenLesen(std::string_view bytes, std::vector<std::string>& zeilen, std::size_t maxZeilen);

}  // namespace tarvo

/*
 * Builds the exceptions that carry an error number, with a standard text from one shared table
 * where the caller gives no description of its own.
 */
#include "tarvo/platform/failure.h"

#include <utility>

namespace tarvo {

std::string_view fehlerText(std::int32_t nummer) {
  switch (nummer) {
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 91: return "Object variable or With block variable not set";
    case 94: return "Invalid use of Null";
    case 340: return "Control array element doesn't exist";
    case 424: return "Object required";
    case 438: return "Object doesn't support this property or method";
    case 449: return "Argument not optional";
    case 3021: return "No current record.";
    // Numbers without a case, such as 3024 or 1001, end here, so a raiser that wants a telling
    // message must pass its own description.
    default: return "Application-defined or object-defined error";
  }
}

// The text is copied into an owned string, so what() stays valid as long as the exception lives.
Failure::Failure(std::int32_t nummer, std::string beschreibung, std::string quelle)
    : nummer_(nummer),
      beschreibung_(beschreibung.empty() ? std::string(fehlerText(nummer)) : std::move(beschreibung)),
      quelle_(std::move(quelle)) {}

// The description is never empty, so the member name survives the constructor's fallback: "Font"
// gives "Object doesn't support this property or method: Font".
void keineEigenschaft(std::string_view quelle, std::string_view member) {
  throw Failure(fehler::KeineEigenschaft,
                std::string(fehlerText(fehler::KeineEigenschaft)) + ": " + std::string(member),
                std::string(quelle));
}

}  // namespace tarvo

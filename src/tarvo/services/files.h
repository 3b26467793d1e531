// File names, pictures and the control's own name. The control never builds
// an absolute path: it names files relative to the panel's folders and lets
// the environment object (Umgebung) resolve them.
#pragma once

#include <memory>
#include <string>

#include "tarvo/platform/host.h"

namespace tarvo {

class Module;

// The full name of an existing ordinary file, or an empty text after the
// message "File '<resolved>' can not be loaded !" when there is none. A name
// the environment refuses (its full name is empty) is named in the message
// as it was given.
std::string HoleDateiNamen(Module& m, const std::string& Name);

// The picture of the file, or null after the message
// "Picture '<resolved>' can not be loaded !" (a refused name as given).
// Never reports.
std::shared_ptr<platform::Picture> LadeBild(Module& m, const std::string& Name);

// The file name of the control's module without folder and extension; an
// empty text (reported) when it cannot be found.
std::string HoleOCXNamen(Module& m);

}  // namespace tarvo

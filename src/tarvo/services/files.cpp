// Placeholder until the procedures land.
#include "tarvo/services/files.h"

#include "tarvo/control/module.h"

namespace tarvo {
std::string HoleDateiNamen(Module& /*m*/, const std::string& /*Name*/) {
  return {};
}
std::shared_ptr<platform::Picture> LadeBild(Module& /*m*/, const std::string& /*Name*/) {
  return nullptr;
}
std::string HoleOCXNamen(Module& /*m*/) {
  return {};
}
}  // namespace tarvo

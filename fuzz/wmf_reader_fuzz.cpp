// Fuzzes the reader of legacy WMF footer pictures: the record checks,
// libwmf playing the records into SVG, and the check of that SVG.
//
// The input is the metafile. Whatever passes must come out as SVG that names
// nothing outside itself, within the SVG bound, with a frame within the
// frame bound; a refusal must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "panel/family/wmf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const panel::family::WmfBounds bounds;
  const panel::family::WmfSvg svg = panel::family::playWmf(bytes, bounds);
  if (!svg.problem.empty()) {
    if (!svg.svg.empty()) std::abort();
    return 0;
  }
  if (svg.svg.size() > bounds.svgBytes + bounds.svgBytes / 8) std::abort();
  if (svg.frame.width == 0 || svg.frame.height == 0 || svg.frame.width > bounds.framePixels ||
      svg.frame.height > bounds.framePixels) {
    std::abort();
  }
  if (!panel::family::checkSvgReferences(svg.svg).empty()) std::abort();
  // The text escape leaves no markup character of its own.
  const std::string escaped = panel::family::escapeXmlText(bytes);
  if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();
  return 0;
}

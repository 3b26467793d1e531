// The reading side of legacy WMF footer pictures, without Qt: the records
// are checked against the picture bounds before libwmf plays any of them,
// libwmf plays them into SVG with the file's texts escaped, and the SVG is
// checked to name nothing outside itself before anything draws it.
//
// A metafile is a file of the panel folder, written by anyone who can write
// there: the bounds keep any file within the picture file limit to a
// fraction of a second and some tens of megabytes (docs/panel-project.md,
// "Footer pictures in WMF").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace panel::family {

struct WmfBounds {
  // Records of one metafile, its end record included.
  std::uint32_t records = 20000;
  // Points of all its lines, polygons and poly-polygons together.
  std::uint32_t points = 100000;
  // Texts, and their characters together: libwmf measures every character
  // with the font, the slowest part of its play.
  std::uint32_t texts = 1000;
  std::uint32_t textCharacters = 16384;
  // Each side of its frame in pixels at 96 dots per inch.
  std::uint32_t framePixels = 4096;
  // Pixels of all its bitmaps together (a bitmap of 1448 x 1448).
  std::uint64_t bitmapPixels = std::uint64_t{1} << 21;
  // The SVG libwmf writes of it.
  std::size_t svgBytes = std::size_t{8} << 20;
};

// The metafile's frame in pixels at 96 dots per inch.
struct WmfFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Why the metafile's records exceed the bounds or are no metafile; empty
// when they can be played. Reads only the bytes given.
std::string checkWmfRecords(std::string_view bytes, const WmfBounds& bounds = {});

// The metafile as SVG and its frame; on refusal an empty svg and the reason.
struct WmfSvg {
  std::string svg;
  WmfFrame frame;
  std::string problem;
};

// libwmf is part of this build.
bool wmfPlayerAvailable();

// The records checked, played by libwmf into SVG (texts escaped, bitmaps as
// embedded PNG), and the SVG checked.
WmfSvg playWmf(std::string_view bytes, const WmfBounds& bounds = {});

// Why the SVG may not be drawn: a document type with declarations of its
// own, or a reference to anything but an embedded data: picture or a part
// of itself. Empty when it names nothing outside itself.
std::string checkSvgReferences(std::string_view svg);

// Text as XML character data: markup characters as entities, control
// characters as spaces, bytes above 127 taken as Latin-1 characters.
std::string escapeXmlText(std::string_view text);

}  // namespace panel::family

#include "panel/family/wmf_picture.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cstring>
#include <vector>

#ifdef TARVO_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/svg.h>
#endif

namespace panel::family {

#ifdef TARVO_HAVE_LIBWMF
namespace {

// libwmf loads a font before it plays anything, and its own map names the
// Type 1 fonts of a printer's set, which a panel need not have. The
// standard names map to the DejaVu faces the panel draws its texts in.
// libwmf takes these tables as mutable C arrays of char*, hence the
// globals, the casts and the macro.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables,cppcoreguidelines-macro-usage,cppcoreguidelines-pro-type-const-cast)
char kFontDir[] = "/usr/share/fonts/truetype/dejavu";
char* kFontDirs[] = {kFontDir, nullptr};

#define TARVO_FONT(ps, file) \
  { const_cast<char*>(ps), const_cast<char*>(file), FT_ENCODING_NONE }
wmfMapping kFonts[] = {
    TARVO_FONT("Times-Roman", "DejaVuSerif.ttf"),
    TARVO_FONT("Times-Italic", "DejaVuSerif-Italic.ttf"),
    TARVO_FONT("Times-Bold", "DejaVuSerif-Bold.ttf"),
    TARVO_FONT("Times-BoldItalic", "DejaVuSerif-BoldItalic.ttf"),
    TARVO_FONT("Helvetica", "DejaVuSans.ttf"),
    TARVO_FONT("Helvetica-Oblique", "DejaVuSans-Oblique.ttf"),
    TARVO_FONT("Helvetica-Bold", "DejaVuSans-Bold.ttf"),
    TARVO_FONT("Helvetica-BoldOblique", "DejaVuSans-BoldOblique.ttf"),
    TARVO_FONT("Courier", "DejaVuSansMono.ttf"),
    TARVO_FONT("Courier-Oblique", "DejaVuSansMono-Oblique.ttf"),
    TARVO_FONT("Courier-Bold", "DejaVuSansMono-Bold.ttf"),
    TARVO_FONT("Courier-BoldOblique", "DejaVuSansMono-BoldOblique.ttf"),
    TARVO_FONT("Symbol", "DejaVuSans.ttf"),
    {nullptr, nullptr, FT_ENCODING_NONE},
};
#undef TARVO_FONT
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables,cppcoreguidelines-macro-usage,cppcoreguidelines-pro-type-const-cast)

}  // namespace
#endif

bool wmfAvailable() {
#ifdef TARVO_HAVE_LIBWMF
  return true;
#else
  return false;
#endif
}

QByteArray wmfToSvg(const QByteArray& bytes) {
#ifdef TARVO_HAVE_LIBWMF
  if (bytes.isEmpty()) return {};
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_svg_function;
  options.fontdirs = kFontDirs;
  options.font.ps = kFonts;
  // Records libwmf cannot play are left out rather than failing the picture.
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_FONTDIRS | WMF_OPT_FONTMAP;
  wmfAPI* api = nullptr;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api != nullptr) wmf_api_destroy(api);
    return {};
  }
  QByteArray out;
  // libwmf reads from the buffer and does not change it; its interface is
  // not const.
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  wmfD_Rect bbox{};
  if (wmf_mem_open(api, data.data(), static_cast<long>(data.size())) == wmf_E_None &&
      wmf_scan(api, 0, &bbox) == wmf_E_None) {
    wmf_svg_t* svg = WMF_SVG_GetData(api);
    svg->out = wmf_stream_create(api, nullptr);  // into memory
    static char description[] = "Tarvo footer picture";
    svg->Description = description;
    svg->bbox = bbox;
    unsigned int width = 0;
    unsigned int height = 0;
    wmf_display_size(api, &width, &height, 96, 96);
    svg->width = width;
    svg->height = height;
    const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
    char* text = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(api, svg->out, &text, &length);
    // The stream's memory belongs to the API and goes with it.
    if (played && text != nullptr) out = QByteArray(text, static_cast<qsizetype>(length));
    // A metafile polyline is a line, never filled; SVG fills a polyline
    // black unless told otherwise, and libwmf does not tell it.
    out.replace("<polyline ", "<polyline fill=\"none\" ");
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return out;
#else
  (void)bytes;
  return {};
#endif
}

QImage renderWmf(const QByteArray& bytes, QSize size) {
  const QByteArray svg = wmfToSvg(bytes);
  if (svg.isEmpty()) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  if (size.isEmpty()) size = renderer.defaultSize();
  if (size.isEmpty()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p);
  p.end();
  return image;
}

}  // namespace panel::family

#include "panel/family/wmf_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "panel/runtime/text_case.h"

#ifdef TARVO_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/ipa.h>
#include <libwmf/svg.h>
#endif

namespace panel::family {

namespace {

std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8U);
}
std::int32_t s16(std::string_view b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(u16(b, at)));
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return u16(b, at) | (u16(b, at + 2) << 16U);
}

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7U;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kRecordHead = 6;  // size in words, function

// Pixels at 96 dots per inch of `units` logical units at `perInch`.
std::uint64_t pixelsOf(std::int64_t units, std::uint32_t perInch) {
  return static_cast<std::uint64_t>(units < 0 ? -units : units) * 96U / perInch;
}

// The pixels of a device-independent bitmap (header first) of `dib`, or a
// reason to refuse it. Its rows must be in the record unless they are run-
// length encoded, whose rows are as long as the header says in any case.
std::string checkDib(std::string_view dib, std::uint64_t& pixels) {
  if (dib.size() < 4) return "a bitmap without its header";
  const std::uint32_t headerSize = u32(dib, 0);
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint64_t colours = 0;
  if (headerSize == 12) {
    if (dib.size() < 12) return "a bitmap without its header";
    width = u16(dib, 4);
    height = u16(dib, 6);
    bits = u16(dib, 10);
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (dib.size() < headerSize) return "a bitmap without its header";
    const std::int64_t w = static_cast<std::int32_t>(u32(dib, 4));
    const std::int64_t h = static_cast<std::int32_t>(u32(dib, 8));
    if (w <= 0 || h == 0) return "a bitmap without pixels";
    width = static_cast<std::uint64_t>(w);
    height = static_cast<std::uint64_t>(h < 0 ? -h : h);
    bits = u16(dib, 14);
    compression = u32(dib, 16);
    colours = u32(dib, 32);
  } else {
    return "a bitmap header of " + std::to_string(headerSize) + " bytes";
  }
  if (width == 0 || height == 0) return "a bitmap without pixels";
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return "a bitmap of " + std::to_string(bits) + " bits per pixel";
  }
  if (bits <= 8 && colours == 0) colours = std::uint64_t{1} << bits;
  if (colours > 256) return "a bitmap with more than 256 colours in its table";
  if (width > 65535 || height > 65535) return "a bitmap of more than 65535 pixels a side";
  pixels += width * height;
  constexpr std::uint32_t kRle8 = 1;
  constexpr std::uint32_t kRle4 = 2;
  constexpr std::uint32_t kBitfields = 3;
  if (compression == kRle8 || compression == kRle4) return {};
  if (compression != 0 && compression != kBitfields)
    return "a bitmap in a compression the panel does not read";
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  const std::uint64_t table =
      headerSize == 12 ? colours * 3 : colours * 4 + (compression == kBitfields ? 12 : 0);
  if (headerSize + table + stride * height > dib.size()) return "a bitmap larger than its record";
  return {};
}

// What the scan of the records found: the reason to refuse them, or where
// the metafile header is, the largest record and the metafile's size in
// words as they are (the header's own claims are not taken).
struct Scan {
  std::string problem;
  std::size_t header = 0;
  std::uint32_t largest = 0;
  std::uint64_t words = 0;
};

Scan scanRecords(std::string_view bytes, const WmfBounds& bounds);

}  // namespace

std::string checkWmfRecords(std::string_view bytes, const WmfBounds& bounds) {
  return scanRecords(bytes, bounds).problem;
}

namespace {

Scan scanRecords(std::string_view bytes, const WmfBounds& bounds) {
  Scan scan;
  const auto refuse = [&scan](std::string why) {
    scan.problem = std::move(why);
    return scan;
  };
  std::size_t at = 0;
  if (bytes.size() >= kPlaceableSize && u32(bytes, 0) == kPlaceableKey) {
    const std::uint32_t perInch = u16(bytes, 14);
    if (perInch == 0) return refuse("a metafile frame of 0 units per inch");
    const std::uint64_t w = pixelsOf(static_cast<std::int64_t>(s16(bytes, 10)) - s16(bytes, 6), perInch);
    const std::uint64_t h = pixelsOf(static_cast<std::int64_t>(s16(bytes, 12)) - s16(bytes, 8), perInch);
    if (w > bounds.framePixels || h > bounds.framePixels) {
      return refuse("a frame of " + std::to_string(w) + " x " + std::to_string(h) + " pixels (at most " +
                    std::to_string(bounds.framePixels) + " a side)");
    }
    at = kPlaceableSize;
  }
  if (bytes.size() < at + kHeaderSize) return refuse("no metafile header");
  const std::uint32_t type = u16(bytes, at);
  if ((type != 1 && type != 2) || u16(bytes, at + 2) != 9) return refuse("no metafile header");
  scan.header = at;
  at += kHeaderSize;
  std::uint32_t records = 0;
  std::uint64_t points = 0;
  std::uint64_t pixels = 0;
  std::uint32_t texts = 0;
  std::uint64_t characters = 0;
  while (true) {
    if (bytes.size() - at < kRecordHead) return refuse("the metafile ends without its end record");
    const std::uint64_t size = std::uint64_t{u32(bytes, at)} * 2;
    const std::uint32_t function = u16(bytes, at + 4);
    if (size < kRecordHead || size > bytes.size() - at)
      return refuse("a record beyond the end of the metafile");
    if (++records > bounds.records) {
      return refuse("more than " + std::to_string(bounds.records) + " records");
    }
    scan.largest = std::max(scan.largest, static_cast<std::uint32_t>(size / 2));
    const std::string_view r = bytes.substr(at, static_cast<std::size_t>(size));
    const auto param = [&](std::size_t offset) { return offset + 2 <= r.size() ? u16(r, offset) : 0U; };
    std::string bitmap;
    const auto dibAt = [&](std::size_t offset) {
      if (offset >= r.size()) {
        bitmap = "a bitmap record without its bitmap";
      } else {
        bitmap = checkDib(r.substr(offset), pixels);
      }
    };
    switch (function) {
      case 0x0000:  // the end
        scan.words = (at + size - scan.header) / 2;
        return scan;
      case 0x0324:  // polygon
      case 0x0325:  // polyline
        points += param(6);
        if (6 + 2 + std::uint64_t{param(6)} * 4 > size)
          return refuse("a line with more points than its record holds");
        break;
      case 0x0538: {  // poly-polygon: the count of polygons, their point counts
        const std::uint32_t polygons = param(6);
        if (8 + std::uint64_t{polygons} * 2 > size) return refuse("a poly-polygon larger than its record");
        std::uint64_t all = 0;
        for (std::uint32_t i = 0; i < polygons; ++i) all += param(8 + std::size_t{i} * 2);
        if (8 + std::uint64_t{polygons} * 2 + all * 4 > size) {
          return refuse("a poly-polygon with more points than its record holds");
        }
        points += all;
        break;
      }
      case 0x0521:  // text: its length first
      case 0x0A32:  // text with options: place, then its length
        ++texts;
        characters += param(function == 0x0521 ? 6 : 10);
        break;
      case 0x0940:  // bit block transfer, with a bitmap unless of its short size
        if (size != (std::uint64_t{function >> 8U} + 3) * 2) dibAt(6 + 16);
        break;
      case 0x0B41:  // stretched block transfer
        if (size != (std::uint64_t{function >> 8U} + 3) * 2) dibAt(6 + 20);
        break;
      case 0x0F43: dibAt(6 + 22); break;  // stretched bitmap
      case 0x0D33: dibAt(6 + 18); break;  // bitmap to device
      case 0x0142: dibAt(6 + 4); break;   // pattern brush of a bitmap
      case 0x01F9:                        // pattern brush of an old bitmap: type, width, height
        pixels += std::uint64_t{param(8)} * param(10);
        break;
      default: break;
    }
    if (!bitmap.empty()) return refuse(bitmap);
    if (points > bounds.points) return refuse("more than " + std::to_string(bounds.points) + " points");
    if (texts > bounds.texts) return refuse("more than " + std::to_string(bounds.texts) + " texts");
    if (characters > bounds.textCharacters) {
      return refuse("texts of more than " + std::to_string(bounds.textCharacters) + " characters");
    }
    if (pixels > bounds.bitmapPixels) {
      return refuse("bitmaps of more than " + std::to_string(bounds.bitmapPixels) + " pixels");
    }
    at += static_cast<std::size_t>(size);
  }
}

}  // namespace

std::string escapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20) {
          out += ' ';
        } else if (c >= 0x80) {
          out += "&#" + std::to_string(c) + ';';
        } else {
          out += ch;
        }
    }
  }
  return out;
}

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(b)) == a;
         });
}

// A reference of an attribute value: a part of the document or an embedded
// picture.
bool inside(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\n')) {
    value.remove_prefix(1);
  }
  return startsWith(value, "#") || startsWith(value, "data:image/");
}

// Every url(...) of an attribute value points into the document.
bool urlsInside(std::string_view value) {
  for (std::size_t at = 0; (at = value.find("url(", at)) != std::string_view::npos; at += 4) {
    std::string_view rest = value.substr(at + 4);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\'' || rest.front() == '"'))
      rest.remove_prefix(1);
    if (!startsWith(rest, "#")) return false;
  }
  return true;
}

}  // namespace

std::string checkSvgReferences(std::string_view svg) {
  std::size_t at = 0;
  while ((at = svg.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = svg.substr(at);
    if (startsWith(rest, "<!--")) {
      const std::size_t end = svg.find("-->", at + 4);
      if (end == std::string_view::npos) return "an unfinished comment";
      at = end + 3;
      continue;
    }
    if (startsWith(rest, "<![cdata[")) return "character data in a section of its own";
    if (startsWith(rest, "<!")) {
      // A document type naming its public type is harmless; one with
      // declarations of its own could define entities.
      const std::size_t end = svg.find('>', at);
      if (end == std::string_view::npos) return "an unfinished declaration";
      const std::string_view decl = svg.substr(at, end - at);
      if (decl.find('[') != std::string_view::npos || !startsWith(decl, "<!doctype")) {
        return "a document type with declarations of its own";
      }
      at = end + 1;
      continue;
    }
    if (startsWith(rest, "<?")) {
      const std::size_t end = svg.find("?>", at);
      if (end == std::string_view::npos) return "an unfinished processing instruction";
      at = end + 2;
      continue;
    }
    // An element's tag: its name, then attributes up to the '>' outside
    // quotes.
    std::size_t i = at + 1;
    const std::size_t nameStart = i;
    while (i < svg.size() && svg[i] != ' ' && svg[i] != '\t' && svg[i] != '\n' && svg[i] != '\r' &&
           svg[i] != '>' && svg[i] != '/') {
      ++i;
    }
    std::string name = runtime::lower(svg.substr(nameStart, i - nameStart));
    if (const std::size_t colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
    // Neither scripts, nor markup of another kind, nor style sheets (which
    // could import one) are drawing; libwmf writes none of them.
    if (name == "script" || name == "foreignobject" || name == "style") return "a <" + name + "> element";
    bool imageHasPicture = false;
    while (true) {
      while (i < svg.size() && (svg[i] == ' ' || svg[i] == '\t' || svg[i] == '\n' || svg[i] == '\r')) ++i;
      if (i >= svg.size()) return "an unfinished tag";
      if (svg[i] == '>' || svg[i] == '/') break;
      const std::size_t attrStart = i;
      while (i < svg.size() && svg[i] != '=' && svg[i] != '>' && svg[i] != ' ') ++i;
      const std::string attr = runtime::lower(svg.substr(attrStart, i - attrStart));
      while (i < svg.size() && svg[i] == ' ') ++i;
      if (i >= svg.size() || svg[i] != '=') return "an attribute without a value";
      ++i;
      while (i < svg.size() && svg[i] == ' ') ++i;
      if (i >= svg.size() || (svg[i] != '"' && svg[i] != '\'')) return "an attribute value without quotes";
      const char quote = svg[i];
      const std::size_t end = svg.find(quote, i + 1);
      if (end == std::string_view::npos) return "an unfinished attribute value";
      const std::string_view value = svg.substr(i + 1, end - i - 1);
      i = end + 1;
      const bool isHref =
          attr == "href" || (attr.size() > 5 && attr.compare(attr.size() - 5, 5, ":href") == 0);
      if (isHref) {
        if (!inside(value)) return "a reference to something outside the picture";
        if (startsWith(value, "data:image/")) imageHasPicture = true;
      }
      if (!urlsInside(value)) return "a reference to something outside the picture";
    }
    if (name == "image" && !imageHasPicture) return "an <image> that is no embedded picture";
    at = i;
  }
  return {};
}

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

// The SVG as libwmf writes it, kept only up to the bound: past it the rest
// is dropped and the picture refused.
struct SvgSink {
  std::string text;
  std::size_t limit = 0;
  bool full = false;
};

int sinkPut(char* str, void* context) {
  auto* sink = static_cast<SvgSink*>(context);
  const std::size_t n = std::strlen(str);
  if (sink->full || sink->text.size() + n > sink->limit) {
    sink->full = true;
    return 0;
  }
  sink->text.append(str, n);
  return 0;
}

int sinkReset(void* context) {
  static_cast<SvgSink*>(context)->text.clear();
  return 0;
}

// The device functions of libwmf's SVG layer, wrapped: the texts it would
// copy into the SVG as they are go in escaped. The layer's own function is
// kept with the API (its user data).
struct Device {
  void (*drawText)(wmfAPI*, wmfDrawText_t*) = nullptr;
};

void escapedText(wmfAPI* api, wmfDrawText_t* text) {
  const auto* device = static_cast<const Device*>(api->user_data);
  if (text->str == nullptr || device == nullptr || device->drawText == nullptr) return;
  std::string escaped = escapeXmlText(text->str);
  char* original = text->str;
  text->str = escaped.data();
  device->drawText(api, text);
  text->str = original;
}

}  // namespace

bool wmfPlayerAvailable() {
  return true;
}

WmfSvg playWmf(std::string_view bytes, const WmfBounds& bounds) {
  WmfSvg result;
  if (bytes.empty()) {
    result.problem = "an empty file";
    return result;
  }
  const Scan scan = scanRecords(bytes, bounds);
  if (!scan.problem.empty()) {
    result.problem = scan.problem;
    return result;
  }
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_svg_function;
  options.fontdirs = kFontDirs;
  options.font.ps = kFonts;
  // Records libwmf cannot play are left out rather than failing the
  // picture; what it has to say goes nowhere (the reason of a refusal is
  // the panel's own).
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_FONTDIRS |
                              WMF_OPT_FONTMAP | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmfAPI* api = nullptr;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api != nullptr) wmf_api_destroy(api);
    result.problem = "the metafile player could not start";
    return result;
  }
  auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
  Device device{functions->draw_text};
  api->user_data = &device;
  functions->draw_text = escapedText;
  SvgSink sink;
  sink.limit = bounds.svgBytes;
  wmfStream stream{&sink, sinkPut, sinkReset};
  // libwmf reads from the buffer and does not change it; its interface is
  // not const.
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  // The header's own size and largest record are what libwmf allocates by:
  // the copy states what the scan found instead.
  const auto put32 = [&data](std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i)
      data[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(scan.header + 6, scan.words);
  put32(scan.header + 12, scan.largest);
  wmfD_Rect bbox{};
  if (wmf_mem_open(api, data.data(), static_cast<long>(data.size())) != wmf_E_None ||
      wmf_scan(api, 0, &bbox) != wmf_E_None) {
    result.problem = "no metafile the player can read";
  } else {
    unsigned int width = 0;
    unsigned int height = 0;
    wmf_display_size(api, &width, &height, 96, 96);
    if (width == 0 || height == 0 || width > bounds.framePixels || height > bounds.framePixels) {
      result.problem = "a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels (at least 1, at most " + std::to_string(bounds.framePixels) + " a side)";
    } else {
      wmf_svg_t* svg = WMF_SVG_GetData(api);
      svg->out = &stream;
      static char description[] = "Tarvo footer picture";
      svg->Description = description;
      svg->bbox = bbox;
      svg->width = width;
      svg->height = height;
      svg->flags |= WMF_SVG_INLINE_IMAGES;
      if (wmf_play(api, 0, &bbox) != wmf_E_None) {
        result.problem = "no metafile the player can play";
      } else if (sink.full) {
        result.problem = "more than " + std::to_string(bounds.svgBytes) + " bytes of drawing";
      } else {
        result.frame = {width, height};
      }
      svg->out = nullptr;
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  if (!result.problem.empty()) return result;
  result.problem = checkSvgReferences(sink.text);
  if (!result.problem.empty()) return result;
  // A metafile polyline is a line, never filled; SVG fills a polyline
  // black unless told otherwise, and libwmf does not tell it.
  std::string& out = result.svg;
  out.reserve(sink.text.size());
  const std::string_view from = "<polyline ";
  std::size_t at = 0;
  for (std::size_t next = 0; (next = sink.text.find(from, at)) != std::string::npos;
       at = next + from.size()) {
    out.append(sink.text, at, next - at);
    out += "<polyline fill=\"none\" ";
  }
  out.append(sink.text, at);
  return result;
}

#else

bool wmfPlayerAvailable() {
  return false;
}

WmfSvg playWmf(std::string_view bytes, const WmfBounds& bounds) {
  WmfSvg result;
  result.problem = checkWmfRecords(bytes, bounds);
  if (result.problem.empty()) result.problem = "built without the metafile player (libwmf)";
  return result;
}

#endif

}  // namespace panel::family

#include "image_writers.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace panel::gen {

namespace {

void put16(QByteArray& b, std::uint32_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>((v >> 8) & 0xFF));
}
void put32(QByteArray& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void set32(QByteArray& b, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One row in RLE8: runs of two or more equal bytes as (count, index);
// stretches without runs of three or more bytes in absolute mode (0, n,
// bytes, padded to a word); single leftovers as runs of one.
void encodeRow(QByteArray& out, const uchar* row, int width) {
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
    if (run >= 2) {
      out.append(static_cast<char>(run));
      out.append(static_cast<char>(row[x]));
      x += run;
      continue;
    }
    // Literal stretch up to the next run of two.
    int n = 1;
    while (x + n < width && n < 255) {
      if (x + n + 1 < width && row[x + n] == row[x + n + 1]) break;
      ++n;
    }
    if (n < 3) {
      for (int i = 0; i < n; ++i) {
        out.append(static_cast<char>(1));
        out.append(static_cast<char>(row[x + i]));
      }
    } else {
      out.append(static_cast<char>(0));
      out.append(static_cast<char>(n));
      out.append(reinterpret_cast<const char*>(row + x), n);
      if (n % 2 != 0) out.append(static_cast<char>(0));
    }
    x += n;
  }
  out.append(static_cast<char>(0));
  out.append(static_cast<char>(0));  // end of line
}

// GIF's variable-length LZW, codes packed least significant bit first.
class LzwEncoder {
 public:
  explicit LzwEncoder(int minCodeSize) : min_(minCodeSize) {}

  QByteArray encode(const std::vector<uchar>& pixels) {
    const int clear = 1 << min_;
    const int end = clear + 1;
    reset();
    put(clear);
    if (pixels.empty()) {
      put(end);
      flush();
      return out_;
    }
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
      const int c = pixels[i];
      const int key = (prefix << 8) | c;
      const int found = table_[static_cast<std::size_t>(key)];
      if (found >= 0) {
        prefix = found;
        continue;
      }
      put(prefix);
      if (next_ < 4096) {
        table_[static_cast<std::size_t>(key)] = next_++;
        if (next_ > (1 << size_) && size_ < 12) ++size_;
      } else {
        put(clear);
        reset();
      }
      prefix = c;
    }
    put(prefix);
    put(end);
    flush();
    return out_;
  }

 private:
  void reset() {
    table_.assign(std::size_t{4096} * 256, -1);
    size_ = min_ + 1;
    next_ = (1 << min_) + 2;
  }
  void put(int code) {
    acc_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += size_;
    while (bits_ >= 8) {
      out_.append(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void flush() {
    if (bits_ > 0) out_.append(static_cast<char>(acc_ & 0xFF));
    acc_ = 0;
    bits_ = 0;
  }

  int min_;
  int size_ = 0;
  int next_ = 0;
  std::vector<int> table_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
  QByteArray out_;
};

}  // namespace

QImage toIndexed8(const QImage& image) {
  if (image.format() == QImage::Format_Indexed8 && image.colorCount() <= 256) return image;
  return image.convertToFormat(QImage::Format_RGB32)
      .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

QByteArray encodeBmpRle8(const QImage& source) {
  const QImage img = toIndexed8(source);
  const int w = img.width();
  const int h = img.height();
  QByteArray data;
  for (int y = h - 1; y >= 0; --y) encodeRow(data, img.constScanLine(y), w);
  data.append(static_cast<char>(0));
  data.append(static_cast<char>(1));  // end of bitmap

  const int colors = 256;
  const std::uint32_t offset = 14 + 40 + colors * 4;
  QByteArray b;
  b.append("BM");
  put32(b, 0);  // file size, set below
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(w));
  put32(b, static_cast<std::uint32_t>(h));
  put16(b, 1);
  put16(b, 8);
  put32(b, 1);  // BI_RLE8
  put32(b, static_cast<std::uint32_t>(data.size()));
  put32(b, 2835);  // 72 dpi
  put32(b, 2835);
  put32(b, colors);
  put32(b, 0);
  const QList<QRgb> table = img.colorTable();
  for (int i = 0; i < colors; ++i) {
    const QRgb c = i < table.size() ? table[i] : 0;
    b.append(static_cast<char>(qBlue(c)));
    b.append(static_cast<char>(qGreen(c)));
    b.append(static_cast<char>(qRed(c)));
    b.append(static_cast<char>(0));
  }
  b.append(data);
  set32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

QByteArray encodeGif(const QImage& source) {
  const QImage img = toIndexed8(source);
  const int w = img.width();
  const int h = img.height();
  QByteArray b;
  b.append("GIF89a");
  put16(b, static_cast<std::uint32_t>(w));
  put16(b, static_cast<std::uint32_t>(h));
  b.append(static_cast<char>(0xF7));  // global table of 256 colours, 8 bits
  b.append(static_cast<char>(0));
  b.append(static_cast<char>(0));
  const QList<QRgb> table = img.colorTable();
  for (int i = 0; i < 256; ++i) {
    const QRgb c = i < table.size() ? table[i] : 0;
    b.append(static_cast<char>(qRed(c)));
    b.append(static_cast<char>(qGreen(c)));
    b.append(static_cast<char>(qBlue(c)));
  }
  b.append(',');
  put16(b, 0);
  put16(b, 0);
  put16(b, static_cast<std::uint32_t>(w));
  put16(b, static_cast<std::uint32_t>(h));
  b.append(static_cast<char>(0));

  std::vector<uchar> pixels;
  pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const uchar* row = img.constScanLine(y);
    pixels.insert(pixels.end(), row, row + w);
  }
  const int minCode = 8;
  b.append(static_cast<char>(minCode));
  const QByteArray lzw = LzwEncoder(minCode).encode(pixels);
  for (qsizetype at = 0; at < lzw.size(); at += 255) {
    const qsizetype n = std::min<qsizetype>(255, lzw.size() - at);
    b.append(static_cast<char>(n));
    b.append(lzw.constData() + at, n);
  }
  b.append(static_cast<char>(0));
  b.append(';');
  return b;
}

namespace {

// A metafile record: its size in 16-bit words, its function, its words.
void record(QByteArray& b, std::uint16_t function, const std::vector<std::uint16_t>& words,
            std::uint32_t& largest) {
  const auto size = static_cast<std::uint32_t>(3 + words.size());
  largest = std::max(largest, size);
  put32(b, size);
  put16(b, function);
  for (const std::uint16_t w : words) put16(b, w);
}

std::uint16_t word(int v) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
}

}  // namespace

QByteArray encodeWmf(QSize size, int unitsPerInch, const std::vector<WmfShape>& shapes) {
  constexpr std::uint16_t kSetWindowOrg = 0x020B;
  constexpr std::uint16_t kSetWindowExt = 0x020C;
  constexpr std::uint16_t kCreatePen = 0x02FA;
  constexpr std::uint16_t kCreateBrush = 0x02FC;
  constexpr std::uint16_t kSelectObject = 0x012D;
  constexpr std::uint16_t kDeleteObject = 0x01F0;
  constexpr std::uint16_t kPolygon = 0x0324;
  constexpr std::uint16_t kPolyline = 0x0325;
  constexpr std::uint16_t kPenSolid = 0;
  constexpr std::uint16_t kPenNull = 5;
  constexpr std::uint16_t kBrushSolid = 0;
  constexpr std::uint16_t kBrushNull = 1;
  QByteArray body;
  std::uint32_t largest = 0;
  record(body, kSetWindowOrg, {0, 0}, largest);
  record(body, kSetWindowExt, {word(size.height()), word(size.width())}, largest);
  // No background mode record: libwmf draws the fills of a "transparent"
  // mode half transparent; nothing here paints a background either way.
  // An invisible frame over the whole window first: a player fits the
  // picture to what its records cover, so the shapes keep their place in it.
  std::vector<WmfShape> all{WmfShape{
      {{0, 0}, {size.width(), 0}, {size.width(), size.height()}, {0, size.height()}}, 0, 0, 0, false, true}};
  all.insert(all.end(), shapes.begin(), shapes.end());
  for (const WmfShape& s : all) {
    // Pen and brush take object slots 0 and 1 and free them after the shape.
    const bool pen = s.penWidth > 0;
    record(body, kCreatePen,
           {pen ? kPenSolid : kPenNull, word(s.penWidth), 0, static_cast<std::uint16_t>(s.line & 0xFFFF),
            static_cast<std::uint16_t>(s.line >> 16)},
           largest);
    record(body, kCreateBrush,
           {s.filled ? kBrushSolid : kBrushNull, static_cast<std::uint16_t>(s.fill & 0xFFFF),
            static_cast<std::uint16_t>(s.fill >> 16), 0},
           largest);
    record(body, kSelectObject, {0}, largest);
    record(body, kSelectObject, {1}, largest);
    std::vector<std::uint16_t> points{word(static_cast<int>(s.points.size()))};
    for (const QPoint& p : s.points) {
      points.push_back(word(p.x()));
      points.push_back(word(p.y()));
    }
    record(body, s.closed ? kPolygon : kPolyline, points, largest);
    record(body, kDeleteObject, {0}, largest);
    record(body, kDeleteObject, {1}, largest);
  }
  record(body, 0x0000, {}, largest);  // end of file

  QByteArray out;
  // The placeable header: key, handle, bounds, units per inch, reserved and
  // the XOR of its first ten words.
  QByteArray placeable;
  put32(placeable, 0x9AC6CDD7U);
  put16(placeable, 0);
  put16(placeable, 0);
  put16(placeable, 0);
  put16(placeable, word(size.width()));
  put16(placeable, word(size.height()));
  put16(placeable, word(unitsPerInch));
  put32(placeable, 0);
  std::uint16_t sum = 0;
  for (int i = 0; i < 20; i += 2) {
    sum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(placeable[i]) |
                                      (static_cast<unsigned char>(placeable[i + 1]) << 8));
  }
  put16(placeable, sum);
  out += placeable;
  // The metafile header: in memory, 9 words, version 3.0, total size in
  // words, two objects at most, the largest record, no parameters.
  put16(out, 1);
  put16(out, 9);
  put16(out, 0x0300);
  put32(out, static_cast<std::uint32_t>(9 + body.size() / 2));
  put16(out, 2);
  put32(out, largest);
  put16(out, 0);
  out += body;
  return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(bytes) != bytes.size()) return false;
  return f.commit();
}

}  // namespace panel::gen

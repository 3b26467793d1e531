// Metafiles of raw records, for the files no drawing program would write:
// the hostile and the largest pictures of the tests and benchmarks.
#pragma once

#include <QByteArray>
#include <QSize>
#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace panel::gen {

// A metafile of raw records.
class RawWmf {
 public:
  void record(std::uint16_t function, const QByteArray& params) {
    const auto words = static_cast<std::uint32_t>(3 + (params.size() + 1) / 2);
    largest_ = std::max(largest_, words);
    put32(body_, words);
    put16(body_, function);
    body_ += params;
    if (params.size() % 2 != 0) body_ += '\0';
  }
  // A text at (x, y): its length, the text padded to words, the place.
  void text(const QByteArray& s, int x = 10, int y = 50) {
    QByteArray p;
    put16(p, static_cast<std::uint32_t>(s.size()));
    p += s;
    if (s.size() % 2 != 0) p += '\0';
    put16(p, static_cast<std::uint32_t>(y));
    put16(p, static_cast<std::uint32_t>(x));
    record(0x0521, p);
  }
  // The file: a placeable header of `frame` units at `perInch` (none when
  // `frame` is empty), the metafile header, the records, the end record.
  [[nodiscard]] QByteArray bytes(QSize frame = QSize(100, 100), int perInch = 96) const {
    QByteArray out;
    if (!frame.isEmpty()) {
      QByteArray h;
      put32(h, 0x9AC6CDD7U);
      for (const int v : {0, 0, 0, frame.width(), frame.height(), perInch})
        put16(h, static_cast<std::uint32_t>(v));
      put32(h, 0);
      std::uint16_t sum = 0;
      for (int i = 0; i < 20; i += 2) {
        sum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(h[i]) |
                                          (static_cast<unsigned char>(h[i + 1]) << 8));
      }
      put16(h, sum);
      out += h;
    }
    put16(out, 1);
    put16(out, 9);
    put16(out, 0x0300);
    put32(out, static_cast<std::uint32_t>(9 + body_.size() / 2 + 3));
    put16(out, 16);  // objects: room for what a test creates
    put32(out, largest_);
    put16(out, 0);
    out += body_;
    put32(out, 3);
    put16(out, 0);
    return out;
  }

  static void put16(QByteArray& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  }
  static void put32(QByteArray& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  }

 private:
  QByteArray body_;
  std::uint32_t largest_ = 3;
};

// A device-independent bitmap of `width` x `height` at 24 bits per pixel:
// its header (of `headerSize` bytes as it says) and `pixelBytes` bytes of
// `pixel`.
inline QByteArray dib(std::int32_t width, std::int32_t height, std::uint32_t headerSize = 40,
                      int pixelBytes = 16, char pixel = '\x7f') {
  QByteArray p;
  RawWmf::put32(p, headerSize);
  RawWmf::put32(p, static_cast<std::uint32_t>(width));
  RawWmf::put32(p, static_cast<std::uint32_t>(height));
  RawWmf::put16(p, 1);
  RawWmf::put16(p, 24);
  for (int i = 0; i < 6; ++i) RawWmf::put32(p, 0);
  p += QByteArray(pixelBytes, pixel);
  return p;
}

// The words of a record before its bitmap, then the bitmap.
inline QByteArray withBitmap(std::initializer_list<int> words, const QByteArray& bitmap) {
  QByteArray p;
  for (const int v : words) RawWmf::put16(p, static_cast<std::uint32_t>(v));
  return p + bitmap;
}

// A stretched-bitmap record's parameters: the bitmap (as dib() makes it)
// copied over the whole frame of 100 x 100.
inline QByteArray stretchedBitmap(std::int32_t width, std::int32_t height, std::uint32_t headerSize = 40,
                                  int pixelBytes = 16, char pixel = '\x7f') {
  // Copy the source (two words), colours in the bitmap, its part to draw,
  // where to draw it.
  return withBitmap({0x0020, 0x00CC, 0, height, width, 0, 0, 100, 100, 0, 0},
                    dib(width, height, headerSize, pixelBytes, pixel));
}

}  // namespace panel::gen

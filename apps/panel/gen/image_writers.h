// Writers for the two picture formats of a panel project that Qt can read
// but not write the way the panel needs them: 8-bit run-length encoded
// bitmaps (the background pictures) and GIF (the footer pictures). Both take
// an image of any format and reduce it to at most 256 colours first.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

namespace panel::gen {

// The image as 8-bit indexed with a palette of at most 256 colours.
QImage toIndexed8(const QImage& image);

// A BMP with 8 bits per pixel, compression RLE8, bottom-up rows.
QByteArray encodeBmpRle8(const QImage& source);
// A GIF89a with one image, a global colour table and LZW-compressed data.
QByteArray encodeGif(const QImage& source);

// One shape of a metafile picture, in its logical units: a polygon filled
// with `fill` (unless `filled` is false) and outlined with a pen of `penWidth`
// in `line` (none for width 0), or an open polyline when `closed` is false.
// Colours are 0x00BBGGRR.
struct WmfShape {
  std::vector<QPoint> points;
  std::uint32_t line = 0;
  int penWidth = 0;
  std::uint32_t fill = 0;
  bool filled = true;
  bool closed = true;
};

// A placeable Windows Metafile of `size` logical units at `unitsPerInch`,
// the shapes drawn in order on a transparent ground: the legacy format of
// footer pictures.
QByteArray encodeWmf(QSize size, int unitsPerInch, const std::vector<WmfShape>& shapes);

// Write the encoded bytes; false when the file cannot be written.
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace panel::gen

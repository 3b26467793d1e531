// Writers for the two picture formats of a panel project that Qt can read
// but not write the way the panel needs them: 8-bit run-length encoded
// bitmaps (the background pictures) and GIF (the footer pictures). Both take
// an image of any format and reduce it to at most 256 colours first.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace panel::gen {

// The image as 8-bit indexed with a palette of at most 256 colours.
QImage toIndexed8(const QImage& image);

// A BMP with 8 bits per pixel, compression RLE8, bottom-up rows.
QByteArray encodeBmpRle8(const QImage& image);
// A GIF89a with one image, a global colour table and LZW-compressed data.
QByteArray encodeGif(const QImage& image);

// Write the encoded bytes; false when the file cannot be written.
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace panel::gen

// The panel's background pictures are 8-bit bitmaps (uncompressed or RLE8).
// Qt reads them into an 8-bit image that then has to be converted to the
// 32-bit colour the panel's surface paints from: two passes and a picture
// in memory twice. decodeBitmap8 writes the 32-bit picture at once, pixel
// for pixel what Qt's reader and that conversion give.
#pragma once

#include <QImage>
#include <optional>
#include <string_view>

namespace panel::host {

// The picture in `bytes` as Format_RGB32, when it is a bitmap of 8 bits per
// pixel with a 40-byte information header, uncompressed or RLE8, whose
// every pixel the file sets from its colour table. Nothing for any other
// file, and for one that leaves pixels unset, jumps, runs past a row or
// ends early: Qt's reader decides what those are.
std::optional<QImage> decodeBitmap8(std::string_view bytes);

}  // namespace panel::host

// Fuzzes the direct decoder of the panel's 8-bit background bitmaps against
// Qt's own reader: whatever the decoder takes must come out pixel for pixel
// as Qt reads the file and converts it to the surface's format; a file it
// declines is left to Qt.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "panel/host/bitmap8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto direct = panel::host::decodeBitmap8(bytes);
  if (!direct) return 0;
  if (direct->format() != QImage::Format_RGB32 || direct->isNull()) std::abort();
  QByteArray copy = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  const QImage qt = reader.read().convertToFormat(QImage::Format_RGB32);
  if (qt.isNull() || qt.size() != direct->size()) std::abort();
  for (int y = 0; y < qt.height(); ++y) {
    for (int x = 0; x < qt.width(); ++x) {
      if (qt.pixel(x, y) != direct->pixel(x, y)) std::abort();
    }
  }
  return 0;
}

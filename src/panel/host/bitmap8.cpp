#include "panel/host/bitmap8.h"

#include <QImageReader>
#include <array>
#include <cstdint>

namespace panel::host {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kRle8 = 1;

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8U |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16U |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24U;
}

std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8U;
}

// The rows as the file stores them, bottom row first, into `image`; false
// where the file leaves a pixel unset or names a colour it has not.
bool readUncompressed(std::string_view data, const std::array<QRgb, 256>& colours, std::uint32_t count,
                      QImage& image) {
  const auto w = static_cast<std::size_t>(image.width());
  const std::size_t stride = (w + 3) / 4 * 4;
  if (data.size() / stride < static_cast<std::size_t>(image.height())) return false;
  for (int y = image.height() - 1; y >= 0; --y, data.remove_prefix(stride)) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));  // NOLINT: the scan line holds 32-bit pixels
    for (std::size_t x = 0; x < w; ++x) {
      const auto i = static_cast<unsigned char>(data[x]);
      if (i >= count) return false;
      line[x] = colours[i];
    }
  }
  return true;
}

// RLE8: (n, i) n pixels of colour i; (0, 0) end of the row, (0, 1) end of the
// picture, (0, 2, dx, dy) a jump, (0, n >= 3) n colours as they are, padded
// to an even count. Only a stream that fills each row exactly is taken.
bool readRle8(std::string_view data, const std::array<QRgb, 256>& colours, std::uint32_t count,
              QImage& image) {
  const int w = image.width();
  int y = image.height() - 1;
  int x = 0;
  auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));  // NOLINT: the scan line holds 32-bit pixels
  std::size_t at = 0;
  while (y >= 0) {
    if (at + 2 > data.size()) return false;
    const auto n = static_cast<unsigned char>(data[at]);
    const auto v = static_cast<unsigned char>(data[at + 1]);
    at += 2;
    if (n > 0) {
      if (v >= count || n > w - x) return false;
      for (int k = 0; k < n; ++k) line[x + k] = colours[v];
      x += n;
    } else if (v == 0 || v == 1) {
      if (x != w) return false;
      if (v == 1) return y == 0;
      x = 0;
      if (--y >= 0) line = reinterpret_cast<QRgb*>(image.scanLine(y));  // NOLINT: as above
    } else if (v == 2) {
      return false;
    } else {
      if (v > w - x || at + v > data.size()) return false;
      for (int k = 0; k < v; ++k) {
        const auto i = static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)]);
        if (i >= count) return false;
        line[x + k] = colours[i];
      }
      x += v;
      at += v + (v & 1U);
    }
  }
  return true;
}

}  // namespace

std::optional<QImage> decodeBitmap8(std::string_view bytes) {
  if (bytes.size() < kFileHeader + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
  const std::uint32_t offset = u32(bytes, 10);
  const auto width = static_cast<std::int32_t>(u32(bytes, 18));
  const auto height = static_cast<std::int32_t>(u32(bytes, 22));
  const std::uint32_t compression = u32(bytes, 30);
  std::uint32_t count = u32(bytes, 46);
  if (count == 0) count = 256;
  if (u32(bytes, 14) != kInfoHeader || width <= 0 || height <= 0 || u16(bytes, 26) != 1 ||
      u16(bytes, 28) != 8 || (compression != kUncompressed && compression != kRle8) || count > 256)
    return std::nullopt;
  const std::size_t table = kFileHeader + kInfoHeader;
  if (offset < table + std::size_t{4} * count || offset > bytes.size()) return std::nullopt;
  // Within what Qt's readers allocate for a picture (a limit of 0: none).
  const auto pixelBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (const int limitMb = QImageReader::allocationLimit();
      limitMb > 0 && pixelBytes > static_cast<std::uint64_t>(limitMb) << 20U)
    return std::nullopt;

  std::array<QRgb, 256> colours{};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = table + std::size_t{4} * i;
    colours[i] = qRgb(static_cast<unsigned char>(bytes[at + 2]), static_cast<unsigned char>(bytes[at + 1]),
                      static_cast<unsigned char>(bytes[at]));
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return std::nullopt;
  const std::string_view data = bytes.substr(offset);
  const bool whole = compression == kRle8 ? readRle8(data, colours, count, image)
                                          : readUncompressed(data, colours, count, image);
  if (!whole) return std::nullopt;
  if (const auto dpm = static_cast<std::int32_t>(u32(bytes, 38)); dpm > 0) image.setDotsPerMeterX(dpm);
  if (const auto dpm = static_cast<std::int32_t>(u32(bytes, 42)); dpm > 0) image.setDotsPerMeterY(dpm);
  return image;
}

}  // namespace panel::host

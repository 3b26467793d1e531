// Our picture writers, through tarvo-panelgen --encode: an image of at most
// 256 colours comes back from Qt's readers pixel for pixel, for the cases
// the encoders treat specially (runs longer than 255, literal stretches of
// odd length, one-pixel rows, noise that fills the GIF code table and makes
// the encoder start it again).
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <fstream>

#include "host_fixture.h"
#include "panel/host/bitmap8.h"
#include "panel/host/platform.h"
#include "panel/runtime/texts.h"
#include "tarvo/platform/failure.h"

namespace panel::host::testing {
namespace {

// Feeds pictures computed pixel by pixel through the panelgen tool as a separate process and
// compares what Qt decodes from the result with the source image. A PNG in the panel folder
// carries each picture to the tool, whose exit status has to be good before its output is opened.
// The second half puts a good picture, a FIFO, two symbolic links, a missing name and an oversized
// file before the loader. It then checks the file name of what loads, or the number and text of
// the failure thrown.
std::filesystem::path generator() {
  return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panelgen";
}

// The index is cut to 8 bits, which caps a picture at 256 colours, and red repeats it, so
// different indices give different colours. Index 300 becomes 44 and gives red 44, green 308 & 255
// = 52, blue 211.
QImage palette(int w, int h, const std::function<int(int, int)>& index) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int i = index(x, y) & 0xFF;
      img.setPixel(x, y, qRgb(i, (i * 7) & 0xFF, 255 - i));
    }
  }
  return img;
}

class PicturesTest : public HostTest {};

// The picture as Qt's reader and the surface conversion give it.
QImage readByQt(const QByteArray& bytes) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  return QtPicture::toSurfaceFormat(reader.read());
}

// Pixels in which two pictures differ, or -1 for another size or format.
int differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return -1;
  int wrong = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) wrong += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return wrong;
}

QByteArray fileBytes(const std::filesystem::path& file) {
  QFile f(QString::fromStdString(file.string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An 8-bit bitmap of `colours` greys with the pixel data as given.
QByteArray bitmap8(int w, int h, int colours, std::uint32_t compression, const QByteArray& pixels) {
  QByteArray b(14 + 40, '\0');
  const auto put = [&b](int at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(10, 14 + 40 + 4 * colours, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(w), 4);
  put(22, static_cast<std::uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, 8, 2);
  put(30, compression, 4);
  put(46, static_cast<std::uint32_t>(colours), 4);
  for (int i = 0; i < colours; ++i) {
    const char grey = static_cast<char>(i * 255 / std::max(1, colours - 1));
    b.append(grey).append(grey).append(grey).append('\0');
  }
  return b.append(pixels);
}

QByteArray codes(std::initializer_list<int> bytes) {
  QByteArray b;
  for (const int v : bytes) b.append(static_cast<char>(v));
  return b;
}

std::optional<QImage> decoded(const QByteArray& bytes) {
  return decodeBitmap8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The panel's own bitmaps decoded at once give what Qt's reader and the
// conversion to the surface give; what the direct decoder does not take
// (a jump, a run past its row, pixels left unset, a colour beyond the
// table, another depth) Qt's reader still loads.
TEST_F(PicturesTest, EightBitBitmapsDecodeAsQtReadsThem) {
  for (const char* res : {"800", "1024", "1280"}) {
    SCOPED_TRACE(res);
    const QByteArray bytes = fileBytes(panel_ / "Tarvo" / (std::string("Tarvo_") + res + ".bmp"));
    const std::optional<QImage> direct = decoded(bytes);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(differing(*direct, readByQt(bytes)), 0);
  }
  // Seven pixels a row, stored in eight bytes.
  QByteArray rows;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) rows.append(static_cast<char>((x + y) % 3));
    rows.append('\0');
  }

  struct Case {
    const char* name;
    QByteArray bytes;
    bool direct;  // taken by the direct decoder
  };
  const Case cases[] = {
      {"uncompressed, rows padded", bitmap8(7, 3, 3, 0, rows), true},
      {"uncompressed, cut short", bitmap8(7, 3, 3, 0, rows.left(20)), false},
      {"runs and an odd literal", bitmap8(5, 2, 4, 1, codes({2, 1, 0, 3, 3, 2, 1, 0, 0, 0, 5, 3, 0, 1})),
       true},
      {"last row without its end", bitmap8(2, 2, 2, 1, codes({2, 1, 0, 0, 1, 0, 1, 1, 0, 1})), true},
      {"a jump", bitmap8(4, 2, 2, 1, codes({4, 1, 0, 0, 0, 2, 2, 0, 2, 0, 0, 1})), false},
      {"a run past its row", bitmap8(3, 2, 2, 1, codes({4, 1, 0, 0, 3, 0, 0, 1})), false},
      {"a row ended early", bitmap8(3, 2, 2, 1, codes({2, 1, 0, 0, 3, 0, 0, 1})), false},
      {"the picture ended early", bitmap8(3, 2, 2, 1, codes({3, 1, 0, 1})), false},
      {"the data cut short", bitmap8(3, 2, 2, 1, codes({3, 1, 0, 0, 3})), false},
      {"a colour beyond the table", bitmap8(2, 1, 2, 1, codes({2, 5, 0, 1})), false},
      {"larger than Qt reads", bitmap8(100000, 100000, 2, 1, codes({0, 1})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QImage> direct = decoded(c.bytes);
    ASSERT_EQ(direct.has_value(), c.direct);
    if (direct) {
      EXPECT_EQ(differing(*direct, readByQt(c.bytes)), 0);
    }
  }
  // Through the loader: what Qt reads, whichever decoder took it.
  const std::filesystem::path pics = panel_ / "Standard";
  QtPictureLoader loader(panel_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage qt = readByQt(c.bytes);
    if (qt.isNull()) continue;
    const std::filesystem::path file = pics / "case.bmp";
    QFile f(QString::fromStdString(file.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    f.close();
    const auto picture = std::dynamic_pointer_cast<QtPicture>(loader.load(file.string()));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(differing(picture->image(), qt), 0);
  }
}

TEST_F(PicturesTest, EncodedPicturesReadBackExactly) {
  ASSERT_TRUE(std::filesystem::exists(generator()));
  QRandomGenerator rnd(42);
  struct Case {
    std::string name;
    QImage image;
  };
  const Case cases[] = {
      {"flat wide", palette(700, 3, [](int, int) { return 9; })},
      {"long runs and odd literals",
       palette(613, 5, [](int x, int y) { return x < 300 ? y : (x % 3 == 0 ? x : y * 5); })},
      {"one pixel wide", palette(1, 9, [](int, int y) { return y * 20; })},
      {"one pixel", palette(1, 1, [](int, int) { return 200; })},
      {"noise", palette(160, 120, [&](int, int) { return static_cast<int>(rnd.bounded(256)); })},
  };
  for (const Case& c : cases) {
    for (const char* ext : {"bmp", "gif"}) {
      SCOPED_TRACE(c.name + " " + ext);
      const std::string in = (panel_ / "in.png").string();
      const std::string out = (panel_ / (std::string("out.") + ext)).string();
      ASSERT_TRUE(c.image.save(QString::fromStdString(in)));
      const std::string cmd = "QT_QPA_PLATFORM=offscreen '" + generator().string() + "' --encode '" + in +
                              "' '" + out + "' 2>/dev/null";
      const int st = std::system(cmd.c_str());
      ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
      QImageReader reader(QString::fromStdString(out));
      EXPECT_EQ(reader.format(), QByteArray(ext));
      const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(back.size(), c.image.size()) << reader.errorString().toStdString();
      if (std::string_view(ext) == "bmp") {
        // Decoded at once as the panel loads its bitmaps, the same pixels.
        const std::optional<QImage> direct = decoded(fileBytes(out));
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(differing(*direct, back), 0);
      }
      int wrong = 0;
      for (int y = 0; y < back.height(); ++y) {
        for (int x = 0; x < back.width(); ++x) wrong += back.pixel(x, y) != c.image.pixel(x, y) ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(PicturesTest, TheLoaderReadsRegularFilesInsideThePanelFolderOnly) {
  namespace fs = std::filesystem;
  const fs::path pics = panel_ / "Standard";
  fs::create_directories(pics);
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::blue);
  ASSERT_TRUE(img.save(QString::fromStdString((pics / "ok.bmp").string())));
  // The link's target is as good a picture as ok.bmp, so its refusal comes from where it lies and
  // not from its content.
  ASSERT_TRUE(img.save(QString::fromStdString((scratch_.path() / "out.bmp").string())));
  // Opening a FIFO for reading normally blocks until a writer comes; a loader that simply opened
  // it would hang the test.
  ASSERT_EQ(::mkfifo((pics / "fifo.bmp").c_str(), 0644), 0);
  fs::create_symlink(scratch_.path() / "out.bmp", pics / "out.bmp");
  fs::create_symlink("/dev/zero", pics / "zero.bmp");
  { std::ofstream(pics / "big.bmp") << "BM"; }
  // One byte over the limit, the smallest size that must be refused.
  fs::resize_file(pics / "big.bmp", runtime::kPictureFileLimit + 1);
  struct Case {
    const char* name;
    std::int32_t number;  // 0: loaded
    const char* text;     // in the description
  };
  const Case cases[] = {
      {"ok.bmp", 0, ""},
      {"fifo.bmp", 53, "File not found"},
      {"out.bmp", 53, "File not found"},
      {"zero.bmp", 53, "File not found"},
      {"missing.bmp", 53, "File not found"},
      {"big.bmp", 481, "larger than 33554432 bytes"},
  };
  QtPictureLoader loader(panel_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string full = (pics / c.name).string();
    try {
      const auto picture = loader.load(full);
      // Reached when load() returns, so a row that expects a failure fails here with its number.
      EXPECT_EQ(c.number, 0);
      EXPECT_EQ(picture->fileName(), full);
    } catch (const tarvo::Failure& f) {
      EXPECT_EQ(f.number(), c.number);
      EXPECT_NE(std::string(f.what()).find(c.text), std::string::npos) << f.what();
    }
  }
}

}  // namespace
}  // namespace panel::host::testing

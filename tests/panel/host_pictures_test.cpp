// Our picture writers, through tarvo-panelgen --encode: an image of at most
// 256 colours comes back from Qt's readers pixel for pixel, for the cases
// the encoders treat specially (runs longer than 255, literal stretches of
// odd length, one-pixel rows, noise that fills the GIF code table and makes
// the encoder start it again).
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <fstream>

#include "host_fixture.h"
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

TEST_F(PicturesTest, EncodedPicturesReadBackExactly) {
  ASSERT_TRUE(std::filesystem::exists(generator()));
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  QRandomGenerator rnd(42);
  struct Case {
    std::string name;
    QImage image;
  };
  // In the second picture a row starts with a run of 300 equal pixels; after that single pixels
  // alternate with pairs. Row 1 goes on from x = 300 with the indices 44, 5, 5, 47, 5, 5. The
  // noise has 19200 pixels against the 4096 codes a GIF table can hold.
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
      // std::system returns a wait status, and the exit code in it has a meaning only if the
      // process ended by itself.
      ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
      QImageReader reader(QString::fromStdString(out));
      // Catches a picture written in the other format under this extension.
      EXPECT_EQ(reader.format(), QByteArray(ext));
      const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
      // A file Qt can't decode gives a null image of size 0 x 0, so the test stops here with the
      // reader's reason and not in the pixel loop.
      ASSERT_EQ(back.size(), c.image.size()) << reader.errorString().toStdString();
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

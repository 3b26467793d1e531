// Legacy WMF footer pictures: a metafile written as the sample's are,
// played through libwmf and drawn by Qt, against the pixels it must give;
// and the footer showing one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "components_support.h"
#include "image_writers.h"
#include "panel/family/environment.h"
#include "panel/family/footer.h"
#include "panel/family/wmf_picture.h"
#include "panel/family/wmf_reader.h"
#include "panel/runtime/runtime.h"
#include "raw_wmf.h"
#include "support/skip.h"

namespace panel::test {
namespace {

using gen::WmfShape;

class Wmf : public ::testing::Test, private WithQt {
 protected:
  void SetUp() override {
    qtApp();
    if (!family::wmfAvailable()) TARVO_SKIP_MISSING("built without libwmf (libwmf-dev)");
  }
};

// A red left half and a blue bar across the lower quarter on a transparent
// ground, 100 x 100 units at 96 units per inch: 100 x 100 pixels.
QByteArray halves() {
  return gen::encodeWmf(QSize(100, 100), 96,
                        {WmfShape{{{0, 0}, {50, 0}, {50, 100}, {0, 100}}, 0, 0, 0x000000FF, true, true},
                         WmfShape{{{0, 75}, {100, 75}, {100, 100}, {0, 100}}, 0, 0, 0x00FF0000, true, true}});
}

TEST_F(Wmf, AMetafileIsDrawnAsItsRecordsSay) {
  const QImage img = family::renderWmf(halves());
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(100, 100)) << "its own size at 96 dots per inch";
  struct Pixel {
    int x = 0;
    int y = 0;
    QColor colour;
  };
  for (const Pixel& p : {Pixel{10, 10, Qt::red}, Pixel{40, 60, Qt::red}, Pixel{70, 30, Qt::transparent},
                         Pixel{95, 5, Qt::transparent}, Pixel{20, 90, Qt::blue}, Pixel{80, 90, Qt::blue}}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    const QColor c = img.pixelColor(p.x, p.y);
    EXPECT_EQ(c.alpha(), p.colour.alpha());
    if (p.colour.alpha() == 255) {
      EXPECT_EQ(c.rgb(), p.colour.rgb()) << c.name().toStdString();
    }
  }
  // At another size the picture is scaled, not cut.
  const QImage big = family::renderWmf(halves(), QSize(200, 200));
  EXPECT_EQ(big.pixelColor(20, 20).rgb(), QColor(Qt::red).rgb());
  EXPECT_EQ(big.pixelColor(180, 190).rgb(), QColor(Qt::blue).rgb());
  EXPECT_EQ(big.pixelColor(150, 60).alpha(), 0);
}

// A polyline is a line: the area its bends enclose stays empty.
TEST_F(Wmf, APolylineIsNotFilled) {
  const QImage img = family::renderWmf(gen::encodeWmf(
      QSize(100, 100), 96, {WmfShape{{{10, 10}, {90, 10}, {90, 90}}, 0x0000FF00, 4, 0, false, false}}));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixelColor(50, 10).rgb(), QColor(Qt::green).rgb());
  EXPECT_EQ(img.pixelColor(90, 50).rgb(), QColor(Qt::green).rgb());
  EXPECT_EQ(img.pixelColor(70, 30).alpha(), 0) << "inside the bend";
}

TEST_F(Wmf, BytesThatAreNoMetafileGiveNoPicture) {
  EXPECT_TRUE(family::renderWmf(QByteArray("GIF89a not a metafile")).isNull());
  EXPECT_TRUE(family::renderWmf(QByteArray()).isNull());
  QByteArray cut = halves();
  cut.truncate(40);
  EXPECT_TRUE(family::renderWmf(cut).isNull());
}

TEST_F(Wmf, TheFooterShowsAMetafilePicture) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder.path() / "Standard");
  ASSERT_TRUE(
      gen::writeFile(QString::fromStdString((folder.path() / "Standard" / "OK.wmf").string()), halves()));
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "de", 15, 15}};
  family::Environment env(folder.path());
  QWidget panel;
  family::Footer footer(rt, env, &panel);
  footer.setGeometryTwips(0, 0, 19200, 1800);
  footer.setKeyPicture(10, "Standard\\OK.wmf");
  EXPECT_TRUE(footer.pictureShown(10));
  const QImage shown = footer.key(10).pixmap.toImage();
  EXPECT_EQ(shown.pixelColor(shown.width() / 5, shown.height() / 5).rgb(), QColor(Qt::red).rgb());
}

// --- hostile metafiles ---------------------------------------------------------

// A field of /proc/self/status in KiB; nothing when it cannot be read.
std::optional<std::int64_t> statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return std::nullopt;
}

// How far the process's resident memory rose above what it held before
// while `run` ran, in KiB; nothing where the peak cannot be reset.
template <typename Run>
std::optional<std::int64_t> peakGrowthKiB(Run run) {
  std::ofstream reset("/proc/self/clear_refs");
  reset << "5" << std::flush;  // the peak starts again from what is resident now
  const auto before = statusKiB("VmRSS");
  run();
  const auto peak = statusKiB("VmHWM");
  if (!reset || !before || !peak) return std::nullopt;
  return *peak - *before;
}

// A folder of a short name: libwmf keeps texts of up to 126 characters, and
// the markup naming a file in it must fit.
class ShortFolder {
 public:
  ShortFolder() {
    char name[] = "/tmp/tw-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
  }
  ShortFolder(const ShortFolder&) = delete;
  ShortFolder& operator=(const ShortFolder&) = delete;
  ~ShortFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The drawn pixels of this colour.
int pixelsOf(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour ? 1 : 0;
  }
  return n;
}

// Text of the file goes into the drawing as text: markup in it stays text,
// and a picture it names is neither read nor shown.
TEST_F(Wmf, MarkupInATextStaysText) {
  ShortFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string secret = (folder.path() / "s.png").string();
  QImage red(64, 64, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(secret)));
  gen::RawWmf m;
  m.text(QByteArray(R"(</text><image width="99" height="99" xlink:href=")") +
         QByteArray::fromStdString(secret) + "\"/><text>");
  m.text("a < b & \"c\"", 10, 80);
  const QByteArray file = m.bytes();
  const QByteArray svg = family::wmfToSvg(file);
  ASSERT_FALSE(svg.isEmpty());
  EXPECT_FALSE(svg.contains("<image")) << svg.toStdString();
  EXPECT_TRUE(svg.contains("&lt;/text&gt;&lt;image")) << svg.toStdString();
  EXPECT_TRUE(svg.contains("a &lt; b &amp; &quot;c&quot;")) << svg.toStdString();
  std::string problem;
  const QImage img = family::renderWmf(file, {}, &problem);
  ASSERT_FALSE(img.isNull()) << problem;
  EXPECT_EQ(pixelsOf(img, qRgb(255, 0, 0)), 0) << "the named picture is not drawn";
}

// A FIFO named in a text is never opened: the picture is drawn at once. The
// test holds the FIFO's other end, so a reader that opened it would wait
// for ever; the test then opens it itself to let such a reader go.
TEST_F(Wmf, AFifoNamedInATextIsNeverOpened) {
  ShortFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string fifo = (folder.path() / "f.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  gen::RawWmf m;
  m.text(QByteArray(R"(</text><image width="10" height="10" xlink:href=")") +
         QByteArray::fromStdString(fifo) + "\"/><text>");
  auto drawn =
      std::async(std::launch::async, [file = m.bytes()] { return !family::renderWmf(file).isNull(); });
  const bool done = drawn.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!done) {
    // Let a reader stuck on the FIFO go, so the test ends.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(done) << "the picture waited on the FIFO";
  EXPECT_TRUE(drawn.get());
}

// What the SVG may name: parts of itself and embedded pictures only.
TEST(WmfSvgReferences, OnlyWhatIsInsideTheDrawing) {
  struct Case {
    const char* svg;
    bool drawn;
  };
  for (const Case& c : {
           Case{R"x(<svg><rect x="1" y="2" width="3" height="4"/></svg>)x", true},
           Case{R"x(<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.0//EN" "svg10.dtd"><svg/>)x",
                true},
           Case{R"x(<svg><image xlink:href="data:image/png;base64,AAAA"/></svg>)x", true},
           Case{R"x(<svg><!-- <image href="/etc/passwd"/> --><g/></svg>)x", true},
           Case{R"x(<svg><use xlink:href="#a"/><rect style="fill:url(#g)"/></svg>)x", true},
           Case{R"x(<svg><text>a &lt;image href="/x"/&gt;</text></svg>)x", true},
           Case{R"x(<svg><image xlink:href="/etc/passwd"/></svg>)x", false},
           Case{R"x(<svg><image href='file:///etc/passwd'/></svg>)x", false},
           Case{R"x(<svg><image width="1"/></svg>)x", false},
           Case{R"x(<svg><use xlink:href="other.svg#a"/></svg>)x", false},
           Case{R"x(<svg><rect fill="url(/tmp/x.svg#g)"/></svg>)x", false},
           Case{R"x(<!DOCTYPE svg [<!ENTITY e SYSTEM "/etc/passwd">]><svg>&e;</svg>)x", false},
           Case{R"x(<svg><![CDATA[x]]></svg>)x", false},
           Case{R"x(<svg><style>@import url(/tmp/a.css);</style></svg>)x", false},
           Case{R"x(<svg><script>x</script></svg>)x", false},
           Case{R"x(<svg><image xlink:href="data:text/html,x"/></svg>)x", false},
           Case{R"x(<svg><rect width="1)x", false},
       }) {
    SCOPED_TRACE(c.svg);
    EXPECT_EQ(family::checkSvgReferences(c.svg).empty(), c.drawn) << family::checkSvgReferences(c.svg);
  }
}

// Files beyond the picture bounds are refused before they are played, with
// the reason; none of them may take the time or memory it asks for.
TEST_F(Wmf, FilesBeyondThePictureBoundsAreRefused) {
  const family::WmfBounds bounds;
  struct Case {
    const char* what;
    QByteArray file;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    gen::RawWmf m;  // 120 bytes asking for a 20,000 px picture
    m.text("x");
    cases.push_back({"a frame of 20000 px", m.bytes(QSize(20000, 20000), 96), "frame"});
    cases.push_back({"a frame of 0 units per inch", m.bytes(QSize(100, 100), 0), "per inch"});
  }
  {
    // 32 MiB of records, the picture file limit: each a pixel.
    QByteArray pixel;
    for (const int v : {0xFF, 0, 10, 10}) gen::RawWmf::put16(pixel, static_cast<std::uint32_t>(v));
    gen::RawWmf m;
    for (int i = 0; i < (32 << 20) / 14 - 4; ++i) m.record(0x041F, pixel);
    cases.push_back({"32 MiB of records", m.bytes(), "records"});
  }
  {
    gen::RawWmf m;  // lines of more points than the bound, in few records
    QByteArray poly;
    gen::RawWmf::put16(poly, 30000);
    for (int i = 0; i < 30000; ++i) {
      gen::RawWmf::put16(poly, static_cast<std::uint32_t>(i % 100));
      gen::RawWmf::put16(poly, static_cast<std::uint32_t>(i % 97));
    }
    for (std::uint32_t n = 0; n * 30000 <= bounds.points; ++n) m.record(0x0325, poly);
    cases.push_back({"lines of more points than the bound", m.bytes(), "points"});
  }
  for (const auto& [w, h, headerSize, reason] :
       {std::tuple{60000, 60000, 40U, "bitmap"}, std::tuple{1 << 30, 1 << 30, 40U, "bitmap"},
        std::tuple{16, 16, 0x7FFFFFF0U, "header"}, std::tuple{4000, 4000, 40U, "larger than its record"}}) {
    gen::RawWmf m;  // a small file with a bitmap header asking for much
    m.record(0x0F43, gen::stretchedBitmap(w, h, headerSize));
    cases.push_back({"a bitmap header of a large bitmap", m.bytes(), reason});
  }
  {
    gen::RawWmf m;
    m.text("x");
    QByteArray file = m.bytes();
    // The text record claims more words than the file holds.
    file.replace(22 + 18, 4, QByteArray("\xff\xff\xff\x7f", 4));
    cases.push_back({"a record beyond the end", file, "beyond the end"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LE(c.file.size(), qsizetype{32} << 20) << "within the picture file limit";
    std::string problem;
    const std::optional<std::int64_t> grown =
        peakGrowthKiB([&] { EXPECT_TRUE(family::renderWmf(c.file, QSize(256, 256), &problem).isNull()); });
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    // What the file asks for is never taken: the refusal comes first.
    if (grown) {
      EXPECT_LT(*grown, 16 * 1024) << "KiB of resident memory at the peak";
    }
  }
}

// A file at the bounds is drawn, at the size asked and not at its frame's.
TEST_F(Wmf, AFileAtTheBoundsIsDrawn) {
  const family::WmfBounds bounds;
  gen::RawWmf m;
  QByteArray poly;
  const int n = 1000;
  gen::RawWmf::put16(poly, n);
  for (int i = 0; i < n; ++i) {
    gen::RawWmf::put16(poly, static_cast<std::uint32_t>(i % 4000));
    gen::RawWmf::put16(poly, static_cast<std::uint32_t>((i * 7) % 4000));
  }
  for (std::uint32_t i = 0; i < bounds.points / n - 1; ++i) m.record(0x0325, poly);
  const QByteArray file = m.bytes(QSize(4000, 4000), 96);
  std::string problem;
  const QImage img = family::renderWmfWithin(file, QSize(256, 128), &problem);
  ASSERT_FALSE(img.isNull()) << problem;
  EXPECT_EQ(img.size(), QSize(128, 128));
}

// A bitmap of the file is drawn from the picture embedded in the drawing.
TEST_F(Wmf, ABitmapOfEachRecordKindIsDrawn) {
  const QByteArray white = gen::dib(4, 4, 40, 4 * 12, '\xff');
  struct Case {
    const char* what;
    std::uint16_t function;
    QByteArray params;
  };
  for (const Case& c : {
           Case{"stretched bitmap", 0x0F43, gen::stretchedBitmap(4, 4, 40, 4 * 12, '\xff')},
           // Copy the source; the bitmap's part; where and how large.
           Case{"stretched block transfer", 0x0B41,
                gen::withBitmap({0x0020, 0x00CC, 4, 4, 0, 0, 100, 100, 0, 0}, white)},
           Case{"block transfer", 0x0940, gen::withBitmap({0x0020, 0x00CC, 0, 0, 4, 4, 48, 48}, white)},
           // Colours in the bitmap, its rows, the first row, its place, size
           // and where.
           Case{"bitmap to device", 0x0D33, gen::withBitmap({0, 4, 0, 0, 0, 4, 4, 48, 48}, white)},
       }) {
    SCOPED_TRACE(c.what);
    gen::RawWmf m;
    m.record(c.function, c.params);
    std::string problem;
    const QImage img = family::renderWmf(m.bytes(), {}, &problem);
    ASSERT_FALSE(img.isNull()) << problem;
    EXPECT_EQ(img.pixelColor(50, 50).rgb(), QColor(Qt::white).rgb());
  }
}

}  // namespace
}  // namespace panel::test

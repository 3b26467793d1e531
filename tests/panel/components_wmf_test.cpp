// Legacy WMF footer pictures: a metafile written as the sample's are,
// played through libwmf and drawn by Qt, against the pixels it must give;
// and the footer showing one.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "components_support.h"
#include "image_writers.h"
#include "panel/family/environment.h"
#include "panel/family/footer.h"
#include "panel/family/wmf_picture.h"
#include "panel/runtime/runtime.h"

namespace panel::test {
namespace {

using gen::WmfShape;

class Wmf : public ::testing::Test, private WithQt {
 protected:
  void SetUp() override {
    qtApp();
    if (!family::wmfAvailable()) GTEST_SKIP() << "built without libwmf (libwmf-dev)";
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
    int x, y;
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

}  // namespace
}  // namespace panel::test

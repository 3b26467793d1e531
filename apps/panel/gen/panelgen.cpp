// tarvo-panelgen: draws the pictures of the sample panel project. The
// background pictures of the three panel sizes (8-bit RLE bitmaps) and the
// footer key pictures (GIF) are drawn here with QPainter from the panel's
// design (1280 x 1024 pixels, the background covering the 1280 x 914 above
// the footer) and scaled to each size.
//
//   tarvo-panelgen OUTDIR   writes OUTDIR/Tarvo/Tarvo_<w>.bmp and
//                           OUTDIR/Standard/*.gif
//   tarvo-panelgen --encode IN OUT.bmp|OUT.gif
//                           any picture Qt reads, in our RLE8 or GIF form
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "image_writers.h"
#include "panel/host/threads_gone.h"

namespace {

struct Size {
  int width;
  double fx;
  double fy;
};
constexpr Size kSizes[] = {{800, 0.625, 0.5859375}, {1024, 0.8, 0.75}, {1280, 1.0, 1.0}};
constexpr int kDesignW = 1280;
constexpr int kDesignBackgroundH = 914;
constexpr int kKeyW = 96;
constexpr int kKeyH = 88;

const QColor kKeyFace(0xC0, 0xC0, 0xC0);
const QColor kInk(0x20, 0x30, 0x48);

QImage background(const Size& s) {
  const int w = s.width;
  // Rounds down to whole pixels: 914 * 0.5859375 = 535.5 gives 535 rows at width 800, and 914 *
  // 0.75 = 685.5 gives 685 at width 1024.
  const int h = static_cast<int>(std::floor(kDesignBackgroundH * s.fy));
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(0xD6, 0xDB, 0xE0));
  QPainter p(&img);
  // Hard edges add no blended colours, which keeps the palette small and the runs of equal bytes
  // long for RLE8.
  p.setRenderHint(QPainter::Antialiasing, false);
  // From here on coordinates and pen widths are design pixels, whatever the size of the image.
  p.scale(s.fx, s.fy);
  // Header band and the line under the heading.
  p.fillRect(QRect(0, 0, kDesignW, 104), QColor(0x2E, 0x4A, 0x6B));
  p.fillRect(QRect(0, 148, kDesignW, 3), QColor(0x2E, 0x4A, 0x6B));
  // The setpoint panel and the gauge panel.
  p.setPen(QPen(QColor(0x9A, 0xA6, 0xB2), 2));
  p.setBrush(QColor(0xEC, 0xEF, 0xF2));
  p.drawRect(QRect(6, 156, 644, 748));
  p.drawRect(QRect(656, 156, 618, 748));
  // Zebra bands behind the setpoint rows of the first column.
  for (int i = 0; i < 16; i += 2) {
    // Eight bands, 88 apart from top to top, the last from y = 774 to 818; x runs from 8 to 649,
    // just inside the panel's 2 pixel border lines at 6 and 650.
    p.fillRect(QRect(8, 158 + 44 * i, 641, 44), QColor(0xE2, 0xE7, 0xEC));
  }
  // Maker's strip at the bottom.
  p.fillRect(QRect(0, kDesignBackgroundH - 6, kDesignW, 6), QColor(0x2E, 0x4A, 0x6B));
  // Painting has to end before the image is handed on, or the painter would still be active on it
  // during the return.
  p.end();
  return img;
}

using Symbol = std::function<void(QPainter&, const QRectF&)>;

// The painter is not scaled here, unlike in background: a symbol gets the rectangle in real pixels
// (60 x 51 at width 800) and sizes itself from it, so gears and circles stay round although fx and
// fy differ.
QImage key(const Size& s, const Symbol& draw) {
  const int w = static_cast<int>(std::floor(kKeyW * s.fx));
  const int h = static_cast<int>(std::floor(kKeyH * s.fy));
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(kKeyFace);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Calling an empty std::function throws, so the test is what lets the "empty" key come out as
  // the bare face.
  if (draw) draw(p, QRectF(0, 0, w, h));
  p.end();
  return img;
}

QFont boldFont(double pixels) {
  QFont f("DejaVu Sans");
  f.setBold(true);
  // Qt takes only pixel sizes above 0, and the size is cut to a whole number: a machine
  // designation at width 800 asks for 2.4 * 5.1 = 12.24 and gets 12.
  f.setPixelSize(std::max(6, static_cast<int>(pixels)));
  return f;
}

void exitSymbol(QPainter& p, const QRectF& r) {
  // One unit is a tenth of the key's shorter side, 8.8 pixels on the 96 x 88 key; the other
  // symbols measure in the same unit, so their proportions hold at each resolution.
  const double u = std::min(r.width(), r.height()) / 10.0;
  p.setPen(QPen(kInk, u * 0.8));
  p.setBrush(Qt::NoBrush);
  // The door.
  p.drawRect(QRectF(r.center().x() - 3.5 * u, r.center().y() - 4 * u, 4 * u, 8 * u));
  // The arrow out of it.
  QPen pen(QColor(0xB0, 0x10, 0x10), u * 1.1);
  // The arrow is three separate lines, so no join is drawn between them; the round caps fill the
  // tip where they meet.
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  const double y = r.center().y();
  p.drawLine(QPointF(r.center().x() - 1 * u, y), QPointF(r.center().x() + 4 * u, y));
  p.drawLine(QPointF(r.center().x() + 4 * u, y), QPointF(r.center().x() + 2.2 * u, y - 1.8 * u));
  p.drawLine(QPointF(r.center().x() + 4 * u, y), QPointF(r.center().x() + 2.2 * u, y + 1.8 * u));
}

void engineSymbol(QPainter& p, const QRectF& r) {
  const double u = std::min(r.width(), r.height()) / 10.0;
  const QPointF c = r.center();
  QPainterPath gear;
  const int teeth = 8;
  // Sixteen corners, 22.5 degrees apart, alternate between the outer and the inner radius; the
  // path is closed afterwards instead of repeating the first corner.
  for (int i = 0; i < teeth * 2; ++i) {
    const double a = M_PI * i / teeth;
    const double rad = (i % 2 == 0) ? 4 * u : 3.1 * u;
    const QPointF pt(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
    if (i == 0) {
      gear.moveTo(pt);
    } else {
      gear.lineTo(pt);
    }
  }
  gear.closeSubpath();
  p.setPen(QPen(kInk, u * 0.4));
  p.setBrush(QColor(0x50, 0x60, 0x78));
  p.drawPath(gear);
  // The hub looks like a hole because it is painted in the key's face colour, so it must follow
  // the gear.
  p.setBrush(kKeyFace);
  p.drawEllipse(c, 1.3 * u, 1.3 * u);
}

void machineSymbol(QPainter& p, const QRectF& r, const QString& designation) {
  const double u = std::min(r.width(), r.height()) / 10.0;
  // Raised to make room for the text: the box ends at 5 - 1.2 + 3 = 6.8 units from the top,
  // exactly where the strip for the designation begins (10 - 3.2).
  const QPointF c(r.center().x(), r.center().y() - 1.2 * u);
  p.setPen(QPen(kInk, u * 0.5));
  p.setBrush(QColor(0xE8, 0xEC, 0xF0));
  p.drawRect(QRectF(c.x() - 4 * u, c.y() - 3 * u, 8 * u, 6 * u));
  p.setBrush(QColor(0x70, 0x80, 0x98));
  p.drawEllipse(c, 2.2 * u, 2.2 * u);
  p.setPen(kInk);
  p.setFont(boldFont(2.4 * u));
  p.drawText(QRectF(r.left(), r.bottom() - 3.2 * u, r.width(), 3 * u), Qt::AlignCenter, designation);
}

void levelSymbol(QPainter& p, const QRectF& r, int level) {
  const double u = std::min(r.width(), r.height()) / 10.0;
  // Shifted left so that lock and digit together fit the key: they reach from 4.1 units left of
  // its centre to 4.8 units right of it.
  const QPointF c(r.center().x() - 1.5 * u, r.center().y() + 0.5 * u);
  p.setPen(QPen(kInk, u * 0.7));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse. Its
  // ends lie at half height, 4.5 - 2.2 = 2.3 units above c, where the two straight legs take over
  // down to the body.
  p.drawArc(QRectF(c.x() - 1.8 * u, c.y() - 4.5 * u, 3.6 * u, 4.4 * u), 0, 180 * 16);
  p.drawLine(QPointF(c.x() - 1.8 * u, c.y() - 2.3 * u), QPointF(c.x() - 1.8 * u, c.y() - 1 * u));
  p.drawLine(QPointF(c.x() + 1.8 * u, c.y() - 2.3 * u), QPointF(c.x() + 1.8 * u, c.y() - 1 * u));
  p.setBrush(QColor(0xC8, 0x96, 0x20));
  p.drawRect(QRectF(c.x() - 2.6 * u, c.y() - 1 * u, 5.2 * u, 4 * u));
  p.setPen(kInk);
  p.setFont(boldFont(4 * u));
  p.drawText(QRectF(c.x() + 2.8 * u, c.y() - 2.5 * u, 3.5 * u, 5 * u), Qt::AlignCenter,
             QString::number(level));
}

void textSymbol(QPainter& p, const QRectF& r, const QString& text, const QColor& color) {
  const double u = std::min(r.width(), r.height()) / 10.0;
  p.setPen(QPen(color, u * 0.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(u, u, -u, -u), u, u);
  p.setFont(boldFont(2.6 * u));
  // The text takes its colour from the pen set for the frame.
  p.drawText(r, Qt::AlignCenter, text);
}

void okSymbol(QPainter& p, const QRectF& r) {
  const double u = std::min(r.width(), r.height()) / 10.0;
  QPen pen(QColor(0x10, 0x80, 0x20), u * 1.2);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  const QPointF c = r.center();
  // Drawn as one polyline so that the round join applies at the corner of the tick.
  p.drawPolyline(QPolygonF({QPointF(c.x() - 3 * u, c.y()), QPointF(c.x() - 1 * u, c.y() + 2.5 * u),
                            QPointF(c.x() + 3.5 * u, c.y() - 3 * u)}));
}

// Reports a failure and leaves it to the caller whether to go on. The file is replaced only once
// all bytes are written, so a failed write keeps an earlier picture.
bool save(const QString& path, const QByteArray& bytes) {
  if (panel::gen::writeFile(path, bytes)) return true;
  std::fprintf(stderr, "tarvo-panelgen: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

constexpr const char* kUsage =
    "usage: tarvo-panelgen OUTDIR\n"
    "       tarvo-panelgen --encode IN OUT.bmp|OUT.gif\n"
    "\n"
    "  OUTDIR   writes OUTDIR/Tarvo/Tarvo_<w>.bmp, OUTDIR/Standard/*.gif and\n"
    "           OUTDIR/Standard/*.wmf, the sample panel's pictures\n"
    "  --encode any picture Qt reads, written in our RLE8 or GIF form (by the\n"
    "           ending of OUT)\n"
    "  -h, --help\n";

int main(int argc, char** argv) {
  std::string outDir;
  std::vector<std::string> encode;
  const auto status =
      panel::app::parseCommandLine({"tarvo-panelgen", kUsage, {}}, argc, argv, [&](CLI::App& cli) {
        cli.add_option("OUTDIR", outDir);
        // Two values are required, which the reads of encode[0] and encode[1] below rely on.
        cli.add_option("--encode", encode)->expected(2);
      });
  if (status) return *status;
  // Equal means both forms were given or neither; either way there is no single job to do.
  if (encode.empty() == outDir.empty()) {
    return panel::app::wrongArgument("tarvo-panelgen", "give OUTDIR or --encode IN OUT, one of them");
  }
  // Lets the tool run without a display, while a platform set by the user is kept. QGuiApplication
  // reads the variable when constructed, so it must be set before that.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Before the application: it waits for Qt's threads once the application is gone.
  const panel::host::OtherThreadsGone threadsGone;
  // Needed even without a window, because drawing text with QPainter uses its fonts.
  QGuiApplication app(argc, argv);
  if (!encode.empty()) {
    const QString inFile = QString::fromStdString(encode[0]);
    const QString outFile = QString::fromStdString(encode[1]);
    const QImage in(inFile);
    if (in.isNull()) {
      std::fprintf(stderr, "tarvo-panelgen: cannot read %s\n", qPrintable(inFile));
      return 1;
    }
    // Only the ending of OUT decides, in any case of letters; whatever is not .bmp is written as
    // GIF.
    const bool bmp = outFile.endsWith(".bmp", Qt::CaseInsensitive);
    return save(outFile, bmp ? panel::gen::encodeBmpRle8(in) : panel::gen::encodeGif(in)) ? 0 : 1;
  }
  const QStringList args = {QString(), QString::fromStdString(outDir)};
  const QDir out(args[1]);
  // mkpath also creates missing parents and succeeds on folders that exist, so a second run into
  // the same OUTDIR works.
  if (!out.mkpath("Tarvo") || !out.mkpath("Standard")) {
    std::fprintf(stderr, "tarvo-panelgen: cannot create folders under %s\n", qPrintable(args[1]));
    return 1;
  }
  // Gathered with &=, which does not short-circuit: after one failed picture the rest are still
  // written, and the exit status becomes 1.
  bool ok = true;
  const QStringList machines = {"W1", "W2", "W3"};
  for (const Size& s : kSizes) {
    const QString res = QString::number(s.width);
    ok &= save(out.filePath("Tarvo/Tarvo_" + res + ".bmp"), panel::gen::encodeBmpRle8(background(s)));
    // Writes one key picture for the current size, such as Standard/F_Exit_800.gif. The symbol is
    // drawn before the call returns, so the lambdas below may hold the loop variables by
    // reference.
    auto gif = [&](const QString& name, const Symbol& draw) {
      ok &= save(out.filePath("Standard/" + name + "_" + res + ".gif"), panel::gen::encodeGif(key(s, draw)));
    };
    gif("empty", {});
    gif("F_Exit", exitSymbol);
    gif("F_engine", engineSymbol);
    for (const QString& m : machines) {
      gif("Machinesymbol_" + m, [&](QPainter& p, const QRectF& r) { machineSymbol(p, r, m); });
    }
    for (int level = 0; level <= 9; ++level) {
      gif("F_level" + QString::number(level),
          [&](QPainter& p, const QRectF& r) { levelSymbol(p, r, level); });
    }
  }
  // The key pictures the footer configuration names as they are, drawn
  // once at the design size.
  const Size design = kSizes[2];
  // These names carry no width, so they are written once, outside the loop over the sizes.
  auto fixed = [&](const QString& name, const Symbol& draw) {
    ok &= save(out.filePath("Standard/" + name + ".gif"), panel::gen::encodeGif(key(design, draw)));
  };
  fixed("F_info", [](QPainter& p, const QRectF& r) { textSymbol(p, r, "i", QColor(0x20, 0x50, 0xA0)); });
  fixed("F_presets", [](QPainter& p, const QRectF& r) { textSymbol(p, r, "P", kInk); });
  fixed("F_trend", [](QPainter& p, const QRectF& r) {
    const double u = std::min(r.width(), r.height()) / 10.0;
    p.setPen(QPen(QColor(0x20, 0x50, 0xA0), u * 0.7));
    p.drawPolyline(
        QPolygonF({QPointF(r.left() + 2 * u, r.bottom() - 3 * u), QPointF(r.left() + 4 * u, r.center().y()),
                   QPointF(r.left() + 6 * u, r.center().y() + 1.5 * u),
                   QPointF(r.right() - 2 * u, r.top() + 2.5 * u)}));
  });
  fixed("F_OK", okSymbol);
  // The legacy metafile pictures: accept and discard, which the control asks
  // for while a change is pending, and the trend key, on a 100 x 100 grid at
  // 144 units per inch (about 67 pixels at 96 dots per inch).
  using panel::gen::WmfShape;
  const QSize grid(100, 100);
  auto wmf = [&](const QString& name, const std::vector<WmfShape>& shapes) {
    ok &= save(out.filePath("Standard/" + name + ".wmf"), panel::gen::encodeWmf(grid, 144, shapes));
  };
  // Blue stands in the high byte: 0x00208010 is red 0x10, green 0x80, blue 0x20, the same green as
  // in okSymbol, and kBlue matches the blue of the F_trend GIF.
  constexpr std::uint32_t kGreen = 0x00208010;
  constexpr std::uint32_t kRed = 0x002020C0;
  constexpr std::uint32_t kBlue = 0x00A05020;
  // y grows downwards, so the tick falls to (40, 76) and rises to (84, 26); left open, or the last
  // point would be joined to the first.
  wmf("OK", {WmfShape{{{18, 52}, {40, 76}, {84, 26}}, kGreen, 12, 0, false, false}});
  // Two shapes, since a single polyline would also draw a line between the two strokes.
  wmf("ESC", {WmfShape{{{24, 24}, {76, 76}}, kRed, 12, 0, false, false},
              WmfShape{{{76, 24}, {24, 76}}, kRed, 12, 0, false, false}});
  // The base line is a filled bar 80 wide and 4 high with pen width 0, so no outline thickens it;
  // the curve comes second and lies on top.
  wmf("F_trend", {WmfShape{{{10, 88}, {90, 88}, {90, 92}, {10, 92}}, 0, 0, 0x00404040, true, true},
                  WmfShape{{{14, 70}, {36, 44}, {58, 56}, {86, 18}}, kBlue, 7, 0, false, false}});
  return ok ? 0 : 1;
}

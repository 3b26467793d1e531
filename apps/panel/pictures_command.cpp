/*
 * Builds one offscreen panel per machine, width and language, and either saves the pages as PNG
 * files or compares them with earlier ones. The command first settles its options, platform, fonts
 * and clock, then copies the project to a temporary folder and lets makePages() run on that copy.
 * The finished pages are held in memory as named images, so the copy is gone before anything is
 * written. In a comparison a page is matched by its file name, passed through the palette that
 * save() uses, and counted pixel by pixel by differ().
 */
#include "pictures_command.h"

#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "installed.h"
#include "panel/family/header.h"
#include "panel/host/panel_host.h"
#include "panel/host/threads_gone.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/languages.h"
#include "panel/runtime/runtime.h"
#include "panel/screens/runtime_keys.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"

namespace panel::app {

namespace {

// The numbers in this text are typed by hand: the tolerance, the clock, the ten steps and the
// three widths stand again in the code below and must be changed together with it.
constexpr const char* kUsage =
    "usage: tarvo-panel pictures [--panel DIR] [--module FILE] --out DIR\n"
    "       tarvo-panel pictures [--panel DIR] [--module FILE] --compare DIR [--out DIR]\n"
    "\n"
    "The page of every machine, resolution (800, 1024, 1280) and language of the\n"
    "project as PNG files named M<machine>-<width>-<language>.png, each made alike\n"
    "on every run: the clock shows 12:00:00, the simulated machines run ten steps,\n"
    "the texts are in the DejaVu fonts.\n"
    "\n"
    "  --out DIR      write the pictures there (with --compare: the pictures that\n"
    "                 differ and their difference images; default: the folder\n"
    "                 given to --compare with \"-differ\" appended)\n"
    "  --compare DIR  compare with the pictures there; a pixel differs when one of\n"
    "                 its colours differs by more than 16 of 255, a page when one\n"
    "                 pixel differs. Exit 1 when a page differs, is new or gone\n";

// A pixel differs when one colour channel differs by more than this.
constexpr int kChannelTolerance = 16;
// The fixed clock of every picture.
constexpr const char* kClock = "12:00:00";
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu";

// Ends the process, so it is called before the application or the temporary folder exists and
// leaves nothing to clean up.
[[noreturn]] void usage(const std::string& what) {
  exitWrongArgument("tarvo-panel pictures", what);
}

// The name is the file name and also the key by which an earlier picture is found. The image keeps
// the full colours; the palette is applied at saving or comparing.
struct Page {
  std::string name;
  QImage image;
};

// The fallback covers a failed read as well as a value that is no number. Other exceptions pass
// through and end the command with status 2.
int itemOr(host::PanelHost& host, const char* name, int fallback) {
  try {
    return static_cast<int>(tarvo::CInt(host.readItem(name)));
  } catch (const tarvo::Failure&) {
    return fallback;
  }
}

// The fonts the pages are drawn in, from the Debian package the build
// installs, whatever else the computer has.
void useBundledFonts() {
  const QDir dir(QString::fromLatin1(kFontFolder));
  // A missing folder gives an empty list and no error: the font set below is then left to Qt's
  // matching, and the texts may look different.
  for (const QString& f : dir.entryList({QStringLiteral("DejaVuSans*.ttf")}, QDir::Files)) {
    QFontDatabase::addApplicationFont(dir.filePath(f));
  }
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

// The number of pages is machines x 3 widths x languages: 2 machines and 3 languages make 18. The
// order of the loops is the order of the output.
std::vector<Page> makePages(const host::Options& base) {
  std::vector<Page> pages;
  int machines = 1;
  std::vector<std::string> languages;
  {
    // This host is asked for the machine count and the languages and is not created or shown. Its
    // scope ends before the loop, so it does not live beside the hosts of the pages.
    host::PanelHost first(base);
    machines = std::max(1, itemOr(first, tarvo::namen::kMaschinenAnzahl, 1));
    languages = first.runtime().languages().available();
  }
  for (int m = 1; m <= machines; ++m) {
    for (const int width : {800, 1024, 1280}) {
      for (const std::string& lang : languages) {
        host::Options o = base;
        o.machine = m;
        o.resolution = width;
        o.language = lang;
        // A new host for each page keeps the state of one page out of the next. The order matters:
        // the page is created and shown, the machine is stepped, and then the tick makes the
        // cyclic read that brings the stepped values onto the page.
        host::PanelHost host(o);
        host.create();
        host.show();
        // The keys the runtime serves: the footer looks as in the window.
        const screens::RuntimeKeys keys(host);
        // The timers are manual here, so the machine moves by these steps and not by elapsed time;
        // that keeps the values alike on a slow computer and a fast one.
        if (auto* sim = host.simulatedMachine()) {
          for (int i = 0; i < 10; ++i) sim->step();
        }
        host::PanelHost::processEvents();
        host.tick(1);
        // A copy: the window's frame goes with the host.
        QImage img = host.shown().convertToFormat(QImage::Format_RGB32);
        host.terminate();
        pages.push_back({"M" + std::to_string(m) + "-" + std::to_string(width) + "-" + lang + ".png", img});
      }
    }
  }
  return pages;
}

bool save(const QImage& img, const std::filesystem::path& file) {
  // A palette of 256 colours keeps the kept pictures small; the page has
  // few colours beyond the edges of its texts.
  return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
      .save(QString::fromStdString(file.string()), "PNG", 9);
}

// The pixels that differ, and an image of them: the earlier page faded,
// each differing pixel red.
int differ(const QImage& before, const QImage& now, QImage& diff) {
  // Pages of unlike size have no common pixels to compare: the whole new page counts, and the
  // difference image is the new page itself. The return also protects the loop below, which reads
  // the earlier picture at the coordinates of the new one.
  if (before.size() != now.size()) {
    diff = now;
    return now.width() * now.height();
  }
  diff = QImage(now.size(), QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < now.height(); ++y) {
    // The casts need 32 bits per pixel, so both callers' images must already be RGB32.
    const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(now.constScanLine(y));
    auto* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
    for (int x = 0; x < now.width(); ++x) {
      // Exactly 16 still counts as alike: a red of 100 against 116 passes, 100 against 117 does
      // not.
      const bool changed = std::abs(qRed(a[x]) - qRed(b[x])) > kChannelTolerance ||
                           std::abs(qGreen(a[x]) - qGreen(b[x])) > kChannelTolerance ||
                           std::abs(qBlue(a[x]) - qBlue(b[x])) > kChannelTolerance;
      if (changed) {
        ++n;
        d[x] = qRgb(255, 0, 0);
      } else {
        // Grey is pressed into the range 192 to 255 (black gives 192, white 192 + 63 = 255), so
        // the red pixels stand out.
        const int g = 192 + qGray(a[x]) / 4;
        d[x] = qRgb(g, g, g);
      }
    }
  }
  return n;
}

}  // namespace

int runPicturesCommand(int argc, char** argv, const std::filesystem::path& defaultPanel) {
  host::Options o;
  o.panelDir = defaultPanel;
  o.modulePath = installedModule();
  o.headless = true;
  o.manualTimers = true;
  std::optional<std::filesystem::path> out;
  std::optional<std::filesystem::path> compare;
  {
    std::optional<std::string> panelDir;
    std::optional<std::string> modulePath;
    std::optional<std::string> outDir;
    std::optional<std::string> compareDir;
    const auto status =
        parseCommandLine({"tarvo-panel pictures", kUsage, {}}, argc, argv, [&](CLI::App& cli) {
          cli.add_option("--panel", panelDir);
          cli.add_option("--module", modulePath);
          cli.add_option("--out", outDir);
          cli.add_option("--compare", compareDir);
        });
    if (status) return *status;
    if (panelDir) o.panelDir = *panelDir;
    if (modulePath) o.modulePath = *modulePath;
    if (outDir) out = *outDir;
    if (compareDir) compare = *compareDir;
  }
  if (!out && !compare) usage("--out or --compare is needed");
  if (compare && !out) out = compare->string() + "-differ";

  // Qt picks its platform when the application is constructed, so this must come before it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  quietRuntimeDirWarning();
  // Declared before the application and so destroyed after it, when Qt's threads are to be waited
  // for.
  const host::OtherThreadsGone threadsGone;
  // Qt sees the program name alone and not this command's options. QApplication keeps a reference
  // to the count, which must therefore outlive it.
  int fakeArgc = 1;
  QApplication app(fakeArgc, argv);
  useBundledFonts();
  family::PanelHeader::fixClock(kClock);

  // The pages are made on a copy of the project without its logs: a run
  // writes its logs into the panel folder, and an earlier run's reports
  // must not show on the pages.
  std::error_code ec;
  // The process number keeps runs at the same time out of each other's copy.
  const std::filesystem::path work =
      std::filesystem::temp_directory_path(ec) / ("tarvo-pictures-" + std::to_string(::getpid()));
  std::vector<Page> pages;
  try {
    if (!std::filesystem::is_directory(o.panelDir, ec)) {
      throw std::runtime_error("The panel folder " + o.panelDir.string() + " does not exist");
    }
    std::filesystem::remove_all(work, ec);
    std::filesystem::create_directories(work);
    for (const auto& e : std::filesystem::directory_iterator(o.panelDir)) {
      if (e.path().filename() == "Log") continue;
      std::filesystem::copy(
          e.path(), work / e.path().filename(),
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
    o.panelDir = work;
    pages = makePages(o);
    std::filesystem::remove_all(work, ec);
  } catch (const std::exception& e) {
    std::filesystem::remove_all(work, ec);
    std::fprintf(stderr, "tarvo-panel pictures: %s\n", e.what());
    return 2;
  }
  // The error is not looked at here: without --compare, a folder that could not be made shows as
  // the first picture that fails to save.
  std::filesystem::create_directories(*out, ec);
  if (!compare) {
    for (const Page& p : pages) {
      if (!save(p.image, *out / p.name)) {
        std::fprintf(stderr, "tarvo-panel pictures: cannot write %s\n", (*out / p.name).c_str());
        return 2;
      }
    }
    std::printf("%zu pictures in %s\n", pages.size(), out->c_str());
    return 0;
  }

  int differing = 0;
  std::set<std::string> made;
  for (const Page& p : pages) {
    made.insert(p.name);
    const std::filesystem::path earlier = *compare / p.name;
    // A file that is missing or cannot be read loads as a null image, which the test below reports
    // as new.
    const QImage before =
        QImage(QString::fromStdString(earlier.string())).convertToFormat(QImage::Format_RGB32);
    // The page as it would be kept: through the same palette.
    const QImage now = p.image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
                           .convertToFormat(QImage::Format_RGB32);
    if (before.isNull()) {
      ++differing;
      save(p.image, *out / p.name);
      std::printf("%s: new (no earlier picture)\n", p.name.c_str());
      continue;
    }
    QImage diff;
    const int n = differ(before, now, diff);
    if (n == 0) continue;
    ++differing;
    // Cuts the four characters of ".png": M1-800-de.png gives M1-800-de-diff.png.
    const std::string stem = p.name.substr(0, p.name.size() - 4);
    save(p.image, *out / p.name);
    diff.save(QString::fromStdString((*out / (stem + "-diff.png")).string()), "PNG");
    std::printf("%s: %d pixels differ (%s)\n", p.name.c_str(), n, (*out / (stem + "-diff.png")).c_str());
  }
  // The other direction: earlier pictures whose page was not made in this run. If the folder
  // cannot be opened the loop is empty, and the pages have been counted as new above.
  for (const auto& e : std::filesystem::directory_iterator(*compare, ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".png") && !made.contains(name)) {
      ++differing;
      std::printf("%s: gone (the project has no such page)\n", name.c_str());
    }
  }
  if (differing == 0) {
    std::printf("%zu pictures alike\n", pages.size());
    return 0;
  }
  std::printf("%d of %zu pictures differ; the new ones are in %s\n", differing, pages.size(), out->c_str());
  return 1;
}

}  // namespace panel::app

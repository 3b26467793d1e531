// A plain Qt window, the yardstick of the panel's first frame: started as
// the panel is with --screenshot (offscreen), a window of the given size
// shown, its first frame taken from the window and written as PNG, as the
// panel writes its own. Nothing else: what the panel takes beyond this is
// its own start.
//
//   tarvo-plain-window --screenshot FILE [--size WIDTHxHEIGHT]   (1280x1024)
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  std::string file;
  int width = 1280;
  int height = 1024;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view opt = argv[i];
    if (opt == "--screenshot") {
      file = argv[i + 1];
    } else if (opt == "--size" && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) {
    } else {
      std::fprintf(stderr, "usage: tarvo-plain-window --screenshot FILE [--size WIDTHxHEIGHT]\n");
      return 2;
    }
  }
  if (file.empty() || width <= 0 || height <= 0) {
    std::fprintf(stderr, "usage: tarvo-plain-window --screenshot FILE [--size WIDTHxHEIGHT]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QWidget window;
  window.resize(width, height);
  window.show();
  QCoreApplication::processEvents();
  const auto* frame = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
  const QImage shot = frame != nullptr ? *frame : window.grab().toImage();
  if (!shot.save(QString::fromStdString(file), "PNG")) {
    std::fprintf(stderr, "tarvo-plain-window: cannot write %s\n", file.c_str());
    return 1;
  }
  std::printf("%s (%dx%d)\n", file.c_str(), shot.width(), shot.height());
  return 0;
}

// Shared set-up of the component tests: one QApplication on the offscreen
// platform, a scratch panel folder, and helpers to read files and run the
// posted events.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Fontconfig keeps a cache for the life of the process; the sanitizer build
// must not count it as our leak.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace panel::test {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "components_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // No display in CI: the offscreen platform renders into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A first base of fixtures whose members are widgets: the application
// exists before them.
struct WithQt {
  WithQt() { qtApp(); }
};

// Delivers what is queued on the event loop (change events).
inline void runEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tarvo_components_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes a file under a relative name (with "/"), making its folders.
  void write(const std::string& relative, const std::string& content) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
  }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> readLines(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::istringstream in(readFile(p));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace panel::test

// The host's side of the control's platform: the Plattform that creates the
// process-wide outside objects, the modal message box, the picture loader
// over QImageReader, and the error server as the host hands it to the
// control (recording each report, and able to be unavailable or failing for
// tests and scenarios).
#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/host/panel_host.h"
#include "tarvo/platform/host.h"

class QMessageBox;
class QWidget;

namespace panel::errors {
class ErrorServer;
}
namespace panel::family {
class Environment;
}
namespace panel::runtime {
class Runtime;
}
namespace panel::store {
class PresetEngine;
}

namespace panel::host {

// The application's name: the title of every message box.
inline constexpr const char* kAppName = "Tarvo";

// A picture as loaded from its file, held in the pixel format the panel's
// surface draws without converting (32-bit colour, premultiplied where the
// picture is transparent): an 8-bit picture would otherwise be converted
// again on every paint.
class QtPicture : public tarvo::platform::Picture {
 public:
  QtPicture(std::string fileName, QImage image)
      : fileName_(std::move(fileName)), image_(toSurfaceFormat(std::move(image))) {}
  static QImage toSurfaceFormat(QImage image);
  [[nodiscard]] std::string fileName() const override { return fileName_; }
  [[nodiscard]] const QImage& image() const { return image_; }

 private:
  std::string fileName_;
  QImage image_;
};

// Loads bitmaps, GIFs, icons and the other formats Qt reads, by content.
// A missing file raises Failure 53, a file that is no picture Failure 481.
class QtPictureLoader : public tarvo::platform::PictureLoader {
 public:
  // The file is read beneath the panel folder (none: by its full name), as
  // a regular file of at most runtime::kPictureFileLimit bytes.
  explicit QtPictureLoader(std::filesystem::path panelFolder = {}) : panelFolder_(std::move(panelFolder)) {}
  std::shared_ptr<tarvo::platform::Picture> load(const std::string& fullName) override;
  // `picture` as this loader made it, its pixels ready for the surface; null
  // for none, and for one it did not make. The control hands its pictures
  // back to the container as the platform's; the container draws them as
  // the loader holds them.
  [[nodiscard]] const QtPicture* made(const tarvo::platform::Picture* picture) const;

 private:
  std::shared_ptr<QtPicture> keep(const std::string& fullName, QImage image);

  std::filesystem::path panelFolder_;
  // What it handed out, as long as someone holds it.
  std::vector<std::weak_ptr<const QtPicture>> made_;
};

// OK only, the application's name as title; touch-sized (texts of 18
// pixels, an OK key of at least 48 x 160 pixels) with OK and the direction
// of the panel language. Headless: answered at once. Every text is recorded
// either way.
class HostMessageBox : public tarvo::platform::MessageBox {
 public:
  static constexpr int kKeyPixels = 48;
  explicit HostMessageBox(bool headless) : headless_(headless) {}
  void show(const std::string& text) override;
  void setParent(QWidget* parent) { parent_ = parent; }
  // The OK key's text and the direction, from the panel language.
  std::function<std::string()> okText;
  std::function<bool()> rightToLeft;
  // Called with the box before it opens (tests answer it).
  std::function<void(QMessageBox&)> opening;
  [[nodiscard]] const std::vector<std::string>& texts() const { return texts_; }
  void clear() { texts_.clear(); }

 private:
  bool headless_;
  QWidget* parent_ = nullptr;
  std::vector<std::string> texts_;
};

// The error server handed to the control: forwards to the panel's error
// server and records what it received; in the "failing" mode every call
// fails instead.
class HostErrorServer : public tarvo::platform::ErrorServer {
 public:
  HostErrorServer(errors::ErrorServer& server, bool failing) : server_(server), failing_(failing) {}
  void ErrMessage(double& number, std::string& description, std::string& source, std::string message,
                  bool first) override;
  void CloseMe() override;
  // The latest reports (from kKept to twice as many), for tools and
  // scenarios: a fault that repeats every cycle must not grow memory
  // without end.
  static constexpr std::size_t kKept = 1000;
  [[nodiscard]] const std::vector<ErrorReport>& reports() const { return reports_; }
  [[nodiscard]] int closeMeCount() const { return closeMe_; }
  // How many reports came in so far, and the first one that came after the
  // first `count` (null when none did, or it is no longer kept).
  [[nodiscard]] std::uint64_t received() const { return received_; }
  [[nodiscard]] const ErrorReport* firstAfter(std::uint64_t count) const;
  // Empties the reports; the CloseMe count is not a log and stays.
  void clear() { reports_.clear(); }
  void setFailing(bool failing) { failing_ = failing; }

 private:
  errors::ErrorServer& server_;
  bool failing_;
  std::vector<ErrorReport> reports_;
  std::uint64_t received_ = 0;
  int closeMe_ = 0;
};

class HostPlatform : public tarvo::platform::Plattform {
 public:
  HostPlatform(runtime::Runtime& rt, std::shared_ptr<family::Environment> env,
               std::shared_ptr<HostErrorServer> errors, bool errorServerAvailable, HostMessageBox& box);

  std::shared_ptr<tarvo::platform::VariableObject> createVariableObject() override;
  std::shared_ptr<tarvo::platform::Umgebung> createUmgebung() override;
  std::shared_ptr<tarvo::platform::ErrorServer> createErrorServer() override;
  std::shared_ptr<tarvo::platform::DatabaseEngine> createDatabaseEngine() override;
  tarvo::platform::MessageBox& messageBox() override { return box_; }
  tarvo::platform::PictureLoader& pictureLoader() override { return pictures_; }
  [[nodiscard]] const QtPictureLoader& pictures() const { return pictures_; }
  void setErrorServerAvailable(bool available) { errorServerAvailable_ = available; }
  // The preset engine the control was given (for what its saves changed).
  [[nodiscard]] std::shared_ptr<store::PresetEngine> presetEngine() const { return presets_.lock(); }

 private:
  runtime::Runtime& rt_;
  std::shared_ptr<family::Environment> env_;
  std::shared_ptr<HostErrorServer> errors_;
  bool errorServerAvailable_;
  HostMessageBox& box_;
  QtPictureLoader pictures_;
  std::weak_ptr<store::PresetEngine> presets_;
};

}  // namespace panel::host

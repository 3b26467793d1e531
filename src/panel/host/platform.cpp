#include "panel/host/platform.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImageReader>
#include <QMessageBox>
#include <optional>

#include "panel/errors/error_server.h"
#include "panel/family/environment.h"
#include "panel/host/bitmap8.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/texts.h"
#include "panel/store/postgres.h"
#include "panel/store/store.h"

namespace panel::host {

namespace {
// The legacy numbers of a picture that cannot be used and of an object that
// cannot be created.
constexpr std::int32_t kInvalidPicture = 481;
constexpr std::int32_t kCannotCreateObject = 429;
}  // namespace

QImage QtPicture::toSurfaceFormat(QImage image) {
  if (image.isNull()) return image;
  const QImage::Format f =
      image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (image.format() != f) image.convertTo(f);
  return image;
}

std::shared_ptr<tarvo::platform::Picture> QtPictureLoader::load(const std::string& fullName) {
  // Read whole from the descriptor that was checked (a regular file beneath
  // the panel folder): a FIFO of that name is no picture and is not waited
  // on; a file above the size limit is not decoded.
  std::string bytes;
  std::string problem;
  switch (runtime::readPanelFile(panelFolder_, fullName, runtime::kPictureFileLimit, bytes, problem)) {
    case runtime::ReadResult::Read: break;
    case runtime::ReadResult::Missing:
    case runtime::ReadResult::Refused:
      throw tarvo::Failure(tarvo::fehler::DateiFehlt, "File not found: " + fullName, "LoadPicture");
    case runtime::ReadResult::Unreadable:
      throw tarvo::Failure(kInvalidPicture, "Invalid picture: " + problem, "LoadPicture");
  }
  // The panel's own 8-bit bitmaps straight into the surface's format.
  if (std::optional<QImage> bitmap = decodeBitmap8(bytes)) return keep(fullName, std::move(*bitmap));
  // Read where it lies: the bytes outlive the reader.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  QImage image = reader.read();
  if (image.isNull()) {
    throw tarvo::Failure(kInvalidPicture,
                         "Invalid picture: " + fullName + " (" + reader.errorString().toStdString() + ")",
                         "LoadPicture");
  }
  return keep(fullName, std::move(image));
}

std::shared_ptr<QtPicture> QtPictureLoader::keep(const std::string& fullName, QImage image) {
  auto picture = std::make_shared<QtPicture>(fullName, std::move(image));
  std::erase_if(made_, [](const std::weak_ptr<const QtPicture>& w) { return w.expired(); });
  made_.push_back(picture);
  return picture;
}

const QtPicture* QtPictureLoader::made(const tarvo::platform::Picture* picture) const {
  if (picture == nullptr) return nullptr;
  for (const std::weak_ptr<const QtPicture>& w : made_) {
    // Held by whoever asks (the container holds the picture it asks about).
    if (const std::shared_ptr<const QtPicture> p = w.lock(); p != nullptr && p.get() == picture)
      return p.get();
  }
  return nullptr;
}

void HostMessageBox::show(const std::string& text) {
  texts_.push_back(text);
  if (headless_) return;
  QMessageBox box(QMessageBox::NoIcon, kAppName, QString::fromStdString(text), QMessageBox::Ok, parent_);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(18);
  box.setFont(f);
  if (rightToLeft) box.setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
    if (okText) ok->setText(QString::fromStdString(okText()));
    ok->setFont(f);
    ok->setMinimumSize(160, kKeyPixels);
  }
  if (opening) opening(box);
  box.exec();
}

void HostErrorServer::ErrMessage(double& number, std::string& description, std::string& source,
                                 std::string message, bool first) {
  if (failing_) throw tarvo::Failure(kCannotCreateObject, "The error server does not answer", "ErrorServer");
  // Dropped in halves, so that keeping the latest costs little per report.
  if (reports_.size() >= kKept * 2) reports_.erase(reports_.begin(), reports_.begin() + kKept);
  reports_.push_back({number, description, source, message, first});
  ++received_;
  server_.ErrMessage(number, description, source, std::move(message), first);
}

const ErrorReport* HostErrorServer::firstAfter(std::uint64_t count) const {
  if (count >= received_) return nullptr;
  const std::uint64_t dropped = received_ - reports_.size();
  if (count < dropped) return nullptr;
  return &reports_[static_cast<std::size_t>(count - dropped)];
}

void HostErrorServer::CloseMe() {
  if (failing_) throw tarvo::Failure(kCannotCreateObject, "The error server does not answer", "ErrorServer");
  ++closeMe_;
  server_.CloseMe();
}

HostPlatform::HostPlatform(runtime::Runtime& rt, std::shared_ptr<family::Environment> env,
                           std::shared_ptr<HostErrorServer> errors, bool errorServerAvailable,
                           HostMessageBox& box)
    : rt_(rt),
      env_(std::move(env)),
      errors_(std::move(errors)),
      errorServerAvailable_(errorServerAvailable),
      box_(box),
      pictures_(env_ ? env_->panelFolder() : std::filesystem::path()) {}

std::shared_ptr<tarvo::platform::VariableObject> HostPlatform::createVariableObject() {
  return rt_.variableObject();
}

std::shared_ptr<tarvo::platform::Umgebung> HostPlatform::createUmgebung() {
  return env_;
}

std::shared_ptr<tarvo::platform::ErrorServer> HostPlatform::createErrorServer() {
  if (!errorServerAvailable_) {
    throw tarvo::Failure(kCannotCreateObject, "The error server cannot be created", "ErrorServer");
  }
  return errors_;
}

std::shared_ptr<tarvo::platform::DatabaseEngine> HostPlatform::createDatabaseEngine() {
  // The preset file is the SQLite database, opened beneath the panel
  // folder, or a link to the plant's server.
  auto engine =
      std::make_shared<store::PresetEngine>(2000, env_ ? env_->panelFolder() : std::filesystem::path());
  presets_ = engine;
  return engine;
}

}  // namespace panel::host

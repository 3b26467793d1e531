/*
 * Finds the files of an installed program from the place of its own executable, and drops one Qt
 * warning. Both lookups start at programFolder(), which gives an empty path when the executable's
 * link cannot be read; they then fall back to an empty path or to the caller's build path.
 */
#include "installed.h"

#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <system_error>

namespace panel::app {

namespace {

// The handler that was installed before: every other message goes there.
QtMessageHandler& previousHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

void withoutRuntimeDirWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.contains(QLatin1String("XDG_RUNTIME_DIR"))) return;
  if (previousHandler() != nullptr) previousHandler()(type, context, message);
}

}  // namespace

std::filesystem::path programFolder() {
  std::error_code ec;
  // Linux links this name to the running binary, so neither argv[0] nor the working directory
  // matters.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

std::filesystem::path installedModule() {
  const std::filesystem::path folder = programFolder();
  if (folder.empty()) return {};
  const std::filesystem::path module = (folder / TARVO_MODULE_FROM_BIN / "Tarvo.so").lexically_normal();
  std::error_code ec;
  return std::filesystem::is_regular_file(module, ec) ? module : std::filesystem::path();
}

std::filesystem::path samplePanel(const std::filesystem::path& buildSample) {
  const std::filesystem::path folder = programFolder();
  if (folder.empty()) return buildSample;
  const std::filesystem::path sample = (folder / TARVO_SAMPLE_FROM_BIN).lexically_normal();
  std::error_code ec;
  return std::filesystem::is_directory(sample, ec) ? sample : buildSample;
}

void quietRuntimeDirWarning() {
  QtMessageHandler before = qInstallMessageHandler(withoutRuntimeDirWarning);
  // A second call gets this very filter back as the handler before; storing it would make the
  // filter forward to itself without end.
  if (before != withoutRuntimeDirWarning) previousHandler() = before;
}

}  // namespace panel::app

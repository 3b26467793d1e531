#include "panel/screens/window_close.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <array>
#include <csignal>

#include "panel/host/panel_host.h"
#include "panel/screens/runtime_keys.h"

namespace panel::screens {

namespace {

// A stop signal only writes a byte here; the event loop reads it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a signal handler reaches nothing else.
std::array<int, 2> stopPipe = {-1, -1};
constexpr std::array kStopSignals = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onStopSignal(int /*signal*/) {
  const char c = 1;
  // Nothing to do about a full pipe: a stop is already waiting.
  [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &c, 1);
}

// How soon a stop looks again after closing a box that was open.
constexpr int kRetryMs = 50;

}  // namespace

WindowClose::WindowClose(host::PanelHost& host, RuntimeKeys& keys) : host_(host), keys_(keys) {
  if (QWidget* w = host_.panel()) place_ = w->pos();
  qApp->installEventFilter(this);
}

WindowClose::~WindowClose() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (signals_) {
    for (const int s : kStopSignals) std::signal(s, SIG_DFL);
    signals_.reset();
  }
}

bool WindowClose::eventFilter(QObject* watched, QEvent* event) {
  QWidget* w = host_.panel();
  if (w == nullptr || watched != w) return false;
  if (event->type() == QEvent::Move) place_ = w->pos();
  if (event->type() == QEvent::Close) {
    // Refused here, while Qt is still delivering it to the window: the page
    // must outlive the delivery. settle() closes it for good.
    event->ignore();
    request();
    return true;
  }
  return false;
}

void WindowClose::request(bool forced) {
  if (ending_) return;
  forced_ = forced_ || forced;
  if (queued_) return;
  queued_ = true;
  QTimer::singleShot(0, this, [this] { settle(); });
}

void WindowClose::settle() {
  queued_ = false;
  if (ending_) return;
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // A box of the page is open: the operator answers it first. A stop
    // waits for nobody and closes it.
    if (!forced_) return;
    modal->close();
    queued_ = true;
    QTimer::singleShot(kRetryMs, this, [this] { settle(); });
    return;
  }
  const bool mayEnd =
      forced_ ? keys_.settlePendingChange(PendingChoice::Discard) : keys_.settlePendingChange();
  if (!mayEnd) return;
  ending_ = true;
  keys_.closeScreen();
  if (QWidget* w = host_.panel()) w->hide();
  // exit(), not quit(): quit() would offer the windows their close again.
  QCoreApplication::exit(0);
}

void WindowClose::closeOnStopSignals() {
  if (signals_) return;
  if (stopPipe[0] < 0 && ::pipe2(stopPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // Once: a second stop of the same kind ends the process at once, should
  // the event loop never get to the first.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int s : kStopSignals) sigaction(s, &sa, nullptr);
  signals_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
  connect(signals_.get(), &QSocketNotifier::activated, this, [this] {
    std::array<char, 16> drained{};
    while (::read(stopPipe[0], drained.data(), drained.size()) > 0) {
    }
    request(true);
  });
}

void WindowClose::end() {
  keys_.closeScreen();
  host_.terminate();
}

}  // namespace panel::screens

#include "qt_app.h"

#include <QApplication>
#include <QCoreApplication>

#include "wait_for.h"

// Fontconfig keeps a cache for the life of the process; the sanitizer build
// must not count it as our leak.
extern "C" const char* __lsan_default_suppressions() {
  // Qt keeps the scroller of a list that a finger drags until the
  // application ends, after the widget is gone.
  return "leak:libfontconfig\nleak:QScroller::grabGesture\n";
}

namespace tarvo::test {

QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "tarvo_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void runEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

namespace {
void deliverQueued() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
}  // namespace

bool waitForEvents(const std::function<bool()>& done, std::chrono::milliseconds within) {
  return waitFor(done, within, deliverQueued);
}

void runEventsFor(std::chrono::milliseconds span) {
  (void)waitFor([] { return false; }, span, deliverQueued);
}

}  // namespace tarvo::test

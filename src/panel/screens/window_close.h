// WindowClose: how the panel's window ends the panel. A close of the window
// (the window manager's close, Alt+F4) and a stop signal (SIGTERM, SIGINT,
// SIGHUP from a service manager or a terminal) take one way: the close event itself is
// refused, and once the event loop is back at the top the change pending is
// settled (accepted, discarded or stay; a stop signal discards it, as nobody
// is there to answer) and the event loop is told to end. Nothing is torn
// down while Qt still delivers the close: the host's orderly end (the cycle
// timer stopped, Terminate, the logs closed) runs in end(), after the event
// loop has returned.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace panel::host {
class PanelHost;
}

namespace panel::screens {

class RuntimeKeys;

class WindowClose : public QObject {
 public:
  WindowClose(host::PanelHost& host, RuntimeKeys& keys);
  ~WindowClose() override;
  WindowClose(const WindowClose&) = delete;
  WindowClose& operator=(const WindowClose&) = delete;

  // A close of the panel, as the window manager's close. `forced`: nobody
  // answers (a stop signal); a change pending is discarded.
  void request(bool forced = false);
  // Stop signals close the panel as request(true) does, from the event
  // loop; a second signal of the same kind ends the process at once. One
  // WindowClose per process may take them.
  void closeOnStopSignals();
  // The host's orderly end, after the event loop returned; the window is
  // gone, the process may exit.
  void end();

  // The place of the window, kept across restarts of the page.
  [[nodiscard]] QPoint place() const { return place_; }
  // The event loop was told to end.
  [[nodiscard]] bool ending() const { return ending_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void settle();

  host::PanelHost& host_;
  RuntimeKeys& keys_;
  QPoint place_;
  bool queued_ = false;
  bool forced_ = false;
  bool ending_ = false;
  std::unique_ptr<QSocketNotifier> signals_;
};

}  // namespace panel::screens

// What the host tests share: the test support's QApplication, a private
// copy of the built sample panel per test (tests write logs and presets), a
// host started on it with the built control module, and
// operator input as real mouse events on the widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "panel/host/panel_host.h"
#include "panel/link/link.h"
#include "support/qt_app.h"
#include "support/scratch_folder.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {

using tarvo::test::waitForEvents;

inline std::filesystem::path builtSamplePanel() {
  return std::filesystem::path(TARVO_BINARY_DIR) / "panel";
}

inline std::filesystem::path builtModule() {
  return std::filesystem::path(TARVO_BINARY_DIR) / "lib" / "Tarvo.so";
}

// A mouse press and release at a point of a widget, delivered as the
// window system would.
inline void click(QWidget* w, QPoint at) {
  ASSERT_NE(w, nullptr);
  const QPointF local(at);
  const QPointF global(w->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

inline void click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  click(w, w->rect().center());
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarvo::test::qtApp();
    panel_ = scratch_.path() / "panel";
    ASSERT_TRUE(std::filesystem::is_directory(builtSamplePanel())) << "build the target tarvo_sample_panel";
    std::filesystem::copy(builtSamplePanel(), panel_, std::filesystem::copy_options::recursive);
  }

  Options options() const {
    Options o;
    o.panelDir = panel_;
    o.modulePath = builtModule();
    o.headless = true;
    o.manualTimers = true;
    return o;
  }

  // A host with one instance created and shown.
  std::unique_ptr<PanelHost> start(Options o) {
    auto h = std::make_unique<PanelHost>(std::move(o));
    h->create();
    h->show();
    return h;
  }
  std::unique_ptr<PanelHost> start() { return start(options()); }

  // The sample machines' setpoint arrays and rates, each with what the
  // embedded simulation holds in it (printed): the page a controller's
  // panel must show alike.
  std::map<std::string, std::string> embeddedSampleItems() {
    std::map<std::string, std::string> embedded;
    auto h = start();
    for (const char* m : {"W1", "W2", "W3"}) {
      for (const auto& name : {tarvo::namen::dreh(m), tarvo::namen::drehZs(m), tarvo::namen::drehZi(m),
                               tarvo::namen::drehzahl(m)}) {
        embedded[name] = ::testing::PrintToString(h->readItem(name));
      }
    }
    return embedded;
  }
  // Every channel of the host's link is up, and every item of `embedded`
  // is current through it and reads as it did embedded.
  static void expectShownAsEmbedded(PanelHost& h, const std::map<std::string, std::string>& embedded) {
    ASSERT_NE(h.controllerLink(), nullptr);
    for (const auto& c : h.controllerLink()->channelStates()) EXPECT_TRUE(c.up) << c.name << ": " << c.reason;
    for (const auto& [name, shown] : embedded) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(h.controllerLink()->current(name));
      EXPECT_EQ(::testing::PrintToString(h.readItem(name)), shown);
    }
  }

  tarvo::test::ScratchFolder scratch_;
  std::filesystem::path panel_;
};

}  // namespace panel::host::testing

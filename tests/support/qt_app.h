// The one QApplication of a test executable, on the offscreen platform (no
// display in CI), and the delivery of what is queued on its event loop.
#pragma once

#include <QApplication>

namespace tarvo::test {

// Made on first use and never destroyed: at exit Qt's own globals may be
// gone before it.
QApplication& qtApp();

// A first base of fixtures whose members are widgets: the application
// exists before them.
struct WithQt {
  WithQt() { qtApp(); }
};

// Delivers what is queued on the event loop (change events).
void runEvents();

}  // namespace tarvo::test

// The one QApplication of a test executable, on the offscreen platform (no
// display in CI), and the delivery of what is queued on its event loop.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>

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

// Runs the event loop until `done` holds, at most `within`; true when it
// held. Change events are queued and a handler may queue more, so each
// round delivers until the queue stays empty a few times over.
bool waitForEvents(const std::function<bool()>& done,
                   std::chrono::milliseconds within = std::chrono::seconds(10));

// Runs the event loop for `span` whatever happens (a press held, retries
// let happen).
void runEventsFor(std::chrono::milliseconds span);

}  // namespace tarvo::test

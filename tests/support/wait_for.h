// The one wait of the tests for something that happens on another thread,
// in another process or on the event loop: ask until it holds, up to a
// deadline, so a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tarvo::test {

// Asks `done` until it holds or `within` has passed; between asks runs
// `between` (the event loop, where the outcome arrives there) and pauses
// briefly so the waited-for side gets the core. True when `done` held.
// Deadlines stay generous: they bound a hang, they time nothing.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds within = std::chrono::seconds(10),
                    const std::function<void()>& between = {}) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (between) between();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tarvo::test

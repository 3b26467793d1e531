// LinkClock: the time the link decides by. The poll cycles, the back-off
// between connection attempts, the three-cycle staleness and the takeover
// time are measured on its steady time, the times the header shows on its
// wall time, and the worker rests through it. A request's deadline against
// the controller is not: that one is the socket's, in real time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace panel::link {

class LinkClock {
 public:
  using Steady = std::chrono::steady_clock;
  using Wall = std::chrono::system_clock;

  LinkClock() = default;
  LinkClock(const LinkClock&) = delete;
  LinkClock& operator=(const LinkClock&) = delete;
  virtual ~LinkClock() = default;

  [[nodiscard]] virtual Steady::time_point now() const = 0;
  [[nodiscard]] virtual Wall::time_point wallNow() const = 0;
  // Waits on `cv` (with `lock` held) until `done` holds or this clock has
  // reached `until`; `done` is checked on every wake-up, as with
  // std::condition_variable::wait_until.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         Steady::time_point until, const std::function<bool()>& done) = 0;
};

// The machine's clocks.
class RealClock final : public LinkClock {
 public:
  [[nodiscard]] Steady::time_point now() const override { return Steady::now(); }
  [[nodiscard]] Wall::time_point wallNow() const override { return Wall::now(); }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::time_point until,
                 const std::function<bool()>& done) override {
    cv.wait_until(lock, until, done);
  }
};

// The one the link and the takeover use unless they are given another.
inline LinkClock& realClock() {
  static RealClock clock;
  return clock;
}

}  // namespace panel::link

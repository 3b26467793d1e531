// A LinkClock the test moves by hand: the link's cycles, back-off,
// staleness and takeover run in simulated time, so a test steps through
// seconds of them without waiting them out. The worker's rests are
// recorded, so a test reads the back-off it chose.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "panel/link/clock.h"

namespace panel::link::test {

class ManualClock final : public LinkClock {
 public:
  [[nodiscard]] Steady::time_point now() const override {
    const std::lock_guard<std::mutex> l(m_);
    return now_;
  }
  [[nodiscard]] Wall::time_point wallNow() const override {
    const std::lock_guard<std::mutex> l(m_);
    return wallStart_ + std::chrono::duration_cast<Wall::duration>(now_ - start_);
  }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::time_point until,
                 const std::function<bool()>& done) override {
    {
      const std::lock_guard<std::mutex> l(m_);
      rests_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(until - now_));
      ++waiting_;
      until_ = until;
    }
    // The waiter looks at the simulated time again every real millisecond:
    // advance() needs no hold of the waiter's condition variable.
    while (!done() && now() < until) cv.wait_for(lock, std::chrono::milliseconds(1));
    const std::lock_guard<std::mutex> l(m_);
    --waiting_;
  }

  void advance(std::chrono::milliseconds by) {
    const std::lock_guard<std::mutex> l(m_);
    now_ += by;
  }
  // Moves the time to where the one resting waits to (nothing when no one
  // rests); returns the step.
  std::chrono::milliseconds advanceToWaiter() {
    const std::lock_guard<std::mutex> l(m_);
    if (waiting_ == 0 || until_ <= now_) return {};
    const auto by = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - now_);
    now_ = until_;
    return by;
  }
  // Someone rests, for this many rests so far.
  [[nodiscard]] bool resting(std::size_t rests) const {
    const std::lock_guard<std::mutex> l(m_);
    return waiting_ > 0 && rests_.size() >= rests;
  }
  // Every rest asked for so far, as the span from the time it was asked.
  [[nodiscard]] std::vector<std::chrono::milliseconds> rests() const {
    const std::lock_guard<std::mutex> l(m_);
    return rests_;
  }

 private:
  mutable std::mutex m_;
  const Steady::time_point start_ = Steady::now();
  const Wall::time_point wallStart_ = Wall::now();
  Steady::time_point now_ = start_;
  Steady::time_point until_{};
  int waiting_ = 0;
  std::vector<std::chrono::milliseconds> rests_;
};

}  // namespace panel::link::test

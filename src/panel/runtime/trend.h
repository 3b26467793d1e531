// The trend of the shown machine: its actual rate(s), its limit and its
// applied setpoint, sampled at the panel's cycle and kept for a fixed window
// (15 minutes by default). Memory is bounded: a sample older than the window
// is dropped, and never more than `capacity` samples are kept, however often
// the cycle runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace panel::runtime {

struct TrendSample {
  std::chrono::system_clock::time_point time;
  // Absent where the machine has no such value or it could not be read.
  std::optional<double> actual1;
  std::optional<double> actual2;
  std::optional<double> limit;
  std::optional<double> setpoint;
};

class TrendRecorder {
 public:
  static constexpr std::chrono::minutes kDefaultWindow{15};
  // 15 minutes at the 500 ms cycle, with room for a faster cycle.
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit TrendRecorder(std::chrono::seconds window = kDefaultWindow,
                         std::size_t capacity = kDefaultCapacity)
      : window_(window), capacity_(capacity == 0 ? 1 : capacity) {}

  // Appends a sample; a sample older than the newest is taken as a clock
  // set back, and the recorded past is dropped rather than drawn backwards.
  void record(const TrendSample& sample);
  // A change of machine starts a new trend.
  void clear() { samples_.clear(); }

  [[nodiscard]] const std::deque<TrendSample>& samples() const { return samples_; }
  [[nodiscard]] std::chrono::seconds window() const { return window_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  std::chrono::seconds window_;
  std::size_t capacity_;
  std::deque<TrendSample> samples_;
};

}  // namespace panel::runtime

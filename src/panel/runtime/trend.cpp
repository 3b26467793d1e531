/*
 * Keeps the samples in time order, so that dropping from the front alone holds the trend within
 * its window and capacity.
 */
#include "panel/runtime/trend.h"

namespace panel::runtime {

void TrendRecorder::record(const TrendSample& sample) {
  if (!samples_.empty() && sample.time < samples_.back().time) samples_.clear();
  samples_.push_back(sample);
  const auto oldest = sample.time - window_;
  while (!samples_.empty() && (samples_.front().time < oldest || samples_.size() > capacity_)) {
    samples_.pop_front();
  }
}

}  // namespace panel::runtime

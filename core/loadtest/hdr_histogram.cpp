#include "core/loadtest/hdr_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace corvanite {

// The layout of the classic HDR histogram with a lowest discernible value of 1 (unit
// magnitude 0): bucket 0 holds 0..sub_bucket_count-1 one by one; bucket b > 0 holds its
// upper half-range of sub_bucket_count / 2 steps, each 2^b wide. Slot i stands for bucket
// (i >> half_magnitude) - 1 and sub-bucket (i mod half) + half.

HdrHistogram::HdrHistogram(int significant_figures)
    : significant_figures_(significant_figures == 2 ? 2 : 3) {
  const std::uint64_t single_unit_limit = significant_figures_ == 2 ? 200 : 2000;  // 2 × 10^figures
  const int sub_bucket_count_magnitude = std::bit_width(single_unit_limit - 1);    // ceil(log2)
  sub_bucket_half_count_magnitude_ = sub_bucket_count_magnitude - 1;
  sub_bucket_count_ = std::uint64_t{1} << sub_bucket_count_magnitude;
  sub_bucket_half_count_ = sub_bucket_count_ / 2;
  sub_bucket_mask_ = sub_bucket_count_ - 1;
  leading_zero_count_base_ = 64 - sub_bucket_half_count_magnitude_ - 1;
  std::uint64_t smallest_untrackable = sub_bucket_count_;
  std::size_t buckets = 1;
  while (smallest_untrackable <= kHdrHighestValue) {
    smallest_untrackable <<= 1;
    ++buckets;
  }
  counts_.assign((buckets + 1) * sub_bucket_half_count_, 0);
}

int HdrHistogram::bucket_index_of(std::uint64_t value) const {
  return leading_zero_count_base_ - std::countl_zero(value | sub_bucket_mask_);
}

std::size_t HdrHistogram::index_of(std::uint64_t value) const {
  const int bucket = bucket_index_of(value);
  const std::uint64_t sub_bucket = value >> bucket;
  const std::uint64_t base = static_cast<std::uint64_t>(bucket + 1) << sub_bucket_half_count_magnitude_;
  return static_cast<std::size_t>(base + sub_bucket - sub_bucket_half_count_);
}

std::uint64_t HdrHistogram::value_at_index(std::size_t index) const {
  int bucket = static_cast<int>(index >> sub_bucket_half_count_magnitude_) - 1;
  std::uint64_t sub_bucket = (index & (sub_bucket_half_count_ - 1)) + sub_bucket_half_count_;
  if (bucket < 0) {
    sub_bucket -= sub_bucket_half_count_;
    bucket = 0;
  }
  return sub_bucket << bucket;
}

std::uint64_t HdrHistogram::range_size(std::uint64_t value) const {
  const int bucket = bucket_index_of(value);
  const std::uint64_t sub_bucket = value >> bucket;
  return std::uint64_t{1} << (sub_bucket >= sub_bucket_count_ ? bucket + 1 : bucket);
}

std::uint64_t HdrHistogram::lowest_equivalent(std::uint64_t value) const {
  const int bucket = bucket_index_of(value);
  return (value >> bucket) << bucket;
}

std::uint64_t HdrHistogram::highest_equivalent(std::uint64_t value) const {
  return lowest_equivalent(value) + range_size(value) - 1;
}

std::uint64_t HdrHistogram::median_equivalent(std::uint64_t value) const {
  return lowest_equivalent(value) + (range_size(value) >> 1);
}

void HdrHistogram::record(std::uint64_t value, std::uint64_t count) {
  if (count == 0) return;
  value = std::clamp(value, kHdrLowestValue, kHdrHighestValue);
  counts_[index_of(value)] += count;
  if (total_count_ == 0) {
    min_value_ = value;
    max_value_ = value;
  } else {
    min_value_ = std::min(min_value_, value);
    max_value_ = std::max(max_value_, value);
  }
  total_count_ += count;
}

void HdrHistogram::merge(const HdrHistogram& other) {
  if (other.total_count_ == 0) return;
  if (other.significant_figures_ != significant_figures_) {
    // Another layout: each of its values goes in as its range's lowest value.
    other.for_each_recorded([&](const RecordedValue& v) { record(v.lowest, v.count); });
    return;
  }
  // Only the slots between the other's smallest and largest value can hold counts.
  const std::size_t last = std::min(other.index_of(other.max_value_), counts_.size() - 1);
  for (std::size_t i = other.index_of(other.min_value_); i <= last; ++i) counts_[i] += other.counts_[i];
  if (total_count_ == 0) {
    min_value_ = other.min_value_;
    max_value_ = other.max_value_;
  } else {
    min_value_ = std::min(min_value_, other.min_value_);
    max_value_ = std::max(max_value_, other.max_value_);
  }
  total_count_ += other.total_count_;
}

void HdrHistogram::reset() {
  if (total_count_ != 0) {
    std::fill(counts_.begin() + static_cast<std::ptrdiff_t>(index_of(min_value_)),
              counts_.begin() + static_cast<std::ptrdiff_t>(index_of(max_value_)) + 1, 0);
  }
  total_count_ = 0;
  min_value_ = 0;
  max_value_ = 0;
}

std::uint64_t HdrHistogram::min() const { return total_count_ == 0 ? 0 : lowest_equivalent(min_value_); }

std::uint64_t HdrHistogram::max() const { return total_count_ == 0 ? 0 : highest_equivalent(max_value_); }

double HdrHistogram::mean() const {
  if (total_count_ == 0) return 0;
  double sum = 0;
  for_each_recorded([&](const RecordedValue& v) { sum += static_cast<double>(v.count) * static_cast<double>(v.median); });
  return sum / static_cast<double>(total_count_);
}

double HdrHistogram::stdev() const {
  if (total_count_ == 0) return 0;
  const double average = mean();
  double sum = 0;
  for_each_recorded([&](const RecordedValue& v) {
    const double deviation = static_cast<double>(v.median) - average;
    sum += static_cast<double>(v.count) * deviation * deviation;
  });
  return std::sqrt(sum / static_cast<double>(total_count_));
}

std::uint64_t HdrHistogram::value_at_quantile(double q) const {
  if (total_count_ == 0) return 0;
  q = std::min(q, 1.0);
  const double wanted = std::ceil(q * static_cast<double>(total_count_));
  const std::uint64_t rank = std::max<std::uint64_t>(wanted > 0 ? static_cast<std::uint64_t>(wanted) : 0, 1);
  std::uint64_t running = 0;
  const std::size_t last = index_of(max_value_);
  for (std::size_t i = index_of(min_value_); i <= last; ++i) {
    running += counts_[i];
    if (running >= rank) {
      const std::uint64_t value = value_at_index(i);
      return q == 0 ? lowest_equivalent(value) : highest_equivalent(value);
    }
  }
  return max();
}

}  // namespace corvanite

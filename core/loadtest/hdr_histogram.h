#pragma once
// A high-dynamic-range histogram of latencies in whole microseconds: 64-bit counts, values
// from 1 to 120000000 (120 s), 2 or 3 significant figures. Values are kept in buckets whose
// width doubles from one bucket to the next; within a bucket, `sub_bucket_count` equal
// steps hold each value to its precision (at 3 figures 2048 steps, so every value below
// 2048 is held exactly, and the relative error is at most 0.1 %).
//
// The size is fixed by the bounds and the precision; nothing allocates after construction,
// and reset, record and merge work in place. Not thread-safe: its owner locks.

#include <cstdint>
#include <vector>

namespace corvanite {

inline constexpr std::uint64_t kHdrLowestValue = 1;
inline constexpr std::uint64_t kHdrHighestValue = 120000000;

class HdrHistogram {
 public:
  //! `significant_figures` is 2 or 3 (anything else is taken as 3).
  explicit HdrHistogram(int significant_figures);

  int significant_figures() const { return significant_figures_; }

  //! Records `count` occurrences of `value`, saturated to 1..120000000.
  void record(std::uint64_t value, std::uint64_t count = 1);
  //! Adds every count of `other` (of another precision: each of its values as its range's
  //! lowest value).
  void merge(const HdrHistogram& other);
  //! Empties the histogram in place.
  void reset();

  std::uint64_t total_count() const { return total_count_; }
  bool empty() const { return total_count_ == 0; }

  //! The lowest equivalent value of the smallest value recorded; 0 when empty.
  std::uint64_t min() const;
  //! The highest equivalent value of the largest value recorded; 0 when empty.
  std::uint64_t max() const;
  //! Sum of count × median-equivalent value over the buckets, over the total count; 0 when empty.
  double mean() const;
  //! Square root of the count-weighted mean of (median-equivalent value − mean)²; 0 when empty.
  double stdev() const;
  //! Walks the values in ascending order until the running count first reaches
  //! ceil(q × total), at least 1 (q above 1 is taken as 1): that value's highest
  //! equivalent value, or its lowest at q = 0. 0 when empty.
  std::uint64_t value_at_quantile(double q) const;

  //! The range of values that are held as the same value as `value`.
  std::uint64_t lowest_equivalent(std::uint64_t value) const;
  std::uint64_t highest_equivalent(std::uint64_t value) const;
  //! lowest + half the range's width, rounded down.
  std::uint64_t median_equivalent(std::uint64_t value) const;

  //! One recorded value: the range it stands for and how often it was recorded.
  struct RecordedValue {
    std::uint64_t lowest = 0;
    std::uint64_t highest = 0;
    std::uint64_t median = 0;
    std::uint64_t count = 0;
  };
  //! Calls `visit(RecordedValue)` for every value with a count, in ascending order.
  template <class Visit>
  void for_each_recorded(Visit&& visit) const {
    if (total_count_ == 0) return;
    const std::size_t last = index_of(max_value_);
    for (std::size_t i = index_of(min_value_); i <= last; ++i) {
      if (counts_[i] == 0) continue;
      const std::uint64_t value = value_at_index(i);
      visit(RecordedValue{lowest_equivalent(value), highest_equivalent(value), median_equivalent(value),
                          counts_[i]});
    }
  }

  //! The number of count slots, fixed by the precision.
  std::size_t slot_count() const { return counts_.size(); }

 private:
  std::size_t index_of(std::uint64_t value) const;
  std::uint64_t value_at_index(std::size_t index) const;
  int bucket_index_of(std::uint64_t value) const;
  std::uint64_t range_size(std::uint64_t value) const;

  int significant_figures_;
  int sub_bucket_half_count_magnitude_ = 0;
  std::uint64_t sub_bucket_count_ = 0;
  std::uint64_t sub_bucket_half_count_ = 0;
  std::uint64_t sub_bucket_mask_ = 0;
  int leading_zero_count_base_ = 0;
  std::vector<std::uint64_t> counts_;
  std::uint64_t total_count_ = 0;
  std::uint64_t min_value_ = 0;  //!< the smallest value recorded (saturated), valid when not empty
  std::uint64_t max_value_ = 0;
};

}  // namespace corvanite

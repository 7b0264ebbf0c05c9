#include "core/processing/diff/line_diff.h"

#include <algorithm>

namespace corvanite {

namespace {

class Myers {
 public:
  Myers(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, DiffDeadline deadline)
      : a_(a), b_(b), deadline_(deadline), deleted_(a.size(), false), inserted_(b.size(), false) {}

  void run() { compare(0, a_.size(), 0, b_.size()); }

  std::vector<bool>& deleted() { return deleted_; }
  std::vector<bool>& inserted() { return inserted_; }
  bool timed_out() const { return timed_out_; }

 private:
  bool expired() {
    if (!timed_out_ && std::chrono::steady_clock::now() >= deadline_) timed_out_ = true;
    return timed_out_;
  }

  void give_up(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    std::fill(deleted_.begin() + static_cast<std::ptrdiff_t>(a0), deleted_.begin() + static_cast<std::ptrdiff_t>(a1), true);
    std::fill(inserted_.begin() + static_cast<std::ptrdiff_t>(b0), inserted_.begin() + static_cast<std::ptrdiff_t>(b1), true);
  }

  //! Marks the changes that turn a[a0, a1) into b[b0, b1). Each split halves the edit
  //! distance of the parts, so the recursion is O(log D) deep.
  void compare(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
    if (a0 == a1 || b0 == b1) {
      give_up(a0, a1, b0, b1);
      return;
    }
    std::size_t x = 0, y = 0;
    if (expired() || !middle_snake(a0, a1, b0, b1, x, y)) {
      give_up(a0, a1, b0, b1);
      return;
    }
    compare(a0, a0 + x, b0, b0 + y);
    compare(a0 + x, a1, b0 + y, b1);
  }

  //! The split point (x, y), relative to a0 and b0, of a minimal script; false when the
  //! deadline passed first.
  bool middle_snake(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, std::size_t& out_x,
                    std::size_t& out_y) {
    const auto n = static_cast<std::ptrdiff_t>(a1 - a0);
    const auto m = static_cast<std::ptrdiff_t>(b1 - b0);
    const std::ptrdiff_t max_d = (n + m + 1) / 2;
    const std::ptrdiff_t offset = max_d + 1;
    const std::ptrdiff_t length = 2 * max_d + 3;
    forward_.assign(static_cast<std::size_t>(length), -1);
    backward_.assign(static_cast<std::size_t>(length), -1);
    forward_[static_cast<std::size_t>(offset + 1)] = 0;
    backward_[static_cast<std::size_t>(offset + 1)] = 0;
    const std::ptrdiff_t delta = n - m;
    const bool front = (delta % 2) != 0;
    std::ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const std::uint32_t* a = a_.data() + a0;
    const std::uint32_t* b = b_.data() + b0;
    auto v1 = [&](std::ptrdiff_t i) -> std::ptrdiff_t& { return forward_[static_cast<std::size_t>(i)]; };
    auto v2 = [&](std::ptrdiff_t i) -> std::ptrdiff_t& { return backward_[static_cast<std::size_t>(i)]; };
    for (std::ptrdiff_t d = 0; d <= max_d; ++d) {
      if ((d & 63) == 63 && expired()) return false;
      for (std::ptrdiff_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const std::ptrdiff_t k1o = offset + k1;
        std::ptrdiff_t x1 = (k1 == -d || (k1 != d && v1(k1o - 1) < v1(k1o + 1))) ? v1(k1o + 1) : v1(k1o - 1) + 1;
        std::ptrdiff_t y1 = x1 - k1;
        while (x1 < n && y1 < m && a[x1] == b[y1]) ++x1, ++y1;
        v1(k1o) = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          const std::ptrdiff_t k2o = offset + delta - k1;
          if (k2o >= 0 && k2o < length && v2(k2o) != -1 && x1 >= n - v2(k2o)) {
            out_x = static_cast<std::size_t>(x1);
            out_y = static_cast<std::size_t>(y1);
            return true;
          }
        }
      }
      for (std::ptrdiff_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const std::ptrdiff_t k2o = offset + k2;
        std::ptrdiff_t x2 = (k2 == -d || (k2 != d && v2(k2o - 1) < v2(k2o + 1))) ? v2(k2o + 1) : v2(k2o - 1) + 1;
        std::ptrdiff_t y2 = x2 - k2;
        while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) ++x2, ++y2;
        v2(k2o) = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const std::ptrdiff_t k1o = offset + delta - k2;
          if (k1o >= 0 && k1o < length && v1(k1o) != -1) {
            const std::ptrdiff_t x1 = v1(k1o);
            const std::ptrdiff_t y1 = offset + x1 - k1o;
            if (x1 >= n - x2) {
              out_x = static_cast<std::size_t>(x1);
              out_y = static_cast<std::size_t>(y1);
              return true;
            }
          }
        }
      }
    }
    return false;
  }

  std::span<const std::uint32_t> a_;
  std::span<const std::uint32_t> b_;
  DiffDeadline deadline_;
  std::vector<bool> deleted_;
  std::vector<bool> inserted_;
  std::vector<std::ptrdiff_t> forward_;
  std::vector<std::ptrdiff_t> backward_;
  bool timed_out_ = false;
};

//! Slides every run of changes as far down as equal tokens allow, so that runs that can
//! touch do touch and the script has as few blocks as the tokens permit. A run moves by
//! one when the token after it equals its first one; the kept sequence stays the same.
void compact(std::span<const std::uint32_t> tokens, std::vector<bool>& changed) {
  const std::size_t n = tokens.size();
  std::size_t i = 0;
  while (i < n) {
    if (!changed[i]) {
      ++i;
      continue;
    }
    std::size_t start = i, end = i;
    while (end < n && changed[end]) ++end;
    while (end < n && !changed[end] && tokens[start] == tokens[end]) {
      changed[start] = false;
      changed[end] = true;
      ++start, ++end;
      while (end < n && changed[end]) ++end;  // merged with the next run
    }
    i = end;
  }
}

}  // namespace

SequenceDiff diff_sequences(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, DiffDeadline deadline) {
  Myers myers(a, b, deadline);
  myers.run();
  compact(a, myers.deleted());
  compact(b, myers.inserted());
  const auto& del = myers.deleted();
  const auto& ins = myers.inserted();
  SequenceDiff out;
  out.timed_out = myers.timed_out();
  std::uint32_t i = 0, j = 0;
  const auto n = static_cast<std::uint32_t>(a.size());
  const auto m = static_cast<std::uint32_t>(b.size());
  while (i < n || j < m) {
    const std::uint32_t i0 = i, j0 = j;
    while (i < n && j < m && !del[i] && !ins[j]) ++i, ++j;
    if (i > i0) out.ops.push_back({DiffOpKind::Equal, i0, i - i0, j0, j - j0});
    const std::uint32_t i1 = i, j1 = j;
    while (i < n && del[i]) ++i;
    while (j < m && ins[j]) ++j;
    const std::uint32_t removed = i - i1, added = j - j1;
    if (removed > 0 && added > 0) out.ops.push_back({DiffOpKind::Replace, i1, removed, j1, added});
    else if (removed > 0) out.ops.push_back({DiffOpKind::Delete, i1, removed, j1, 0});
    else if (added > 0) out.ops.push_back({DiffOpKind::Insert, i1, 0, j1, added});
    if (i == i0 && j == j0) {
      // Unreachable with consistent marks; ends the loop whatever happens.
      out.ops.push_back({DiffOpKind::Replace, i, n - i, j, m - j});
      break;
    }
  }
  return out;
}

}  // namespace corvanite

#pragma once
// Our own sequence diff: Myers' O(ND) algorithm in linear space (middle snakes, divide and
// conquer), with a deadline, compaction of change runs and the merging of a deletion
// directly followed by an insertion into one replacement. Past the deadline every stretch
// still open is reported as deleted and inserted whole: the script stays correct, only
// coarser than minimal.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanite {

enum class DiffOpKind : std::uint8_t { Equal, Delete, Insert, Replace };

//! Positions and lengths count tokens. Equal has old_len == new_len.
struct DiffOp {
  DiffOpKind kind = DiffOpKind::Equal;
  std::uint32_t old_start = 0;
  std::uint32_t old_len = 0;
  std::uint32_t new_start = 0;
  std::uint32_t new_len = 0;

  bool operator==(const DiffOp&) const = default;
};

using DiffDeadline = std::chrono::steady_clock::time_point;

struct SequenceDiff {
  std::vector<DiffOp> ops;  //!< in text order, covering both sequences
  bool timed_out = false;   //!< some stretch was given up on at the deadline
};

//! The edit script turning `a` into `b`; tokens compare equal when their ids are equal.
SequenceDiff diff_sequences(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, DiffDeadline deadline);

}  // namespace corvanite

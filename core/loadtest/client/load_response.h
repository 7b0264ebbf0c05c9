#pragma once
// What one load-test exchange brings back, and the run's sample state that decides, once
// per response, whether its first bytes are kept.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/loadtest/client/load_errors.h"

namespace corvanite {

//! A sample shows at most this many bytes of a response body. The client keeps more while
//! the request's mask masks answers (load_sample_body.h).
inline constexpr std::size_t kLoadKeptBodyBytes = 2048;

struct LoadResponse {
  std::uint16_t status = 0;
  //! The first bytes of the body (the request's kept_body_bytes) when it was kept (empty
  //! for an empty body); absent when it was not.
  std::optional<std::string> body;
};

using LoadSendResult = std::expected<LoadResponse, LoadClientFailure>;

//! Read by the client, written by the virtual users that take the samples.
struct LoadSampleState {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> success_ranges;  //!< inclusive
  std::atomic<bool> success_sample_taken{false};
  std::atomic<std::uint32_t> failure_samples_left{10};

  bool is_success(std::uint16_t status) const {
    for (const auto& [lo, hi] : success_ranges) {
      if (status >= lo && status <= hi) return true;
    }
    return false;
  }
  //! Whether a response with this status may still become a sample.
  bool keeps_body(std::uint16_t status) const {
    if (is_success(status)) return !success_sample_taken.load(std::memory_order_relaxed);
    return failure_samples_left.load(std::memory_order_relaxed) > 0;
  }
};

}  // namespace corvanite

#pragma once
// How large a pretty-printed body may grow. Indentation is two spaces per level on every
// line, so text nested thousands deep grows with the square of its depth; formatting
// stops at this bound and the body is shown as it came.

#include <cstddef>
#include <cstdint>

namespace corvanite {

//! Most bytes the pretty text of a body of `body_bytes` may take. Ordinary documents stay
//! far below (a compact array of records roughly doubles).
constexpr std::uint64_t max_pretty_bytes(std::size_t body_bytes) {
  return 16 * std::uint64_t{body_bytes} + 64ull * 1024 * 1024;
}

}  // namespace corvanite

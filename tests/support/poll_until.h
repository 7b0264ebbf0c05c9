#pragma once
// A bounded wait on a condition that no notification announces (a count another thread
// changes, a file another process writes): checked every few milliseconds until it holds
// or the limit passes.

#include <chrono>
#include <thread>

namespace corvanite::testing {

//! True once `holds()` is true, checked every 5 ms for at most `limit`.
template <class Condition>
bool poll_until(Condition holds, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace corvanite::testing

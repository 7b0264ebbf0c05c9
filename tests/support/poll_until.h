#pragma once
// A bounded wait on a condition that no notification announces (a count another thread
// changes, a file another process writes): checked every few milliseconds until it holds
// or the limit passes.

#include <chrono>
#include <thread>

namespace corvanite::testing {

//! True once `holds()` is true, checked every `step` (5 ms unless given) for at most
//! `limit`. A condition that does work of its own to find out (a probe sent, a process
//! run) takes a longer step.
template <class Condition>
bool poll_until(Condition holds, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

}  // namespace corvanite::testing

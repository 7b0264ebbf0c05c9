#include "core/util/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace corvanite {

namespace {
constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
//! Bytes faulted in per step of the background prefault (how soon it stops when asked).
constexpr std::uintptr_t kPrefaultStep = 2 * kHugePage;
}  // namespace

BackgroundPrefault::BackgroundPrefault(void* data, std::size_t size) {
  if (data == nullptr || size < 2 * kHugePage) return;
  // madvise takes page-aligned ranges: the whole pages inside the buffer.
  const std::uintptr_t page = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + size) & ~(page - 1);
  if (last <= first) return;
  try {
    thread_ = std::thread([this, first, last] {
      for (std::uintptr_t at = first; at < last && !stop_.load(std::memory_order_relaxed);) {
        // The steps end on huge-page boundaries, so that no huge page is split between two.
        const std::uintptr_t end = std::min(last, (at + kPrefaultStep) & ~(kHugePage - 1));
        if (::madvise(reinterpret_cast<void*>(at), end - at, MADV_POPULATE_WRITE) != 0) return;
        at = end;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the reader faults the pages in itself, as without this.
  }
}

BackgroundPrefault::~BackgroundPrefault() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

}  // namespace corvanite

#include "core/util/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace corvanite {

namespace {
constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
}  // namespace

void advise_huge_pages(const void* data, std::size_t size) {
  if (data == nullptr || size < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace corvanite

/*
 * Keeps the fuzz targets in one table, filled by static initializers and searched by name, and
 * expands short nesting seeds into deep texts. Lookups return pointers into the table, so a later
 * registration can invalidate them.
 */
#include "tests/fuzz/fuzz_target.h"

#include <algorithm>

namespace corvanite::fuzz {

namespace {
// Built on first call, so registrations from other source files work in whatever order their
// initializers run.
std::vector<FuzzTarget>& table() {
  static std::vector<FuzzTarget> targets;
  return targets;
}
}  // namespace

bool register_target(FuzzTarget target) {
  table().push_back(target);
  return true;
}

const std::vector<FuzzTarget>& fuzz_targets() { return table(); }

const FuzzTarget* find_target(std::string_view name) {
  for (const auto& target : table())
    if (target.name == name) return &target;
  return nullptr;
}

std::string expand_nesting(std::string_view text) {
  constexpr std::string_view kMark = "%nest ";
  if (!text.starts_with(kMark)) return std::string(text);
  std::string_view rest = text.substr(kMark.size());
  std::size_t n = 0;
  std::size_t digits = 0;
  // A seventh digit stays in the text: "1234567" gives n = 123456 and an <open> of "7".
  while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9') {
    n = n * 10 + static_cast<std::size_t>(rest[digits] - '0');
    ++digits;
  }
  rest.remove_prefix(digits);
  std::string_view parts[3];
  for (auto& part : parts) {
    if (rest.starts_with('\n')) rest.remove_prefix(1);
    const auto end = std::min(rest.find('\n'), rest.size());
    part = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  // A long <open> or <close> would otherwise ask for more memory than the fuzzer allows.
  const std::size_t pair = parts[0].size() + parts[2].size();
  // An <inner> past the limit leaves room 0 instead of wrapping around; n is then 0 and <inner> is
  // returned alone, uncut.
  const std::size_t room = kMaxExpandedBytes - std::min(kMaxExpandedBytes, parts[1].size());
  n = std::min<std::size_t>({n, 200'000, pair == 0 ? n : room / pair});
  std::string out;
  out.reserve(n * pair + parts[1].size());
  for (std::size_t i = 0; i < n; ++i) out += parts[0];
  out += parts[1];
  for (std::size_t i = 0; i < n; ++i) out += parts[2];
  return out;
}

}  // namespace corvanite::fuzz

#include "tests/fuzz/fuzz_target.h"

namespace corvanite::fuzz {

namespace {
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

}  // namespace corvanite::fuzz

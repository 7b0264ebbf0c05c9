// The libFuzzer driver: one executable holds every target; the one to run is named by
// the executable's own name (fuzz_<target>, a link to it) or CORVANITE_FUZZ_TARGET.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_target.h"

namespace {
const corvanite::fuzz::FuzzTarget* chosen = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string_view name;
  if (const char* env = std::getenv("CORVANITE_FUZZ_TARGET"); env && *env) {
    name = env;
  } else if (*argc > 0) {
    std::string_view self = (*argv)[0];
    if (const auto slash = self.rfind('/'); slash != std::string_view::npos) self.remove_prefix(slash + 1);
    if (self.starts_with("fuzz_")) name = self.substr(5);
  }
  chosen = corvanite::fuzz::find_target(name);
  if (chosen == nullptr) {
    std::fprintf(stderr, "No fuzz target named '%.*s'. Targets:\n", static_cast<int>(name.size()), name.data());
    for (const auto& target : corvanite::fuzz::fuzz_targets())
      std::fprintf(stderr, "  %.*s\n", static_cast<int>(target.name.size()), target.name.data());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > chosen->max_len) return -1;  // not added to the corpus
  chosen->run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#pragma once
// The fuzz targets: each reads one input the way the engine reads that kind of outside
// input, through the engine's own entry point. A target registers itself by name; the
// libFuzzer driver (fuzz_main.cpp) runs one of them per process, the replay program
// (replay_main.cpp) feeds it every file of its corpus and past crash inputs.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite::fuzz {

using FuzzFunction = void (*)(std::string_view input);

struct FuzzTarget {
  std::string_view name;
  FuzzFunction run;
  //! Inputs longer than this are not read (the reader's own limit, or what a single
  //! input needs to reach every path of it).
  std::size_t max_len;
};

bool register_target(FuzzTarget target);
const std::vector<FuzzTarget>& fuzz_targets();
const FuzzTarget* find_target(std::string_view name);

//! Splits an input at its first line feed: (first line, rest); none without one. Targets
//! whose reader takes two texts (a header value and a body, a base and a URL) read them so.
inline std::optional<std::pair<std::string_view, std::string_view>> first_line(std::string_view input) {
  const auto end = input.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  return std::pair{input.substr(0, end), input.substr(end + 1)};
}

//! A text that begins "%nest <n>\n<open>\n<inner>\n<close>" stands for <open> n times,
//! <inner>, then <close> n times: nesting far past every reader's bound from a few bytes,
//! which byte-level mutation alone seldom reaches. n is at most 200,000, and fewer when the
//! text would pass kMaxExpandedBytes. Any other text is taken as it is.
std::string expand_nesting(std::string_view text);
inline constexpr std::size_t kMaxExpandedBytes = 4u << 20;

}  // namespace corvanite::fuzz

//! Defines a target: CORVANITE_FUZZ_TARGET(json, 65536) { ...reads `input`... }
#define CORVANITE_FUZZ_TARGET(target_name, max_bytes)                                                   \
  static void fuzz_##target_name(std::string_view input);                                              \
  [[maybe_unused]] static const bool registered_##target_name =                                        \
      ::corvanite::fuzz::register_target({#target_name, &fuzz_##target_name, (max_bytes)});            \
  static void fuzz_##target_name(std::string_view input)

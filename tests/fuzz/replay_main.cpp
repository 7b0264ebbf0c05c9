// Replays fuzz inputs without fuzzing: corvanite_fuzz_replay <target> <file or folder>...
// feeds every file (folders: every regular file in them, in name order) to the target
// once. A crash, sanitizer report or hang of the target fails the run, and so does a
// file longer than the target reads; a folder that does not exist is skipped. `--list`
// prints the targets.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_target.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--list") {
    for (const auto& target : corvanite::fuzz::fuzz_targets())
      std::printf("%.*s\n", static_cast<int>(target.name.size()), target.name.data());
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...\n", argv[0]);
    return 2;
  }
  const auto* target = corvanite::fuzz::find_target(argv[1]);
  if (target == nullptr) {
    std::fprintf(stderr, "no fuzz target named '%s'\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    const fs::path path = argv[i];
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> entries;
      for (const auto& entry : fs::directory_iterator(path, ec))
        if (entry.is_regular_file(ec)) entries.push_back(entry.path());
      std::sort(entries.begin(), entries.end());
      files.insert(files.end(), entries.begin(), entries.end());
    } else if (fs::is_regular_file(path, ec)) {
      files.push_back(path);
    }
  }
  std::size_t ran = 0;
  std::size_t too_long = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (input.size() > target->max_len) {
      // The fuzzer never runs such an input either: a kept one would check nothing.
      std::fprintf(stderr, "%s is %zu bytes, longer than the %zu bytes %s reads\n", file.c_str(), input.size(),
                   target->max_len, argv[1]);
      ++too_long;
      continue;
    }
    target->run(input);
    ++ran;
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], ran);
  return too_long == 0 ? 0 : 1;
}

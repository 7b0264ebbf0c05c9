// Reading a 10 MB TOML document whose one array stands on a single line (strings with
// two-byte characters among numbers, as a long generated list looks), into the value tree
// the record readers work on (every value with its line and byte column), against python3's
// tomllib reading the same text into Python objects. One interleaved run: the two sides
// take turns (bench/interleaved.h), and the ratio of their medians is printed. The long
// line is what made the position of each value cost a walk from the line's start.
// Run: cmake --preset bench && cmake --build --preset bench && build/bench/bench_toml_read
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/core.h>

#include "bench/interleaved.h"
#include "core/reader/toml_loader.h"

namespace {

using namespace corvanite;

std::string make_document(std::size_t bytes) {
  std::string text = "name = \"Long list\"\nurl = \"https://api.example.com/v1/items\"\nitems = [";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ", ";
    text += i % 2 ? fmt::format("{}", i) : fmt::format("\"\xC3\xA9l\xC3\xA9ment {}\"", i);
  }
  text += "]\n";
  return text;
}

//! One read by python3's tomllib of the file, timed inside Python (start-up excluded), in
//! milliseconds; negative when python3 or tomllib is missing.
double python_round(const std::filesystem::path& path) {
  const std::string command = fmt::format(
      "python3 -c \"import sys,time,tomllib\n"
      "t=open(sys.argv[1],encoding='utf-8').read()\n"
      "s=time.perf_counter(); tomllib.loads(t); print((time.perf_counter()-s)*1000)\" '{}' 2>/dev/null",
      path.string());
  double ms = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
    pclose(pipe);
  }
  return ms;
}

}  // namespace

int main() {
  const std::string text = make_document(10'000'000);
  const auto path = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-{}.toml", ::getpid());
  std::ofstream(path, std::ios::binary) << text;
  std::size_t values = 0;
  const bench::Side ours{"load_toml (values with positions)", [&] {
                           const auto started = std::chrono::steady_clock::now();
                           auto root = reader::load_toml(text);
                           const auto took = std::chrono::steady_clock::now() - started;
                           if (!root) {
                             std::fprintf(stderr, "read failed: %s\n", root.error().message.c_str());
                             return -1.0;
                           }
                           values = root->find("items")->items.size();
                           return std::chrono::duration<double, std::milli>(took).count();
                         }};
  const bench::Side python{"python3 tomllib.loads", [&] { return python_round(path); }};
  std::printf("document: %.1f MB on one line\n", static_cast<double>(text.size()) / 1e6);
  const bench::Comparison result = bench::compare_interleaved("10 MB one-line TOML array", "ms", 5, {ours, python});
  std::printf("values in the array: %zu\n", values);
  std::filesystem::remove(path);
  if (!result.ok) std::printf("python3 tomllib: not available or failed in some rounds\n");
  return 0;
}

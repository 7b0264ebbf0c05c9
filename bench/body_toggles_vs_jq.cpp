// Body toggles against jq: 20 unticked paths removed from a 100 MB JSON body by
// `strip_disabled_paths`, and by `jq -c 'delpaths(…)'` on the same text. Prints both times
// and their ratio (jq time / ours). Usage: bench_body_toggles_vs_jq [megabytes]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "core/processing/body_toggles/strip_disabled_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

//! {"items": [{"id": …, "name": …, "tags": […], "payload": {…}}, …]}, pretty-printed as
//! an editor holds it, of at least `bytes` bytes. Returns the text and the item count.
std::pair<std::string, std::size_t> make_body(std::size_t bytes) {
  std::string text = "{\n  \"items\": [\n";
  std::size_t count = 0;
  while (text.size() < bytes) {
    if (count > 0) text += ",\n";
    text += fmt::format(
        "    {{\n      \"id\": {0},\n      \"name\": \"item-{0}\",\n      \"tags\": [\"a\", \"b\", \"c{0}\"],\n"
        "      \"payload\": {{\"enabled\": true, \"score\": {0}.5, \"note\": \"line with \\\"quotes\\\" and \\\\ "
        "slashes\"}}\n    }}",
        count);
    ++count;
  }
  text += "\n  ]\n}\n";
  return {std::move(text), count};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  auto [body, count] = make_body(megabytes * 1024 * 1024);
  std::vector<std::string> paths;
  std::string jq_paths;
  for (std::size_t k = 0; k < 20; ++k) {
    const std::size_t item = (count - 1) * k / 19;
    const char* member = k % 2 == 0 ? "tags" : "payload";
    paths.push_back(fmt::format("/items/{}/{}", item, member));
    jq_paths += fmt::format("{}[\"items\",{},\"{}\"]", k ? "," : "", item, member);
  }
  std::printf("body: %.1f MB, %zu items, %zu paths\n", body.size() / 1048576.0, count, paths.size());

  double ours = 1e9;
  std::size_t out_size = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    auto stripped = corvanite::strip_disabled_paths(body, corvanite::ToggleLanguage::Json, paths);
    const double took = seconds_since(start);
    if (!stripped) {
      std::fprintf(stderr, "%s\n", stripped.error().message.c_str());
      return 1;
    }
    out_size = stripped->size();
    ours = std::min(ours, took);
  }
  std::printf("strip_disabled_paths: %.3f s (best of 3), %.0f MB/s, %zu bytes removed\n", ours,
              body.size() / 1048576.0 / ours, body.size() - out_size);

  const auto file = std::filesystem::temp_directory_path() / fmt::format("body_toggles_bench_{}.json", ::getpid());
  std::ofstream(file, std::ios::binary) << body;
  const std::string command =
      fmt::format("jq -c 'delpaths([{}])' '{}' > /dev/null", jq_paths, file.string());
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double jq = seconds_since(start);
  std::filesystem::remove(file);
  if (status != 0) {
    std::fprintf(stderr, "jq failed (%d)\n", status);
    return 1;
  }
  std::printf("jq delpaths: %.3f s\nratio (jq / strip_disabled_paths): %.1fx\n", jq, jq / ours);
  return 0;
}

// GraphQL schemas from a real introspection answer, against graphql-js 16 (tests/oracles):
//   schema_from_introspection (with the JSON parse) vs JSON.parse + buildClientSchema;
//   build_schema_from_sdl vs buildSchema(sdl, {assumeValidSDL: true}) on the printed SDL.
//   validate_operation vs parse + validate on the introspection query, a document selecting
//   every Query field two levels deep, and 1,000 vs 10,000 chained fragments (a tenfold
//   chain that costs far more than tenfold time would show a quadratic fragment walk).
// Warm medians of each side in its own process; ratio = graphql-js's time / the engine's.
//
//   bench_graphql_schema [introspection.json] [runs=15]
// The default answer is the corpus's GitHub introspection (863 KB, its largest).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/graphql/validate/validate_operation.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an exception; main relies on this to
// report a missing answer.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Three calls go untimed to warm caches and the allocator, then each of the `runs` calls is timed
// by itself. The middle entry after sorting is the result: index 7 of 15, or the upper of the two
// middle ones when `runs` is even. `runs` must be at least 1, or there is no entry to return.
template <class F>
double median_ms(int runs, F&& fn) {
  for (int i = 0; i < 3; ++i) fn();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The compiled-in path of this source file, less its name and the bench directory, is the root
  // from which the default answer and the Node script are found.
  const fs::path source = fs::path(__FILE__).parent_path().parent_path();
  const fs::path answer_path =
      argc > 1 ? fs::path(argv[1])
               : source / ".." / "shared" / "corpus" / "graphql" / "introspection" / "graphql-voyager__github_introspection.json";
  // The lower bound of 1 keeps median_ms from indexing an empty vector.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const std::string answer = read_file(answer_path);
  if (answer.empty()) {
    std::fprintf(stderr, "cannot read %s\n", answer_path.c_str());
    return 1;
  }

  // The Node script fills this file and the next one, and prints its timings on stdout. Both sides
  // thus work on the same SDL and the same operation documents.
  const fs::path sdl_path = fs::temp_directory_path() / fmt::format("corvanite-bench-graphql-{}.graphql", ::getpid());
  const fs::path documents_path =
      fs::temp_directory_path() / fmt::format("corvanite-bench-graphql-{}.json", ::getpid());
  // The script gets the same run count, so both medians rest on equally many samples. The quotes
  // keep paths with spaces in one argument.
  const std::string node = fmt::format("node '{}' '{}' '{}' {} '{}'", (source / "bench" / "graphql_schema.mjs").string(),
                                       answer_path.string(), sdl_path.string(), runs, documents_path.string());
  std::string node_out;
  if (FILE* pipe = ::popen(node.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) node_out.append(buffer, n);
    // A non-zero exit throws away whatever was printed, so half-written JSON is never parsed and
    // the run stops at the check below.
    if (::pclose(pipe) != 0) node_out.clear();
  }
  if (node_out.empty()) {
    std::fprintf(stderr, "graphql-js did not run (scripts/install-deps installs tests/oracles)\n");
    return 1;
  }
  const auto theirs = nlohmann::json::parse(node_out);
  // Both files are read once the script has exited and are removed right after, so no disk access
  // falls into the timings.
  const std::string sdl = read_file(sdl_path);
  fs::remove(sdl_path);
  const auto documents = nlohmann::json::parse(read_file(documents_path)).get<std::vector<std::string>>();
  fs::remove(documents_path);

  // Set again on every pass and printed later, which shows that the timed work produced a schema;
  // it stays 0 if the conversion failed.
  std::size_t types = 0;
  const double intro_ms = median_ms(runs, [&] {
    // The parse belongs inside the timed call, since the other side's figure includes JSON.parse
    // as well.
    auto schema = schema_from_introspection(nlohmann::json::parse(answer));
    types = schema ? schema->types.size() : 0;
  });
  const double sdl_ms = median_ms(runs, [&] {
    auto schema = build_schema_from_sdl(sdl);
    if (!schema) std::fprintf(stderr, "%s\n", schema.error().message.c_str());
  });

  std::printf("%s: %zu bytes, %zu types; SDL %zu bytes; warm medians of %d runs\n",
              answer_path.filename().c_str(), answer.size(), types, sdl.size(), runs);
  std::printf("%-58s %10s %10s %7s\n", "", "engine ms", "graphql-js", "ratio");
  // A ratio above 1 means the engine is faster: 30 ms against 10 ms prints 3.00.
  std::printf("%-58s %10.2f %10.2f %7.2f\n", "introspection answer -> schema (JSON parse included)", intro_ms,
              theirs["client_ms"].get<double>(), theirs["client_ms"].get<double>() / intro_ms);
  std::printf("%-58s %10.2f %10.2f %7.2f\n", "SDL -> schema (buildSchema with assumeValidSDL)", sdl_ms,
              theirs["sdl_ms"].get<double>(), theirs["sdl_ms"].get<double>() / sdl_ms);

  // The timed schemas died with their lambda calls, so one more is built here. It must outlive the
  // loop below, which passes its address to every validation.
  const auto schema = schema_from_introspection(nlohmann::json::parse(answer));
  if (!schema) {
    std::fprintf(stderr, "%s\n", schema.error().message.c_str());
    return 1;
  }
  // The labels are matched to the documents by position, so their order has to follow the order in
  // which the script writes them.
  const char* const labels[] = {"validate getIntrospectionQuery()", "validate every Query field, two levels deep",
                                "validate 1,000 chained fragments", "validate 10,000 chained fragments"};
  // Stops at the shorter of the two lists: a document without a label is not measured, and a label
  // without a document is not printed.
  for (std::size_t i = 0; i < documents.size() && i < std::size(labels); ++i) {
    std::size_t diagnostics = 0;
    const double ms = median_ms(runs, [&] {
      diagnostics = validate_operation(&*schema, documents[i], "", "").diagnostics.size();
    });
    const auto& js = theirs["validate_ms"][i];
    // Where the script has no number for a document, the row still shows the engine's time, with
    // "failed" and "-" in place of the other two.
    if (js.is_number()) {
      std::printf("%-58s %10.2f %10.2f %7.2f  (%zu diagnostics, %zu bytes)\n", labels[i], ms, js.get<double>(),
                  js.get<double>() / ms, diagnostics, documents[i].size());
    } else {
      std::printf("%-58s %10.2f %10s %7s  (%zu diagnostics, %zu bytes)\n", labels[i], ms, "failed", "-", diagnostics,
                  documents[i].size());
    }
  }
  return 0;
}

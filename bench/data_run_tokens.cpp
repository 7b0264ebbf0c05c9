// A data run whose bearer token comes from the data file, against nginx on loopback: one
// GET a row with `Authorization: Bearer {{token}}`, once with the same token in every row
// and once with a token of its own in each row (every send then brings the run's record
// mask two new secrets: the header's value with and without its scheme word). Both at
// each size (1,000, 2,000 and 4,000 rows unless given), all in one interleaved run, so that
// every side sees the same load.
// Figures are microseconds per row. The run passes when, at every size, a token per row
// costs at most 1.5 times one token for all: the mask's cost a send stays the same
// however many sends came before.
// Run: cmake --preset bench && cmake --build --preset bench &&
//      build/bench/bench_data_run_tokens [rounds=3] [sizes=1000,2000,4000]
// $CORVANITE_BENCH_PEER_CPU pins nginx to that CPU.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/data_run_bench.h"
#include "bench/interleaved.h"
#include "bench/users_nginx.h"
#include "core/engine.h"
#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/dataset_commands.h"
#include "core/runtime/runtime.h"

namespace {

using namespace corvanite;

//! `rows` rows of an id and a 40-byte token: the same token in each, or one of its own.
std::string token_csv(int rows, bool token_per_row) {
  std::string csv = "id,token\n";
  for (int i = 1; i <= rows; ++i) csv += fmt::format("{},tok{:037}\n", i, token_per_row ? i : 0);
  return csv;
}

std::vector<int> sizes_from(const char* text) {
  std::vector<int> sizes;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    if (const int size = std::atoi(item.c_str()); size > 0) sizes.push_back(size);
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::vector<int> sizes = sizes_from(argc > 2 ? argv[2] : "1000,2000,4000");
  if (sizes.empty()) {
    std::fprintf(stderr, "no sizes\n");
    return 1;
  }
  const auto work = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-tokens-{}", ::getpid());
  std::filesystem::create_directories(work);
  bench::UsersNginx nginx(work);
  if (!nginx.started()) return 1;
  RequestTabState tab = new_request_tab("bench-tab", "Get user");
  tab.url = fmt::format("http://127.0.0.1:{}/users/{{{{id}}}}", nginx.port);
  tab.headers.push_back(KeyValueRow{"h-auth", "Authorization", "Bearer {{token}}", "", true});
  auto bench_collection = bench::start_bench_collection(work / "data", {tab});
  if (!bench_collection) return 1;
  CoreEngine& engine = bench_collection->engine;
  const std::string& collection_id = bench_collection->collection_id;

  auto data_run_us = [&](const std::string& csv, int rows) -> double {
    const double us = bench::timed_data_run_us(engine, collection_id, csv, std::chrono::minutes(30));
    return us < 0 ? -1 : us / rows;
  };
  std::vector<bench::Side> sides;
  for (const int rows : sizes) {
    auto one = std::make_shared<const std::string>(token_csv(rows, false));
    auto each = std::make_shared<const std::string>(token_csv(rows, true));
    sides.push_back({fmt::format("{} rows, one token", rows), [&, one, rows] { return data_run_us(*one, rows); }});
    sides.push_back(
        {fmt::format("{} rows, a token per row", rows), [&, each, rows] { return data_run_us(*each, rows); }});
  }
  const auto compared = bench::compare_interleaved("data run with a bearer token from the data file, against nginx",
                                                   "us per row", rounds, sides);
  bool passed = compared.ok;
  if (compared.ok) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const bench::Spread& one = compared.spreads[2 * i];
      const bench::Spread& each = compared.spreads[2 * i + 1];
      const double ratio = each.median / one.median;
      std::printf("%d rows: a token per row / one token: %.2f (at most 1.50); rows per second %.0f and %.0f\n",
                  sizes[i], ratio, 1e6 / each.median, 1e6 / one.median);
      passed = passed && ratio <= 1.5;
    }
  }
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  engine.runtime->shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return passed ? 0 : 1;
}

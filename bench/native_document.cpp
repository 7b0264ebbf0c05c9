// The native export document with 10,000 requests: written by `write_native_document`
// and read back by `import_native_document_text`, each against `jq -c .` on the same file
// (jq parses the whole text and writes it out again). Prints the times (best of 3) and the
// ratios jq time / ours. Usage: bench_native_document [requests=10000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "core/transfer/native_document.h"
#include "core/transfer/native_import.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so an adjustment of the system time during a run cannot distort the
// result.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Keeps the minimum because interference from the rest of the machine only adds time. `run` is
// called three times, so it must be repeatable and leave valid results after the last call.
template <class F>
double best_of_3(F&& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

//! A request as a real collection holds one: a few headers and parameters, a JSON body,
//! scripts, and a bearer token.
RequestTabState sample_request(std::size_t i) {
  RequestTabState t = new_request_tab(fmt::format("tab-{:012x}", i), fmt::format("Get user {}", i));
  // Requests 0, 3, 6 and so on are POST; the GETs carry the same body, so the method barely
  // affects the size.
  t.method = i % 3 == 0 ? HttpMethod::Post : HttpMethod::Get;
  // fmt turns each doubled brace into one: for i = 7 this gives
  // `{{baseUrl}}/v1/users/7?expand=orders&limit=50`.
  t.url = fmt::format("{{{{baseUrl}}}}/v1/users/{}?expand=orders&limit=50", i);
  t.params = {{"p1", "expand", "orders", "", true}, {"p2", "limit", "50", "page size", true}};
  t.headers = {{"h1", "Accept", "application/json", "", true},
               {"h2", "X-Request-Id", fmt::format("req-{}", i), "", true},
               {"h3", "X-Debug", "1", "", false}};
  t.body_mode = BodyMode::Raw;
  // The é stays a literal backslash escape inside the body, so writing the body as a JSON string
  // has to escape backslashes, quotes and newlines.
  t.body = fmt::format("{{\n  \"id\": {},\n  \"name\": \"User \\u00e9 {}\",\n  \"tags\": [\"a\", \"b\"]\n}}", i, i);
  t.auth.type = AuthType::Bearer;
  t.auth.bearer.token = "{{token}}";
  t.test_script = "pm.test(\"status\", () => pm.response.to.have.status(200));";
  t.network_inherit = true;
  return t;
}

transfer::Document sample_document(std::size_t requests) {
  transfer::Collection collection;
  collection.name = "Bench";
  const std::size_t per_folder = 100;
  for (std::size_t i = 0; i < requests; ++i) {
    // Opens a folder before the first request of each hundred, so `back()` below is always valid:
    // 250 requests give folders 0 to 2, the last holding 50.
    if (i % per_folder == 0) {
      collection.root.folders.emplace_back();
      collection.root.folders.back().name = fmt::format("Folder {}", i / per_folder);
    }
    collection.root.folders.back().requests.push_back(sample_request(i));
  }
  return transfer::native_export_document({std::move(collection)}, {}, std::chrono::system_clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t requests = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const transfer::Document document = sample_document(requests);

  std::string text;
  // Each run overwrites `text`; the import and jq both work on the last result.
  const double write = best_of_3([&] { text = transfer::write_native_document(document); });
  std::size_t read_requests = 0;
  // The time includes counting the requests and destroying the parsed document.
  const double read = best_of_3([&] {
    auto parsed = transfer::import_native_document_text(text);
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
      std::exit(1);
    }
    // Without the reset, three runs over 10,000 requests would add up to 30,000 and fail the check
    // below.
    read_requests = 0;
    for (const auto& folder : parsed->collections.at(0).root.folders) read_requests += folder.requests.size();
  });
  if (read_requests != requests) {
    std::fprintf(stderr, "read back %zu of %zu requests\n", read_requests, requests);
    return 1;
  }

  const auto file = std::filesystem::temp_directory_path() / fmt::format("native_document_bench_{}.json", ::getpid());
  // The temporary stream is closed at the end of this statement, so the file is complete before jq
  // opens it.
  std::ofstream(file, std::ios::binary) << text;
  int status = 0;
  const double jq = best_of_3([&] {
    // Or-ing keeps a failure from any run. The time also covers starting the shell and jq and
    // reading the file.
    status |= std::system(fmt::format("jq -c . '{}' > /dev/null", file.string()).c_str());
  });
  // Removed before the status check, so a jq failure leaves no file behind.
  std::filesystem::remove(file);
  if (status != 0) {
    std::fprintf(stderr, "jq failed (%d)\n", status);
    return 1;
  }
  std::printf("document: %zu requests, %.1f MB\n", requests, text.size() / 1048576.0);
  std::printf("write_native_document:       %.3f s (best of 3)\n", write);
  std::printf("import_native_document_text: %.3f s (best of 3)\n", read);
  std::printf("jq -c .:                     %.3f s (best of 3)\n", jq);
  // Above 1 means jq took longer: 0.6 s against 0.2 s prints 3.0x.
  std::printf("ratio jq / write: %.1fx\nratio jq / read:  %.1fx\n", jq / write, jq / read);
  return 0;
}

// A native export of one stored collection of 10,000 requests (folders of 100, every
// request with a bearer token in the keychain, exported with the secrets included):
// `export_collections` building and writing the file, against `jq --indent 2 .` reading
// that file and writing the same document. Prints the times (best of 3) and the ratio
// ours / jq. Usage: bench_export_big [requests=10000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/secret_vault.h"
#include "core/transfer/export/export_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace corvanite;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

//! A stored collection of `requests` requests in folders of 100, each with headers, a JSON
//! body and a bearer token kept in the keychain.
CollectionSummary big_collection(const SecretVault& vault, std::size_t requests) {
  CollectionSummary c;
  c.id = "col-big";
  c.name = "Big";
  for (std::size_t i = 0; i < requests; ++i) {
    const std::string folder = fmt::format("folder-{}", i / 100);
    if (i % 100 == 0)
      c.folders.push_back({folder, fmt::format("Folder {}", i / 100), folder, std::nullopt, std::nullopt});
    SavedRequestItem item;
    item.id = fmt::format("req-{}", i);
    item.collection_id = c.id;
    item.folder_path = folder;
    item.name = fmt::format("Request {}", i);
    item.method = HttpMethod::Post;
    item.url = fmt::format("https://api.example.test/items/{}?page=1", i);
    item.headers = {{"h1", "Accept", "application/json", "", true}, {"h2", "X-Trace", fmt::format("{}", i), "", true}};
    item.body_mode = BodyMode::Raw;
    item.body = fmt::format(R"({{"id": {0}, "name": "item {0}", "tags": ["a", "b"]}})", i);
    item.auth.type = AuthType::Bearer;
    item.auth.bearer.token = set_secret(vault, fmt::format("auth:req:{}:bearer.token", item.id), "t").value();
    c.requests.push_back(std::move(item));
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t requests = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const fs::path dir = fs::temp_directory_path() / fmt::format("export_big_bench_{}", ::getpid());
  fs::create_directories(dir);
  auto engine = new_core_engine({.data_dir = dir / "data",
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {},
                                 .debug_server_port = 0});
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().message.c_str());
    return 1;
  }
  update_collection_cache(*engine->collections, big_collection(engine->storage.vault, requests));

  const fs::path file = dir / "big.corvanite.json";
  const transfer::ExportOptions options{
      transfer::ExportFormat::Corvanite, {"col-big"}, {}, transfer::SecretMode::Include};
  bool ok = true;
  const double ours = best_of_3([&] {
    auto written = transfer::export_collections(*engine, options, file.string());
    if (!written || written->requests != requests) {
      std::fprintf(stderr, "export: %s\n", written ? "wrong request count" : written.error().message.c_str());
      ok = false;
    }
  });
  if (!ok) return 1;
  int status = 0;
  const double jq = best_of_3([&] {
    status |=
        std::system(fmt::format("jq --indent 2 . '{}' > '{}'", file.string(), (dir / "jq.json").string()).c_str());
  });
  if (status != 0) {
    std::fprintf(stderr, "jq failed (%d)\n", status);
    return 1;
  }
  std::printf("document: %zu requests, %.1f MB\n", requests, fs::file_size(file) / 1048576.0);
  std::printf("export_collections (build + write): %.3f s (best of 3)\n", ours);
  std::printf("jq --indent 2 . (read + write):     %.3f s (best of 3)\n", jq);
  std::printf("ratio (ours / jq): %.2f\n", ours / jq);
  fs::remove_all(dir);
  return 0;
}

// Importing a big native export: the preview of a 10,000-request document (read, parse,
// recognise, count) against `jq -c .` reading the same file, and the commit of that
// document into a YAML collection in request files per second (keychain in memory).
// Then a Postman collection of as many requests, made by repeating the items of the
// corpus's largest format-2.1 file: its preview, and writing it back out as a Postman
// file, each against `jq -c .` reading the file. Then the preview of the same requests
// as a Bruno collection folder (one `.bru` file each, in 100 sub-folders) against `cat`
// of every file. Then the same preview of a resource-list file (format 4) of as many
// requests in 500 request groups, against `jq -c .` reading it.
// Also a 10,000-entry HAR log, a 10,000-operation OpenAPI document and one of 8 levels of
// 60 references, each previewed against `jq -c .` reading it.
// Then OpenAPI documents made mock routes of a running mock server (read, parse, examples
// built, routes merged, compiled and saved), each import and a `jq -c .` over the same file
// taken in turn three times: the 10,000-operation document, which the server's route
// limit refuses once its routes are built, and one of as many operations as that limit,
// which is stored whole.
// Usage: bench_import_big [requests]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "core/engine.h"
#include "core/jsonpath/value_text.h"
#include "core/mock/import/route_merge.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/registry.h"
#include "core/mock/server/route_normalise.h"
#include "core/runtime/runtime.h"
#include "core/platform/memory_credential_store.h"
#include "core/reader/json_parser.h"
#include "core/transfer/export/export_formats.h"
#include "core/transfer/import_commit.h"
#include "core/transfer/import_preview.h"
#include "core/transfer/import_source.h"
#include "core/transfer/insomnia/insomnia_export.h"
#include "core/transfer/native_document.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace corvanite;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

//! One collection of `requests` requests in folders of 100, each with headers, a JSON body
//! and a bearer token.
transfer::Collection big_collection(std::size_t requests) {
  transfer::Collection c;
  c.name = "Big";
  c.root.name = "Big";
  for (std::size_t i = 0; i < requests; ++i) {
    if (i % 100 == 0) c.root.folders.push_back(transfer::Folder{fmt::format("Folder {}", i / 100), {}, {}, {}, {}});
    RequestTabState tab = new_request_tab(fmt::format("r{}", i), fmt::format("Request {}", i));
    tab.method = HttpMethod::Post;
    tab.url = fmt::format("https://api.example.test/items/{}?page=1", i);
    tab.headers = {{"h1", "Accept", "application/json", "", true}, {"h2", "X-Trace", fmt::format("{}", i), "", true}};
    tab.body_mode = BodyMode::Raw;
    tab.body = fmt::format(R"({{"id": {0}, "name": "item {0}", "tags": ["a", "b"]}})", i);
    tab.auth.type = AuthType::Bearer;
    tab.auth.bearer.token = "{{token}}";
    c.root.folders.back().requests.push_back(std::move(tab));
  }
  return c;
}

//! Seconds that `jq -c .` takes to read the file; negative when jq fails.
double jq_seconds(const fs::path& file) {
  const auto start = Clock::now();
  const int status = std::system(fmt::format("jq -c . '{}' > /dev/null", file.string()).c_str());
  return status == 0 ? seconds_since(start) : -1;
}

//! The best of three previews of `path`; negative, with the reason on stderr, when the
//! preview does not find one collection of `requests` requests (and `folders` folders).
double best_preview_seconds(const fs::path& path, std::size_t requests, const char* label,
                            std::optional<std::size_t> folders = std::nullopt) {
  double preview = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    const auto p = transfer::build_import_preview({path.string()});
    preview = std::min(preview, seconds_since(start));
    if (p.collections.size() != 1 || p.collections[0].requests != requests ||
        (folders && p.collections[0].folders != *folders)) {
      std::fprintf(stderr, "%s preview: %s\n", label, p.sources.at(0).error.value_or("wrong counts").c_str());
      return -1;
    }
  }
  return preview;
}

//! The best of three previews of `file` against one `jq -c .` over it, printed as a ratio;
//! false when either fails.
bool preview_against_jq(const fs::path& file, std::size_t requests, const char* label,
                        std::optional<std::size_t> folders = std::nullopt) {
  const double preview = best_preview_seconds(file, requests, label, folders);
  if (preview < 0) return false;
  const double jq = jq_seconds(file);
  if (jq < 0) {
    std::fprintf(stderr, "jq failed on %s\n", file.string().c_str());
    return false;
  }
  std::printf("%s: %.1f MB, preview %.3f s (best of 3), jq -c . %.3f s, ratio (preview / jq) %.2f\n", label,
              fs::file_size(file) / 1048576.0, preview, jq, preview / jq);
  return true;
}

std::size_t requests_in(const reader::Value& item) {
  if (!item.is_object()) return 0;
  if (const auto* children = item.find("item"); children && children->is_array()) {
    std::size_t n = 0;
    for (const auto& child : children->items) n += requests_in(child);
    return n;
  }
  return item.find("request") ? 1 : 0;
}

//! The corpus's largest Postman collection of format 2.1, its top-level items repeated
//! until the collection holds at least `requests` requests, previewed and written back.
int postman_big_bench(std::size_t requests, const fs::path& dir) {
  const fs::path source = fs::path(__FILE__).parent_path().parent_path() / ".." / "shared" / "corpus" / "postman" /
                          "collections" / "postman2openapi__fastly.postman.json";
  std::ifstream in(source, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  reader::Value* items = nullptr;
  if (document && document->is_object()) {
    for (auto& m : document->members) {
      if (m.key == "item" && m.value.is_array()) items = &m.value;
    }
  }
  if (!items || items->items.empty()) {
    std::fprintf(stderr, "postman: cannot read %s\n", source.string().c_str());
    return 1;
  }
  const std::vector<reader::Value> original = items->items;
  items->items.clear();
  std::size_t total = 0;
  for (std::size_t i = 0; total < requests; i = (i + 1) % original.size()) {
    items->items.push_back(original[i]);
    total += requests_in(original[i]);
  }
  const fs::path file = dir / "big.postman_collection.json";
  std::ofstream(file, std::ios::binary) << jsonpath::compact_json(*document);
  std::printf("postman collection: %zu requests, %.1f MB\n", total, fs::file_size(file) / 1048576.0);

  if (!preview_against_jq(file, total, "postman collection")) return 1;

  std::ifstream big(file, std::ios::binary);
  const std::string big_text{std::istreambuf_iterator<char>(big), std::istreambuf_iterator<char>()};
  const auto parsed = transfer::parse_import_source(reader::parse_json_value(big_text).value(), "big");
  if (!parsed) {
    std::fprintf(stderr, "postman read: %s\n", parsed.error().message.c_str());
    return 1;
  }
  double write = 1e9;
  std::string written;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    auto files = transfer::render_postman_export(parsed->collections, {});
    write = std::min(write, seconds_since(start));
    if (!files || files->files.size() != 1) {
      std::fprintf(stderr, "postman export failed\n");
      return 1;
    }
    written = std::move(files->files[0].content);
  }
  const fs::path out = dir / "written.postman_collection.json";
  std::ofstream(out, std::ios::binary) << written;
  const double jq_out = jq_seconds(out);
  std::printf("postman export: %.3f s (best of 3), %.1f MB\njq -c .: %.3f s\nratio (export / jq): %.2f\n", write,
              written.size() / 1048576.0, jq_out, write / jq_out);
  return 0;
}

//! The collection written as a Bruno folder, previewed (best of 3) against `cat` reading
//! every file of it. 0 on success.
int bench_bruno_folder(const fs::path& dir, std::size_t requests) {
  const auto files = transfer::render_bruno_export({big_collection(requests)}, {});
  if (!files) {
    std::fprintf(stderr, "bruno export: %s\n", files.error().message.c_str());
    return 1;
  }
  const fs::path out = dir / "bruno";
  for (const auto& f : files->files) {
    fs::create_directories((out / f.name).parent_path());
    std::ofstream(out / f.name, std::ios::binary) << f.content;
  }
  const fs::path folder = out / "Big";
  const double preview = best_preview_seconds(folder, requests, "bruno folder");
  if (preview < 0) return 1;
  const auto cat_start = Clock::now();
  const int status =
      std::system(fmt::format("find '{}' -name '*.bru' -exec cat {{}} + > /dev/null", folder.string()).c_str());
  const double cat = seconds_since(cat_start);
  if (status != 0) {
    std::fprintf(stderr, "find/cat failed (%d)\n", status);
    return 1;
  }
  std::printf("bruno folder: %zu request files in 100 folders\nbuild_import_preview: %.3f s (best of 3)%s\n"
              "find -exec cat: %.3f s\nratio (preview / cat): %.2f\n",
              requests, preview, preview < 1.0 ? "" : " — over 1 s", cat, preview / cat);
  return 0;
}

//! The preview of a resource list of `requests` requests spread over 500 request groups.
int bench_resource_list_preview(const fs::path& dir, std::size_t requests) {
  transfer::Collection c = big_collection(0);
  constexpr std::size_t kGroups = 500;
  for (std::size_t g = 0; g < kGroups; ++g)
    c.root.folders.push_back(transfer::Folder{fmt::format("Group {}", g), {}, {}, {}, {}});
  const transfer::Collection filled = big_collection(requests);
  std::size_t i = 0;
  for (const auto& folder : filled.root.folders) {
    for (const auto& request : folder.requests) c.root.folders[i++ % kGroups].requests.push_back(request);
  }
  const auto written = transfer::export_insomnia({c}, {}, std::chrono::system_clock::now());
  if (!written) {
    std::fprintf(stderr, "export: %s\n", written.error().message.c_str());
    return 1;
  }
  const fs::path file = dir / "big.insomnia.json";
  std::ofstream(file, std::ios::binary) << written->files.at(0).content;
  std::printf("resource list: %zu requests in %zu groups, %.1f MB\n", requests, kGroups,
              fs::file_size(file) / 1048576.0);
  if (!preview_against_jq(file, requests, "resource list", kGroups)) return 1;
  return 0;
}

//! A browser log of `entries` entries over three hosts: JSON posts with cookies and a
//! bearer token, GETs with queries, and one page asset in ten.
std::string big_har(std::size_t entries) {
  std::string out = R"({"log":{"version":"1.2","creator":{"name":"bench","version":"1"},"entries":[)";
  for (std::size_t i = 0; i < entries; ++i) {
    if (i) out += ',';
    const std::string host = fmt::format("api{}.example.test", i % 3);
    if (i % 10 == 9) {
      out += fmt::format(R"({{"_resourceType":"image","request":{{"method":"GET","url":"https://{}/img/{}.png",)"
                         R"("headers":[]}}}})",
                         host, i);
    } else if (i % 2 == 0) {
      out += fmt::format(
          R"({{"_resourceType":"fetch","request":{{"method":"POST","url":"https://{}/items/{}",)"
          R"("headers":[{{"name":"Content-Type","value":"application/json"}},{{"name":"Cookie","value":"sid={}"}},)"
          R"({{"name":"Authorization","value":"Bearer token-{}"}},{{"name":":authority","value":"{}"}}],)"
          R"("postData":{{"mimeType":"application/json","text":"{{\"id\":{},\"tags\":[\"a\",\"b\"]}}"}}}}}})",
          host, i, i, i, host, i);
    } else {
      out += fmt::format(R"({{"_resourceType":"xhr","request":{{"method":"GET","url":"https://{}/items?page={}&q=x",)"
                         R"("headers":[{{"name":"Accept","value":"application/json"}}]}}}})",
                         host, i);
    }
  }
  out += "]}}";
  return out;
}

//! An OpenAPI document of `operations` operations (a GET and a POST per path, in 50 tags),
//! with shared parameters and schemas reached through references.
std::string big_openapi(std::size_t operations) {
  std::string paths;
  for (std::size_t i = 0; i < operations / 2; ++i) {
    if (i) paths += ',';
    paths += fmt::format(
        R"("/items{0}/{{id}}":{{"parameters":[{{"$ref":"#/components/parameters/id"}}],)"
        R"("get":{{"tags":["t{1}"],"operationId":"get{0}","parameters":[{{"$ref":"#/components/parameters/limit"}},)"
        R"({{"name":"X-Trace","in":"header","required":true,"example":"{0}"}}],"security":[{{"key":[]}}]}},)"
        R"("post":{{"tags":["t{1}"],"summary":"Create {0}","requestBody":{{"content":{{"application/json":{{)"
        R"("schema":{{"$ref":"#/components/schemas/Item{2}"}}}}}}}}}}}})",
        i, i % 50, i % 500);
  }
  std::string schemas;
  for (std::size_t i = 0; i < 500; ++i) {
    schemas += fmt::format(R"("Item{}":{{"type":"object","properties":{{"id":{{"type":"integer"}},)"
                           R"("name":{{"type":"string"}},"created":{{"type":"string","format":"date-time"}},)"
                           R"("owner":{{"$ref":"#/components/schemas/Owner"}}}}}},)",
                           i);
  }
  schemas += R"("Owner":{"properties":{"email":{"type":"string"},"tags":{"items":{"type":"string"}}}})";
  return fmt::format(
      R"({{"openapi":"3.0.3","info":{{"title":"Big","version":"1"}},"servers":[{{"url":"https://api.example.test/v1"}}],)"
      R"("paths":{{{}}},"components":{{"schemas":{{{}}},"parameters":{{)"
      R"("id":{{"name":"id","in":"path","required":true,"schema":{{"type":"integer","example":7}}}},)"
      R"("limit":{{"name":"limit","in":"query","required":true,"schema":{{"type":"integer","default":20}}}}}},)"
      R"("securitySchemes":{{"key":{{"type":"apiKey","in":"header","name":"X-Key"}}}}}}}})",
      paths, schemas);
}

//! Schemas S0 to S7 of 60 properties each referring to the next level: 60^8 values
//! without the example budget, from a document of 30 KB.
std::string fan_out_openapi() {
  std::string schemas;
  for (int level = 0; level < 8; ++level) {
    std::string properties;
    for (int p = 0; p < 60; ++p) {
      properties += fmt::format(R"({}"p{}":{{"$ref":"#/components/schemas/S{}"}})", p ? "," : "", p, level + 1);
    }
    schemas += fmt::format(R"("S{}":{{"type":"object","properties":{{{}}}}},)", level, properties);
  }
  schemas += R"("S8":{"type":"string"})";
  return fmt::format(R"({{"openapi":"3.0.3","components":{{"schemas":{{{}}}}},"paths":{{"/x":{{"post":{{)"
                     R"("requestBody":{{"content":{{"application/json":{{"schema":{{"$ref":"#/components/schemas/S0"}}}}}}}}}}}}}}}})",
                     schemas);
}

//! Runs one coroutine on the engine's runtime and waits for its result.
template <class T>
T run_on(CoreEngine& engine, boost::asio::awaitable<T> work) {
  return boost::asio::co_spawn(engine.runtime->io(), std::move(work), boost::asio::use_future).get();
}

//! A running mock server without routes, on a port the system picks; none, with the
//! reason on stderr, when it does not start.
std::shared_ptr<MockServer> start_empty_mock_server(CoreEngine& engine) {
  MockServerConfig config;
  config.id = "ms-bench00001";
  config.name = "Bench";
  auto server = make_mock_server(*engine.mocks, config, {});
  add_mock_server(*engine.mocks, server);
  if (const Status started = run_on(engine, start_mock_server(*server)); !started) {
    std::fprintf(stderr, "mock server: %s\n", started.error().message.c_str());
    return nullptr;
  }
  return server;
}

//! The OpenAPI document of `operations` operations imported into the running server
//! against `jq -c .` over the same file, one after the other three times, the best of
//! each printed as a ratio. With `refused` the import must fail with the route limit's
//! message, else it must store every operation. False when a run goes otherwise.
bool mock_import_against_jq(CoreEngine& engine, MockServer& server, const fs::path& file, std::size_t operations,
                            bool refused, const char* label) {
  const std::string limit_text = fmt::format("A mock server can have at most {} routes", kMaxMockRoutes);
  double import = 1e9;
  double jq = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    const auto result = run_on(engine, mock_import_openapi(*engine.mocks, mock_server_config(server).id, file.string()));
    import = std::min(import, seconds_since(start));
    const bool as_expected = refused ? (!result && result.error().message == limit_text)
                                     : (result && result->routes.size() == operations && result->added == operations);
    if (!as_expected) {
      std::fprintf(stderr, "%s: %s\n", label,
                   result ? fmt::format("{} routes, {} added", result->routes.size(), result->added).c_str()
                          : result.error().message.c_str());
      return false;
    }
    const double once = jq_seconds(file);
    if (once < 0) {
      std::fprintf(stderr, "jq failed on %s\n", file.string().c_str());
      return false;
    }
    jq = std::min(jq, once);
  }
  std::printf("%s: %zu operations, %.1f MB, mock import %.3f s%s, jq -c . %.3f s (best of 3 each, in turn), "
              "ratio (import / jq) %.2f\n",
              label, operations, fs::file_size(file) / 1048576.0, import, refused ? " (refused at the route limit)" : "",
              jq, import / jq);
  return true;
}

//! The mock import rows. 0 on success.
int bench_mock_import(CoreEngine& engine, const fs::path& dir, const fs::path& big_spec, std::size_t operations) {
  auto server = start_empty_mock_server(engine);
  if (!server) return 1;
  const bool over_limit = operations > kMaxMockRoutes;
  if (!mock_import_against_jq(engine, *server, big_spec, operations, over_limit, "OpenAPI mock import")) return 1;
  if (over_limit) {
    const fs::path at_limit = dir / "limit-openapi.json";
    std::ofstream(at_limit, std::ios::binary) << big_openapi(kMaxMockRoutes);
    if (!mock_import_against_jq(engine, *server, at_limit, kMaxMockRoutes, false, "OpenAPI mock import at the limit")) {
      return 1;
    }
  }
  run_on(engine, shutdown_mock_server(*server));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t requests = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const fs::path dir = fs::temp_directory_path() / fmt::format("import_big_bench_{}", ::getpid());
  fs::create_directories(dir);
  const fs::path file = dir / "big.json";
  std::ofstream(file, std::ios::binary)
      << transfer::write_native_document(
             transfer::native_export_document({big_collection(requests)}, {}, std::chrono::system_clock::now()));
  std::printf("document: %zu requests, %.1f MB\n", requests, fs::file_size(file) / 1048576.0);

  if (!preview_against_jq(file, requests, "native export")) return 1;

  const fs::path har = dir / "big.har";
  std::ofstream(har, std::ios::binary) << big_har(requests);
  if (!preview_against_jq(har, requests - requests / 10, "HAR log")) return 1;

  const fs::path openapi = dir / "big-openapi.json";
  std::ofstream(openapi, std::ios::binary) << big_openapi(requests);
  if (!preview_against_jq(openapi, requests / 2 * 2, "OpenAPI document")) return 1;

  const fs::path fan_out = dir / "fan-out-openapi.json";
  std::ofstream(fan_out, std::ios::binary) << fan_out_openapi();
  if (!preview_against_jq(fan_out, 1, "OpenAPI 8 levels of 60 references")) return 1;

  auto engine = new_core_engine({.data_dir = dir / "data",
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {},
                                 .debug_server_port = 0});
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().message.c_str());
    return 1;
  }
  const auto start = Clock::now();
  const auto result = transfer::commit_import(*engine, {{file.string()}, {0}, {}, CollectionFormat::Yaml, false});
  const double commit = seconds_since(start);
  if (!result) {
    std::fprintf(stderr, "commit: %s\n", result.error().message.c_str());
    return 1;
  }
  std::printf("commit_import: %.3f s, %.0f request files/s\n", commit, result->requests / commit);
  if (bench_mock_import(*engine, dir, openapi, requests / 2 * 2) != 0) return 1;
  const int postman = postman_big_bench(requests, dir);
  if (bench_bruno_folder(dir, requests) != 0) return 1;
  if (const int failed = bench_resource_list_preview(dir, requests)) return failed;
  fs::remove_all(dir);
  return postman;
}

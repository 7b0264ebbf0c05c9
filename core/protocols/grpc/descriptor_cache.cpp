/*
 * Finds or loads the descriptor set that a gRPC call needs, from server reflection or from .proto
 * files, and caches it under a key built from that source. A caller computes the key, tries the
 * cache and loads on a miss; both loading paths end in one helper that builds the catalog and
 * stores the result. The demo server's port can change on the way, so key and display text are
 * taken before it is started.
 */
#include "core/protocols/grpc/descriptor_cache.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <fmt/core.h>

#include "core/protocols/grpc/reflection/reflect_descriptors.h"
#include "core/runtime/blocking.h"
#include "core/runtime/file_reads.h"
#include "core/util/text.h"

namespace corvanite {
namespace {


// Looks for the two separators of the key and for the percent sign, which marks an escape and so
// has to be escaped itself.
bool needs_escaping(const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const std::string& entry) { return entry.find_first_of(";|%") != std::string::npos; });
}

// Escaping keeps different lists apart: the single entry "a;b" becomes "a%3Bb", while the entries
// "a" and "b" become "a;b".
std::string joined(const std::vector<std::string>& entries, bool escape) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ';';
    for (char c : entries[i]) {
      if (escape && (c == ';' || c == '|' || c == '%')) {
        out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
      } else {
        out += c;
      }
    }
  }
  return out;
}

// Blank entries are left out of the number shown to the user, though they still take part in the
// cache key.
std::size_t count_selected(const std::vector<std::string>& files) {
  return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const std::string& file) {
    return !trim_unicode_whitespace(file).empty();
  }));
}

//! Describes a loaded set (the call's warnings, then the loader's) and caches it.
LoadedDescriptors store_loaded(const ProtocolContext& engine, std::string key,
                               std::shared_ptr<const GrpcDescriptorSet> descriptors, std::string origin,
                               std::optional<std::string> reflection_version, std::vector<std::string> warnings,
                               std::vector<std::string> loader_warnings) {
  for (std::string& warning : loader_warnings) warnings.push_back(std::move(warning));
  LoadedDescriptors loaded;
  loaded.catalog = build_grpc_catalog(*descriptors, std::move(origin), std::move(reflection_version), std::move(warnings));
  // The key is copied here because the cache takes the original below.
  loaded.catalog.key = key;
  loaded.descriptors = std::move(descriptors);
  // The cache gets its own copy of the record, while the descriptor set inside is shared between
  // both. An engine without a cache still gets the loaded result.
  if (engine.grpc_descriptors) engine.grpc_descriptors->put(std::move(key), std::make_shared<const LoadedDescriptors>(loaded));
  return loaded;
}

}  // namespace

std::string descriptor_cache_key(const GrpcCallRequest& call) {
  const GrpcSettings& grpc = call.tab.grpc;
  if (grpc.source != GrpcDescriptorSource::ProtoFiles) return "reflection|" + grpc_endpoint_http_uri(call.endpoint);
  // One decision for both lists, so the whole key is either plain or escaped. Files a.proto and
  // b.proto with import path protos give "proto|a.proto;b.proto|protos"; order counts, so swapping
  // the files gives another key.
  const bool escape = needs_escaping(grpc.proto_files) || needs_escaping(grpc.import_paths);
  return "proto|" + joined(grpc.proto_files, escape) + "|" + joined(grpc.import_paths, escape);
}

std::shared_ptr<const GrpcDescriptorSet> find_cached_descriptors(const ProtocolContext& engine, std::string_view key) {
  if (!engine.grpc_descriptors) return nullptr;
  auto loaded = engine.grpc_descriptors->get(key);
  // The caller receives its own share of the set and can go on using it after the cache has let go
  // of the entry.
  return loaded ? loaded->descriptors : nullptr;
}

// Compares the host text without resolving it, so other names or addresses for this machine don't
// count as the demo server.
bool is_grpc_demo_target(const GrpcEndpoint& endpoint) {
  return (endpoint.host == "localhost" || endpoint.host == "127.0.0.1") && endpoint.port == kDemoGrpcPort;
}

// The endpoint is changed in place and held by reference across a suspension, so the caller must
// keep it alive until the co_await is done. Other targets return at once and keep their port.
boost::asio::awaitable<Result<void>> ensure_demo_for_grpc_target(const ProtocolContext& engine, GrpcEndpoint& endpoint) {
  if (!is_grpc_demo_target(endpoint) || !has_demo_grpc_server(engine)) co_return Result<void>{};
  Result<std::uint16_t> port = co_await start_demo_grpc_on_first_use(engine);
  if (!port) co_return std::unexpected(std::move(port).error());
  endpoint.port = *port;
  co_return Result<void>{};
}

boost::asio::awaitable<Result<LoadedDescriptors>> load_grpc_descriptors(ProtocolContext engine, GrpcCallRequest call) {
  // Taken before the demo step can rewrite the port; otherwise the set would be stored under a key
  // that the next lookup does not ask for.
  std::string key = descriptor_cache_key(call);
  if (call.tab.grpc.source != GrpcDescriptorSource::ProtoFiles) {
    // The origin names the address as written, also when the demo server runs elsewhere.
    const std::string shown = grpc_endpoint_display_url(call.endpoint);
    Result<void> demo = co_await ensure_demo_for_grpc_target(engine, call.endpoint);
    if (!demo) co_return std::unexpected(std::move(demo).error());
    Result<ReflectedDescriptors> reflected = co_await load_descriptors_by_reflection(*engine.runtime, call);
    if (!reflected) co_return std::unexpected(std::move(reflected).error());
    std::string origin = fmt::format("Server reflection ({}) at {}", reflected->version, shown);
    co_return store_loaded(engine, std::move(key), std::move(reflected->descriptors), std::move(origin),
                           std::move(reflected->version), std::move(call.warnings), std::move(reflected->warnings));
  }
  // Lists and reader are captured by value, so the job on the pool does not depend on this
  // coroutine's variables.
  auto compile = [files = call.tab.grpc.proto_files, imports = call.tab.grpc.import_paths,
                  read = lane_file_reader(engine.runtime)]() -> Result<CompiledProtos> {
    // Turns exceptions from the compiler into an ordinary Internal error, so the caller has one
    // way of failing to handle.
    try {
      return compile_proto_files(files, imports, read);
    } catch (const std::exception& e) {
      return make_error(CoreErrorKind::Internal, fmt::format("Proto compiler task failed: {}", e.what()));
    }
  };
  Result<CompiledProtos> compiled = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(compile));
  if (!compiled) co_return std::unexpected(std::move(compiled).error());
  const std::size_t selected = count_selected(call.tab.grpc.proto_files);
  std::string origin = fmt::format("{} .proto file{}", selected, selected == 1 ? "" : "s");
  // There is no reflection version for compiled files. Warnings keep the same order as in the
  // reflection path: the call's first, then the compiler's.
  co_return store_loaded(engine, std::move(key), std::move(compiled->descriptors), std::move(origin), std::nullopt,
                         std::move(call.warnings), std::move(compiled->warnings));
}

}  // namespace corvanite

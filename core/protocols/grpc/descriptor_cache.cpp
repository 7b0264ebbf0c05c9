#include "core/protocols/grpc/descriptor_cache.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <fmt/core.h>

#include "core/runtime/blocking.h"
#include "core/util/text.h"

namespace corvanite {
namespace {


bool needs_escaping(const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const std::string& entry) { return entry.find_first_of(";|%") != std::string::npos; });
}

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

std::size_t count_selected(const std::vector<std::string>& files) {
  return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const std::string& file) {
    return !trim_unicode_whitespace(file).empty();
  }));
}

}  // namespace

std::string descriptor_cache_key(const GrpcCallRequest& call) {
  const GrpcSettings& grpc = call.tab.grpc;
  if (grpc.source != GrpcDescriptorSource::ProtoFiles) return "reflection|" + grpc_endpoint_http_uri(call.endpoint);
  const bool escape = needs_escaping(grpc.proto_files) || needs_escaping(grpc.import_paths);
  return "proto|" + joined(grpc.proto_files, escape) + "|" + joined(grpc.import_paths, escape);
}

std::shared_ptr<const GrpcDescriptorSet> find_cached_descriptors(const CoreEngine& engine, std::string_view key) {
  if (!engine.grpc_descriptors) return nullptr;
  auto loaded = engine.grpc_descriptors->get(key);
  return loaded ? loaded->descriptors : nullptr;
}

bool is_grpc_demo_target(const GrpcEndpoint& endpoint) {
  return (endpoint.host == "localhost" || endpoint.host == "127.0.0.1") && endpoint.port == kDemoGrpcPort;
}

boost::asio::awaitable<Result<LoadedDescriptors>> load_grpc_descriptors(CoreEngine engine, GrpcCallRequest call) {
  std::string key = descriptor_cache_key(call);
  if (call.tab.grpc.source != GrpcDescriptorSource::ProtoFiles) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         "Loading services by Server Reflection is not available in this version; switch the "
                         "source to .proto files and import them.");
  }
  auto compile = [files = call.tab.grpc.proto_files, imports = call.tab.grpc.import_paths]() -> Result<CompiledProtos> {
    try {
      return compile_proto_files(files, imports);
    } catch (const std::exception& e) {
      return make_error(CoreErrorKind::Internal, fmt::format("Proto compiler task failed: {}", e.what()));
    }
  };
  Result<CompiledProtos> compiled = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(compile));
  if (!compiled) co_return std::unexpected(std::move(compiled).error());
  const std::size_t selected = count_selected(call.tab.grpc.proto_files);
  std::string origin = fmt::format("{} .proto file{}", selected, selected == 1 ? "" : "s");
  std::vector<std::string> warnings = std::move(call.warnings);
  for (std::string& warning : compiled->warnings) warnings.push_back(std::move(warning));
  LoadedDescriptors loaded;
  loaded.catalog = build_grpc_catalog(*compiled->descriptors, std::move(origin), std::nullopt, std::move(warnings));
  loaded.catalog.key = key;
  loaded.descriptors = std::move(compiled->descriptors);
  if (engine.grpc_descriptors) engine.grpc_descriptors->put(std::move(key), std::make_shared<const LoadedDescriptors>(loaded));
  co_return loaded;
}

}  // namespace corvanite

#pragma once
// The descriptor sets the engine has loaded for gRPC tabs: at most 16, newest first, found
// again by the key that names their source. Loading always loads afresh and leaves the new
// set at the front.

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/protocols/protocol_context.h"
#include "core/error.h"
#include "core/protocols/grpc/call_request.h"
#include "core/protocols/grpc/descriptors.h"
#include "core/util/newest_first_cache.h"

namespace corvanite {

struct LoadedDescriptors {
  std::shared_ptr<const GrpcDescriptorSet> descriptors;
  GrpcCatalog catalog;
};

class GrpcDescriptorCache : public NewestFirstCache<LoadedDescriptors> {};

//! "reflection|" and the endpoint's HTTP address, or "proto|" files ";" joined "|" import
//! paths ";" joined. When an entry holds ";", "|" or "%", those three are percent-encoded
//! in every entry, so that two different lists never share a key.
std::string descriptor_cache_key(const GrpcCallRequest& call);

//! The set cached under `key`, or null.
std::shared_ptr<const GrpcDescriptorSet> find_cached_descriptors(const ProtocolContext& engine, std::string_view key);

//! Loads the descriptors of the call's source (by server reflection, the demo server
//! started first when the address names it; or the .proto files compiled on the blocking
//! pool), describes them and caches them under their key. A failed load leaves the cache
//! as it was.
boost::asio::awaitable<Result<LoadedDescriptors>> load_grpc_descriptors(ProtocolContext engine, GrpcCallRequest call);

//! Whether an endpoint names the built-in demo gRPC server: host exactly "localhost" or
//! "127.0.0.1", port 45124.
bool is_grpc_demo_target(const GrpcEndpoint& endpoint);

//! Before a call or a reflection load: an endpoint naming the demo server starts it, and
//! is pointed at the port the server is bound to (the same port, unless the engine was
//! given another). Other endpoints are left alone.
boost::asio::awaitable<Result<void>> ensure_demo_for_grpc_target(const ProtocolContext& engine, GrpcEndpoint& endpoint);

}  // namespace corvanite

#pragma once
// ProtocolContext: what live sessions and protocol calls are handed — the send context
// (their connects and schema loads go through the road's preparation) plus the registry
// of open sessions and the schema and descriptor caches. Copying is cheap and shares
// everything.

#include <memory>

#include "core/context/send_context.h"

namespace corvanite {

class GraphqlSchemaCache;
class GrpcDescriptorCache;
struct LiveSessions;

struct ProtocolContext : SendContext {
  //! The open MQTT, Socket.IO and GraphQL-subscription sessions, by tab.
  std::shared_ptr<LiveSessions> live;
  //! The GraphQL schemas loaded last (at most 16), for validation and completion.
  std::shared_ptr<GraphqlSchemaCache> graphql_schemas;
  //! The gRPC descriptor sets loaded last (at most 16), for sample, validate and invoke.
  std::shared_ptr<GrpcDescriptorCache> grpc_descriptors;
};

}  // namespace corvanite

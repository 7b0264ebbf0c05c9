#pragma once
// The gRPC and GraphQL sections of a request tab. The GraphQL query itself is the tab's
// `body` and its variables the tab's `graphql_variables`.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! Where a gRPC request gets its service descriptors.
enum class GrpcDescriptorSource : std::uint8_t {
  Reflection,  //!< gRPC Server Reflection `v1`, falling back to `v1alpha`
  ProtoFiles,  //!< the local `.proto` files, compiled in-process
};
inline constexpr std::array<std::string_view, 2> kGrpcDescriptorSourceNames{"reflection", "proto_files"};
constexpr reader::EnumSpec describe_enum(reader::tag<GrpcDescriptorSource>) {
  return {"GrpcDescriptorSource", kGrpcDescriptorSourceNames};
}

//! Where a GraphQL request gets its schema.
enum class GraphqlSchemaSource : std::uint8_t {
  Introspection,  //!< the standard introspection query, sent to the endpoint
  SdlFile,        //!< a local SDL file, for servers with introspection turned off
};
inline constexpr std::array<std::string_view, 2> kGraphqlSchemaSourceNames{"introspection", "sdl_file"};
constexpr reader::EnumSpec describe_enum(reader::tag<GraphqlSchemaSource>) {
  return {"GraphqlSchemaSource", kGraphqlSchemaSourceNames};
}

struct GrpcSettings {
  GrpcDescriptorSource source = GrpcDescriptorSource::Reflection;
  std::vector<std::string> proto_files;   //!< absolute paths
  std::vector<std::string> import_paths;  //!< search paths for `import` (as with `-I`)
  std::string service;                    //!< full name with package, e.g. `hello.HelloService`
  std::string method;                     //!< e.g. `SayHello`
  std::string message;                    //!< the JSON request message as typed, unparsed
  std::uint32_t deadline_ms = 0;          //!< sent as `grpc-timeout`; 0: no deadline
  std::vector<std::string> disabled_message_paths;
  bool operator==(const GrpcSettings&) const = default;
};

struct GraphqlSettings {
  std::string operation_name;     //!< empty: the document's only operation
  std::string subscription_url;   //!< empty: the endpoint with a `ws(s)://` scheme
  std::string connection_params;  //!< JSON text of `connection_init`'s payload, unparsed
  GraphqlSchemaSource schema_source = GraphqlSchemaSource::Introspection;
  std::string schema_file;
  std::vector<std::string> disabled_connection_paths;
  bool operator==(const GraphqlSettings&) const = default;
};

CORV_DECLARE_RECORD(GrpcSettings);
CORV_DECLARE_RECORD(GraphqlSettings);

CORV_DEFINE_READERS(GrpcSettings, grpc_settings)
CORV_DEFINE_READERS(GraphqlSettings, graphql_settings)
CORV_DEFINE_READERS(GrpcDescriptorSource, grpc_descriptor_source)
CORV_DEFINE_READERS(GraphqlSchemaSource, graphql_schema_source)

std::size_t match_grpc_settings_field(std::string_view key);     //!< 8 for an unknown key
std::size_t match_graphql_settings_field(std::string_view key);  //!< 6 for an unknown key

}  // namespace corvanite
